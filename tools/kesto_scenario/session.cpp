/*
 * Carries out a scenario script's commands against the module and its tree window. The run method
 * looks up a line's first word in a table and calls its handler, which checks the words and then
 * changes the suite's globals, the scripted provider or the display, or drives the module. The
 * tree window lives on a thread of its own that open starts; the script's thread hands it input
 * and, through wait_until_idle and settle, holds the next line back until the window is idle or
 * its run has ended. The two threads share run_done_, under run_mutex_. User commands, post, close
 * and dump need an open window, and finish must come last.
 */
#include "tools/kesto_scenario/session.h"

#include "platform/charset.h"
#include "platform/events.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "suite/common/journal.h"
#include "suite/gua71/gua71.h"
#include "suite/gua71/windows.h"
#include "suite/kd71/kd71.h"
#include "tools/kesto_scenario/names.h"
#include "tree/controls.h"
#include "window/tree_window.h"
#include "window/tree_window_definition.h"

#include <functional>
#include <future>
#include <limits>

namespace scenario {
namespace {

using platform::ErrorKind;
using platform::Result;
using platform::Status;
using platform::UserAction;
using Tokens = std::vector<Token>;

// The window's thread gets a roomy stack: the scenario is not measuring it.
constexpr std::size_t kWindowStack = 8u << 20;

// A quoted token never matches, so a string that happens to spell a keyword stays data: verifi
// "default" allow sets the right of a procedure of that name, while a bare default sets the
// default. An index past the end is simply no match, so callers may ask before they have checked
// the number of words.
bool is_word(const Tokens& t, std::size_t i, std::string_view word) {
    return i < t.size() && !t[i].quoted && t[i].text == word;
}

// A string argument: a quoted string, or a bare word taken as written.
// Script text is UTF-8; the suite holds Windows-1252.
std::string text_arg(const Token& t) {
    return platform::utf8_to_cp1252(t.text);
}

// Both bounds are inclusive. A missing word, a quoted one, text that is no number and a number out
// of range all give nullopt, so callers can parse first and check the word count afterwards. The
// bounds are also what makes the callers' narrowing casts exact.
std::optional<std::int64_t> number_arg(const Tokens& t, std::size_t i, std::int64_t lo,
                                       std::int64_t hi) {
    if (i >= t.size() || t[i].quoted)
        return std::nullopt;
    auto v = parse_number(t[i].text);
    if (!v || *v < lo || *v > hi)
        return std::nullopt;
    return v;
}

Status failure(ErrorKind kind, std::string what) {
    return platform::Error{kind, std::move(what)};
}

// Parsers that return a Result rather than a Status take the error out of this one with error(),
// so both kinds of handler report a malformed command in the same form.
Status usage(std::string_view form) {
    return failure(ErrorKind::Invalid, "usage: " + std::string(form));
}

// Strings in a dump are shown without their trailing blanks.
std::string q(std::string_view s) {
    return suite::quote(platform::trim_right(s));
}

// A property that was never set shows as "-", which keeps it apart from one set to an empty text.
std::string prop_text(const std::map<std::int32_t, std::string>& props, std::int32_t prop) {
    auto it = props.find(prop);
    return it == props.end() ? "-" : it->second;
}

// Four digits are the minimum, not the maximum: 1024 gives 0400h, while a negative number would
// take eight digits. With the h and the closing NUL that is ten bytes at most, within the buffer.
std::string hex_prop(std::int32_t prop) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04Xh", static_cast<unsigned>(prop));
    return buf;
}

// What a dump reads from the run itself, on the window's thread: the
// module's snapshot of its run, and that thread's globals.
struct RunSnapshot {
    int result = KESTO_SNAPSHOT_NO_RUN;
    KestoRunSnapshot run{};
    std::vector<KestoRowSnapshot> rows;
    std::uint8_t global_request = 0, global_response = 0;
};

// On the window's thread: asks the module for its run, with room for the
// rows it says it has.
void take_snapshot(KestoSnapshotEntry entry, RunSnapshot& s) {
    // Most of the work is in the retry: with 100 rows in the run, the first call has room for 64
    // and reports that they do not fit, the rows are resized to the 100 it counted, and the second
    // call fills them. After three misses the result stays as it is, and callers treat it as a
    // failure.
    s.rows.resize(64);
    for (int tries = 0; tries < 3; ++tries) {
        // Filled in afresh on each try, because the resize below may move the rows to other memory
        // and leave the pointer from the last try dangling.
        s.run = KestoRunSnapshot{};
        s.run.size = sizeof(KestoRunSnapshot);
        s.run.version = KESTO_RUN_SNAPSHOT_VERSION;
        s.run.row_size = sizeof(KestoRowSnapshot);
        s.run.rows = s.rows.data();
        s.run.row_capacity = static_cast<std::int32_t>(s.rows.size());
        s.result = entry(&s.run);
        if (s.result != KESTO_SNAPSHOT_ROWS_DO_NOT_FIT)
            break;
        s.rows.resize(static_cast<std::size_t>(s.run.row_count));
    }
    // Cuts the spare rows off, so that a dump lists just those the module filled. Shrinking does
    // not reallocate, so the row pointer in the run stays valid.
    if (s.result == KESTO_SNAPSHOT_DONE)
        s.rows.resize(static_cast<std::size_t>(s.run.row_count));
    // The window's thread's instances.
    s.global_request = kd71::GlobalRequest;
    s.global_response = kd71::GlobalResponse;
}

// A string field of the snapshot: its bytes as stored.
template <std::size_t N> std::string_view field(const char (&bytes)[N]) {
    // Takes the whole width, trailing blanks included, and looks for no NUL; the dump cuts the
    // blanks when it quotes the text. The view points into the snapshot, which must outlive it.
    return {bytes, N};
}

} // namespace

