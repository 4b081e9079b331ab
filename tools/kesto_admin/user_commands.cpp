// user add, passwd, set, remove, check, unlock and list.

#include "suite/rights/names.h"
#include "suite/rights/password_prompt.h"
#include "suite/rights/password_rule.h"
#include "suite/rights/sign_in.h"
#include "tools/kesto_admin/admin.h"
#include "tools/kesto_admin/commands.h"
#include "tools/kesto_admin/i18n.h"
#include "tools/kesto_admin/messages.h"

#include <iostream>
#include <map>
#include <optional>

namespace kesto_admin {

using platform::Error;
using platform::ErrorKind;
using platform::Result;
using rights::RightsStore;

namespace {

// Reads a password: one line of standard input, or asked at the terminal
// (twice when it is a new one).
Result<rights::Password> ask_password(bool from_stdin, bool is_new) {
    // Standard input is read once even for a new password; the repeat is only for the terminal.
    if (from_stdin)
        return rights::read_password(rights::PasswordSource::Stdin);
    auto first = rights::read_password(rights::PasswordSource::Terminal,
                                       is_new ? tr("New password: ") : tr("Password: "));
    // The error keeps its kind, and the message gains the hint about --password-stdin, which is
    // the way out when no terminal can be read.
    if (!first)
        return Error{first.error().kind,
                     tr("%1 (use --password-stdin to give it on standard input)",
                        {said(first.error().message)})};
    // The repeat comes before any store change in user_add and user_passwd, so a mismatch can
    // truthfully say that nothing was changed.
    if (is_new) {
        auto again = rights::read_password(rights::PasswordSource::Terminal,
                                           tr("Repeat the new password: "));
        if (!again)
            return again.error();
        if (!(*again == *first))
            return Error{ErrorKind::Invalid, tr("the two passwords differ; nothing was changed")};
    }
    return first;
}

// The refusal of a new password that breaks the password rule; empty when
// the password may be used.
std::optional<std::string> password_refusal(std::string_view user, std::string_view password) {
    // Turns the rule's result into a line for the user. The callers treat any text as a usage
    // error and stop before writing to the store.
    switch (rights::check_password_rule(user, password)) {
    case rights::PasswordRule::Kept:
        return std::nullopt;
    case rights::PasswordRule::TooShort:
        return tr("the password is too short: it needs at least %1 characters; nothing was changed",
                  {std::to_string(rights::kMinPasswordChars)});
    case rights::PasswordRule::IsUserName:
        return std::string(tr("the password may not be the user's name; nothing was changed"));
    case rights::PasswordRule::OneChar:
        return std::string(
            tr("the password may not be one character repeated; nothing was changed"));
    // The message gives the number from first_unholdable_char and not the character, so the
    // password's text is not printed.
    case rights::PasswordRule::NotCp1252:
        return tr("the password's character %1 is one the suite cannot hold; nothing was "
                  "changed",
                  {std::to_string(rights::first_unholdable_char(password))});
    }
    return std::nullopt;
}

// The one user name of a user subcommand.
Result<std::string> user_name(const Values& v, const char* sub) {
    // No name and two names are both refused; the callers report this as a usage error before they
    // open the store.
    if (v.words.size() != 1)
        return Error{ErrorKind::Invalid, tr("user %1 takes one user name", {sub})};
    return v.words[0];
}

// The store and the password of an existing user, for passwd and check.
struct UserPassword {
    // Borrowed from the session and not freed here, so the session must outlive this struct.
    RightsStore* store;
    std::string name;
    rights::Password password;
};

// Checks that the user exists before the password is asked for.
Result<UserPassword> existing_user_password(Session& session, const std::string& name,
                                            bool from_stdin, bool is_new) {
    auto store = session.store();
    if (!store)
        return store.error();
    // Only NotFound is reworded with the user's name; other store errors pass through unchanged,
    // so a store that cannot be read is not reported as a missing user.
    if (auto u = (*store)->user(name); !u)
        return u.error().kind == ErrorKind::NotFound ? Error{ErrorKind::NotFound, no_user(name)}
                                                     : u.error();
    auto password = ask_password(from_stdin, is_new);
    if (!password) // for this tool a password it cannot have is a usage error
        return Error{ErrorKind::Invalid, password.error().message};
    return UserPassword{*store, name, std::move(password).value()};
}

} // namespace

// One failed read of the counts does not stop the list: the users are still printed, with "-" in
// the last column.
int user_list(Session& session, const Values& v) {
    if (!v.words.empty())
        return usage(tr("user list takes no arguments"));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    auto users = (*store)->users();
    if (!users)
        return fail(users.error());
    // Every count in one read; "-" when they cannot be read (a clerk's own
    // connection to a server).
    auto counts = (*store)->sign_in_failures();
    Table table;
    // With no users the table gets no heading either.
    if (!users->empty())
        table.add({tr("USER"), tr("GROUP"), tr("COMPANY"), tr("FAILED SIGN-INS")});
    for (const auto& u : *users) {
        std::string failures = "-";
        if (counts) {
            // The counts are keyed by name_key, so the name must go through it before the lookup.
            // A user without an entry there has no failures and shows 0.
            auto found = counts->find(rights::name_key(u.name));
            int n = found == counts->end() ? 0 : found->second;
            // A count equal to kLockAfterFailures already reads as locked; one below it shows the
            // bare number.
            failures = n >= rights::kLockAfterFailures ? tr("%1 (locked)", {std::to_string(n)})
                                                       : std::to_string(n);
        }
        table.add({u.name, u.group, u.company, failures});
    }
    table.print(std::cout);
    return kOk;
}

// The checks run from cheap to costly: arguments, names, store, existing user, and only then the
// password prompt. Nothing is written before add_user.
int user_add(Session& session, const Values& v) {
    auto name = user_name(v, "add");
    if (!name)
        return usage(name.error().message);
    if (!v.group)
        return usage(tr("user add needs --group"));
    // A company is optional and becomes an empty string, which goes through the same name check as
    // the user and the group.
    auto company = v.company.value_or("");
    // Check the names before asking for a password that would be thrown away.
    for (auto [kind, text] :
         {std::pair{rights::NameKind::User, *name}, std::pair{rights::NameKind::Group, *v.group},
          std::pair{rights::NameKind::Company, company}})
        if (auto problem = rights::name_problem(kind, text))
            return fail(kUsage, *problem);
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    // Found out before the prompt, so nobody types a password twice for a name already taken. When
    // the lookup gives no user, add_user's own result decides.
    if ((*store)->user(*name))
        return fail(kRefused, tr("user %1 already exists", {in_quotes(*name)}));
    auto password = ask_password(v.password_stdin, true);
    if (!password)
        return fail(kUsage, password.error().message);
    // The rule needs both the name and the password, as a password equal to the name is refused.
    if (auto refusal = password_refusal(*name, password->view()))
        return fail(kUsage, *refusal);
    if (auto s = (*store)->add_user(*name, *v.group, company, password->view()); !s)
        return fail(s.error());
    std::cout << tr("added user %1 in group %2", {in_quotes(*name), in_quotes(*v.group)}) << '\n';
    return kOk;
}

// The old password is not asked for; reaching the store is enough to set a new one.
int user_passwd(Session& session, const Values& v) {
    auto name = user_name(v, "passwd");
    if (!name)
        return usage(name.error().message);
    // The last argument marks the password as new, so the terminal asks for it twice.
    auto u = existing_user_password(session, *name, v.password_stdin, true);
    if (!u)
        return fail(u.error());
    if (auto refusal = password_refusal(u->name, u->password.view()))
        return fail(kUsage, *refusal);
    if (auto s = u->store->set_password(u->name, u->password.view()); !s)
        return fail(s.error());
    std::cout << tr("changed the password of user %1", {in_quotes(u->name)}) << '\n';
    return kOk;
}

// Reports through the exit code as well as the text: kOk for the right password, kRefused for a
// wrong one, an unknown user, an unusable name or a locked user, and kStoreFailure when the try
// could not be decided.
int user_check(Session& session, const Values& v) {
    auto name = user_name(v, "check");
    if (!name)
        return usage(name.error().message);
    // Asked once, and the password rule is not applied: the question is whether this is the stored
    // password, not whether it would be accepted as a new one.
    auto u = existing_user_password(session, *name, v.password_stdin, false);
    if (!u)
        return fail(u.error());
    // The same try as a sign-in: it waits after failures and counts this one.
    auto gate = session.sign_in_gate();
    if (!gate)
        return fail(gate.error());
    auto a = rights::sign_in_user(**gate, u->name, u->password.view());
    // A failure to count the try is told on standard error and leaves the result below as it is.
    if (a.not_counted)
        std::cerr << as_line(*a.not_counted) << '\n';
    switch (a.result) {
    case rights::SignInResult::Accepted:
        std::cout << tr("the password of user %1 is right", {in_quotes(u->name)}) << '\n';
        return kOk;
    case rights::SignInResult::WrongPassword:
        return fail(kRefused, tr("wrong password for user %1", {in_quotes(u->name)}));
    case rights::SignInResult::UnknownUser:
        return fail(kRefused, no_user(u->name));
    case rights::SignInResult::UnusableName:
        return fail(kRefused, *rights::unusable_name_line(u->name));
    case rights::SignInResult::Locked:
        return fail(kRefused, tr("user %1 is locked after %2 failed sign-ins in a row; "
                                 "kesto-admin user unlock %1 lets the user sign in again",
                                 {in_quotes(u->name), std::to_string(a.failures)}));
    // Neither result says whether the password is right, so both leave the switch and end as a
    // store failure.
    case rights::SignInResult::Wait:
    case rights::SignInResult::StoreError:
        break;
    }
    // The error's own message is preferred; the general line with the store's path is for a result
    // that came without one.
    if (a.error)
        return fail(kStoreFailure, a.error->message);
    return fail(kStoreFailure,
                tr("the rights store %1 could not be read (locked or damaged)", {session.path()}));
}

// Needs no password and asks nothing; the name goes straight to unlock_user, whose error is
// reported as it is.
int user_unlock(Session& session, const Values& v) {
    auto name = user_name(v, "unlock");
    if (!name)
        return usage(name.error().message);
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    if (auto s = (*store)->unlock_user(*name); !s)
        return fail(s.error());
    std::cout << tr("user %1 may sign in again", {in_quotes(*name)}) << '\n';
    return kOk;
}

int user_set(Session& session, const Values& v) {
    auto name = user_name(v, "set");
    if (!name)
        return usage(name.error().message);
    // With neither option there would be nothing to change. Either one alone is enough.
    if (!v.group && !v.company)
        return usage(tr("user set needs --group or --company"));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    // An empty optional means the option was not given, which differs from an option given with
    // empty text. The views point into v, which outlives the call to set_user.
    std::optional<std::string_view> g, c;
    if (v.group)
        g = *v.group;
    if (v.company)
        c = *v.company;
    if (auto s = (*store)->set_user(*name, g, c); !s)
        return fail_not_found(s.error(), no_user(*name));
    // Read back so that the line shows what the store now holds. After a change of only --group,
    // the company printed is the stored one.
    auto u = (*store)->user(*name);
    if (!u)
        return fail_not_found(u.error(), no_user(*name));
    std::cout << (u->company.empty()
                      ? tr("user %1: group %2, no company", {in_quotes(u->name), in_quotes(u->group)})
                      : tr("user %1: group %2, company %3",
                           {in_quotes(u->name), in_quotes(u->group), in_quotes(u->company)}))
              << '\n';
    return kOk;
}

// There is no question before the removal. An unknown name is reported with the no_user line, as
// in user_set.
int user_remove(Session& session, const Values& v) {
    auto name = user_name(v, "remove");
    if (!name)
        return usage(name.error().message);
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    if (auto s = (*store)->remove_user(*name); !s)
        return fail_not_found(s.error(), no_user(*name));
    std::cout << tr("removed user %1 and the user's own rules", {in_quotes(*name)}) << '\n';
    return kOk;
}

} // namespace kesto_admin
