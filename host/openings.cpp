#include "host/openings.h"

#include "host/host_window.h"
#include "platform/qt/qt_display.h"
#include "platform/threads.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace host::openings {
namespace {

constexpr int kEndPollMs = 1;

// The socket, decided once at the host's start: only a socket is used, never
// a file the host opened itself under that number.
int socket_fd() {
    static const int fd = [] {
        const char* v = std::getenv("KESTO_OPENINGS_FD");
        if (!v || !*v)
            return -1;
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        struct stat st {};
        return *end == '\0' && n >= 0 && n < 1024 && ::fstat(static_cast<int>(n), &st) == 0 &&
                       S_ISSOCK(st.st_mode)
                   ? static_cast<int>(n)
                   : -1;
    }();
    return fd;
}

// The process's resident set in KiB, 0 when it cannot be read.
long resident_kb() {
    FILE* f = std::fopen("/proc/self/status", "re");
    if (!f)
        return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kb = std::strtol(line + 6, nullptr, 10);
            break;
        }
    std::fclose(f);
    return kb;
}

// One batch after another: opens the tree window, closes it once it has
// painted, waits for its thread's end, and answers when the batch is done
// (or at once, when a window was not shown).
class Driver : public QObject {
  public:
    Driver(HostWindow& window, platform::qt::QtDisplay& display)
        : QObject(&window), window_(window), display_(display) {
        auto* events = display.events();
        connect(events, &platform::qt::QtDisplayEvents::windowOpened, this,
                [this](quint64 id, const QString& resource) {
                    if (opening_ && !tree_ && resource == QLatin1String(TreeWindowResource))
                        tree_ = id;
                });
        connect(events, &platform::qt::QtDisplayEvents::windowPainted, this, [this](quint64 id) {
            if (opening_ && id == tree_ && !closing_) {
                closing_ = true;
                // After the paint, as the user's click on its close button.
                QTimer::singleShot(0, this, [this] { close_tree(); });
            }
        });
        connect(events, &platform::qt::QtDisplayEvents::windowClosed, this, [this](quint64 id) {
            if (opening_ && id == tree_)
                wait_for_end();
        });
        auto* reader = new QSocketNotifier(socket_fd(), QSocketNotifier::Read, this);
        connect(reader, &QSocketNotifier::activated, this, [this, reader] {
            char chunk[64];
            ssize_t n = ::read(socket_fd(), chunk, sizeof chunk);
            if (n <= 0) {
                reader->setEnabled(false);
                return;
            }
            line_.append(chunk, static_cast<std::size_t>(n));
            next();
        });
    }

  private:
    // Takes the next asked batch when none is under way.
    void next() {
        while (!opening_ && left_ == 0) {
            auto eol = line_.find('\n');
            if (eol == std::string::npos)
                return;
            left_ = std::strtol(line_.substr(0, eol).c_str(), nullptr, 10);
            line_.erase(0, eol + 1);
            if (left_ <= 0) {
                left_ = 0;
                answer();
            }
        }
        if (!opening_ && left_ > 0)
            open();
    }

    void open() {
        opening_ = true;
        tree_ = 0;
        closing_ = false;
        if (window_.open_tree() == 0) {
            std::fprintf(stderr, "kesto-host: openings: the tree window could not be started\n");
            give_up();
            return;
        }
        QTimer::singleShot(kEndPollMs, this, [this] { check_shown(); });
    }

    // A window procedure that ended without showing its window (the user
    // may not open it) ends the batch: the answer tells how many were made.
    void check_shown() {
        if (!opening_ || tree_)
            return;
        if (platform::running_threads() == 0) {
            std::fprintf(stderr, "kesto-host: openings: the tree window was not shown\n");
            give_up();
            return;
        }
        QTimer::singleShot(kEndPollMs, this, [this] { check_shown(); });
    }

    void give_up() {
        opening_ = false;
        left_ = 0;
        answer();
        QTimer::singleShot(0, this, [this] { next(); });
    }

    void close_tree() {
        if (QWidget* w = display_.widget_for(tree_))
            w->close();
    }

    void wait_for_end() {
        if (platform::running_threads() != 0) {
            QTimer::singleShot(kEndPollMs, this, [this] { wait_for_end(); });
            return;
        }
        opening_ = false;
        ++total_;
        if (--left_ == 0) {
            window_.take_pending();
            answer();
        }
        QTimer::singleShot(0, this, [this] { next(); });
    }

    void answer() {
        char out[96];
        int n = std::snprintf(out, sizeof out, "openings %ld rss %ld\n", total_, resident_kb());
        (void)!::write(socket_fd(), out, static_cast<std::size_t>(n));
    }

    HostWindow& window_;
    platform::qt::QtDisplay& display_;
    std::string line_;
    long left_ = 0, total_ = 0;
    bool opening_ = false, closing_ = false;
    quint64 tree_ = 0;
};

} // namespace

bool enabled() {
    return socket_fd() >= 0;
}

void drive(HostWindow& window, platform::qt::QtDisplay& display) {
    if (enabled())
        new Driver(window, display);
}

} // namespace host::openings