// The session belongs to the thread that makes it: the watcher and the thread start gate both keep
// that thread's id, so the commands must be run from there too. The display and the provider are
// installed here, before a command can bring the module in through ensure_loaded.
Session::Session(Transcript& out, std::string module_path, const std::string& settings_dir)
    : out_(out), watcher_(out, std::this_thread::get_id()), module_(std::move(module_path)) {
    platform::register_current_thread();
    display_ = platform::install_headless();
    // A message box without an answer only leaves a mark here. The command that caused it fails
    // later, in settle, once the window has come to rest.
    display_->on_failure = [this](const std::string&) { box_failed_ = true; };
    provider_ = std::make_shared<gua71::ScriptedProvider>();
    provider_->set_support_listener([this](const gua71::ScriptedProvider::SupportRecord& r) {
        std::string number = std::to_string(r.number);
        if (r.comment.empty())
            out_.line("support request=" + number + " procedure=" + suite::quote(r.procedure) +
                      " module=" + suite::quote(r.module) + " user=" + suite::quote(r.user));
        else
            out_.line("support request=" + number + " comment=" + suite::quote(r.comment));
    });
    gua71::install_provider(provider_);
    watching_ = platform::add_observer(watcher_);
    suite::journal().set_listener([this](const suite::Entry& e) { watcher_.journal_entry(e); });
    // The scenario's own start of the window's thread always succeeds; the
    // module's starts come from other threads.
    const auto main = std::this_thread::get_id();
    platform::set_thread_start_gate(
        [this, main] { return threads_ok_ || std::this_thread::get_id() == main; });

    // The host's objects are set up whether or not the script wants them; the module gets their
    // addresses only from an init with errors=host or settings=host. They must therefore stand for
    // as long as the module may use them.
    host_errors_.Init(&host_status_);
    host_settings_.Init(settings_dir + "/host.ini", 0, 0);
    suite::journal().name_object(&host_errors_, "host");
    suite::journal().name_object(&host_settings_, "host");
}

Session::~Session() {
    // The listener, the observer and the gate all reach into this object, so they are taken down
    // before its members are destroyed.
    suite::journal().set_listener({});
    watching_.reset();
    platform::set_thread_start_gate({});
}

Status Session::run(const Line& line) {
    const Tokens& t = line.tokens;
    if (t.empty())
        return Status();
    if (t[0].quoted)
        return failure(ErrorKind::Invalid, "a command is a word, not a string");
    using Handler = Status (Session::*)(const Tokens&);
    // The user's words all lead to user_action, which picks the parser by the same word from its
    // own table. A new user word needs an entry in both: with one only here, the lookup there
    // throws std::out_of_range.
    static const std::map<std::string_view, Handler> kCommands = {
        // Suite state.
        {"set", &Session::set},
        {"verifi", &Session::verifi},
        {"leerspr", &Session::leerspr},
        {"leerscc", &Session::leerscc},
        {"answer", &Session::answer},
        {"support", &Session::support},
        {"threads", &Session::threads},
        {"module", &Session::module_build},
        // Module.
        {"init", &Session::init},
        {"kill", &Session::kill},
        {"unload", &Session::unload},
        {"open", &Session::open},
        {"close", &Session::close},
        // User.
        {"select", &Session::user_action},
        {"accept", &Session::user_action},
        {"press", &Session::user_action},
        {"type", &Session::user_action},
        {"check", &Session::user_action},
        {"choose", &Session::user_action},
        {"toggle", &Session::user_action},
        {"key", &Session::user_action},
        {"resize", &Session::user_action},
        {"move", &Session::user_action},
        {"post", &Session::post},
        {"dump", &Session::dump},
    };
    const std::string& c = t[0].text;
    auto it = kCommands.find(c);
    // The result is kept rather than returned at once, so that the notifications are drained after
    // a failed command as well, and after commands such as init and kill that do not go through
    // settle.
    Status s = it == kCommands.end() ? failure(ErrorKind::Invalid, "unknown command \"" + c + "\"")
                                     : (this->*(it->second))(t);
    drain_notifications();
    return s;
}

// ---- Suite state -----------------------------------------------------------

