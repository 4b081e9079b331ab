#pragma once
// Registration: what a register call of the platform gives back (an observer,
// a thread hook, a window manager's component). It undoes the registration
// when it goes, or earlier by reset(); it can be moved, never copied, so
// exactly one owner undoes it, and nobody has to remember to.

#include <functional>
#include <utility>

namespace platform {

class [[nodiscard]] Registration {
  public:
    Registration() = default;
    explicit Registration(std::function<void()> undo) : undo_(std::move(undo)) {}
    Registration(Registration&& other) noexcept : undo_(std::exchange(other.undo_, nullptr)) {}
    Registration& operator=(Registration&& other) noexcept {
        if (this != &other) {
            reset();
            undo_ = std::exchange(other.undo_, nullptr);
        }
        return *this;
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { reset(); }

    // Undoes the registration now (once; later calls do nothing).
    void reset() {
        if (auto undo = std::exchange(undo_, nullptr))
            undo();
    }
    // Whether there is a registration still to undo.
    explicit operator bool() const { return static_cast<bool>(undo_); }

  private:
    std::function<void()> undo_;
};

} // namespace platform
