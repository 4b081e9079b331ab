#pragma once
// Paint marks for the start-up benchmark (bench/start_bench.cpp), off unless
// KESTO_PAINT_MARKS_FD names an open descriptor. Then the host writes one
// line to it at the first paint of the sign-in window ("sign-in NS"), of the
// tree window ("tree NS"), and when it presses Enter in the sign-in window
// ("enter NS"); NS is CLOCK_MONOTONIC in nanoseconds. The sign-in window is
// then also used on the offscreen platform. With KESTO_PAINT_MARKS_PASSWORD_FD
// as well, the sign-in window takes one line of that descriptor as the typed
// password right after its first paint and presses Enter. Nothing else of
// the host changes.

class QWidget;

namespace platform::qt {
class QtDisplay;
}

namespace host::paint_marks {

bool enabled();
// Marks the first paint of the sign-in window WINDOW (and types the password
// when one is given).
void watch_sign_in(QWidget& window);
// Marks the first paint of the tree window on DISPLAY.
void watch_tree(platform::qt::QtDisplay& display);

} // namespace host::paint_marks