Status Session::set(const Tokens& t) {
    if (t.size() != 3 || t[1].quoted)
        return usage("set NAME VALUE");
    const std::string& name = t[1].text;
    const Token& v = t[2];
    // A string global takes a string or a number (stored as written).
    auto string_value = [&]() -> std::optional<std::string> {
        if (v.quoted)
            return text_arg(v);
        // The number is parsed only to check it; what is stored is the text as written. So set
        // GLO:GRUPO 12 stores the two characters 12, while a bare word such as ABC is refused and
        // has to be quoted.
        if (parse_number(v.text))
            return v.text;
        return std::nullopt;
    };
    using kd71::GLO;
    using kd71::GUA;
    // Each global has its own setter because they differ in type: some are fixed-width fields,
    // others strings, and VSY:DRIVER is set through a function. The text that arrives here is
    // already Windows-1252 if it was quoted, and plain digits otherwise.
    std::map<std::string, std::function<void(const std::string&)>> strings = {
        {"GLO:BOTON", [](const std::string& s) { GLO.BOTON = s; }},
        {"GLO:USUARIO", [](const std::string& s) { GLO.USUARIO = s; }},
        {"GLO:PASSWORD", [](const std::string& s) { GLO.PASSWORD = s; }},
        {"GLO:GRUPO", [](const std::string& s) { GLO.GRUPO = s; }},
        {"GLO:COMPANIA", [](const std::string& s) { GLO.COMPANIA = s; }},
        {"GLO:TIPOPLT", [](const std::string& s) { GLO.TIPOPLT = s; }},
        {"GUA:APLICACION", [](const std::string& s) { GUA.APLICACION = s; }},
        {"GUA:USUARIO", [](const std::string& s) { GUA.USUARIO = s; }},
        {"GUA:GRUPO", [](const std::string& s) { GUA.GRUPO = s; }},
        {"GUA:PASO", [](const std::string& s) { GUA.PASO = s; }},
        {"GUA:PROCESO", [](const std::string& s) { GUA.PROCESO = s; }},
        {"GUA:OCULTAARBOL", [](const std::string& s) { GUA.OCULTAARBOL = s; }},
        {"GUA:CNFOPCION", [](const std::string& s) { GUA.CNFOPCION = s; }},
        {"VSY:DRIVER", [](const std::string& s) { kd71::set_vsy_driver(s); }},
    };
    if (auto it = strings.find(name); it != strings.end()) {
        auto s = string_value();
        if (!s)
            return failure(ErrorKind::Invalid, name + " takes a string or a number");
        it->second(*s);
        return Status();
    }
    if (name == "QVARIA:FLAG") {
        // The limits are those of the field, so the cast below loses nothing: 2147483648 is
        // refused rather than wrapped to a negative number.
        auto n = number_arg(t, 2, std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max());
        if (!n)
            return failure(ErrorKind::Invalid, "QVARIA:FLAG takes a 32-bit number");
        GLO.GLO_QVARIA.FLAG = static_cast<std::int32_t>(*n);
        return Status();
    }
    if (name == "GlobalRequest") {
        auto n = number_arg(t, 2, 0, 255);
        if (!n)
            return failure(ErrorKind::Invalid, "GlobalRequest takes a number from 0 to 255");
        // Only remembered here, since each thread has its own GlobalRequest and the window's
        // thread does not exist yet. The next open passes the value on to that thread and forgets
        // it.
        next_request_ = static_cast<std::uint8_t>(*n);
        return Status();
    }
    return failure(ErrorKind::Invalid, "unknown global \"" + name + "\"");
}

Status Session::verifi(const Tokens& t) {
    constexpr const char* form = "verifi default allow|deny, or verifi PROCEDURE allow|deny "
                                 "[ADI MOD BOR VERONLY]";
    // The word count is tested first, as the tests after it read the third word. What holds for
    // both forms, allow or deny in third place, is checked here before they part.
    if (t.size() < 3 || t[2].quoted || (t[2].text != "allow" && t[2].text != "deny"))
        return usage(form);
    bool allowed = t[2].text == "allow";
    if (is_word(t, 1, "default")) {
        if (t.size() != 3)
            return usage(form);
        provider_->set_default(allowed);
        return Status();
    }
    // The right flags come all four or not at all: verifi, the procedure and allow make three
    // words, and with 1 0 0 1 behind them seven. Left out, the flags are zero even when the
    // procedure is allowed.
    if (t.size() != 3 && t.size() != 7)
        return usage(form);
    std::uint8_t flags[4] = {0, 0, 0, 0};
    if (t.size() == 7)
        for (std::size_t i = 0; i < 4; ++i) {
            auto n = number_arg(t, 3 + i, 0, 255);
            if (!n)
                return failure(ErrorKind::Invalid, "the right flags are numbers from 0 to 255");
            flags[i] = static_cast<std::uint8_t>(*n);
        }
    provider_->set_verify(text_arg(t[1]), allowed, flags[0], flags[1], flags[2], flags[3]);
    return Status();
}

Status Session::leerspr(const Tokens& t) {
    if (t.size() == 2)
        provider_->set_procedure_setting(text_arg(t[1]));
    else if (t.size() == 3)
        provider_->set_procedure_setting(text_arg(t[1]), text_arg(t[2]));
    else
        return usage("leerspr STRING [STRING]");
    return Status();
}

Status Session::leerscc(const Tokens& t) {
    if (t.size() != 3)
        return usage("leerscc CONTROL STRING");
    provider_->set_control_setting(text_arg(t[1]), text_arg(t[2]));
    return Status();
}

