// The anchor of the start-up benchmark (start_bench.cpp): a minimal Qt
// program that shows one widget and, after its first paint, writes
// "painted NS" (CLOCK_MONOTONIC in nanoseconds) to the descriptor named by
// KESTO_PAINT_MARKS_FD, as kesto-host does for its sign-in window. It then
// waits to be ended, as the host does.

#include <QApplication>
#include <QEvent>
#include <QLabel>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

class FirstPaint : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            QMetaObject::invokeMethod(
                this, [] { mark(); }, Qt::QueuedConnection);
        }
        return false;
    }

  private:
    static void mark() {
        const char* fd = std::getenv("KESTO_PAINT_MARKS_FD");
        if (!fd)
            return;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        char line[64];
        int n = std::snprintf(line, sizeof line, "painted %lld\n",
                              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        (void)!::write(std::atoi(fd), line, static_cast<std::size_t>(n));
    }
    bool done_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("KESTO"));
    FirstPaint first;
    label.installEventFilter(&first);
    label.show();
    return app.exec();
}
