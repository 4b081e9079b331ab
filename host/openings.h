#pragma once
// Openings for the memory benchmark (bench/memory_bench.cpp) and the
// host's long-session stress test, off unless KESTO_OPENINGS_FD names an
// open Unix socket. Then the host reads lines "N" from it; for each it opens
// the tree window N times one after another, each time as a user would: the
// main window's command, the tree window's first paint, its window closed,
// its thread ended. Then it answers "openings TOTAL rss KB" (its resident
// set, VmRSS of /proc/self/status; "N" = 0 only answers); a tree window
// that is not shown (a user who may not open it) ends the batch there. The end of the
// socket changes nothing; the session ends as it always does. Nothing else
// of the host changes.

namespace platform::qt {
class QtDisplay;
}

namespace host {

class HostWindow;

namespace openings {

bool enabled();
// Answers the socket's lines with openings of WINDOW's tree window on DISPLAY.
void drive(HostWindow& window, platform::qt::QtDisplay& display);

} // namespace openings
} // namespace host
