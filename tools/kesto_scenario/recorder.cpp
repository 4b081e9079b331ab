#include "tools/kesto_scenario/recorder.h"

#include "platform/charset.h"
#include "platform/shared_value.h"
#include "platform/threads.h"
#include "suite/common/journal.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "tools/kesto_scenario/names.h"
#include "window/tree_window_definition.h"

#include <algorithm>
#include <cstdio>

namespace scenario {
namespace {

using platform::Input;

std::string upper_key(std::string_view cp1252) {
    return platform::upper(platform::trim_right(cp1252));
}

std::string answer_word(platform::Button b) {
    switch (b) {
    case platform::ButtonYes:
        return "yes";
    case platform::ButtonNo:
        return "no";
    case platform::ButtonCancel:
        return "cancel";
    default:
        return "ok";
    }
}

std::string hex_event(std::int32_t event) {
    if (event < 0)
        return std::to_string(event);
    char text[16];
    std::snprintf(text, sizeof text, "%Xh", static_cast<unsigned>(event));
    return text;
}

// The command that gives the window this input again; empty for input that
// no command gives (a comment says what it was).
std::string input_command(const Input& in) {
    using K = Input::Kind;
    const std::string control = control_name(in.control);
    const std::string value = std::to_string(in.value);
    switch (in.kind) {
    case K::Select:
        if (in.control == kesto::LIST1)
            return "select LIST1 " + value;
        break;
    case K::DoubleClick:
        if (in.control == kesto::LIST1)
            return in.value == 0 ? "accept LIST1" : "accept LIST1 " + value;
        break;
    case K::Choose:
        if (in.control == kesto::LIST2)
            return "choose LIST2 " + value;
        break;
    case K::Press:
        if (auto* c = kesto::find_tree_control(in.control);
            c && c->kind == platform::ControlKind::Button)
            return "press " + control;
        break;
    case K::Text:
        if (in.control == kesto::LOC_FIND)
            return "type LOC:FIND " + script_string(in.text);
        break;
    case K::Accept:
        if (in.control == kesto::LOC_FIND)
            return "accept LOC:FIND";
        break;
    case K::Check:
        if (in.control == kesto::LOC_EXACT)
            return "check LOC:EXACT " + std::string(in.value ? "1" : "0");
        break;
    case K::Toggle:
        if (in.control == kesto::LIST1)
            return "toggle LIST1 " + value;
        break;
    case K::Key:
        return "key " + key_name(in.value);
    case K::Resize:
        return "resize " + value + " " + std::to_string(in.value2);
    case K::Move:
        return "move " + value + " " + std::to_string(in.value2);
    case K::Close:
        return "close";
    }
    return "# input that no command gives, to control " + control;
}

// The globals of the suite that the tree window reads, by the names `set`
// gives them, in the order the script sets them.
constexpr const char* kGlobalNames[] = {
    "GLO:BOTON",   "GLO:USUARIO",     "GLO:PASSWORD",  "GLO:GRUPO",  "GLO:COMPANIA",
    "GLO:TIPOPLT", "GUA:APLICACION",  "GUA:USUARIO",   "GUA:GRUPO",  "GUA:PASO",
    "GUA:PROCESO", "GUA:OCULTAARBOL", "GUA:CNFOPCION", "VSY:DRIVER", "QVARIA:FLAG",
};
static_assert(std::size(kGlobalNames) == SessionRecorder::kGlobalCount);
constexpr std::size_t kFlag = SessionRecorder::kGlobalCount - 1;

// Calls FN(i, value) with each global's value as `set` takes it (Windows-1252
// text without trailing blanks, or a number), in the order of kGlobalNames;
// read without copying what needs no copy, since it runs at every input.
template <class Fn> void each_global(Fn&& fn) {
    using kd71::GLO;
    using kd71::GUA;
    auto text = [](std::string_view cp1252) { return platform::trim_right(cp1252); };
    auto zero = [&](const std::string& value) { return text(kd71::zstring(value)); };
    std::size_t i = 0;
    for (std::string_view v : {text(GLO.BOTON.view()), zero(GLO.USUARIO)})
        fn(i++, v);
    // Never the password itself: stars of its length keep its place in what
    // the window builds from it.
    fn(i++, std::string(kd71::zstring(GLO.PASSWORD).size(), '*'));
    for (std::string_view v :
         {zero(GLO.GRUPO), zero(GLO.COMPANIA), text(GLO.TIPOPLT.view()),
          text(GUA.APLICACION.view()), zero(GUA.USUARIO), text(GUA.GRUPO.view()),
          text(GUA.PASO.view()), text(GUA.PROCESO.view()), zero(GUA.OCULTAARBOL),
          text(GUA.CNFOPCION.view())})
        fn(i++, v);
    fn(i++, text(kd71::vsy_driver()));
    fn(i++, std::to_string(GLO.GLO_QVARIA.FLAG));
}

std::string global_line(std::size_t i, std::string_view value) {
    std::string line = std::string("set ") + kGlobalNames[i] + " ";
    return line + (i == kFlag ? std::string(value) : script_string(value));
}

} // namespace

std::string recorded_module_build(std::string_view script) {
    constexpr std::string_view prefix = "module build=";
    for (std::size_t at = 0; at < script.size();) {
        std::size_t end = std::min(script.find('\n', at), script.size());
        if (script.substr(at, end - at).starts_with(prefix))
            return std::string(script.substr(at + prefix.size(), end - at - prefix.size()));
        at = end + 1;
    }
    return {};
}

std::string script_string(std::string_view cp1252) {
    std::string out = "\"";
    for (char c : platform::cp1252_to_utf8(cp1252)) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\t') {
            out += "\\t";
            continue;
        }
        // A line break cannot stand inside a script's line.
        out += c == '\n' || c == '\r' ? '?' : c;
    }
    return out + "\"";
}

