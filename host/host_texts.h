#pragma once
// What the host's main window tells the user about the tree windows and
// what they started: procedures by their captions and start times, programs
// by what they are, failures in full sentences. Thread numbers, event
// numbers and the suite's codes are shown only to a developer (--developer);
// the journal keeps them all.

#include "host/running.h"

#include <QString>

#include <chrono>
#include <string>

namespace host {

// A notification the suite's main thread received (code, parameter); empty
// when it says nothing to a user.
QString notification_text(int code, int param, bool developer = false);

// How a program the tree started is named to the user ("el programa de
// administración" for Tovak.exe).
QString program_caption(const std::string& file);

// A line of "En curso": CAPTION (the procedure's window title; empty while
// it has none) and since when.
QString running_line(const Running& r, const QString& caption, bool developer);

// The notice for a procedure or program that ended.
QString ended_line(const Running& r, const QString& caption, bool developer);

// Whether a program's end was a failure: it could not run (exit code 126,
// 127) or a signal ended it.
bool program_failed(int wait_status);

// The sentence for a program that could not be started at all.
QString failed_start_line(const std::string& file);

// "HH:mm" of T, local time.
QString clock_time(std::chrono::system_clock::time_point t);

} // namespace host
