#pragma once
// The small classes of the application class library that modules use:
// error reporting, translation and the toolbar. Each does what its callers
// need and nothing more.

#include "platform/export.h"
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

class Window;
class WindowManager;

// Per-thread error status: the last error code reported on that thread.
class ErrorStatusClass {
  public:
    int last_error = 0;
    std::string last_message;
};

// The error handler: knows which procedure is running (so a report can name
// it) and records errors into the status it was initialised with. One handler
// serves the windows of every thread, so the procedure name is guarded.
class ErrorClass {
  public:
    virtual ~ErrorClass() = default;
    void Init(ErrorStatusClass* status) { status_ = status; }
    void SetProcedureName(std::string_view name = {}) {
        std::lock_guard lock(mutex_);
        procedure_ = std::string(name);
    }
    std::string GetProcedureName() const {
        std::lock_guard lock(mutex_);
        return procedure_;
    }
    ErrorStatusClass* status() const { return status_; }
    // Records an error code and text in the status; a report names the procedure.
    void Report(int code, std::string_view message);

  private:
    ErrorStatusClass* status_ = nullptr;
    mutable std::mutex mutex_;
    std::string procedure_;
};

// Something a window manager carries along (AddItem): told when its window
// opens, asked to alert its keys, and shut down with the manager.
class WindowComponent {
  public:
    virtual ~WindowComponent() = default;
    virtual void window_opened(Window&) {}
    virtual void set_alerts(Window&) {}
    virtual void kill() {}
};

// Translates the texts of a window from a table of phrases; with no phrases
// (the module's default) every text stays as it is.
class KESTO_EXPORT TranslatorClass : public WindowComponent {
  public:
    void Init() { initialised_ = true; }
    void Kill() {
        initialised_ = false;
        phrases_.clear();
    }
    bool initialised() const { return initialised_; }
    void AddTranslation(std::string_view from, std::string_view to);
    std::string TranslateString(std::string_view text) const;
    void window_opened(Window& window) override;

  private:
    bool initialised_ = false;
    std::basic_string<char> phrases_; // "from\0to\0from\0to\0..."
};

// The browse toolbar of a window; a window without browse controls has none
// of its buttons, so it neither alerts keys nor changes controls.
class ToolbarClass : public WindowComponent {
  public:
    void set_alerts(Window&) override {}
};

} // namespace platform
