/*
 * Answers who may run which procedure in which application, and manages the users, rules,
 * settings, support requests and history behind that. A path picks a backend, RightsStore owns it
 * through backend_, and later calls go through that pointer. Names and values of many writes are
 * checked here first, so a refused request returns Invalid without reaching the backend. A rights
 * question runs from the backend's facts through decide() to a Verify, whose explanation() puts
 * the outcome into words; the single and the batch call share decide(), so the same facts give the
 * same answer. Moving a store hands its backend on, and the old object must not be called
 * afterwards.
 */
#include "suite/rights/rights_store.h"
#include "suite/rights/wording.h"

#include "suite/rights/backend.h"
#include "suite/rights/backend_registry.h"
#include "suite/rights/names.h"
#include "suite/rights/password_rule.h"

#include "platform/charset.h"

namespace rights {

using platform::Error;
using platform::ErrorKind;
using platform::Result;
using platform::Status;

namespace detail {

// Whole seconds since the system clock's epoch, with the fraction dropped. history_entry() turns
// such a count back into a time_point, so both ends have to stay in seconds.
std::int64_t seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Fetches only what the question's kind needs: a Verify question fills facts.verify, the two
// setting kinds fill facts.setting, and the other member keeps its default. A reader must
// therefore look at q.kind before choosing the member, as RightsStore::answer() does.
Result<QuestionFacts> facts_of(Backend& backend, const Question& q) {
    QuestionFacts facts;
    switch (q.kind) {
    case Question::Kind::Verify: {
        KESTO_TRY_ASSIGN(facts.verify, backend.verify_facts(q.procedure, q.application, q.user));
        break;
    }
    case Question::Kind::ProcedureSetting: {
        KESTO_TRY_ASSIGN(facts.setting, backend.procedure_setting(q.procedure, q.application));
        break;
    }
    case Question::Kind::ControlSetting: {
        KESTO_TRY_ASSIGN(facts.setting,
                         backend.control_setting(q.group, q.control, q.procedure, q.application));
        break;
    }
    }
    return facts;
}

Error no_support_request(std::int64_t id) {
    return Error{ErrorKind::NotFound, tr("there is no support request %1", {std::to_string(id)})};
}

// Trailing blanks are cut before quoting, so a name padded to a fixed width reads the same in a
// message as the bare name: "ANNA  " and "ANNA" give one text.
std::string quoted(std::string_view text) {
    return quoted_for_message(trim_trailing_blanks(text));
}

std::string subject_text(SubjectKind kind, std::string_view subject) {
    return kind == SubjectKind::User ? tr("user %1", {quoted(subject)})
                                     : tr("group %1", {quoted(subject)});
}

// Tests run from cheap to costly and the first failure decides the message. An empty password is
// refused before its length or characters are looked at, and success is the default Status, which
// holds no error.
Status check_password_text(std::string_view password) {
    if (password.empty())
        return Error{ErrorKind::Invalid, tr("the password is empty")};
    // The limit counts bytes, not characters, so a password with multi-byte characters reaches it
    // sooner. The message spells out 4096, so it has to be changed together with kMaxPasswordBytes
    // and in the translations.
    if (password.size() > kMaxPasswordBytes)
        return Error{ErrorKind::Invalid, tr("the password is longer than 4096 bytes")};
    // Zero stands for "nothing found" here, as the condition tests the number itself; a non-zero
    // result is the position shown to the user.
    if (auto at = first_unholdable_char(password))
        return Error{
            ErrorKind::Invalid,
            tr("the password's character %1 is one the suite cannot hold", {std::to_string(at)})};
    return {};
}

Error no_user(std::string_view name) {
    return Error{ErrorKind::NotFound, tr("there is no user %1", {quoted(name)})};
}

Error user_exists(std::string_view name) {
    return Error{ErrorKind::Exists, tr("user %1 already exists", {quoted(name)})};
}

// The parameters come in the order application, procedure, subject, but the message wants subject,
// procedure, application. The list given to tr() follows the placeholders %1 to %3, so check it
// whenever either side is reordered.
Error no_rule(std::string_view application, std::string_view procedure, SubjectKind kind,
              std::string_view subject) {
    return Error{ErrorKind::NotFound,
                 tr("%1 has no rule for %2 in application %3",
                    {subject_text(kind, subject), quoted(procedure), quoted(application)})};
}

Error no_procedure_setting(std::string_view procedure, std::string_view application) {
    return Error{ErrorKind::NotFound, tr("procedure %1 has no setting in application %2",
                                         {quoted(procedure), quoted(application)})};
}

// The placeholders again differ from the parameter order: %1 is the control, %2 the procedure, %3
// the group and %4 the application. All four are string views, so the compiler cannot notice a
// swap.
Error no_control_setting(std::string_view group, std::string_view control,
                         std::string_view procedure, std::string_view application) {
    return Error{ErrorKind::NotFound,
                 tr("control %1 of %2 has no setting for group %3 in application %4",
                    {quoted(control), quoted(procedure), quoted(group), quoted(application)})};
}

// Takes the row by value so that its strings can be moved into the entry instead of copied. The
// words for actor kind, object and action are only compared, never moved, which keeps the
// references o and a valid while they are used.
HistoryEntry history_entry(HistoryRow row) {
    HistoryEntry e;
    e.id = row.id;
    e.time = std::chrono::system_clock::time_point(std::chrono::seconds(row.seconds));
    e.actor = std::move(row.actor);
    // A word that matches none of the three becomes Outside, so an unfamiliar actor kind still
    // yields an entry instead of an error.
    e.actor_kind = row.actor_kind == "user"   ? ActorKind::User
                   : row.actor_kind == "os"   ? ActorKind::OsAccount
                   : row.actor_kind == "role" ? ActorKind::DatabaseRole
                                              : ActorKind::Outside;
    const std::string& o = row.object;
    // The last branch catches the user object and also a word not listed here. A new kind of
    // object needs its own line, or its entries will show up as changes to a user.
    e.object = o == "password"            ? HistoryObject::Password
               : o == "unlock"            ? HistoryObject::Unlock
               : o == "rule"              ? HistoryObject::Rule
               : o == "procedure_setting" ? HistoryObject::ProcedureSetting
               : o == "control_setting"   ? HistoryObject::ControlSetting
               : o == "support_request"   ? HistoryObject::SupportRequest
                                          : HistoryObject::User;
    // As with the object, an unlisted action falls through to Changed: "closed" gives Closed,
    // while a word such as "renamed" would give Changed.
    const std::string& a = row.action;
    e.action = a == "added"     ? HistoryAction::Added
               : a == "removed" ? HistoryAction::Removed
               : a == "closed"  ? HistoryAction::Closed
                                : HistoryAction::Changed;
    e.application = std::move(row.application);
    e.procedure = std::move(row.procedure);
    // Not every entry concerns a rule subject. Without a kind in the row, e.subject_kind keeps the
    // value it was constructed with, and dereferencing the empty optional is avoided.
    if (row.subject_kind)
        e.subject_kind = kind_of(*row.subject_kind);
    e.subject = std::move(row.subject);
    e.item = std::move(row.item);
    e.old_value = std::move(row.old_value);
    e.new_value = std::move(row.new_value);
    return e;
}

} // namespace detail

using detail::quoted;
using detail::subject_text;

namespace {

// name_problem() returns the finished message when a name breaks the rules for its kind, and
// nothing when it is acceptable; the text goes into the error unchanged.
Status check(NameKind kind, std::string_view name) {
    if (auto problem = name_problem(kind, name))
        return Error{ErrorKind::Invalid, *problem};
    return {};
}

// Checks the pairs in the order listed and stops at the first bad one, so a request with two bad
// names reports only the earlier. The order in the callers' lists is thus the order in which users
// meet the messages.
Status check_names(std::initializer_list<std::pair<NameKind, std::string_view>> names) {
    for (const auto& [kind, name] : names)
        if (auto s = check(kind, name); !s)
            return s;
    return {};
}

// A rule's subject is either a user or a group, and the name rules are chosen to match, so grant()
// can check it in the same list as the application and the procedure.
NameKind subject_name_kind(SubjectKind kind) {
    return kind == SubjectKind::User ? NameKind::User : NameKind::Group;
}

// Lists the rights that are switched on, separated by commas: add and remove set gives "add,
// delete". The run right is not part of the list, because explanation() uses this text only after
// saying that running is allowed; with run alone the result is "no further rights".
std::string rights_text(const Rights& r) {
    std::string text;
    auto add = [&](bool on, const char* name) {
        if (!on)
            return;
        // The separator goes in front of every name but the first, so the text never starts or
        // ends with a comma.
        if (!text.empty())
            text += ", ";
        text += name;
    };
    add(r.add, tr("add"));
    add(r.modify, tr("modify"));
    add(r.remove, tr("delete"));
    add(r.view_only, tr("view only"));
    return text.empty() ? tr("no further rights") : text;
}

// A printable setting value of 1..max characters.
Status check_value(std::string_view value, std::size_t max, bool ascii_only, const char* what) {
    // Emptiness is refused first, so an empty value cannot be stored through the setters that call
    // this. explain() relies on that when it uses an empty string to mean "no setting".
    if (value.empty())
        return Error{ErrorKind::Invalid, tr("%1 is empty", {tr(what)})};
    if (!ascii_only) {
        if (!is_printable_text(value))
            return Error{ErrorKind::Invalid, tr("%1 is not printable text", {tr(what)})};
    } else {
        // Works whether char is signed or not: a byte of 0x80 or above is either negative, and so
        // below 0x20, or larger than 0x7E. Both ways it is refused, which also excludes multi-byte
        // characters.
        for (char c : value)
            if (c < 0x20 || c > 0x7E)
                return Error{ErrorKind::Invalid,
                             tr("%1 may hold only printable ASCII characters", {tr(what)})};
    }
    // Counts characters, not bytes: with max 20, twenty two-byte letters pass although they take
    // 40 bytes. The printable test comes earlier, so text that fails it is never measured.
    if (utf8_length(value) > max)
        return Error{ErrorKind::Invalid,
                     tr("%1 is longer than %2 characters", {tr(what), std::to_string(max)})};
    return {};
}

// For text that is recorded as given and not looked up as a name: it has to be printable and at
// most 255 characters, but it need not meet the name rules. There is no separate test for
// emptiness, unlike in check_value().
Status check_free_text(std::string_view text, const char* what) {
    if (!is_printable_text(text))
        return Error{ErrorKind::Invalid, tr("%1 is not printable text", {tr(what)})};
    // The limit stands here as a number and in the message as the string "255"; change both
    // together.
    if (utf8_length(text) > 255)
        return Error{ErrorKind::Invalid, tr("%1 is longer than %2 characters", {tr(what), "255"})};
    return {};
}

// Whole UTF-8 text without NUL bytes, which a server's text cannot hold.
bool is_utf8_text(std::string_view text) {
    // Steps by the length of each decoded character, so "a" followed by a two-byte letter moves at
    // from 0 to 1 to 3 and ends. Empty text never enters the loop and counts as valid.
    for (std::size_t at = 0; at < text.size();) {
        char32_t cp;
        std::size_t n = platform::decode_utf8(text, at, cp);
        // A length of zero marks bytes that do not decode. Leaving here also keeps the loop from
        // standing still, since at would otherwise not advance.
        if (n == 0 || cp == 0)
            return false;
        at += n;
    }
    return true;
}

// The answer of verify() from what the store holds; explanation() words it.
Verify decide(detail::VerifyFacts&& facts, std::string_view procedure, std::string_view application,
              std::string_view user) {
    Verify answer;
    answer.basis.procedure = procedure;
    answer.basis.application = application;
    answer.basis.user = user;
    // An unknown user ends the decision before any rule is considered. answer.allowed is not
    // touched on this path, so the refusal rests on its default in Verify, and basis.group stays
    // empty.
    if (!facts.user_known) {
        answer.reason = Reason::UnknownUser;
        return answer;
    }
    // Set before the rules are looked at, because the NoRule explanation names the group as well.
    answer.basis.group = std::move(facts.group);
    // The user's own rule wins outright and the two are never merged. If the user's rule refuses
    // to run and the group's rule allows it, the answer is a refusal with Reason::UserRule; the
    // group's rule counts only when the user has none.
    Rule* rule = facts.user_rule    ? &*facts.user_rule
                 : facts.group_rule ? &*facts.group_rule
                                    : nullptr;
    if (rule) {
        const Rights& rights = rule->rights;
        answer.reason = rule->kind == SubjectKind::User ? Reason::UserRule : Reason::GroupRule;
        answer.allowed = rights.run;
        // The further rights are copied only when running is allowed, so a refusal cannot carry
        // add or modify even if the stored rule does. basis.rights below still keeps the rule's
        // rights as they were found.
        if (answer.allowed) {
            answer.add = rights.add;
            answer.modify = rights.modify;
            answer.remove = rights.remove;
            answer.view_only = rights.view_only;
        }
        answer.basis.subject = std::move(rule->subject);
        answer.basis.rights = rights;
        return answer;
    }
    // No rule: say which part of the question the store does not know.
    answer.reason = !facts.application_has_rules ? Reason::UnknownApplication
                    : !facts.procedure_has_rules ? Reason::UnknownProcedure
                                                 : Reason::NoRule;
    return answer;
}

// Lets verify() answer without an error type: a store that cannot be read becomes a Verify with
// Reason::StoreError, and the message is kept for explanation(). Only the text survives, not the
// ErrorKind. As allowed is not set, its default must stay a refusal.
Verify store_failure(const Error& error) {
    Verify refused;
    refused.reason = Reason::StoreError;
    refused.basis.failure = error.message;
    return refused;
}

} // namespace

// --- Opening -----------------------------------------------------------------

RightsStore::RightsStore(std::unique_ptr<detail::Backend> backend) : backend_(std::move(backend)) {}
// The moves and the destructor are defined here, where backend.h is included, because deleting a
// Backend through a unique_ptr needs the complete type. After a move backend_ is null, so the old
// object may only be destroyed or assigned to.
RightsStore::RightsStore(RightsStore&&) noexcept = default;
RightsStore& RightsStore::operator=(RightsStore&&) noexcept = default;
RightsStore::~RightsStore() = default;

const std::string& RightsStore::path() const {
    return backend_->location();
}

void RightsStore::abandon() {
    backend_->abandon();
}

const StoreKind& RightsStore::kind_of(std::string_view path) {
    return detail::backend_for(path).kind;
}

std::string RightsStore::printable(std::string_view path) {
    return detail::backend_for(path).printable(path);
}

Result<RightsStore> RightsStore::open_store(const std::string& path, Mode mode,
                                            const Options& options) {
    KESTO_TRY_ASSIGN(auto backend, detail::backend_for(path).open(path, mode, options));
    return RightsStore(std::move(backend));
}

Result<RightsStore> RightsStore::sign_in(const std::string& path, std::string_view user,
                                         std::string_view password, const Options& options) {
    // Comes before the backend is chosen, so a name that cannot be used is refused without opening
    // or contacting a store.
    if (auto line = unusable_name_line(user))
        return Error{ErrorKind::Denied, *line};
    const auto& backend = detail::backend_for(path);
    // Backends differ in who judges the password. Where open_as is set, opening the store as that
    // user is itself the sign-in, and its failure is returned; otherwise the store is opened first
    // and asked through authenticate().
    if (backend.open_as) {
        KESTO_TRY_ASSIGN(auto own, backend.open_as(path, user, password, options));
        return RightsStore(std::move(own));
    }
    // The store checks the password against its own record.
    KESTO_TRY_ASSIGN(auto store, open_store(path, Mode::MustExist, options));
    std::optional<RightsStore> own;
    KESTO_TRY_ASSIGN(auto check, store.authenticate(user, password, own));
    // Only Accepted lets the opened store out to the caller. On the other outcomes the local store
    // is destroyed on return, so a failed sign-in leaves no open store behind.
    switch (check) {
    case PasswordCheck::Accepted:
        return store;
    case PasswordCheck::UnknownUser:
        return detail::no_user(user);
    case PasswordCheck::WrongPassword:
        return Error{ErrorKind::Denied, tr("wrong password for user %1", {quoted(user)})};
    case PasswordCheck::UnusableName:
        break;
    }
    return Error{ErrorKind::Denied, *unusable_name_line(user)};
}

Result<RightsStore> RightsStore::open_for_sign_in(const std::string& path, const Options& options) {
    KESTO_TRY_ASSIGN(auto backend, detail::backend_for(path).open_for_sign_in(path, options));
    return RightsStore(std::move(backend));
}

Status RightsStore::check_integrity() {
    return backend_->check_integrity();
}

Status RightsStore::transaction(const std::function<Status()>& body) {
    return backend_->transaction(body);
}

// --- Users -------------------------------------------------------------------

Status RightsStore::add_user(std::string_view name, std::string_view group,
                             std::string_view company, std::string_view password) {
    // All three names must pass before the backend is called, and the first bad one is reported.
    // The password is handed on as given, without a check at this level.
    if (auto s = check_names(
            {{NameKind::User, name}, {NameKind::Group, group}, {NameKind::Company, company}});
        !s)
        return s;
    return backend_->add_user(name, group, company, password);
}

Status RightsStore::add_user_with_hash(std::string_view name, std::string_view group,
                                       std::string_view company, std::string_view password_hash) {
    if (auto s = check_names(
            {{NameKind::User, name}, {NameKind::Group, group}, {NameKind::Company, company}});
        !s)
        return s;
    return backend_->add_user_with_hash(name, group, company, password_hash);
}

Status RightsStore::set_password(std::string_view name, std::string_view password) {
    return backend_->set_password(name, password);
}

Status RightsStore::set_user(std::string_view name, std::optional<std::string_view> group,
                             std::optional<std::string_view> company) {
    // An absent value means "leave it as it is" and is not checked. A value that is present must
    // pass the name rules for its kind, before the transaction starts.
    if (group)
        if (auto s = check(NameKind::Group, *group); !s)
            return s;
    if (company)
        if (auto s = check(NameKind::Company, *company); !s)
            return s;
    // Reading the user and writing it back share one transaction, because the value that was not
    // given is taken from what was just read. Split apart, a change made in between could be
    // overwritten with the old group or company.
    return backend_->transaction([&]() -> Status {
        KESTO_TRY_ASSIGN(auto found, backend_->user(name));
        return backend_->update_user(found, group ? detail::display(*group) : found.group,
                                     company ? detail::display(*company) : found.company);
    });
}

Status RightsStore::remove_user(std::string_view name) {
    return backend_->remove_user(name);
}

Result<User> RightsStore::user(std::string_view name) {
    return backend_->user(name);
}

Result<std::vector<User>> RightsStore::users() {
    return backend_->users();
}

Result<PasswordCheck> RightsStore::authenticate(std::string_view name, std::string_view password) {
    // A name that breaks the rules is an ordinary answer, not an Error, so callers must look at
    // the PasswordCheck even when the Result is ok. The nullptr below says that no connection of
    // the user's own is wanted.
    if (name_fault(NameKind::User, name))
        return PasswordCheck::UnusableName;
    return backend_->authenticate(name, password, nullptr);
}

Result<PasswordCheck> RightsStore::authenticate(std::string_view name, std::string_view password,
                                                std::optional<RightsStore>& own) {
    // Cleared first, so that an early return or a failure cannot leave the caller holding the
    // connection of a previous attempt.
    own.reset();
    if (name_fault(NameKind::User, name))
        return PasswordCheck::UnusableName;
    std::unique_ptr<detail::Backend> connection;
    auto check = backend_->authenticate(name, password, &connection);
    // Depends only on whether the backend handed over a connection, not on the check itself.
    // Callers should go by the returned PasswordCheck, as own may be empty even when the password
    // was accepted.
    if (connection)
        own.emplace(RightsStore(std::move(connection)));
    return check;
}

Result<SignInClaim> RightsStore::claim_sign_in(std::string_view name,
                                               std::chrono::system_clock::time_point now) {
    return backend_->claim_sign_in(name, now);
}

Status RightsStore::end_sign_in(std::string_view name, bool accepted) {
    return backend_->end_sign_in(name, accepted);
}

Result<bool> RightsStore::withdraw_sign_in(std::string_view name) {
    return backend_->withdraw_sign_in(name);
}

Result<SignInRecord> RightsStore::sign_in_record(std::string_view name) {
    return backend_->sign_in_record(name);
}

Result<std::map<std::string, int>> RightsStore::sign_in_failures() {
    return backend_->sign_in_failures();
}

Status RightsStore::unlock_user(std::string_view name) {
    return backend_->unlock_user(name);
}

// Folds everything but Accepted into false: a wrong password, an unknown user, an unusable name
// and a store that cannot be read. Use authenticate() where the difference matters.
bool RightsStore::check_password(std::string_view name, std::string_view password) {
    auto check = authenticate(name, password);
    return check && *check == PasswordCheck::Accepted;
}

// --- Rules -------------------------------------------------------------------

Status RightsStore::grant(std::string_view application, std::string_view procedure,
                          SubjectKind kind, std::string_view subject, const Rights& rights) {
    if (auto s = check_names({{NameKind::Application, application},
                              {NameKind::Procedure, procedure},
                              {subject_name_kind(kind), subject}});
        !s)
        return s;
    // A rule with run off is a refusal, and further rights on it would contradict that. Run off
    // with nothing else is accepted and stored as a plain refusal; run off with add on is Invalid.
    if (!rights.run && (rights.add || rights.modify || rights.remove || rights.view_only))
        return Error{ErrorKind::Invalid, tr("a refusal to run cannot carry add, modify, delete or "
                                            "view-only rights")};
    // The lookups and the write belong in one transaction, since the rule is stored under the
    // names they return; otherwise the user or the spelling could change before the rule is
    // written.
    return backend_->transaction([&]() -> Status {
        // A user's rule shows the user's name as the user was added.
        std::string shown = detail::display(subject);
        // For a user's rule the user has to exist, as a failed lookup ends the transaction body. A
        // group is not looked up, so a rule may name a group before it has any members.
        if (kind == SubjectKind::User) {
            KESTO_TRY_ASSIGN(auto found, backend_->user(subject));
            shown = found.name;
        }
        // One spelling per procedure: a procedure the application's rules
        // already name keeps the spelling it was first written with.
        KESTO_TRY_ASSIGN(auto existing, backend_->procedure_spelling(application, procedure));
        std::string spelled = existing.value_or(detail::display(procedure));
        return backend_->store_rule(application, spelled, kind, shown, rights);
    });
}

Status RightsStore::revoke(std::string_view application, std::string_view procedure,
                           SubjectKind kind, std::string_view subject) {
    return backend_->revoke(application, procedure, kind, subject);
}

Result<Rule> RightsStore::rule(std::string_view application, std::string_view procedure,
                               SubjectKind kind, std::string_view subject) {
    // The backend reports a missing rule as success with an empty optional. It becomes a NotFound
    // error here, so a caller that gets a value always has a rule.
    KESTO_TRY_ASSIGN(auto found, backend_->find_rule(application, procedure, kind, subject));
    if (!found)
        return detail::no_rule(application, procedure, kind, subject);
    return std::move(*found);
}

Result<std::vector<Member>> RightsStore::group_members(std::string_view group,
                                                       std::string_view application) {
    return backend_->group_members(group, application);
}

Result<std::vector<MemberRules>>
RightsStore::group_rules_on(std::string_view group, std::string_view application,
                            const std::vector<std::string>& procedures) {
    return backend_->group_rules_on(group, application, procedures);
}

Result<std::vector<std::pair<std::string, std::string>>>
RightsStore::group_names(std::string_view group) {
    return backend_->group_names(group);
}

Result<std::vector<Rule>> RightsStore::rules(std::string_view application) {
    return backend_->rules(application);
}

std::string Verify::explanation() const {
    const Basis& b = basis;
    // The phrase begins with its own blank, which is why the messages below join it without one,
    // as in "%1%2" and "a rule%3". Translations have to keep that blank.
    auto where = [&] {
        return tr(" for %1 in application %2", {quoted(b.procedure), quoted(b.application)});
    };
    switch (reason) {
    case Reason::UserRule:
    case Reason::GroupRule: {
        // The subject's kind is derived from the reason, since the basis holds only the subject's
        // name. The pairing must match the one in decide().
        auto kind = reason == Reason::UserRule ? SubjectKind::User : SubjectKind::Group;
        if (allowed)
            return tr("allowed by the rule of %1%2 (%3)",
                      {subject_text(kind, b.subject), where(), rights_text(b.rights)});
        return tr("refused by the rule of %1%2", {subject_text(kind, b.subject), where()});
    }
    case Reason::UnknownUser:
        return tr("refused: there is no user %1", {quoted(b.user)});
    case Reason::UnknownApplication:
        return tr("refused: application %1 has no rules", {quoted(b.application)});
    case Reason::UnknownProcedure:
        return tr("refused: procedure %1 has no rules in application %2",
                  {quoted(b.procedure), quoted(b.application)});
    case Reason::NoRule:
        return tr("refused: neither user %1 nor group %2 has a rule%3",
                  {quoted(b.user), quoted(b.group), where()});
    // Leaves the switch for the shared ending, which prints the stored failure text. With no
    // default label, compilers that warn about unhandled enumerators can point out a new Reason.
    case Reason::StoreError:
        break;
    }
    return tr("refused: %1", {b.failure});
}

Verify RightsStore::verify(std::string_view procedure, std::string_view application,
                           std::string_view user) {
    // A failure of the store is turned into a refusal, so callers always get a Verify. To tell a
    // failure from a real refusal they must compare reason with StoreError.
    auto facts = backend_->verify_facts(procedure, application, user);
    if (!facts)
        return store_failure(facts.error());
    return decide(std::move(*facts), procedure, application, user);
}

Result<std::vector<Answer>> RightsStore::answer(const std::vector<Question>& questions) {
    // Unlike verify(), a failure here is returned as an Error for the whole batch, not as a
    // StoreError in single answers. The loop pairs facts and questions by index, so the backend
    // must give one entry per question in the same order.
    KESTO_TRY_ASSIGN(auto facts, backend_->answer_facts(questions));
    std::vector<Answer> answers(questions.size());
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const Question& q = questions[i];
        // Must mirror facts_of(): Verify questions use the verify facts, and both kinds of setting
        // share the setting member. The facts are moved out, so each entry can be used only once.
        if (q.kind == Question::Kind::Verify)
            answers[i].verify =
                decide(std::move(facts[i].verify), q.procedure, q.application, q.user);
        else
            answers[i].setting = std::move(facts[i].setting);
    }
    return answers;
}

