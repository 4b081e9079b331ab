#pragma once
// SessionRecorder: one tree window's session, recorded as it happens as a
// scenario script that replays it (kesto-scenario, kesto-admin support
// replay). Made on the window's thread just before TreeApp runs there, it
// hears, on that thread only: the suite's globals the window reads (at the
// start, and each change before the next input; the password only as a mask
// of the same length), the access-control service's answers (verifi,
// leerspr, leerscc), the user's input to the tree window, the answers to the
// window's message boxes, events other threads posted to it and the starts
// of procedures that failed. Input to the access-control service's own
// windows, and their boxes, are not the window's and are left out.
//
// The script is at most `limit` bytes: when it would grow beyond, the oldest
// inputs go (a comment says how many lines), while the globals and answers
// in force, and the opening, stay. Nothing is written anywhere; while the
// recorder stands, a support request made from its thread keeps script()
// (gua71::attach_session).
//
// Recording costs next to nothing on an opening or an input: what happens is
// kept as compact records in one buffer (the globals as raw bytes, an input
// as its fields), and turned into the script's text only when script() is
// asked for. The buffer holds at most three times `limit` bytes, which is
// never less than the last `limit` bytes of script.

#include "platform/display.h"
#include "platform/observer.h"
#include "platform/registration.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace scenario {
namespace detail {

// Bytes kept in place up to N, beyond that on the heap, moved there whole
// so that they stay in one piece. It may point into itself: not copied.
template <std::size_t N> class Bytes {
  public:
    Bytes() = default;
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    std::size_t size() const { return size_; }
    char* data() { return data_; }
    std::string_view view() const { return {data_, size_}; }
    void append(const void* bytes, std::size_t n) {
        if (n > capacity_ - size_)
            grow(size_ + n);
        std::memcpy(data_ + size_, bytes, n);
        size_ += n;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    void push_back(char c) { append(&c, 1); }
    void erase_front(std::size_t n) {
        std::memmove(data_, data_ + n, size_ - n);
        size_ -= n;
    }
    void clear() { size_ = 0; }

  private:
    void grow(std::size_t need) {
        const std::size_t capacity = std::max(need, 2 * capacity_);
        auto heap = std::make_unique_for_overwrite<char[]>(capacity);
        std::memcpy(heap.get(), data_, size_);
        heap_ = std::move(heap);
        data_ = heap_.get();
        capacity_ = capacity;
    }
    char inline_[N];
    std::unique_ptr<char[]> heap_;
    char* data_ = inline_;
    std::size_t size_ = 0, capacity_ = N;
};

// A sequence whose first N elements stand in place, the rest on the heap.
template <class T, std::size_t N> class Small {
  public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return i < N ? first_[i] : rest_[i - N]; }
    const T& operator[](std::size_t i) const { return i < N ? first_[i] : rest_[i - N]; }
    T& push_back(T value) {
        T& slot = size_ < N ? first_[size_] : rest_.emplace_back();
        slot = std::move(value);
        ++size_;
        return slot;
    }

  private:
    std::array<T, N> first_;
    std::vector<T> rest_;
    std::size_t size_ = 0;
};

} // namespace detail

class SessionRecorder : public platform::Observer, public gua71::SessionRecording {
  public:
    static constexpr std::size_t kDefaultLimit = 65536;
    // How many of the suite's globals the script sets (recorder.cpp).
    static constexpr std::size_t kGlobalCount = 15;

    // `module_build`: the build of the module in the process
    // (kesto::LoadedModule::build_id); the replay refuses another.
    explicit SessionRecorder(std::string module_build, std::size_t limit = kDefaultLimit);
    ~SessionRecorder() override;
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    // The script so far (UTF-8, at most `limit` bytes); any thread.
    std::string script() const override;

    // gua71::SessionRecording, heard on the recorder's thread.
    void verified(std::string_view procedure, const gua71::Rights& rights) override;
    void procedure_setting(std::string_view answer) override;
    void control_setting(std::string_view control, std::string_view answer) override;

    // platform::Observer, each heard only on the recorder's thread.
    void thread_started(const char* name, std::size_t stack, int number) override;
    void message_box(const platform::MessageBox& box, platform::Button answer) override;
    void visibility(platform::WindowId id, const std::string& resource, bool visible) override;
    void input_taken(platform::WindowId id, const std::string& resource,
                     const platform::Input& input) override;
    void posted_event_taken(platform::WindowId id, const std::string& resource, std::int32_t event,
                            int control) override;