Status Session::answer(const Tokens& t) {
    static const std::map<std::string, platform::Button> answers = {
        {"yes", platform::ButtonYes},
        {"no", platform::ButtonNo},
        {"cancel", platform::ButtonCancel},
        {"ok", platform::ButtonOk},
    };
    // The table is searched only when there is exactly one bare word after the command; otherwise
    // the end iterator stands in, and a missing word and an unknown one end in the same usage
    // error.
    auto it = t.size() == 2 && !t[1].quoted ? answers.find(t[1].text) : answers.end();
    if (it == answers.end())
        return usage("answer yes|no|cancel|ok");
    // The answer has to be in place before the command that brings up the box, because that
    // command does not return to the script until the window is idle again. A box that finds no
    // answer makes it fail.
    display_->answer(it->second);
    return Status();
}

Status Session::support(const Tokens& t) {
    if (t.size() != 2 || !t[1].quoted)
        return usage("support STRING");
    provider_->expect_support_request();
    namespace S = gua71::SupportWindow;
    // The comment and the press on Close are laid down in advance, since the script's own user
    // commands go to the tree window only. This line must therefore stand before the input that
    // opens the support window.
    display_->script(gua71::SupportWindowResource,
                     {UserAction::type(S::Comment, text_arg(t[1])), UserAction::press(S::Close)});
    return Status();
}

Status Session::threads(const Tokens& t) {
    if (t.size() != 2 || !(is_word(t, 1, "ok") || is_word(t, 1, "fail")))
        return usage("threads ok|fail");
    // The gate set in the constructor reads this at each start, so fail holds until a later
    // threads ok. It does not stop open, whose start comes from the session's own thread, which
    // the gate lets through.
    threads_ok_ = t[1].text == "ok";
    return Status();
}

// ---- Module ----------------------------------------------------------------

Status Session::module_build(const Tokens& t) {
    constexpr std::string_view prefix = "build=";
    if (t.size() != 2 || t[1].quoted || t[1].text.rfind(prefix, 0) != 0)
        return usage("module build=ID");
    // The build is asked of the loaded module, so this command brings the module in, and a
    // mismatch leaves it loaded.
    if (auto s = ensure_loaded(); !s)
        return s;
    std::string wanted = t[1].text.substr(prefix.size());
    std::string here = module_.build_id();
    if (wanted != here)
        return failure(ErrorKind::Invalid,
                       "the script was recorded with the module of build " + wanted +
                           ", this one is of build " + (here.empty() ? "unknown" : here) +
                           ": replay it with the programs of the build it came from");
    return Status();
}

Status Session::ensure_loaded() {
    if (module_.loaded())
        return Status();
    if (auto loaded = module_.load(); !loaded)
        return failure(ErrorKind::Io, loaded.error().message);
    return Status();
}

Status Session::init(const Tokens& t) {
    constexpr const char* form = "init [errors=host|none] [settings=host|none]";
    // An empty optional means the option has not been given yet, which is not the same as none.
    // That difference lets the loop refuse an option given twice; one that is never given counts
    // as none in the end.
    std::optional<bool> errors, settings;
    for (std::size_t i = 1; i < t.size(); ++i) {
        const std::string& w = t[i].text;
        auto which = w.rfind("errors=", 0) == 0     ? &errors
                     : w.rfind("settings=", 0) == 0 ? &settings
                                                    : nullptr;
        // The last test asks whether the option already has a value, not what the value is:
        // errors=none errors=host is refused although the first stored false. An unknown word
        // leaves the pointer null and is caught before it is followed.
        if (t[i].quoted || !which || *which)
            return usage(form);
        std::string value = w.substr(w.find('=') + 1);
        if (value != "host" && value != "none")
            return usage(form);
        *which = value == "host";
    }
    if (auto s = ensure_loaded(); !s)
        return s;
    module_.init(errors.value_or(false) ? &host_errors_ : nullptr,
                 settings.value_or(false) ? &host_settings_ : nullptr);
    suite::journal().flush();
    return Status();
}

Status Session::kill(const Tokens& t) {
    if (t.size() != 1)
        return usage("kill");
    if (auto s = ensure_loaded(); !s)
        return s;
    module_.kill();
    return Status();
}

Status Session::unload(const Tokens& t) {
    if (t.size() != 1)
        return usage("unload");
    // Both are tested because they can differ: after an open that timed out there is no window_,
    // yet TreeApp may still be running in the module, and running_ is still true. Unmapping the
    // module then would pull the code from under that thread.
    if (window_ || running_)
        return failure(ErrorKind::WrongState, "cannot unload the module while its window is open");
    // Like every module command, it finds the module loaded: a scenario
    // that unloads twice loads it again in between.
    if (auto s = ensure_loaded(); !s)
        return s;
    // The procedures it started run code of the libraries it brought in.
    if (!end_procedures())
        return failure(ErrorKind::TimedOut, "the procedures the module started did not end");
    unloaded_cleanly_ = module_.unload();
    if (!unloaded_cleanly_)
        return failure(ErrorKind::WrongState, "the module did not unload: " + module_.path() +
                                                  " is still in the process after dlclose");
    return Status();
}

