// Tovak.exe: the stand-in for the suite's administration program. The tree
// window starts it with one argument, "user,password,paso,group,company". It
// records the start in its log and shows who started it; with --offscreen, or
// when there is no display, it only records the start.

#include "host/tovak/admin_params.h"
#include "host/tovak/tovak_log.h"
#include "host/tovak/tovak_window.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Qt's offscreen platform (a host running without a display passes it on)
// counts as no display: a window there would wait, unseen, forever.
bool has_display() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (qpa && std::strncmp(qpa, "offscreen", 9) == 0)
        return false;
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// The password is in our command line, which other users' `ps` can read:
// blank it there as soon as it has been taken.
void blank_password(char* arg, const tovak::AdminParams& p) {
    char* at = arg + p.user.size() + 1;
    std::memset(at, '*', p.password.size());
}

} // namespace

int main(int argc, char** argv) {
    bool offscreen = false;
    char* text = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--offscreen") == 0)
            offscreen = true;
        else if (!text)
            text = argv[i];
        else {
            std::fprintf(stderr,
                         "Tovak.exe: one argument expected: user,password,paso,group,company\n");
            return 2;
        }
    }
    if (!text) {
        std::fprintf(stderr,
                     "Tovak.exe: one argument expected: user,password,paso,group,company\n");
        return 2;
    }
    auto params = tovak::parse_admin_params(text);
    if (!params) {
        std::memset(text, '*', std::strlen(text)); // it may hold a password all the same
        std::fprintf(stderr, "Tovak.exe: the argument is not user,password,paso,group,company\n");
        return 2;
    }
    blank_password(text, *params);

    auto logged = tovak::log_start(*params);
    if (!logged)
        std::fprintf(stderr, "Tovak.exe: %s\n", logged.error().message.c_str());
    params->password.assign(params->password.size(), '\0');
    params->password.clear();

    if (offscreen || !has_display())
        return logged ? 0 : 1;

    // Qt sees only the program's name: nothing in the argument is an option to it.
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    tovak::TovakWindow window(*params);
    window.show();
    return app.exec();
}
