#include "platform/ini_class.h"

#include "platform/display.h"
#include "platform/regular_file.h"
#include "platform/simple_ini.h"
#include "platform/temporaries.h"
#include "platform/user_folders.h"
#include "platform/window.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool make_dirs(const std::string& dir) {
    std::string part;
    for (std::size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || (dir[i] == '/' && i > 0)) {
            part = dir.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

// Holds an exclusive lock on "<file>.lock" for the duration of a write. The
// lock file is the user's own regular file: a link planted in its place is
// neither followed nor its target created.
class FileLock {
  public:
    explicit FileLock(const std::string& path) {
        auto fd = open_regular_file(path + ".lock", O_RDWR | O_CREAT, {kMaxSettingsBytes});
        if (fd && flock(fd->get(), LOCK_EX) == 0)
            fd_ = std::move(*fd);
    }
    bool held() const { return static_cast<bool>(fd_); }

  private:
    FileDescriptor fd_; // closing releases the lock
};

enum class Load { Ok, Missing, Unreadable, Corrupt };

Load load(CSimpleIniA& ini, const std::string& path) {
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    // Only the user's own regular file, up to the size cap: a larger one is
    // damaged (kept aside by the next write like one that cannot be parsed).
    auto read = read_regular_file(path, {kMaxSettingsBytes});
    if (!read) {
        switch (read.error().kind) {
        case ErrorKind::NotFound:
            return Load::Missing;
        case ErrorKind::Corrupt:
            return Load::Corrupt;
        default:
            return Load::Unreadable;
        }
    }
    const std::string& data = *read;
    // A settings file is text: a NUL byte means something else was written
    // over it (the parser would silently stop there and lose the rest).
    if (data.find('\0') != std::string::npos)
        return Load::Corrupt;
    return ini.LoadData(data) == SI_OK ? Load::Ok : Load::Corrupt;
}

bool write_atomically(const std::string& path, const std::string& text) {
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0)
        return false;
    fchmod(fd, 0600);
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            ::close(fd);
            unlink(tmp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0 || ::close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

struct Value {
    std::string section, key, value;
};

// Every value of the file, as the reader sees it.
std::vector<Value> values_of(const CSimpleIniA& ini) {
    std::vector<Value> out;
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto& s : sections) {
        CSimpleIniA::TNamesDepend keys;
        ini.GetAllKeys(s.pItem, keys);
        for (const auto& k : keys)
            if (const char* v = ini.GetValue(s.pItem, k.pItem, nullptr))
                out.push_back({s.pItem, k.pItem, v});
    }
    return out;
}

// Whether `text` reads back with every value of `kept` and the new ones. The
// library writes a few names that it reads back as others (a section name
// holding "]").
bool reads_back(const std::string& text, const std::vector<Value>& kept,
                const std::vector<Value>& written) {
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    if (ini.LoadData(text) != SI_OK)
        return false;
    auto has = [&](const std::string& s, const std::string& k, const std::string& v) {
        const char* now = ini.GetValue(s.c_str(), k.c_str(), nullptr);
        return now && v == now;
    };
    for (const auto& v : kept)
        if (!has(v.section, v.key, v.value))
            return false;
    for (const auto& v : written)
        if (!has(v.section, v.key, v.value))
            return false;
    return true;
}

// The text of a fresh file with the values written and those of `kept` that
// read back as they are (the others stay only in the bytes kept aside).
std::string faithful_text(std::vector<Value> kept, const std::vector<Value>& written) {
    for (;;) {
        CSimpleIniA fresh;
        fresh.SetUnicode(true);
        fresh.SetMultiKey(false);
        for (const auto& v : kept)
            fresh.SetValue(v.section.c_str(), v.key.c_str(), v.value.c_str());
        for (const auto& v : written)
            fresh.SetValue(v.section.c_str(), v.key.c_str(), v.value.c_str());
        std::string text;
        fresh.Save(text);
        CSimpleIniA back;
        back.SetUnicode(true);
        back.SetMultiKey(false);
        back.LoadData(text);
        auto lost = std::remove_if(kept.begin(), kept.end(), [&](const Value& v) {
            const char* now = back.GetValue(v.section.c_str(), v.key.c_str(), nullptr);
            return !now || v.value != now;
        });
        if (lost == kept.end())
            return text;
        kept.erase(lost, kept.end());
    }
}

bool same_key(const char* a, const std::string& b) {
    return strcasecmp(a, b.c_str()) == 0;
}

// Where a settings file may be: the file itself is never a link (a write
// would replace the link, and a read would take whatever it points to), and a
// bare name, resolved, stays in the settings folder (`folder`, else "").
bool acceptable(const std::string& path, const std::string& folder) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return true; // not there yet: created on the first write, where it was named
    if (S_ISLNK(st.st_mode))
        return false;
    if (folder.empty())
        return true;
    char real_file[PATH_MAX], real_base[PATH_MAX];
    if (!realpath(path.c_str(), real_file) || !realpath(folder.c_str(), real_base))
        return false;
    std::string f(real_file), b(real_base);
    return f.size() > b.size() && f.compare(0, b.size(), b) == 0 && f[b.size()] == '/' &&
           f.find('/', b.size() + 1) == std::string::npos;
}