Status Session::open(const Tokens& t) {
    if (t.size() != 1)
        return usage("open");
    if (window_ || running_)
        return failure(ErrorKind::WrongState, "a window is already open");
    if (auto s = ensure_loaded(); !s)
        return s;
    provider_->restart_procedure_settings();
    // The request serves one open only. A second open without a new set GlobalRequest starts with
    // 0.
    std::uint8_t request = next_request_.value_or(0);
    next_request_.reset();
    auto treeapp = module_.treeapp_entry();
    {
        // Both flags must be set before the thread starts. A TreeApp that returns at once could
        // otherwise have its run_done_ overwritten with false, and the loop below would wait for
        // an end that has already passed.
        std::lock_guard lock(run_mutex_);
        running_ = true;
        run_done_ = false;
    }
    // The entry and the request are captured by value, because open returns while this thread goes
    // on running. The session itself is captured by pointer and must outlive the thread.
    int number = platform::start(
        [this, treeapp, request] {
            kd71::GlobalRequest = request;
            treeapp();
            // Printed before run_done_ is set, so the response stands in the transcript before the
            // script's thread can go on to its next command. It is read here because
            // GlobalResponse, too, is this thread's own instance.
            out_.line("response " + std::to_string(kd71::GlobalResponse));
            {
                std::lock_guard lock(run_mutex_);
                run_done_ = true;
            }
            run_cv_.notify_all();
        },
        kWindowStack, "TreeApp");
    // No thread will ever set run_done_ in this case, so running_ is taken back here; left true,
    // it would make every later open and unload refuse.
    if (number == 0) {
        running_ = false;
        return failure(ErrorKind::Io, "no thread could be started for the window");
    }
    // Wait until the window is open and idle, or TreeApp returned without one.
    auto deadline = std::chrono::steady_clock::now() + timeout_;
    // Two outcomes are polled in turn, since either may come first: the run's end, and the window,
    // waited for 20 ms at a time. The deadline covers the whole loop. When it passes, running_
    // stays true, as TreeApp may still be at work.
    for (;;) {
        {
            std::lock_guard lock(run_mutex_);
            if (run_done_) {
                running_ = false;
                return settle();
            }
        }
        if (auto id =
                display_->wait_window(kesto::TreeWindowResource, std::chrono::milliseconds(20))) {
            window_ = *id;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return failure(ErrorKind::TimedOut,
                           "the window did not open and TreeApp did not return");
    }
    return wait_until_idle();
}

Status Session::close(const Tokens& t) {
    if (t.size() != 1)
        return usage("close");
    if (auto s = need_window(); !s)
        return s;
    // Closing the window only starts the end of the run. The command then waits for TreeApp to
    // return, which clears window_, so that an open on the next line finds nothing in its way.
    display_->act(*window_, UserAction::close());
    if (auto s = wait_run_end(); !s)
        return s;
    return settle();
}

// ---- Waiting ---------------------------------------------------------------

Status Session::need_window() const {
    if (!window_)
        return failure(ErrorKind::WrongState, "no window is open");
    return Status();
}

Status Session::act_and_wait(const UserAction& action) {
    display_->act(*window_, action);
    return wait_until_idle();
}

Status Session::wait_until_idle() {
    // A call that the window's loop runs only once its queue is empty: when
    // it has run, everything queued before it, and everything that posted in
    // turn, has been handled.
    auto reached = std::make_shared<std::promise<void>>();
    auto future = reached->get_future();
    // The promise is shared with the queued call, so a call that runs after this function has
    // timed out still finds it alive. If the call is not queued at all, the loop is skipped and
    // settle finds out whether the window has gone.
    bool queued = display_->act(
        *window_, UserAction::run([reached](platform::Window&) { reached->set_value(); }));
    auto deadline = std::chrono::steady_clock::now() + timeout_;
    // The future alone cannot tell that the call was dropped: the pointer held in this function
    // keeps the promise alive, so it is never broken. That is why the list of open windows is
    // looked at every 20 ms.
    while (queued && future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        // A window that closes drops the call: its run is ending.
        auto open = display_->open_ids();
        if (std::find(open.begin(), open.end(), *window_) == open.end())
            break;
        if (std::chrono::steady_clock::now() > deadline)
            return failure(ErrorKind::TimedOut, "the window did not become idle");
    }
    return settle();
}

Status Session::settle() {
    // A window that has gone means that TreeApp is on its way out, for instance after an input
    // that closed it. Waiting for its end here puts the response line in the transcript and clears
    // window_ before the next command; after close, window_ is already empty and this is passed
    // over.
    if (window_) {
        auto open = display_->open_ids();
        if (std::find(open.begin(), open.end(), *window_) == open.end())
            if (auto s = wait_run_end(); !s)
                return s;
    }
    drain_notifications();
    // Checked last, so that the transcript already has everything up to the failure when the
    // script stops.
    if (box_failed_)
        return failure(ErrorKind::WrongState, "message box without an answer");
    return Status();
}

// The condition is tested under the lock before the first wait, so a run that ended earlier, its
// notification long sent, is not missed. On success the run and the window are forgotten together;
// on a timeout both stay, and open and unload go on refusing.
Status Session::wait_run_end() {
    std::unique_lock lock(run_mutex_);
    if (!run_cv_.wait_for(lock, timeout_, [this] { return run_done_; }))
        return failure(ErrorKind::TimedOut, "TreeApp did not return");
    running_ = false;
    window_.reset();
    return Status();
}

void Session::drain_notifications() {
    // The suite's main thread takes what the module sends it; the transcript
    // shows each one as it is sent.
    while (platform::take_notification(0)) {
    }
}

// Close goes to every window that is open, not only to those of started procedures. Callers
// therefore see the tree window's run ended first: unload refuses while there is one, and finish
// closes it beforehand.
bool Session::end_procedures() {
    // Each started procedure ends when its window is closed. A procedure
    // that has only just started may not have opened its window yet, so
    // close whatever is open until every thread has ended.
    auto deadline = std::chrono::steady_clock::now() + timeout_;
    for (;;) {
        for (const auto& w : platform::open_windows())
            platform::deliver(w.id, platform::Input{platform::Input::Kind::Close, 0, 0, 0, {}});
        if (platform::wait_threads(20))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
    }
}

// The order matters: the window's run ends first, then the started procedures, and only then is
// the module unloaded, when none of those threads is left to run its code. The journal's listener
// goes last, so what is logged during the unload still reaches the transcript. Unlike the unload
// command, a module that stays mapped is no error here; only unloaded_cleanly_ records it.
Status Session::finish() {
    if (window_) {
        display_->act(*window_, UserAction::close());
        if (auto s = wait_run_end(); !s)
            return s;
        if (auto s = settle(); !s)
            return s;
    }
    if (!end_procedures())
        return failure(ErrorKind::TimedOut, "the procedures the module started did not end");
    // As a host does at its end.
    if (module_.loaded())
        unloaded_cleanly_ = module_.unload();
    // The transcript ends here; what the process does while it exits is not
    // part of the session.
    suite::journal().set_listener({});
    watching_.reset();
    return Status();
}

// ---- User ------------------------------------------------------------------

namespace {

// The input each user command gives the window; its words are checked
// before the window is looked for.
using ActionParser = Result<UserAction> (*)(const Tokens&);

constexpr std::int64_t kMaxRow = std::numeric_limits<std::int32_t>::max();

// The command decides the list: choose takes LIST2, select and toggle take LIST1, and any other
// pairing, such as choose LIST1 3, gets the usage line with the right list in it. Row 0 is
// accepted here, unlike in accept.
Result<UserAction> row_action(const Tokens& t) {
    const std::string& c = t[0].text;
    const char* list = c == "choose" ? "LIST2" : "LIST1";
    auto row = number_arg(t, 2, 0, kMaxRow);
    if (t.size() != 3 || !is_word(t, 1, list) || !row)
        return usage(c + " " + list + " N").error();
    auto n = static_cast<std::int32_t>(*row);
    if (c == "select")
        return UserAction::select(kesto::LIST1, n);
    if (c == "choose")
        return UserAction::choose(kesto::LIST2, n);
    return UserAction::toggle(kesto::LIST1, n);
}

Result<UserAction> accept_action(const Tokens& t) {
    if (t.size() == 2 && is_word(t, 1, "LIST1"))
        return UserAction::double_click(kesto::LIST1, 0); // the selected row
    // Rows start at 1 here because 0 is what the form without a number passes for the selected
    // row; accept LIST1 0 is thus a usage error. The number is parsed before the word count is
    // tested, which number_arg allows.
    if (auto row = number_arg(t, 2, 1, kMaxRow); t.size() == 3 && is_word(t, 1, "LIST1") && row)
        return UserAction::double_click(kesto::LIST1, static_cast<std::int32_t>(*row));
    if (t.size() == 2 && is_word(t, 1, "LOC:FIND"))
        return UserAction::accept(kesto::LOC_FIND);
    return usage("accept LIST1 [N]|LOC:FIND").error();
}

Result<UserAction> press_action(const Tokens& t) {
    // The window's buttons by name, in the order the usage line names them.
    std::map<std::string, int, std::less<>> buttons;
    // The names come from the window's own table of controls, so a button added there can be
    // pressed, and shows in the usage line, without a change here. The map sorts them by name; of
    // two buttons with the same name the first would be kept.
    std::string names;
    for (const auto& c : kesto::kTreeControls)
        if (c.kind == platform::ControlKind::Button)
            buttons.emplace(kesto::scenario_name(c), c.id);
    for (const auto& [name, id] : buttons)
        names += (names.empty() ? "" : "|") + name;
    auto it = t.size() == 2 && !t[1].quoted ? buttons.find(t[1].text) : buttons.end();
    if (it == buttons.end())
        return usage("press " + names).error();
    return UserAction::press(it->second);
}

Result<UserAction> type_action(const Tokens& t) {
    if (t.size() != 3 || !is_word(t, 1, "LOC:FIND"))
        return usage("type LOC:FIND STRING").error();
    return UserAction::type(kesto::LOC_FIND, text_arg(t[2]));
}

Result<UserAction> check_action(const Tokens& t) {
    auto v = number_arg(t, 2, 0, 1);
    if (t.size() != 3 || !is_word(t, 1, "LOC:EXACT") || !v)
        return usage("check LOC:EXACT 0|1").error();
    return UserAction::check(kesto::LOC_EXACT, *v == 1);
}

Result<UserAction> key_action(const Tokens& t) {
    if (t.size() == 2 && !t[1].quoted) {
        // Names are tried before numbers. A code must be at least 1, so 0 and negative numbers end
        // in the usage line like an unknown name.
        if (auto code = key_code(t[1].text))
            return UserAction::key(*code);
        if (auto n = number_arg(t, 1, 1, std::numeric_limits<std::int32_t>::max()))
            return UserAction::key(static_cast<std::int32_t>(*n));
    }
    return usage("key Alt+F11|Alt+F12|Alt+E|CODE").error();
}

Result<UserAction> resize_action(const Tokens& t) {
    auto w = number_arg(t, 1, 1, 100000), h = number_arg(t, 2, 1, 100000);
    if (t.size() != 3 || !w || !h)
        return usage("resize W H").error();
    return UserAction::resize(static_cast<int>(*w), static_cast<int>(*h));
}

Result<UserAction> move_action(const Tokens& t) {
    // A position may be negative, while a size in resize starts at 1. The bounds keep both well
    // inside an int, so the casts are exact.
    auto x = number_arg(t, 1, -100000, 100000), y = number_arg(t, 2, -100000, 100000);
    if (t.size() != 3 || !x || !y)
        return usage("move X Y").error();
    return UserAction::move(static_cast<int>(*x), static_cast<int>(*y));
}

} // namespace

Status Session::user_action(const Tokens& t) {
    static const std::map<std::string_view, ActionParser> kActions = {
        {"select", row_action},    {"choose", row_action},  {"toggle", row_action},
        {"accept", accept_action}, {"press", press_action}, {"type", type_action},
        {"check", check_action},   {"key", key_action},     {"resize", resize_action},
        {"move", move_action},
    };
    // The words are parsed before the window is asked for, so a misspelt command is reported as
    // such even when no window is open.
    auto action = kActions.at(t[0].text)(t);
    if (!action)
        return action.error();
    if (auto s = need_window(); !s)
        return s;
    return act_and_wait(*action);
}

Status Session::post(const Tokens& t) {
    std::optional<std::int64_t> event;
    if (t.size() == 2 && !t[1].quoted)
        event = parse_event_number(t[1].text);
    // The parser yields 64 bits but an event has 32, so what does not fit is refused before the
    // cast below. With the trailing h the digits are hexadecimal: 400h is event 1024, a plain 400
    // is event 400.
    if (!event || *event < std::numeric_limits<std::int32_t>::min() ||
        *event > std::numeric_limits<std::int32_t>::max())
        return usage("post 400h|99999|NUMBER");
    if (auto s = need_window(); !s)
        return s;
    platform::post(*window_, static_cast<std::int32_t>(*event));
    return wait_until_idle();
}

namespace {

std::string yes_no(bool b) {
    return b ? "1" : "0";
}

std::string box(int x, int y, int w, int h) {
    return " x=" + std::to_string(x) + " y=" + std::to_string(y) + " w=" + std::to_string(w) +
           " h=" + std::to_string(h);
}

// What the dump prints of the window itself, in its order.
struct WindowDump {
    Transcript& out;
    const platform::WindowView& view;
    // Found by controls() and then read by props() and icons(), so controls() has to run first.
    // While it is null, the LIST1 property shows as "-" and the icons line stays bare. It points
    // into the view, which must outlive this object.
    const platform::ControlView* list1 = nullptr;

    void window() {
        out.line("window title=" + q(view.title) + " visible=" + yes_no(view.visible) + " focus=" +
                 control_name(view.focus) + box(view.x, view.y, view.width, view.height));
    }

    void controls() {
        std::int32_t selected1 = 0, selected2 = 0;
        for (const auto& c : view.controls) {
            out.line("control " + control_name(c.id) + " hidden=" + yes_no(c.hidden) +
                     " disabled=" + yes_no(c.disabled) + box(c.x, c.y, c.width, c.height));
            if (c.id == kesto::LIST1) {
                list1 = &c;
                selected1 = c.selected;
            }
            if (c.id == kesto::LIST2)
                selected2 = c.selected;
        }
        out.line("selected LIST1=" + std::to_string(selected1) +
                 " LIST2=" + std::to_string(selected2));
    }

    void props() {
        std::string line = "props window=";
        bool first = true;
        for (std::int32_t p :
             {kesto::Prop::P7A47, kesto::Prop::P7A48, kesto::Prop::P7C86, kesto::Prop::P7C97}) {
            line += (first ? "" : ",") + hex_prop(p) + ":" + prop_text(view.props, p);
            first = false;
        }
        line += " LIST1=" + hex_prop(kesto::Prop::P7CFD) + ":" +
                (list1 ? prop_text(list1->props, kesto::Prop::P7CFD) : "-");
        out.line(line);
    }

    void icons() {
        std::string line = "icons";
        if (list1)
            for (const auto& [index, file] : list1->icons)
                line += " " + std::to_string(index) + "=" + q(file);
        out.line(line);
    }
};

void dump_rows(Transcript& out, const std::vector<KestoRowSnapshot>& rows) {
    // Rows are numbered from 1 in the transcript, so the first element is row 1.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        out.line("row " + std::to_string(i + 1) + " level=" + std::to_string(r.level) +
                 " icon=" + std::to_string(r.icon) + " orden=" + q(field(r.orden)) +
                 " texto=" + q(field(r.texto)) + " proc=" + q(field(r.procedimiento)) +
                 " proceso=" + q(field(r.proceso)) + " modulo=" + q(field(r.modulo)) +
                 " colors=" + std::to_string(r.normal_fg) + "," + std::to_string(r.normal_bg) +
                 "," + std::to_string(r.selected_fg) + "," + std::to_string(r.selected_bg));
    }
}

