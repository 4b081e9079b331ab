#include "tools/kesto_scenario/recorder.h"

#include "platform/charset.h"
#include "platform/threads.h"
#include "tools/kesto_scenario/names.h"
#include "window/tree_window_definition.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace scenario {
namespace {

using platform::Input;
using Globals = SessionRecorder::Globals;

// What a step's records are: the first byte of each.
constexpr char kGlobal = 'g';      // index, length (4 bytes), the value's bytes
constexpr char kInput = 'i';       // kind, control, value, value2 [, length, text]
constexpr char kPost = 'p';        // event
constexpr char kAnswer = 'a';      // the answer's word (kAnswerWords)
constexpr char kThreadsFail = 't'; // the step fails its starts ("threads ok" after it)

// Each step's records take at most this many times the bytes of its lines,
// so a buffer of this many times the script's bound holds every step the
// script can keep: the smallest step, "close" or "key 0", is 18 bytes of
// records for 6 of script.
constexpr std::size_t kRecordsPerScriptByte = 3;

constexpr const char* kAnswerWords[] = {"yes", "no", "cancel", "ok"};

char answer_code(platform::Button b) {
    switch (b) {
    case platform::ButtonYes:
        return 0;
    case platform::ButtonNo:
        return 1;
    case platform::ButtonCancel:
        return 2;
    default:
        return 3;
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
// gives them, in the order the script sets them, and where Globals keeps
// each.
enum class Kept : std::uint8_t { Fixed, String, Password, VsyDriver, Flag };
struct GlobalName {
    const char* name;
    Kept kept;
    std::size_t at, width; // Fixed: the bytes in Globals::fixed; String: its index
};
constexpr std::size_t kBoton = decltype(kd71::GLO.BOTON)::width;
constexpr std::size_t kTipoplt = decltype(kd71::GLO.TIPOPLT)::width;
constexpr std::size_t kAplicacion = decltype(kd71::GUA.APLICACION)::width;
constexpr std::size_t kGrupo = decltype(kd71::GUA.GRUPO)::width;
constexpr std::size_t kPaso = decltype(kd71::GUA.PASO)::width;
constexpr std::size_t kProceso = decltype(kd71::GUA.PROCESO)::width;
constexpr std::size_t kCnfopcion = decltype(kd71::GUA.CNFOPCION)::width;
constexpr GlobalName kGlobals[] = {
    {"GLO:BOTON", Kept::Fixed, 0, kBoton},
    {"GLO:USUARIO", Kept::String, 0, 0},
    {"GLO:PASSWORD", Kept::Password, 0, 0},
    {"GLO:GRUPO", Kept::String, 1, 0},
    {"GLO:COMPANIA", Kept::String, 2, 0},
    {"GLO:TIPOPLT", Kept::Fixed, kBoton, kTipoplt},
    {"GUA:APLICACION", Kept::Fixed, kBoton + kTipoplt, kAplicacion},
    {"GUA:USUARIO", Kept::String, 3, 0},
    {"GUA:GRUPO", Kept::Fixed, kBoton + kTipoplt + kAplicacion, kGrupo},
    {"GUA:PASO", Kept::Fixed, kBoton + kTipoplt + kAplicacion + kGrupo, kPaso},
    {"GUA:PROCESO", Kept::Fixed, kBoton + kTipoplt + kAplicacion + kGrupo + kPaso, kProceso},
    {"GUA:OCULTAARBOL", Kept::String, 4, 0},
    {"GUA:CNFOPCION", Kept::Fixed, kBoton + kTipoplt + kAplicacion + kGrupo + kPaso + kProceso,
     kCnfopcion},
    {"VSY:DRIVER", Kept::VsyDriver, 0, 0},
    {"QVARIA:FLAG", Kept::Flag, 0, 0},
};
static_assert(std::size(kGlobals) == SessionRecorder::kGlobalCount);
static_assert(kGlobals[12].at + kGlobals[12].width == Globals::kFixedBytes);

// The fixed-width fields, one after another in the order of kGlobals.
void read_fixed(char* out) {
    using kd71::GLO;
    using kd71::GUA;
    auto put = [&]<std::size_t N>(const platform::FixedString<N>& field) {
        std::memcpy(out, field.data(), N);
        out += N;
    };
    put(GLO.BOTON);
    put(GLO.TIPOPLT);
    put(GUA.APLICACION);
    put(GUA.GRUPO);
    put(GUA.PASO);
    put(GUA.PROCESO);
    put(GUA.CNFOPCION);
}

// The zero-terminated strings, in the order of kGlobals, whole (the text
// after a NUL included, so that equal bytes need no search for the NUL).
template <class Fn> void each_string(Fn&& fn) {
    using kd71::GLO;
    using kd71::GUA;
    fn(0, GLO.USUARIO);
    fn(1, GLO.GRUPO);
    fn(2, GLO.COMPANIA);
    fn(3, GUA.USUARIO);
    fn(4, GUA.OCULTAARBOL);
}

// Byte equality, inline: these are a few bytes each.
bool same_bytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

void read_globals(Globals& g) {
    read_fixed(g.fixed.data());
    each_string([&](std::size_t i, const std::string& v) { g.strings[i] = v; });
    g.password = kd71::zstring(kd71::GLO.PASSWORD).size();
    // The count first: a change made meanwhile shows at the next look.
    g.vsy_driver_sets = kd71::vsy_driver_sets();
    g.vsy_driver = kd71::vsy_driver();
    g.flag = kd71::GLO.GLO_QVARIA.FLAG;
}

// Whether no global's bytes changed since G was read; runs at every input.
bool unchanged(const Globals& g) {
    std::array<char, Globals::kFixedBytes> fixed;
    read_fixed(fixed.data());
    if (std::memcmp(fixed.data(), g.fixed.data(), fixed.size()) != 0 ||
        kd71::GLO.GLO_QVARIA.FLAG != g.flag || kd71::vsy_driver_sets() != g.vsy_driver_sets ||
        std::strlen(kd71::GLO.PASSWORD.c_str()) != g.password)
        return false;
    bool same = true;
    each_string(
        [&](std::size_t i, const std::string& v) { same = same && same_bytes(v, g.strings[i]); });
    return same;
}

// Global I's value as `set` takes it: Windows-1252 text without trailing
// blanks (the password as stars of its length), or a number.
std::string_view global_value(const Globals& g, std::size_t i, std::string& scratch) {
    const GlobalName& n = kGlobals[i];
    switch (n.kept) {
    case Kept::Fixed:
        return platform::trim_right(std::string_view(g.fixed.data() + n.at, n.width));
    case Kept::String:
        return platform::trim_right(kd71::zstring(g.strings[n.at]));
    case Kept::Password:
        // Never the password itself: stars of its length keep its place in
        // what the window builds from it.
        scratch.assign(g.password, '*');
        return scratch;
    case Kept::VsyDriver:
        return platform::trim_right(g.vsy_driver);
    case Kept::Flag:
        break;
    }
    scratch = std::to_string(g.flag);
    return scratch;
}

std::string global_line(std::size_t i, std::string_view value) {
    std::string line = std::string("set ") + kGlobals[i].name + " ";
    return line + (kGlobals[i].kept == Kept::Flag ? std::string(value) : script_string(value));
}

template <class Out, class T> void put(Out& out, T value) {
    out.append(&value, sizeof value);
}
template <class Out> void put_bytes(Out& out, std::string_view bytes) {
    put(out, static_cast<std::uint32_t>(bytes.size()));
    out.append(bytes);
}

// Reads records written by put().
struct Reader {
    const char* at;
    const char* end;
    bool more() const { return at < end; }
    template <class T> T get() {
        T value;
        std::memcpy(&value, at, sizeof value);
        at += sizeof value;
        return value;
    }
    std::string_view bytes() {
        auto n = get<std::uint32_t>();
        std::string_view out(at, n);
        at += n;
        return out;
    }
};

// The lines of one step's records (a step after the opening, or the
// opening's records with `open`), added to OUT; returns how many.
std::size_t add_step_lines(std::string_view records, std::string_view opening_command,
                           std::string& out) {
    auto add = [&](std::string_view line) {
        out += line;
        out += '\n';
    };
    std::size_t lines = 1;
    bool fails = false;
    std::string command(opening_command);
    for (Reader r{records.data(), records.data() + records.size()}; r.more();) {
        switch (r.get<char>()) {
        case kGlobal: {
            auto i = r.get<std::uint8_t>();
            add(global_line(i, r.bytes()));
            ++lines;
            break;
        }
        case kInput: {
            Input in;
            in.kind = r.get<Input::Kind>();
            in.control = r.get<std::int32_t>();
            in.value = r.get<std::int32_t>();
            in.value2 = r.get<std::int32_t>();
            if (in.kind == Input::Kind::Text)
                in.text = std::string(r.bytes());
            command = input_command(in);
            break;
        }
        case kPost:
            command = "post " + hex_event(r.get<std::int32_t>());
            break;
        case kAnswer:
            add(std::string("answer ") + kAnswerWords[static_cast<std::size_t>(r.get<char>())]);
            ++lines;
            break;
        case kThreadsFail:
            add("threads fail");
            fails = true;
            lines += 2;
            break;
        }
    }
    add(command);
    if (fails)
        add("threads ok");
    return lines;
}

std::string_view step_records(std::string_view log, std::size_t at) {
    std::uint32_t size;
    std::memcpy(&size, log.data() + at, sizeof size);
    return std::string_view(log.data() + at + sizeof size, size - sizeof size);
}

std::size_t step_bytes(std::string_view log, std::size_t at) {
    std::uint32_t size;
    std::memcpy(&size, log.data() + at, sizeof size);
    return size;
}

// The bytes of a line of the answers' beside its strings, which may grow by
// half as UTF-8: what the script keeps room for.
std::size_t answer_line_size(std::size_t text) {
    constexpr std::size_t kLineWords = 32;
    return kLineWords + text + text / 2;
}

// A hash of TEXT that is the same for texts equal but for case: a small
// letter differs from its capital (upper_cp1252) by 0x20, or above 0x7F by
// 0x10, 0x20 or 0x60, so those bits are left out of each byte.
std::uint32_t folded_hash(std::string_view text) {
    constexpr std::uint64_t kHigh = 0x8080808080808080u, kCase = 0x2020202020202020u;
    std::uint64_t h = text.size();
    auto mix = [&](std::uint64_t w) {
        w &= ~(kCase | ((w & kHigh) >> 7) * 0x50);
        h = (h ^ w) * 0x9E3779B97F4A7C15u;
        h ^= h >> 32;
    };
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + at, 8);
        mix(w);
    }
    if (at < text.size()) {
        std::uint64_t w = 0;
        for (std::size_t i = at; i < text.size(); ++i)
            w |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * (i - at));
        mix(w);
    }
    return static_cast<std::uint32_t>(h);
}