Result<std::vector<Rule>> RightsStore::effective_rules(std::string_view user_name,
                                                       std::string_view application) {
    return backend_->effective_rules(user_name, application);
}

Result<Explanation> RightsStore::explain(std::string_view procedure, std::string_view application,
                                         std::string_view user_name,
                                         std::optional<std::string_view> control) {
    Explanation e;
    // An unknown user is not a failure here: e.user stays empty and the verdict further down says
    // UnknownUser. Any other error means the store could not answer, and it is returned.
    auto found = user(user_name);
    if (found) {
        e.user = std::move(*found);
    } else if (found.error().kind != ErrorKind::NotFound) {
        return found.error();
    }
    if (e.user) {
        // Both rules are collected even though the user's rule alone would decide, so the caller
        // can show a group rule that is being overridden. A user without a group skips the second
        // lookup.
        KESTO_TRY_ASSIGN(e.user_rule,
                         backend_->find_rule(application, procedure, SubjectKind::User, user_name));
        if (!e.user->group.empty()) {
            KESTO_TRY_ASSIGN(e.group_rule, backend_->find_rule(application, procedure,
                                                               SubjectKind::Group, e.user->group));
        }
    }
    // The verdict comes from verify() and is not worked out from the two rules above, so an
    // explanation follows the same decision as a real check.
    e.verdict = verify(procedure, application, user_name);
    // Verify keeps only the message of a failure, so its original kind is gone by now and Io is
    // reported whatever it was. The text also carries the "refused:" lead from explanation().
    if (e.verdict.reason == Reason::StoreError)
        return Error{ErrorKind::Io, e.verdict.explanation()};
    KESTO_TRY_ASSIGN(auto setting, procedure_setting(procedure, application));
    // A missing setting becomes an empty string. That stays distinct from a set one, because
    // check_value() refuses empty values.
    e.procedure_setting = setting.value_or("");
    if (control) {
        e.control = detail::display(*control);
        // Control settings belong to a group, which is known only through the user. For an unknown
        // user the control's name is still reported, but no setting is looked up.
        if (e.user) {
            KESTO_TRY_ASSIGN(auto value,
                             control_setting(e.user->group, *control, procedure, application));
            e.control_setting = value.value_or("");
        }
    }
    return e;
}

