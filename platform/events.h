#pragma once
// Event, key, result and request codes of the runtime.

#include <cstdint>

namespace platform {

namespace Event {
constexpr std::int32_t None = 0;
constexpr std::int32_t Accepted = 1;
constexpr std::int32_t NewSelection = 2;
constexpr std::int32_t AlertKey = 0x0F;
constexpr std::int32_t Expanded = 0x18;   // the user opened a branch of a tree list
constexpr std::int32_t Contracted = 0x19; // the user closed a branch of a tree list
constexpr std::int32_t CloseWindow = 0x201;
constexpr std::int32_t Sized = 0x231;
} // namespace Event

// Key codes: the low byte is the key, 0x100 Shift, 0x200 Ctrl, 0x400 Alt.
namespace Key {
constexpr std::int32_t MouseLeft2 = 5; // a double click of the left button
constexpr std::int32_t Enter = 0x0D;
constexpr std::int32_t Escape = 0x1B;
constexpr std::int32_t F11 = 0x7A;
constexpr std::int32_t F12 = 0x7B;
constexpr std::int32_t ShiftMod = 0x100;
constexpr std::int32_t CtrlMod = 0x200;
constexpr std::int32_t AltMod = 0x400;
constexpr std::int32_t AltF11 = AltMod | F11; // 047Ah
constexpr std::int32_t AltF12 = AltMod | F12; // 047Bh
// Alt with a Windows-1252 letter, upper-cased as mnemonics are compared.
constexpr std::int32_t alt(char letter) {
    auto b = static_cast<unsigned char>(letter);
    bool lower = (b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7);
    return AltMod | (lower ? b - 32 : b);
}
} // namespace Key

// One-byte results of a window manager's operations.
namespace Level {
constexpr std::uint8_t Benign = 0; // go on
constexpr std::uint8_t Fatal = 3;  // refused / cannot go on
constexpr std::uint8_t Notify = 5; // the event has been dealt with
} // namespace Level

// Request and response codes that windows pass to each other.
namespace Request {
constexpr std::uint8_t None = 0;
constexpr std::uint8_t InsertRecord = 1;
constexpr std::uint8_t ChangeRecord = 2;
constexpr std::uint8_t DeleteRecord = 3;
constexpr std::uint8_t SelectRecord = 4;
constexpr std::uint8_t ViewRecord = 6;
constexpr std::uint8_t RequestCompleted = 1;
constexpr std::uint8_t RequestCancelled = 2;
} // namespace Request

} // namespace platform