std::size_t SessionRecorder::Step::size() const {
    std::size_t n = command.size() + 1;
    for (const auto& l : before)
        n += l.size() + 1;
    for (const auto& l : after)
        n += l.size() + 1;
    return n;
}

SessionRecorder::SessionRecorder(std::string module_build, std::size_t limit)
    : thread_(platform::current_thread()), limit_(limit) {
    header_ = "# What was done in the tree window, recorded by the host as it happened.\n"
              "module build=" +
              module_build + "\n";
    each_global([this](std::size_t i, std::string_view value) {
        globals_[i] = value;
        opening_globals_.push_back(global_line(i, value));
    });
    // The value this thread's window finds when it opens.
    opening_globals_.push_back("set GlobalRequest " + std::to_string(kd71::GlobalRequest));
    for (const auto& l : opening_globals_)
        opening_globals_size_ += l.size() + 1;
    opening_.command = "open";
    observing_ = platform::add_observer(*this);
    journal_ = suite::journal().watch([this](const suite::Entry& e) { journal_entry(e); });
    attached_ = gua71::attach_session_script([this] { return script(); });
}

SessionRecorder::~SessionRecorder() {
    attached_.reset();
    journal_.reset();
    observing_.reset();
}

bool SessionRecorder::own_thread() const {
    return platform::current_thread() == thread_;
}

std::size_t SessionRecorder::fixed_size() const {
    const std::size_t dropped_comment = 64;
    return header_.size() + dropped_comment + opening_globals_size_ + answers_size_ +
           opening_.size();
}

void SessionRecorder::fit() {
    while (!steps_.empty() && fixed_size() + steps_size_ > limit_) {
        const Step& oldest = steps_.front();
        dropped_lines_ += 1 + oldest.before.size() + oldest.after.size();
        steps_size_ -= oldest.size();
        steps_.pop_front();
    }
}

void SessionRecorder::begin_step(std::string command) {
    Step step;
    // A global the window reads that changed since the last step.
    each_global([&](std::size_t i, std::string_view value) {
        if (value != globals_[i]) {
            globals_[i] = value;
            step.before.push_back(global_line(i, value));
        }
    });
    step.command = std::move(command);
    steps_size_ += step.size();
    steps_.push_back(std::move(step));
    fit();
}

void SessionRecorder::input_taken(platform::WindowId, const std::string& resource,
                                  const Input& input) {
    if (!own_thread() || resource != kesto::TreeWindowResource)
        return;
    std::lock_guard lock(mutex_);
    begin_step(input_command(input));
}

void SessionRecorder::posted_event_taken(platform::WindowId, const std::string& resource,
                                         std::int32_t event, int) {
    if (!own_thread() || resource != kesto::TreeWindowResource)
        return;
    std::lock_guard lock(mutex_);
    begin_step("post " + hex_event(event));
}

void SessionRecorder::visibility(platform::WindowId id, const std::string& resource, bool visible) {
    if (!own_thread() || resource == kesto::TreeWindowResource)
        return;
    std::lock_guard lock(mutex_);
    if (visible)
        other_windows_.insert(id);
    else
        other_windows_.erase(id);
}