// --- Procedure settings --------------------------------------------------------

Result<std::optional<std::string>> RightsStore::procedure_setting(std::string_view procedure,
                                                                  std::string_view application) {
    return backend_->procedure_setting(procedure, application);
}

Status RightsStore::set_procedure_setting(std::string_view procedure, std::string_view application,
                                          std::string_view value) {
    if (auto s =
            check_names({{NameKind::Procedure, procedure}, {NameKind::Application, application}});
        !s)
        return s;
    // At most 20 characters, and any printable text will do. N_ only marks the phrase for
    // translation; check_value() translates it when it builds a message, so it must be passed in
    // its original wording.
    if (auto s = check_value(value, 20, false, N_("the procedure setting")); !s)
        return s;
    return backend_->set_procedure_setting(procedure, application, value);
}

Status RightsStore::clear_procedure_setting(std::string_view procedure,
                                            std::string_view application) {
    return backend_->clear_procedure_setting(procedure, application);
}

Result<std::vector<ProcedureSetting>>
RightsStore::procedure_settings(std::string_view application) {
    return backend_->procedure_settings(application);
}

// --- Control settings ------------------------------------------------------------

Result<std::optional<std::string>> RightsStore::control_setting(std::string_view group,
                                                                std::string_view control,
                                                                std::string_view procedure,
                                                                std::string_view application) {
    return backend_->control_setting(group, control, procedure, application);
}

