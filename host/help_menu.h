#pragma once
// The main window's Ayuda menu: the user's manual, opened in the desktop's
// browser (share/doc/kesto/manual/index.html beside the program's data
// folder), and the Acerca de box with what this session is.

#include <QString>

class QWidget;

namespace host {

struct AboutFacts {
    QString version, store, user, group, company;
};

// The manual's index page, where it is installed (or built).
QString manual_path();

// Opens the manual in the desktop's browser; tells the user in a message
// box over PARENT when it is not installed or no browser opens it.
void open_manual(QWidget* parent);

// The text of the Acerca de box.
QString about_text(const AboutFacts& facts);
void show_about(QWidget* parent, const AboutFacts& facts);

} // namespace host
