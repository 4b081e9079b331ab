#pragma once
// Helpers the Qt display's test classes share: the message box on screen,
// and closing the windows a failed test left open as their user would.

#include "platform/qt/qt_display.h"
#include "platform/window.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

inline QMessageBox* visible_box() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Answers a box still shown and closes every window, a few rounds, since a
// closing window may ask again; true when no window is left.
inline bool close_windows_left_open(platform::qt::QtDisplay& display) {
    for (int round = 0; round < 3 && !display.window_ids().empty(); ++round) {
        if (QMessageBox* box = visible_box())
            box->reject();
        for (platform::WindowId id : display.window_ids())
            platform::deliver(id, platform::Input{platform::Input::Kind::Close, 0, 0, 0, {}});
        (void)QTest::qWaitFor([&] { return display.window_ids().empty(); }, 3000);
    }
    return display.window_ids().empty();
}