Status RightsStore::set_control_setting(std::string_view group, std::string_view control,
                                        std::string_view procedure, std::string_view application,
                                        std::string_view value) {
    if (auto s = check_names({{NameKind::Group, group},
                              {NameKind::Control, control},
                              {NameKind::Procedure, procedure},
                              {NameKind::Application, application}});
        !s)
        return s;
    // Narrower than a procedure setting: one or two printable ASCII characters. "A1" passes, while
    // "A10" and a single accented letter are refused.
    if (auto s = check_value(value, 2, true, N_("the control setting")); !s)
        return s;
    return backend_->set_control_setting(group, control, procedure, application, value);
}

Status RightsStore::clear_control_setting(std::string_view group, std::string_view control,
                                          std::string_view procedure,
                                          std::string_view application) {
    return backend_->clear_control_setting(group, control, procedure, application);
}

Result<std::vector<ControlSetting>>
RightsStore::control_settings(std::string_view procedure, std::string_view application,
                              std::optional<std::string_view> group) {
    return backend_->control_settings(procedure, application, group);
}

// --- Support requests ----------------------------------------------------------

Result<std::int64_t> RightsStore::add_support_request(std::string_view procedure,
                                                      std::string_view module,
                                                      std::string_view application,
                                                      std::string_view user,
                                                      std::string_view topic) {
    // All five checks run while the list is built, and the loop then reports the first failure in
    // this order. They are free-text checks on purpose of the type: a request may mention a user
    // or procedure that the store does not know.
    for (auto s : {check_free_text(procedure, N_("the procedure")),
                   check_free_text(module, N_("the module")),
                   check_free_text(application, N_("the application")),
                   check_free_text(user, N_("the user")), check_free_text(topic, N_("the topic"))})
        if (!s)
            return s.error();
    return backend_->add_support_request(procedure, module, application, user, topic);
}

