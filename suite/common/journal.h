#pragma once
// The journal shared by all stand-ins of the suite's modules: every call into
// a suite module is recorded in order, with its arguments exactly as passed,
// for tests, scenarios and support. A listener sees each entry as it happens.

#include "platform/callback_registry.h"
#include "platform/export.h"
#include "platform/registration.h"
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace suite {

// One argument as the transcript shows it.
struct Arg {
    enum class Kind : std::uint8_t { String, Word };
    Kind kind = Kind::Word;
    std::string text; // String: the bytes passed (Windows-1252); Word: printed as is

    static Arg str(std::string_view s) { return {Kind::String, std::string(s)}; }
    static Arg word(std::string_view s) { return {Kind::Word, std::string(s)}; }
};

struct KESTO_EXPORT Entry {
    enum class Kind : std::uint8_t {
        Call,      // a call into a suite module: module, operation, args, result
        SetErrors, // a run of SetErrors calls: count, handler in args[0]
        Vsy,       // the VSY file: operation "open", "send" (args[0]) or "close"
        Lifecycle, // a step of a module's own load, unload or thread hooks
    };
    Kind kind = Kind::Call;
    std::string module;    // "GUA71"
    std::string operation; // "O_VERIFI"
    std::vector<Arg> args;
    bool has_result = false;
    Arg result;
    int count = 0; // SetErrors: how many file managers received the handler
    int thread = 0;

    // The transcript line ("call GUA71:O_VERIFI \"TOVAK\" ... -> 1").
    std::string line() const;
};

// Quotes a Windows-1252 string: every character as stored, with \" \\ \r \n \t
// and \xHH for other control bytes (and the bytes Windows-1252 leaves
// undefined); the other bytes from 0x80 are shown as UTF-8.
KESTO_EXPORT std::string quote(std::string_view s);

// TEXT with LENGTH bytes from AT (as far as TEXT reaches) replaced by '*':
// how a transcript, and what the module hands to tools, shows a password,
// by its place in the administration parameters (kd71::AdminParameters).
KESTO_EXPORT std::string masked(std::string text, std::size_t at, std::size_t length);

class KESTO_EXPORT Journal {
  public:
    void record(Entry entry);
    // SetErrors calls are counted and written as one entry, before the next
    // entry or at flush().
    void count_set_errors(std::string_view handler);
    void flush();

    std::vector<Entry> entries() const;
    // Lines of the entries (of one kind, or all).
    std::vector<std::string> lines() const;
    std::vector<std::string> calls(std::string_view module = {}) const;
    void clear();

    void set_listener(std::function<void(const Entry&)> listener);
    // Another listener, beside the one above, until the registration goes
    // (each entry on the thread that recorded it; once released, it is
    // called no more and no call to it is still running elsewhere).
    platform::Registration watch(std::function<void(const Entry&)> listener);

    // Whether entries are kept for entries() and lines() (at start: kept).
    // A program that does not write the journal out keeps none, so a long
    // session does not grow; the listener is told of every entry either way.
    void keep_entries(bool keep);

    // Names an object for the transcript ("host", "default"); unnamed: "object".
    void name_object(const void* object, std::string name);
    std::string object_name(const void* object) const;

  private:
    void append_locked(Entry entry, std::vector<Entry>& out);
    void tell(const std::function<void(const Entry&)>& listener, const std::vector<Entry>& added);
    using Watcher = std::shared_ptr<const std::function<void(const Entry&)>>;
    platform::detail::CallbackRegistry<Watcher> watchers_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    bool keep_ = true;
    std::function<void(const Entry&)> listener_;
    std::vector<std::pair<const void*, std::string>> names_;
    int pending_count_ = 0;
    std::string pending_handler_;
    int pending_thread_ = 0;
};

KESTO_EXPORT Journal& journal();

// Helper for stand-ins: records a call and returns its result.
KESTO_EXPORT void record_call(std::string_view module, std::string_view operation,
                              std::vector<Arg> args);
KESTO_EXPORT void record_call(std::string_view module, std::string_view operation,
                              std::vector<Arg> args, Arg result);

} // namespace suite