    // The suite's globals that the script sets, as the recorder saw them:
    // the fixed-width fields as they are, blanks included, one after
    // another; the zero-terminated strings whole (the script has them up to
    // their NUL); the password only as its length.
    struct Globals {
        static constexpr std::size_t kFixedBytes =
            decltype(kd71::GLO.BOTON)::width + decltype(kd71::GLO.TIPOPLT)::width +
            decltype(kd71::GUA.APLICACION)::width + decltype(kd71::GUA.GRUPO)::width +
            decltype(kd71::GUA.PASO)::width + decltype(kd71::GUA.PROCESO)::width +
            decltype(kd71::GUA.CNFOPCION)::width;
        std::array<char, kFixedBytes> fixed;
        std::array<std::string, 5> strings;
        std::size_t password = 0;
        std::string vsy_driver;
        std::uint64_t vsy_driver_sets = 0;
        std::int32_t flag = 0;
    };

  private:
    // The answers as heard (Windows-1252), turned into lines by script().
    struct Verify {
        std::uint32_t at, size; // the procedure's bytes in verifi_bytes_
        std::uint32_t hash;     // of its upper-case form
        bool allowed;
        std::uint8_t flags[4];
    };
    struct ControlAnswer {
        std::string control, answer;
        std::size_t key_size = 0; // the control's name without trailing blanks
    };
    enum class Target { Opening, Last };

    void begin_step(char tag, const platform::Input* input, std::int32_t event); // under mutex_
    void add_changed_globals();                                                  // under mutex_
    Target answer_target();                                                      // under mutex_
    void add_to(Target target, char tag, char value);                            // under mutex_
    void trim_log();                                                             // under mutex_
    std::size_t fixed_size(std::size_t answers_and_opening) const;               // under mutex_
    std::size_t opening_globals_size() const;                                    // under mutex_
    bool own_thread() const;

    const int thread_;
    const std::size_t limit_;
    const std::string module_build_;
    const std::uint8_t global_request_;

    mutable std::mutex mutex_;
    Globals opening_globals_;
    Globals seen_;                                 // as the script last set them
    mutable std::size_t opening_globals_size_ = 0; // 0: not counted yet

    // Room in place for what a window usually hears, so that a recording
    // mostly takes nothing from the heap.
    detail::Small<Verify, 32> verifi_;
    detail::Bytes<512> verifi_bytes_;
    // By hash of the procedure: 1 + its index into verifi_, 0: free.
    std::array<std::uint32_t, 64> verifi_slots_in_place_{};
    std::vector<std::uint32_t> verifi_slots_more_;
    std::uint32_t* verifi_slots_ = verifi_slots_in_place_.data();
    std::size_t verifi_slot_count_ = 64;
    detail::Small<ControlAnswer, 8> leerscc_;
    std::array<std::string, 2> leerspr_; // the first two answers
    std::size_t leerspr_count_ = 0;
    std::size_t answers_size_ = 0; // about what their lines take

    // The opening's lines before its `open` (answers, a failing start).
    detail::Bytes<64> opening_items_;
    std::size_t opening_size_ = 5; // its lines' bytes, "open\n" included
    bool opening_fails_ = false;

    // The steps after the opening, oldest first from log_head_: each a
    // 4-byte length, then its records.
    detail::Bytes<1024> log_;
    std::size_t log_head_ = 0;
    std::size_t last_ = 0;          // where the newest step starts
    std::size_t dropped_lines_ = 0; // of the steps taken out of log_
    bool last_fails_ = false;       // the newest step fails its starts
    // Whether the newest step no longer fits the bound, as last reckoned
    // with the answers' and the opening's size then (fit_sizes_).
    bool last_gone_ = false;
    std::size_t fit_sizes_ = 0;

    std::set<platform::WindowId> other_windows_; // the service's own windows shown now

    platform::Registration observing_, attached_;
};

// The module build a recorded script names (its "module build=ID" line);
// empty when it names none.
std::string recorded_module_build(std::string_view script);

// A Windows-1252 text as a script's string ("..." in UTF-8 with \" \\ \t).
std::string script_string(std::string_view cp1252);

} // namespace scenario