Result<std::vector<SupportRequest>> RightsStore::support_requests() {
    return backend_->support_requests();
}

Status RightsStore::set_support_comment(std::int64_t id, std::string_view comment) {
    if (auto st = check_free_text(comment, "the comment"); !st)
        return st;
    return backend_->set_support_comment(id, comment);
}

Status RightsStore::close_support_request(std::int64_t id) {
    return backend_->close_support_request(id);
}

Status RightsStore::set_support_script(std::int64_t id, std::string_view script) {
    // Measured in bytes, unlike the character limits on the other texts, and tested before
    // decoding so that an oversized script is not scanned.
    if (script.size() > kSupportScriptLimit)
        return Error{ErrorKind::Invalid,
                     tr("the script is %1 bytes, more than a support request keeps (%2)",
                        {std::to_string(script.size()), std::to_string(kSupportScriptLimit)})};
    // Looser than check_free_text(): line breaks, tabs and other control characters are accepted,
    // because a script needs them. Only malformed UTF-8 and NUL bytes are refused.
    if (!is_utf8_text(script))
        return Error{ErrorKind::Invalid, tr("the script is not UTF-8 text")};
    return backend_->set_support_script(id, script);
}

Result<std::string> RightsStore::support_script(std::int64_t id) {
    return backend_->support_script(id);
}

// --- Groups --------------------------------------------------------------------

Result<std::vector<HistoryEntry>> RightsStore::history(const HistoryFilter& filter) {
    return backend_->history(filter);
}

Result<std::int64_t> RightsStore::purge_history(std::chrono::system_clock::time_point before) {
    return backend_->purge_history(before);
}

Result<std::vector<std::string>> RightsStore::groups() {
    return backend_->groups();
}

} // namespace rights