// A whole number as saved, in 64 bits: no saved value is out of range to read.
std::optional<std::int64_t> to_int(const std::optional<std::string>& s) {
    if (!s)
        return std::nullopt;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
    if (ec != std::errc{} || p != s->data() + s->size())
        return std::nullopt;
    return v;
}

// One write of the file: re-read under its lock, the values set, replaced
// atomically.
bool write_values(const std::string& path, const std::vector<Value>& written) {
    auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !make_dirs(path.substr(0, slash)))
        return false;
    // The file may have become a link since Init, or been made read-only
    // by its owner: neither is written through or over.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || access(path.c_str(), W_OK) != 0))
        return false;
    FileLock lock(path);
    if (!lock.held())
        return false;
    CSimpleIniA ini;
    Load state = load(ini, path);
    if (state == Load::Unreadable)
        return false; // writing would lose whatever is there
    std::string aside;
    if (state == Load::Corrupt) {
        // Keep what cannot be read beside the new file instead of losing it.
        aside = path + ".corrupt";
        if (rename(path.c_str(), aside.c_str()) != 0)
            return false;
        ini.Reset();
    }
    std::vector<Value> kept;
    for (auto& v : values_of(ini)) {
        bool rewritten = false;
        for (const auto& w : written)
            rewritten = rewritten ||
                        (same_key(v.section.c_str(), w.section) && same_key(v.key.c_str(), w.key));
        if (!rewritten)
            kept.push_back(std::move(v));
    }
    for (const auto& v : written)
        ini.SetValue(v.section.c_str(), v.key.c_str(), v.value.c_str());
    std::string text;
    if (ini.Save(text) != SI_OK)
        return false;
    if (aside.empty() && state == Load::Ok && !reads_back(text, kept, written)) {
        // Some of the file would come back changed: its bytes go beside it
        // as they are, like those of a file that cannot be read, and the new
        // file holds what reads back faithfully.
        aside = path + ".corrupt";
        if (rename(path.c_str(), aside.c_str()) != 0)
            return false;
        text = faithful_text(std::move(kept), written);
    }
    bool ok = write_atomically(path, text);
    if (!ok && !aside.empty())
        rename(aside.c_str(), path.c_str()); // the old file stays as it was
    return ok;
}

// Saves of one file that arrive while it is being written wait, and the next
// write takes all of them at once: the file is rewritten once per round
// instead of once per save, and each save still returns only when a write
// that holds it has reached the disk.
struct Save {
    std::vector<Value> values;
    bool done = false;
    bool ok = false;
};

struct FileWriter {
    std::mutex mutex;
    std::condition_variable finished;
    bool writing = false;
    std::vector<Save*> waiting;
};

FileWriter& writer_of(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<FileWriter>> writers;
    std::lock_guard lock(mutex);
    auto& w = writers[path];
    if (!w)
        w = std::make_unique<FileWriter>();
    return *w;
}

// The values of the saves in the order they came; a later save of the same
// key wins, as it would have written after the earlier one.
std::vector<Value> merged(const std::vector<Save*>& saves) {
    std::vector<Value> out;
    for (const Save* save : saves)
        for (const auto& v : save->values) {
            auto same = std::find_if(out.begin(), out.end(), [&](const Value& o) {
                return same_key(o.section.c_str(), v.section) && same_key(o.key.c_str(), v.key);
            });
            if (same == out.end())
                out.push_back(v);
            else
                same->value = v.value;
        }
    return out;
}

bool save(const std::string& path, std::vector<Value> values) {
    Save mine{std::move(values)};
    FileWriter& w = writer_of(path);
    std::unique_lock lock(w.mutex);
    w.waiting.push_back(&mine);
    while (!mine.done) {
        if (w.writing) {
            w.finished.wait(lock);
            continue;
        }
        // Nobody writes: this thread writes every save waiting, its own among them.
        w.writing = true;
        std::vector<Save*> round;
        round.swap(w.waiting);
        lock.unlock();
        bool ok = false;
        try {
            ok = write_values(path, merged(round));
        } catch (...) {
            lock.lock();
            for (Save* s : round)
                s->done = true;
            w.writing = false;
            w.finished.notify_all();
            throw;
        }
        lock.lock();
        for (Save* s : round) {
            s->ok = ok;
            s->done = true;
        }
        w.writing = false;
        w.finished.notify_all();
    }
    return mine.ok;
}

} // namespace