void SessionRecorder::message_box(const platform::MessageBox&, platform::Button answer) {
    // The boxes of the service's own windows are not the tree window's.
    if (!own_thread())
        return;
    std::lock_guard lock(mutex_);
    if (!other_windows_.empty())
        return;
    Step& step = steps_.empty() ? opening_ : steps_.back();
    std::string line = "answer " + answer_word(answer);
    step.before.push_back(line);
    if (&step != &opening_)
        steps_size_ += line.size() + 1;
    fit();
}

void SessionRecorder::thread_started(const char*, std::size_t, int number) {
    if (!own_thread() || number != 0)
        return;
    std::lock_guard lock(mutex_);
    Step& step = steps_.empty() ? opening_ : steps_.back();
    if (!step.after.empty())
        return; // this step already fails its starts
    step.before.push_back("threads fail");
    step.after.push_back("threads ok");
    if (&step != &opening_)
        steps_size_ += 2 * 12 + 2;
    fit();
}

void SessionRecorder::journal_entry(const suite::Entry& e) {
    if (e.thread != thread_ || e.kind != suite::Entry::Kind::Call || e.module != "GUA71")
        return;
    auto arg = [&](std::size_t i) -> std::string_view {
        return i < e.args.size() ? std::string_view(e.args[i].text) : std::string_view();
    };
    // Room for a line's words and quotes, beside its strings, which may
    // grow by half as UTF-8.
    constexpr std::size_t kLineWords = 32;
    auto line_size = [](std::size_t text) { return kLineWords + text + text / 2; };
    std::lock_guard lock(mutex_);
    if (e.operation == "O_VERIFI") {
        using platform::load_shared;
        const auto& G = kd71::GUA;
        Verify v{std::string(platform::trim_right(arg(0))), e.result.text != "0", {}};
        if (v.allowed) {
            v.flags[0] = load_shared(G.A_ADI);
            v.flags[1] = load_shared(G.A_MOD);
            v.flags[2] = load_shared(G.A_BOR);
            v.flags[3] = load_shared(G.A_VERONLY);
        }
        auto [it, added] = verifi_.insert_or_assign(upper_key(arg(0)), std::move(v));
        if (added)
            answers_size_ += line_size(it->second.procedure.size());
    } else if (e.operation == "LEERSPR") {
        if (leerspr_.size() < 2) {
            leerspr_.push_back(e.result.text);
            answers_size_ += line_size(e.result.text.size());
        }
    } else if (e.operation == "LEERSCC") {
        auto [it, added] = leerscc_.insert_or_assign(
            upper_key(arg(1)), std::make_pair(std::string(arg(1)), e.result.text));
        if (added)
            answers_size_ += line_size(it->second.first.size() + it->second.second.size());
    }
}

std::string SessionRecorder::script() const {
    std::lock_guard lock(mutex_);
    // Answers heard since the last step may have grown the fixed part.
    std::size_t first = 0, room = limit_ - std::min(limit_, fixed_size()), size = steps_size_;
    std::size_t dropped_lines = dropped_lines_;
    while (first < steps_.size() && size > room) {
        size -= steps_[first].size();
        dropped_lines += 1 + steps_[first].before.size() + steps_[first].after.size();
        ++first;
    }
    std::string out = header_;
    if (dropped_lines > 0)
        out += "# " + std::to_string(dropped_lines) +
               " older lines were dropped to keep the script within " +
               std::to_string(limit_ / 1024) + " KB\n";
    auto add = [&](const std::string& line) {
        out += line;
        out += '\n';
    };
    for (const auto& l : opening_globals_)
        add(l);
    add("verifi default deny");
    for (const auto& [key, v] : verifi_) {
        std::string line = "verifi " + script_string(v.procedure);
        if (!v.allowed)
            line += " deny";
        else {
            line += " allow";
            for (auto f : v.flags)
                line += " " + std::to_string(f);
        }
        add(line);
    }
    for (const auto& [key, answer] : leerscc_)
        add("leerscc " + script_string(answer.first) + " " + script_string(answer.second));
    if (!leerspr_.empty())
        add("leerspr " + script_string(leerspr_[0]) +
            (leerspr_.size() > 1 ? " " + script_string(leerspr_[1]) : ""));
    auto add_step = [&](const Step& s) {
        for (const auto& l : s.before)
            add(l);
        add(s.command);
        for (const auto& l : s.after)
            add(l);
    };
    add_step(opening_);
    for (std::size_t i = first; i < steps_.size(); ++i)
        add_step(steps_[i]);
    return out;
}

} // namespace scenario