bool same_folded(std::string_view a, std::string_view b, const std::array<char, 256>& up) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (up[static_cast<unsigned char>(a[i])] != up[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

constexpr std::string_view kTreeWindow = kesto::TreeWindowResource;

constexpr std::string_view kHeader =
    "# What was done in the tree window, recorded by the host as it happened.\n"
    "module build=";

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

SessionRecorder::SessionRecorder(std::string module_build, std::size_t limit)
    : thread_(platform::current_thread()), limit_(limit), module_build_(std::move(module_build)),
      // The value this thread's window finds when it opens.
      global_request_(kd71::GlobalRequest) {
    read_globals(opening_globals_);
    seen_ = opening_globals_;
    observing_ = platform::add_observer(*this);
    attached_ = gua71::attach_session(*this);
}

SessionRecorder::~SessionRecorder() {
    attached_.reset();
    observing_.reset();
}

bool SessionRecorder::own_thread() const {
    return platform::current_thread() == thread_;
}

std::size_t SessionRecorder::opening_globals_size() const {
    if (opening_globals_size_ == 0) {
        std::string scratch;
        std::size_t n = 0;
        for (std::size_t i = 0; i < kGlobalCount; ++i)
            n += global_line(i, global_value(opening_globals_, i, scratch)).size() + 1;
        opening_globals_size_ =
            n + ("set GlobalRequest " + std::to_string(global_request_)).size() + 1;
    }
    return opening_globals_size_;
}

std::size_t SessionRecorder::fixed_size(std::size_t answers_and_opening) const {
    const std::size_t dropped_comment = 64;
    return kHeader.size() + module_build_.size() + 1 + dropped_comment + opening_globals_size() +
           answers_and_opening;
}

void SessionRecorder::trim_log() {
    // Only steps that the script could no longer hold go: those beyond
    // kRecordsPerScriptByte times its bound, counted from the newest.
    while (log_head_ < log_.size() && log_.size() - log_head_ > kRecordsPerScriptByte * limit_) {
        std::string scratch;
        dropped_lines_ += add_step_lines(step_records(log_.view(), log_head_), {}, scratch);
        log_head_ += step_bytes(log_.view(), log_head_);
    }
    if (log_head_ == log_.size()) {
        log_.clear();
        log_head_ = last_ = 0;
    } else if (log_head_ > log_.size() / 2 && log_head_ >= 4096) {
        log_.erase_front(log_head_);
        last_ -= log_head_;
        log_head_ = 0;
    }
}

void SessionRecorder::add_changed_globals() {
    using kd71::GLO;
    using kd71::GUA;
    std::array<char, Globals::kFixedBytes> fixed;
    read_fixed(fixed.data());
    const std::string* strings[] = {&GLO.USUARIO, &GLO.GRUPO, &GLO.COMPANIA, &GUA.USUARIO,
                                    &GUA.OCULTAARBOL};
    std::string now_scratch, seen_scratch;
    auto add = [&](std::size_t i, std::string_view now, std::string_view seen) {
        if (now == seen)
            return;
        log_.push_back(kGlobal);
        put(log_, static_cast<std::uint8_t>(i));
        put_bytes(log_, now);
    };
    // Each global whose bytes changed, and of those each whose value did.
    for (std::size_t i = 0; i < kGlobalCount; ++i) {
        const GlobalName& n = kGlobals[i];
        switch (n.kept) {
        case Kept::Fixed: {
            std::string_view now(fixed.data() + n.at, n.width),
                seen(seen_.fixed.data() + n.at, n.width);
            if (!same_bytes(now, seen))
                add(i, platform::trim_right(now), platform::trim_right(seen));
            break;
        }
        case Kept::String: {
            const std::string& now = *strings[n.at];
            std::string& seen = seen_.strings[n.at];
            if (!same_bytes(now, seen)) {
                add(i, platform::trim_right(kd71::zstring(now)),
                    platform::trim_right(kd71::zstring(seen)));
                seen = now;
            }
            break;
        }
        case Kept::Password:
            if (std::size_t now = std::strlen(GLO.PASSWORD.c_str()); now != seen_.password) {
                add(i, now_scratch.assign(now, '*'), seen_scratch.assign(seen_.password, '*'));
                seen_.password = now;
            }
            break;
        case Kept::VsyDriver:
            // The count first: a change made meanwhile shows at the next look.
            if (auto sets = kd71::vsy_driver_sets(); sets != seen_.vsy_driver_sets) {
                std::string now = kd71::vsy_driver();
                add(i, platform::trim_right(now), platform::trim_right(seen_.vsy_driver));
                seen_.vsy_driver = std::move(now);
                seen_.vsy_driver_sets = sets;
            }
            break;
        case Kept::Flag:
            if (std::int32_t now = GLO.GLO_QVARIA.FLAG; now != seen_.flag) {
                add(i, now_scratch = std::to_string(now),
                    seen_scratch = std::to_string(seen_.flag));
                seen_.flag = now;
            }
            break;
        }
    }
    seen_.fixed = fixed;
}

void SessionRecorder::begin_step(char tag, const Input* input, std::int32_t event) {
    last_ = log_.size();
    put(log_, std::uint32_t{0});
    // A global the window reads that changed since the last step.
    if (!unchanged(seen_))
        add_changed_globals();
    // The command's record, made whole before it goes in.
    char record[1 + 1 + 3 * sizeof(std::int32_t)];
    std::size_t n = 0;
    auto add = [&](const auto& value) {
        std::memcpy(record + n, &value, sizeof value);
        n += sizeof value;
    };
    add(tag);
    if (input) {
        add(input->kind);
        add(static_cast<std::int32_t>(input->control));
        add(input->value);
        add(input->value2);
    } else {
        add(event);
    }
    log_.append(record, n);
    if (input && input->kind == Input::Kind::Text)
        put_bytes(log_, input->text);
    const auto size = static_cast<std::uint32_t>(log_.size() - last_);
    std::memcpy(log_.data() + last_, &size, sizeof size);
    last_fails_ = last_gone_ = false;
    fit_sizes_ = answers_size_ + opening_size_;
    trim_log();
}

SessionRecorder::Target SessionRecorder::answer_target() {
    if (log_head_ == log_.size())
        return Target::Opening;
    // The newest step is gone once the script's bound cannot hold it beside
    // what is always kept, as reckoned when it last grew.
    if (!last_gone_) {
        std::string lines;
        add_step_lines(step_records(log_.view(), last_), {}, lines);
        last_gone_ = fixed_size(fit_sizes_) + lines.size() > limit_;
    }
    return last_gone_ ? Target::Opening : Target::Last;
}

void SessionRecorder::add_to(Target target, char tag, char value) {
    if (target == Target::Opening) {
        opening_items_.push_back(tag);
        if (tag == kAnswer) {
            opening_items_.push_back(value);
            opening_size_ += std::strlen(kAnswerWords[static_cast<std::size_t>(value)]) + 8;
        } else {
            opening_size_ += 13 + 11; // "threads fail", and "threads ok" after
        }
        return;
    }
    log_.push_back(tag);
    if (tag == kAnswer)
        log_.push_back(value);
    const auto size = static_cast<std::uint32_t>(log_.size() - last_);
    std::memcpy(log_.data() + last_, &size, sizeof size);
    fit_sizes_ = answers_size_ + opening_size_;
    trim_log();
}

void SessionRecorder::input_taken(platform::WindowId, const std::string& resource,
                                  const Input& input) {
    if (!own_thread() || resource != kTreeWindow)
        return;
    std::lock_guard lock(mutex_);
    begin_step(kInput, &input, 0);
}

void SessionRecorder::posted_event_taken(platform::WindowId, const std::string& resource,
                                         std::int32_t event, int) {
    if (!own_thread() || resource != kTreeWindow)
        return;
    std::lock_guard lock(mutex_);
    begin_step(kPost, nullptr, event);
}

void SessionRecorder::visibility(platform::WindowId id, const std::string& resource, bool visible) {
    if (!own_thread() || resource == kTreeWindow)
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
    add_to(answer_target(), kAnswer, answer_code(answer));
}

void SessionRecorder::thread_started(const char*, std::size_t, int number) {
    if (!own_thread() || number != 0)
        return;
    std::lock_guard lock(mutex_);
    Target target = answer_target();
    bool& fails = target == Target::Opening ? opening_fails_ : last_fails_;
    if (fails)
        return; // this step already fails its starts
    fails = true;
    add_to(target, kThreadsFail, 0);
}

void SessionRecorder::verified(std::string_view procedure, const gua71::Rights& rights) {
    procedure = platform::trim_right(procedure);
    const std::uint32_t hash = folded_hash(procedure);
    std::lock_guard lock(mutex_);
    if ((verifi_.size() + 1) * 2 > verifi_slot_count_) {
        std::vector<std::uint32_t> slots(2 * verifi_slot_count_);
        for (std::size_t i = 0; i < verifi_.size(); ++i) {
            std::size_t at = verifi_[i].hash & (slots.size() - 1);
            while (slots[at])
                at = (at + 1) & (slots.size() - 1);
            slots[at] = static_cast<std::uint32_t>(i + 1);
        }
        verifi_slots_more_ = std::move(slots);
        verifi_slots_ = verifi_slots_more_.data();
        verifi_slot_count_ = verifi_slots_more_.size();
    }
    const auto& up = platform::upper_table();
    const std::size_t mask = verifi_slot_count_ - 1;
    std::size_t at = hash & mask;
    Verify* v = nullptr;
    for (; verifi_slots_[at]; at = (at + 1) & mask) {
        Verify& seen = verifi_[verifi_slots_[at] - 1];
        if (seen.hash == hash &&
            same_folded(verifi_bytes_.view().substr(seen.at, seen.size), procedure, up)) {
            v = &seen;
            break;
        }
    }
    if (!v) {
        verifi_slots_[at] = static_cast<std::uint32_t>(verifi_.size() + 1);
        v = &verifi_.push_back(Verify{static_cast<std::uint32_t>(verifi_bytes_.size()),
                                      static_cast<std::uint32_t>(procedure.size()),
                                      hash,
                                      false,
                                      {0, 0, 0, 0}});
        verifi_bytes_.append(procedure);
        answers_size_ += answer_line_size(procedure.size());
    } else {
        // The same name but for case: the same length, spelled as last asked.
        std::memcpy(verifi_bytes_.data() + v->at, procedure.data(), procedure.size());
    }
    v->allowed = rights.allowed;
    if (rights.allowed) {
        v->flags[0] = rights.add;
        v->flags[1] = rights.modify;
        v->flags[2] = rights.remove;
        v->flags[3] = rights.view_only;
    } else {
        std::fill(std::begin(v->flags), std::end(v->flags), 0);
    }
}

void SessionRecorder::procedure_setting(std::string_view answer) {
    std::lock_guard lock(mutex_);
    if (leerspr_count_ < leerspr_.size()) {
        leerspr_[leerspr_count_++].assign(answer);
        answers_size_ += answer_line_size(answer.size());
    }
}

void SessionRecorder::control_setting(std::string_view control, std::string_view answer) {
    const auto& up = platform::upper_table();
    const std::string_view key = platform::trim_right(control);
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < leerscc_.size(); ++i)
        if (auto& c = leerscc_[i];
            same_folded(std::string_view(c.control).substr(0, c.key_size), key, up)) {
            c.control.assign(control);
            c.answer.assign(answer);
            return;
        }
    leerscc_.push_back({std::string(control), std::string(answer), key.size()});
    answers_size_ += answer_line_size(control.size() + answer.size());
}

std::string SessionRecorder::script() const {
    std::lock_guard lock(mutex_);
    // The steps' lines, and where each ends.
    std::string steps;
    std::vector<std::pair<std::size_t, std::size_t>> ends; // bytes, lines
    for (std::size_t at = log_head_; at < log_.size(); at += step_bytes(log_.view(), at)) {
        std::size_t lines = add_step_lines(step_records(log_.view(), at), {}, steps);
        ends.emplace_back(steps.size(), lines);
    }
    // The oldest steps that the bound cannot hold beside what is always kept.
    const std::size_t room = limit_ - std::min(limit_, fixed_size(answers_size_ + opening_size_));
    std::size_t first = 0, from = 0, dropped_lines = dropped_lines_;
    while (first < ends.size() && steps.size() - from > room) {
        from = ends[first].first;
        dropped_lines += ends[first].second;
        ++first;
    }

    std::string out(kHeader);
    out += module_build_;
    out += '\n';
    if (dropped_lines > 0)
        out += "# " + std::to_string(dropped_lines) +
               " older lines were dropped to keep the script within " +
               std::to_string(limit_ / 1024) + " KB\n";
    auto add = [&](const std::string& line) {
        out += line;
        out += '\n';
    };
    std::string scratch;
    for (std::size_t i = 0; i < kGlobalCount; ++i)
        add(global_line(i, global_value(opening_globals_, i, scratch)));
    add("set GlobalRequest " + std::to_string(global_request_));
    add("verifi default deny");
    // By the procedure's name in capitals, as the replay looks them up.
    const auto& up = platform::upper_table();
    std::vector<std::pair<std::string, const Verify*>> verifi;
    for (std::size_t i = 0; i < verifi_.size(); ++i) {
        const Verify& v = verifi_[i];
        std::string key(verifi_bytes_.view().substr(v.at, v.size));
        for (char& c : key)
            c = up[static_cast<unsigned char>(c)];
        verifi.emplace_back(std::move(key), &v);
    }
    std::sort(verifi.begin(), verifi.end());
    for (const auto& [key, v] : verifi) {
        std::string line = "verifi " + script_string(verifi_bytes_.view().substr(v->at, v->size));
        if (!v->allowed)
            line += " deny";
        else {
            line += " allow";
            for (auto f : v->flags)
                line += " " + std::to_string(f);
        }
        add(line);
    }
    std::vector<std::pair<std::string, const ControlAnswer*>> leerscc;
    for (std::size_t i = 0; i < leerscc_.size(); ++i)
        leerscc.emplace_back(platform::upper(platform::trim_right(leerscc_[i].control)),
                             &leerscc_[i]);
    std::sort(leerscc.begin(), leerscc.end());
    for (const auto& [key, c] : leerscc)
        add("leerscc " + script_string(c->control) + " " + script_string(c->answer));
    if (leerspr_count_ > 0)
        add("leerspr " + script_string(leerspr_[0]) +
            (leerspr_count_ > 1 ? " " + script_string(leerspr_[1]) : ""));
    add_step_lines(opening_items_.view(), "open", out);
    out.append(steps, from);
    return out;
}

} // namespace scenario