// The module has masked the password in the administration parameters.
void dump_loc(Transcript& out, const KestoRunSnapshot& L) {
    out.line("loc ROW=" + std::to_string(L.row) + " FIND=" + q(field(L.find)) +
             " EXACT=" + std::to_string(L.exact) + " VERIFY=" + q(field(L.verify)) +
             " VERIFYCTL=" + q(field(L.verifyctl)) + " RIGHTS=" + std::to_string(L.rights) +
             " PREVPROC=" + q(field(L.prevproc)) + " HIDETREE=" + q(field(L.hidetree)) +
             " THREAD=" + std::to_string(L.thread) + " CHOICE=" + std::to_string(L.choice) +
             " ADMINPARAMS=" + q(field(L.adminparams)));
}

void dump_globals(Transcript& out, const RunSnapshot& s) {
    // The two suite fields are read directly, but the request and the response come from the
    // snapshot: each thread has its own, and a dump command is written from the script's thread,
    // whose instances are not the window's.
    out.line("globals GUA:PROCESO=" + q(kd71::GUA.PROCESO.view()) + " GLO:TIPOPLT=" +
             q(kd71::GLO.TIPOPLT.view()) + " GlobalRequest=" + std::to_string(s.global_request) +
             " GlobalResponse=" + std::to_string(s.global_response));
}

