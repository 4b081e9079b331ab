/*
 * Drives one window through setup, event loop and teardown, with default handlers that mostly just
 * report Level::Benign. The outcome travels in Response: SetResponse stores it and posts a close
 * event, the loop later delivers that event to TakeCloseEvent, and Run returns the stored value
 * once the window is gone. Components are called in the order they were added, on copies of the
 * list, because a call may add or remove entries.
 */
#include "platform/window_manager.h"

#include "platform/window.h"

namespace platform {

Registration WindowManager::AddItem(WindowComponent& component) {
    components_->push_back(&component);
    // The weak pointer lets a registration outlive the manager: lock() then fails and nothing is
    // erased.
    return Registration([weak = std::weak_ptr(components_), c = &component] {
        if (auto list = weak.lock())
            std::erase(*list, c);
    });
}

void WindowManager::SetUpdateProcedure(std::uint16_t number,
                                       std::function<std::uint8_t(std::uint8_t)> proc) {
    updates_[number] = std::move(proc);
}

void WindowManager::Ask() {
    // What Init did to the window is shown before the first event is awaited.
    if (window_->is_open())
        window_->refresh();
    while (!window_->closed() && window_->next_event()) {
        TakeEvent();
        if (!window_->closed())
            window_->refresh();
    }
}

// Clearing Dead lets Kill do its work again on a later Run. An override that skips this base call
// must reset the three fields itself.
std::uint8_t WindowManager::Init() {
    Dead = false;
    Opened = false;
    Response = 0;
    return Level::Benign;
}

std::uint8_t WindowManager::Kill() {
    // A second call does nothing, so components are not killed twice.
    if (Dead)
        return Level::Notify;
    Dead = true;
    // A copy: a component's kill may let registrations go.
    for (auto* c : std::vector(*components_))
        c->kill();
    components_->clear();
    // Init may have failed before the window was opened, and then there is nothing to close.
    if (Opened)
        window_->close();
    return Level::Benign;
}

void WindowManager::Open() {
    Open(*window_, nullptr);
}

// Components hear of the window after it is open but before focus and first display, so what they
// set up is in that first display.
void WindowManager::Open(Window& window, Window*) {
    window_ = &window;
    window.open();
    Opened = true;
    for (auto* c : std::vector(*components_))
        c->window_opened(window);
    if (FirstField)
        window.set_focus(FirstField);
    window.display();
}

void WindowManager::PrimeFields() {}
void WindowManager::PrimeUpdate() {}

void WindowManager::Reset(std::uint8_t) {
    window_->display();
}

void WindowManager::RestoreField(std::int32_t control) {
    window_->display(control);
}

std::uint8_t WindowManager::Run() {
    std::uint8_t rc = Init();
    if (rc == Level::Benign) {
        Ask();
        // Zero means no response was set, which counts as cancelled.
        rc = Response ? Response : Request::RequestCancelled;
    }
    Kill();
    return rc;
}

std::uint8_t WindowManager::Run(std::uint16_t number, std::uint8_t request) {
    auto it = updates_.find(number);
    // An empty function stored for the number is treated like a missing one; calling it would
    // throw.
    if (it == updates_.end() || !it->second)
        return Request::RequestCancelled;
    return it->second(request);
}

void WindowManager::SetAlerts() {
    for (auto* c : std::vector(*components_))
        c->set_alerts(*window_);
}

// Only queues the close, so the current handler finishes with the window still open.
void WindowManager::SetResponse(std::uint8_t response) {
    Response = response;
    window_->post(Event::CloseWindow);
}

std::uint8_t WindowManager::TakeAccepted() {
    return Level::Benign;
}

std::uint8_t WindowManager::TakeCompleted() {
    SetResponse(Request::RequestCompleted);
    return Level::Benign;
}

std::uint8_t WindowManager::TakeCloseEvent() {
    // Keeps a response already set by SetResponse; closing without one counts as cancelled.
    if (!Response)
        Response = Request::RequestCancelled;
    window_->close();
    return Level::Benign;
}

std::uint8_t WindowManager::TakeEvent() {
    // Field 0 marks an event of the window itself rather than of a control.
    if (window_->field() == 0)
        return TakeWindowEvent();
    switch (window_->event()) {
    case Event::Accepted:
        return TakeAccepted();
    case Event::NewSelection:
        return TakeNewSelection();
    default:
        return TakeFieldEvent();
    }
}

std::uint8_t WindowManager::TakeFieldEvent() {
    return Level::Benign;
}
std::uint8_t WindowManager::TakeNewSelection() {
    return Level::Benign;
}
std::uint8_t WindowManager::TakeNotify(std::uint32_t, std::int32_t, std::int32_t) {
    return Level::Benign;
}
std::uint8_t WindowManager::TakeRejected() {
    return Level::Benign;
}
std::uint8_t WindowManager::TakeSelected() {
    return Level::Benign;
}

std::uint8_t WindowManager::TakeWindowEvent() {
    if (window_->event() == Event::CloseWindow)
        return TakeCloseEvent();
    return Level::Benign;
}

void WindowManager::Update() {
    window_->update();
}

std::uint8_t WindowManager::TakeDisableButton(std::int32_t control, std::uint8_t disable) {
    return window_->set_disabled(control, disable != 0) ? Level::Benign : Level::Notify;
}

void WindowManager::InsertAction() {}
void WindowManager::ChangeAction() {}
void WindowManager::DeleteAction() {}
void WindowManager::SaveOnChangeAction() {}
void WindowManager::SaveOnInsertAction() {}

} // namespace platform
