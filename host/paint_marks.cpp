#include "host/paint_marks.h"

#include "host/host_window.h"
#include "platform/qt/qt_display.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QWidget>

#include "platform/wipe.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace host::paint_marks {
namespace {

int descriptor(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        return -1;
    char* end = nullptr;
    long fd = std::strtol(v, &end, 10);
    return *end == '\0' && fd >= 0 && fd < 1024 ? static_cast<int>(fd) : -1;
}

// The marks' descriptor, decided once at the host's start: only a pipe is
// written to, never a file the host opened itself under that number.
int marks_fd() {
    static const int fd = [] {
        int n = descriptor("KESTO_PAINT_MARKS_FD");
        struct stat st {};
        return n >= 0 && ::fstat(n, &st) == 0 && S_ISFIFO(st.st_mode) ? n : -1;
    }();
    return fd;
}

void mark(const char* what) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char line[64];
    int n = std::snprintf(line, sizeof line, "%s %lld\n", what,
                          static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    (void)!::write(marks_fd(), line, static_cast<std::size_t>(n));
}

// Puts PASSWORD into WINDOW's password fields and presses Enter in the first.
void press_enter(QWidget& window, const QString& password) {
    QLineEdit* first = nullptr;
    for (QLineEdit* field : window.findChildren<QLineEdit*>())
        if (field->echoMode() == QLineEdit::Password) {
            field->setText(password);
            if (!first)
                first = field;
        }
    if (!first)
        return;
    mark("enter");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(first, &press);
}

// Marks the first paint of the watched widget, then runs AFTER once.
class FirstPaint : public QObject {
  public:
    FirstPaint(QWidget& window, void (*after)(QWidget&))
        : QObject(&window), window_(window), after_(after) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Paint) {
            window_.removeEventFilter(this);
            // After the paint itself, as a user would see it.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    mark("sign-in");
                    if (after_)
                        after_(window_);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

  private:
    QWidget& window_;
    void (*after_)(QWidget&);
};

// Types the line that comes on KESTO_PAINT_MARKS_PASSWORD_FD into WINDOW's
// password fields and presses Enter in the first, when it comes: the GUI
// loop runs on meanwhile, as while a user types.
void type_password(QWidget& window) {
    int fd = descriptor("KESTO_PAINT_MARKS_PASSWORD_FD");
    if (fd < 0)
        return;
    auto* typed = new QSocketNotifier(fd, QSocketNotifier::Read, &window);
    auto* line = new std::string;
    QObject::connect(typed, &QSocketNotifier::activated, &window, [&window, typed, line, fd] {
        char c;
        ssize_t n;
        while ((n = ::read(fd, &c, 1)) == 1 && c != '\n')
            line->push_back(c);
        if (n == 1 || n == 0) {
            typed->setEnabled(false);
            typed->deleteLater();
            press_enter(window, QString::fromStdString(*line));
            platform::wipe_string(*line);
            delete line;
        }
    });
}

} // namespace

bool enabled() {
    return marks_fd() >= 0;
}

void watch_sign_in(QWidget& window) {
    if (enabled())
        new FirstPaint(window, type_password);
}

void watch_tree(platform::qt::QtDisplay& display) {
    if (!enabled())
        return;
    // The process's one display: the first tree window, 0 before it opens,
    // all ones once it was marked.
    static quint64 tree = 0;
    auto* events = display.events();
    QObject::connect(events, &platform::qt::QtDisplayEvents::windowOpened, events,
                     [](quint64 id, const QString& resource) {
                         if (!tree && resource == QLatin1String(TreeWindowResource))
                             tree = id;
                     });
    QObject::connect(events, &platform::qt::QtDisplayEvents::windowPainted, events, [](quint64 id) {
        if (tree && id == tree) {
            tree = ~quint64(0);
            mark("tree");
        }
    });
}

} // namespace host::paint_marks