// Reads the run on the window's own thread, while it waits for input.
Result<RunSnapshot> read_run(platform::HeadlessDisplay& display, platform::WindowId window,
                             KestoSnapshotEntry entry, std::chrono::milliseconds timeout) {
    if (!entry)
        return platform::Error{ErrorKind::NotFound,
                               "the module has no KESTO_SNAPSHOT entry to read its run"};
    struct Shared {
        RunSnapshot snap;
        std::promise<void> done;
    };
    // Shared with the queued call, so that a call which only runs after the timeout still writes
    // to live memory.
    auto shared = std::make_shared<Shared>();
    auto future = shared->done.get_future();
    display.act(window, UserAction::run([shared, entry](platform::Window&) {
                    take_snapshot(entry, shared->snap);
                    shared->done.set_value();
                }));
    // The promise is fulfilled after the snapshot is complete, so once the future is ready this
    // thread may read all of it. A window that closes before the call runs ends here as well,
    // after the full timeout.
    if (future.wait_for(timeout) != std::future_status::ready)
        return platform::Error{ErrorKind::TimedOut, "the window's run could not be read"};
    const KestoRunSnapshot& theirs = shared->snap.run;
    // With this result the version and sizes in the run are those of the module, which is how the
    // message can set them beside the tool's own.
    if (shared->snap.result == KESTO_SNAPSHOT_OTHER_BUILD)
        return platform::Error{
            ErrorKind::Invalid,
            "the module's run snapshot is version " + std::to_string(theirs.version) + " (" +
                std::to_string(theirs.size) + " bytes, rows of " + std::to_string(theirs.row_size) +
                "), this kesto-scenario reads version " +
                std::to_string(KESTO_RUN_SNAPSHOT_VERSION) + " (" +
                std::to_string(sizeof(KestoRunSnapshot)) + " bytes, rows of " +
                std::to_string(sizeof(KestoRowSnapshot)) +
                "): the module and the tool come from different builds"};
    if (shared->snap.result != KESTO_SNAPSHOT_DONE)
        return platform::Error{ErrorKind::NotFound, "the window's run could not be read"};
    // Moving is enough: the call has finished with the snapshot, and the moved vector keeps its
    // memory, so the row pointer in the run still holds.
    return std::move(shared->snap);
}

