/*
 * Keeps the record of calls in memory under one mutex and passes each new entry to the listener
 * and then to the watchers once the mutex is free. Repeated SetErrors calls only raise a counter;
 * the run turns into one entry when another entry is recorded, the handler changes or the journal
 * is flushed. Text is stored as passed in Windows-1252 and is quoted and converted to UTF-8 only
 * when a line is built.
 */
#include "suite/common/journal.h"

#include "platform/charset.h"
#include "platform/threads.h"

#include <algorithm>
#include <cstdio>

namespace suite {

std::string masked(std::string text, std::size_t at, std::size_t length) {
    // A start past the end leaves the text as it is, and the test keeps the subtraction below from
    // wrapping. "SECRET" with at 4 and length 10 masks min(10, 2) bytes and gives "SECR**".
    if (at < text.size())
        std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(at),
                    std::min(length, text.size() - at), '*');
    return text;
}

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        // Plain char may be signed, so bytes from 0x80 up would compare as negative and be taken
        // for control bytes.
        auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Control bytes, and the five bytes that Windows-1252 leaves
            // undefined (C1 controls in Latin-1), show as their value.
            if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 ||
                b == 0x9D) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", b);
                out += buf;
            } else if (b >= 0x80) {
                out += platform::cp1252_to_utf8(std::string_view(&c, 1));
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

namespace {
std::string show(const Arg& a) {
    return a.kind == Arg::Kind::String ? quote(a.text) : a.text;
}
} // namespace

std::string Entry::line() const {
    std::string out;
    switch (kind) {
    case Kind::Call:
        out = "call " + module + ":" + operation;
        for (const auto& a : args)
            out += " " + show(a);
        if (has_result)
            out += " -> " + show(result);
        break;
    case Kind::SetErrors:
        out = "seterrors count=" + std::to_string(count) +
              " handler=" + (args.empty() ? std::string("none") : args[0].text);
        break;
    case Kind::Vsy:
        out = "vsy " + operation;
        for (const auto& a : args)
            out += " " + show(a);
        break;
    case Kind::Lifecycle:
        out = "lifecycle " + module + " " + operation;
        for (const auto& a : args)
            out += " " + show(a);
        break;
    }
    return out;
}

// The caller holds mutex_. A pending SetErrors run is written first, so it stands before the entry
// that ended it; out collects what was added, even when nothing is kept, for tell() to deliver
// after unlocking.
void Journal::append_locked(Entry entry, std::vector<Entry>& out) {
    if (pending_count_ > 0) {
        Entry batch;
        batch.kind = Entry::Kind::SetErrors;
        batch.module = "KD71";
        batch.operation = "SetErrors";
        batch.count = pending_count_;
        batch.args.push_back(Arg::word(pending_handler_));
        batch.thread = pending_thread_;
        pending_count_ = 0;
        if (keep_)
            entries_.push_back(batch);
        out.push_back(std::move(batch));
    }
    // An entry with neither module nor operation is only a request to write the pending run, and
    // is not recorded itself.
    if (!entry.module.empty() || !entry.operation.empty()) {
        if (keep_)
            entries_.push_back(entry);
        out.push_back(std::move(entry));
    }
}

void Journal::keep_entries(bool keep) {
    std::lock_guard lock(mutex_);
    keep_ = keep;
    if (!keep)
        entries_.clear();
}

void Journal::record(Entry entry) {
    if (!entry.thread)
        entry.thread = platform::current_thread();
    std::vector<Entry> added;
    std::function<void(const Entry&)> listener;
    {
        std::lock_guard lock(mutex_);
        append_locked(std::move(entry), added);
        listener = listener_;
    }
    // Called without the mutex: a listener that records or reads entries would otherwise lock
    // mutex_ a second time on the same thread.
    tell(listener, added);
}

void Journal::tell(const std::function<void(const Entry&)>& listener,
                   const std::vector<Entry>& added) {
    if (added.empty())
        return;
    if (listener)
        for (const auto& e : added)
            listener(e);
    for (auto number : watchers_.registered())
        watchers_.call(number, [&](const Watcher& w) {
            for (const auto& e : added)
                (*w)(e);
        });
}

platform::Registration Journal::watch(std::function<void(const Entry&)> listener) {
    return watchers_.add(std::make_shared<const std::function<void(const Entry&)>>(
        std::move(listener)));
}

// Calls with handlers A, A, B write one entry with count 2 for A at the third call and leave B
// pending with count 1. The entry carries the thread of the run's last call.
void Journal::count_set_errors(std::string_view handler) {
    std::vector<Entry> added;
    std::function<void(const Entry&)> listener;
    {
        std::lock_guard lock(mutex_);
        if (pending_count_ > 0 && pending_handler_ != handler)
            append_locked({}, added);
        pending_handler_ = std::string(handler);
        pending_thread_ = platform::current_thread();
        ++pending_count_;
        listener = listener_;
    }
    tell(listener, added);
}

void Journal::flush() {
    // The empty entry adds nothing of its own, so only a pending run is written.
    record({});
}

std::vector<Entry> Journal::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> Journal::lines() const {
    std::vector<std::string> out;
    // entries() returns a copy, so the lines are built without holding the mutex. A pending
    // SetErrors run is not among them until it is written.
    for (const auto& e : entries())
        out.push_back(e.line());
    return out;
}

std::vector<std::string> Journal::calls(std::string_view module) const {
    std::vector<std::string> out;
    for (const auto& e : entries())
        if (e.kind == Entry::Kind::Call && (module.empty() || e.module == module))
            out.push_back(e.line());
    return out;
}

// Also drops a pending SetErrors run, which then reaches no listener; object names and listeners
// stay.
void Journal::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    pending_count_ = 0;
}

void Journal::set_listener(std::function<void(const Entry&)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void Journal::name_object(const void* object, std::string name) {
    std::lock_guard lock(mutex_);
    // Objects are told apart by address alone; naming the same address again replaces its name.
    for (auto& [p, n] : names_)
        if (p == object) {
            n = std::move(name);
            return;
        }
    names_.emplace_back(object, std::move(name));
}

std::string Journal::object_name(const void* object) const {
    if (!object)
        return "none";
    std::lock_guard lock(mutex_);
    for (const auto& [p, n] : names_)
        if (p == object)
            return n;
    return "object";
}

Journal& journal() {
    static Journal j;
    return j;
}

void record_call(std::string_view module, std::string_view operation, std::vector<Arg> args) {
    Entry e;
    e.module = std::string(module);
    e.operation = std::string(operation);
    e.args = std::move(args);
    journal().record(std::move(e));
}

void record_call(std::string_view module, std::string_view operation, std::vector<Arg> args,
                 Arg result) {
    Entry e;
    e.module = std::string(module);
    e.operation = std::string(operation);
    e.args = std::move(args);
    e.has_result = true;
    e.result = std::move(result);
    journal().record(std::move(e));
}

} // namespace suite
