#pragma once
// WindowManager: the controller of one window, with virtual operations that a
// procedure's own controller replaces. Run() is the whole life of the window:
// Init(); the event loop (Ask) only when Init returned 0; Kill(). The loop
// takes one event at a time from the window's queue and hands it to
// TakeEvent, which sends window events to TakeWindowEvent, accepted events to
// TakeAccepted, new selections to TakeNewSelection and every other control
// event to TakeFieldEvent. A result of Level::Notify (5) means the event was
// dealt with. Closing the window ends the loop.

#include "platform/classes.h"
#include "platform/events.h"
#include "platform/export.h"
#include "platform/registration.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace platform {

class Window;

class KESTO_EXPORT WindowManager {
  public:
    explicit WindowManager(Window& window) : window_(&window) {}
    virtual ~WindowManager() = default;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Virtual operations, in slot order.
    virtual void Ask();
    virtual std::uint8_t Init();
    virtual std::uint8_t Kill();
    virtual void Open();
    virtual void Open(Window& window, Window* owner);
    virtual void PrimeFields();
    virtual void PrimeUpdate();
    virtual void Reset(std::uint8_t force);
    virtual void RestoreField(std::int32_t control);
    virtual std::uint8_t Run();
    virtual std::uint8_t Run(std::uint16_t number, std::uint8_t request);
    virtual void SetAlerts();
    virtual void SetResponse(std::uint8_t response);
    virtual std::uint8_t TakeAccepted();
    virtual std::uint8_t TakeCompleted();
    virtual std::uint8_t TakeCloseEvent();
    virtual std::uint8_t TakeEvent();
    virtual std::uint8_t TakeFieldEvent();
    virtual std::uint8_t TakeNewSelection();
    virtual std::uint8_t TakeNotify(std::uint32_t code, std::int32_t thread, std::int32_t param);
    virtual std::uint8_t TakeRejected();
    virtual std::uint8_t TakeSelected();
    virtual std::uint8_t TakeWindowEvent();
    virtual void Update();
    virtual std::uint8_t TakeDisableButton(std::int32_t control, std::uint8_t disable);
    virtual void InsertAction();
    virtual void ChangeAction();
    virtual void DeleteAction();
    virtual void SaveOnChangeAction();
    virtual void SaveOnInsertAction();

    // Components carried along: opened with the window, killed with it (or
    // dropped earlier when the registration goes; it may outlive the manager).
    Registration AddItem(WindowComponent& component);
    // The procedure Run(Number, Request) calls for Number; it gets the request
    // and returns the response.
    void SetUpdateProcedure(std::uint16_t number, std::function<std::uint8_t(std::uint8_t)> proc);

    Window& window() const { return *window_; }

    std::uint8_t Request = 0;
    std::uint8_t Response = 0;
    std::int32_t FirstField = 0;
    ErrorClass* Errors = nullptr;
    std::uint8_t* VCRRequest = nullptr;
    bool Opened = false;
    bool Dead = false;

  private:
    Window* window_;
    // Shared with the registrations, which find it gone once the manager is.
    std::shared_ptr<std::vector<WindowComponent*>> components_ =
        std::make_shared<std::vector<WindowComponent*>>();
    std::map<std::uint16_t, std::function<std::uint8_t(std::uint8_t)>> updates_;
};

} // namespace platform