void write_dump(Transcript& out, const platform::WindowView& view, const RunSnapshot& run) {
    WindowDump window{out, view};
    window.window();
    window.controls();
    dump_rows(out, run.rows);
    dump_loc(out, run.run);
    window.props();
    dump_globals(out, run);
    window.icons();
    out.line("end");
}

} // namespace

// For a caller that is already on the window's thread. It takes the snapshot directly, since
// queueing a call and waiting for it, as read_run does, would block the very loop that has to run
// it. When it returns false, nothing has been printed.
bool dump_on_window_thread(Transcript& out, const platform::Window& window,
                           KestoSnapshotEntry entry) {
    if (!entry)
        return false;
    RunSnapshot run;
    take_snapshot(entry, run);
    if (run.result != KESTO_SNAPSHOT_DONE)
        return false;
    write_dump(out, window.view(), run);
    return true;
}

Status Session::dump(const Tokens& t) {
    if (t.size() != 1)
        return usage("dump");
    if (auto s = need_window(); !s)
        return s;
    // The run and the view are both fetched before the first line is written, so a window that
    // disappears in between gives an error and not half a dump.
    auto run = read_run(*display_, *window_, module_.snapshot_entry(), timeout_);
    if (!run)
        return run.error();
    auto view = display_->view(*window_);
    if (!view)
        return failure(ErrorKind::NotFound, "the window's run could not be read");
    write_dump(out_, *view, *run);
    return Status();
}

} // namespace scenario
