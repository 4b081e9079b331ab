#pragma once
// INIClass: a settings file of named values per section (a procedure's
// name). A bare file name lives in the user's settings folder
// (UserFolder::Config: $XDG_CONFIG_HOME/kesto/, default ~/.config/kesto/),
// which must be private to the user. Every write re-reads the file under a lock, changes the
// keys it writes and replaces the file atomically (temporary file, rename), so
// other sections and keys, and changes another process made meanwhile, are
// kept. Writes of one file that arrive while it is being written go into the
// next write together; each returns when a write holding it is on the disk.
// A missing or unreadable file reads as empty; a write that fails is reported
// to the caller and leaves the old file as it was.

#include "platform/export.h"
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class Window;

class KESTO_EXPORT INIClass {
  public:
    virtual ~INIClass() = default;
    // `a` and `b` are the class's further settings; 0 and 0 mean the defaults.
    void Init(std::string_view file, int a = 0, int b = 0);
    void Kill();
    bool initialised() const { return initialised_; }
    const std::string& path() const { return path_; }

    std::optional<std::string> Fetch(std::string_view section, std::string_view key) const;
    // The values of KEYS in SECTION, in their order, from one read of the file.
    std::vector<std::optional<std::string>>
    Fetch(std::string_view section, std::initializer_list<std::string_view> keys) const;
    bool Update(std::string_view section, std::string_view key, std::string_view value);
    bool Update(std::string_view section,
                const std::vector<std::pair<std::string, std::string>>& values);

    // A window's placement under `procedure`: Fetch restores it when the saved
    // values are whole numbers that leave the window on a screen (otherwise
    // corrected onto the nearest screen, or left at the default placement when
    // unusable); Update saves position and size. Both report success.
    bool Fetch(std::string_view procedure, Window& window) const;
    bool Update(std::string_view procedure, const Window& window);

  private:
    std::string path_;
    bool initialised_ = false;
};

// Resolves a settings file name: a bare name goes under the user's settings
// folder (created when missing; nullopt when it cannot be had or is not
// private); a path is used as given after `..` components are refused.
KESTO_EXPORT std::optional<std::string> settings_path(std::string_view file);

} // namespace platform