std::optional<std::string> settings_path(std::string_view file) {
    if (file.empty())
        return std::nullopt;
    std::string f(file);
    // A path from outside must not climb out of where it points.
    for (std::size_t i = 0; i < f.size();) {
        auto j = f.find('/', i);
        if (j == std::string::npos)
            j = f.size();
        if (f.compare(i, j - i, "..") == 0)
            return std::nullopt;
        i = j + 1;
    }
    std::string folder, path = f;
    if (f.find('/') == std::string::npos) {
        auto settings = user_folder(UserFolder::Config);
        if (!settings)
            return std::nullopt;
        folder = *settings;
        path = folder + "/" + f;
    }
    if (!acceptable(path, folder))
        return std::nullopt;
    return path;
}

void INIClass::Init(std::string_view file, int, int) {
    path_ = settings_path(file).value_or(std::string{});
    initialised_ = true;
    // What a write killed midway left beside the file (write_atomically's
    // "<name>.XXXXXX").
    if (!path_.empty()) {
        auto slash = path_.rfind('/');
        std::string name = path_.substr(slash + 1) + ".";
        platform::remove_stale_temporaries(path_.substr(0, slash), {name, 6, {""}});
    }
}

void INIClass::Kill() {
    initialised_ = false;
}

std::optional<std::string> INIClass::Fetch(std::string_view section, std::string_view key) const {
    return std::move(Fetch(section, {key}).front());
}

std::vector<std::optional<std::string>>
INIClass::Fetch(std::string_view section, std::initializer_list<std::string_view> keys) const {
    std::vector<std::optional<std::string>> values(keys.size());
    CSimpleIniA ini;
    if (path_.empty() || load(ini, path_) != Load::Ok)
        return values;
    const std::string sec(section);
    auto value = values.begin();
    for (auto key : keys) {
        if (const char* v = ini.GetValue(sec.c_str(), std::string(key).c_str(), nullptr))
            *value = v;
        ++value;
    }
    return values;
}

bool INIClass::Update(std::string_view section, std::string_view key, std::string_view value) {
    return Update(section, {{std::string(key), std::string(value)}});
}

bool INIClass::Update(std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& values) {
    if (path_.empty())
        return false;
    std::vector<Value> written;
    written.reserve(values.size());
    for (const auto& [k, v] : values)
        written.push_back({std::string(section), k, v});
    return save(path_, std::move(written));
}

bool INIClass::Fetch(std::string_view procedure, Window& window) const {
    if (path_.empty())
        return false;
    CSimpleIniA ini;
    if (load(ini, path_) != Load::Ok)
        return false;
    std::string sec(procedure);
    auto get = [&](const char* k) -> std::optional<std::string> {
        const char* v = ini.GetValue(sec.c_str(), k, nullptr);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto x = to_int(get("X")), y = to_int(get("Y"));
    auto w = to_int(get("Width")), h = to_int(get("Height"));
    // Beyond any screen arrangement there is: not a placement to correct.
    constexpr std::int64_t kFar = 1000000;
    if (!x || !y || !w || !h || *x < -kFar || *x > kFar || *y < -kFar || *y > kFar)
        return false;
    const auto& def = window.definition();
    Area area{static_cast<int>(*x), static_cast<int>(*y), window.width(), window.height()};
    // A size that cannot be right falls back to the window's own.
    if (*w >= 20 && *h >= 20 && *w <= 20000 && *h <= 20000) {
        area.width = static_cast<int>(*w);
        area.height = static_cast<int>(*h);
    }
    if (!def.resizable) {
        area.width = def.width;
        area.height = def.height;
    }
    area = fit_on_screens(area, display()->screens(def));
    window.set_x(0, area.x);
    window.set_y(0, area.y);
    window.set_width(0, area.width);
    window.set_height(0, area.height);
    return true;
}

bool INIClass::Update(std::string_view procedure, const Window& window) {
    return Update(procedure, {{"X", std::to_string(window.x())},
                              {"Y", std::to_string(window.y())},
                              {"Width", std::to_string(window.width())},
                              {"Height", std::to_string(window.height())}});
}

} // namespace platform
