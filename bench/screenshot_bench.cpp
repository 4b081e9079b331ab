// The host's --screenshot, measured inside one process on Qt's offscreen
// platform, from the tree window's first paint until the session has ended
// (the host's event loop returns):
//  - BM_HostScreenshot: the host's main window and its Screenshot, over the
//    real module and a scripted rights provider: both windows rendered into
//    one PNG, the tree window closed on its thread, the loop ended;
//  - BM_MinimalGrab: the anchor, a minimal Qt program with two windows of the
//    same sizes (a list, a tree view): from the first paint of both, both
//    grabbed into one PNG and the loop ended.
// One timed run per iteration (manual time); the median is the figure.

#include "qt_module_setup.h"

#include "entries/kesto_entries.h"
#include "host/host_window.h"
#include "host/running.h"
#include "host/screenshot.h"
#include "host/session.h"
#include "lifecycle/module.h"
#include "platform/qt/qt_display.h"
#include "platform/threads.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<platform::qt::QtDisplay> g_display;
QTemporaryDir* g_dir = nullptr;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Both windows before each run: the previous run's threads have ended and
// the loop is quiet for the same moment.
void settle() {
    platform::wait_threads(5000);
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QCoreApplication::processEvents();
}

void BM_HostScreenshot(benchmark::State& state) {
    static const host::Identity identity = [] {
        host::Identity i;
        i.group = "ADM";
        i.company = "01";
        return i;
    }();
    const std::string file = g_dir->filePath("host.png").toStdString();
    for (auto _ : state) {
        settle();
        host::RunningRegistry running(platform::current_thread());
        host::HostWindow window(identity, KESTO_TREEAPP, running);
        window.show();
        std::optional<Clock::time_point> painted;
        auto on_paint = QObject::connect(
            g_display->events(), &platform::qt::QtDisplayEvents::windowPainted, [&](quint64 id) {
                auto tree = g_display->find_window(host::TreeWindowResource);
                if (!painted && tree && *tree == id)
                    painted = Clock::now();
            });
        host::Screenshot shot(window, *g_display, file);
        QApplication::exec();
        auto ended = Clock::now();
        QObject::disconnect(on_paint);
        if (!shot.saved() || !painted) {
            state.SkipWithError("the screenshot was not saved");
            break;
        }
        state.SetIterationTime(ms_between(*painted, ended) / 1000.0);
    }
    settle();
}

// Notes each window's first paint.
class FirstPaints : public QObject {
  public:
    FirstPaints(QWidget* a, QWidget* b) : a_(a), b_(b) {
        a->installEventFilter(this);
        b->installEventFilter(this);
    }
    std::function<void(Clock::time_point)> on_both;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !done_) {
            seen_a_ |= watched == a_;
            seen_b_ |= watched == b_;
            if (seen_a_ && seen_b_) {
                done_ = true;
                // After the pass, as the host's note of a paint comes.
                QMetaObject::invokeMethod(
                    this, [this] { on_both(Clock::now()); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

  private:
    QObject *a_, *b_;
    bool seen_a_ = false, seen_b_ = false, done_ = false;
};

void BM_MinimalGrab(benchmark::State& state) {
    const QString file = g_dir->filePath("minimal.png");
    for (auto _ : state) {
        settle();
        QListWidget host;
        host.addItem(QStringLiteral("Árbol listo"));
        host.resize(486, 533);
        QWidget tree;
        auto* view = new QTreeView(&tree);
        auto* model = new QStandardItemModel(view);
        for (const char* t : {"Administracion", "Sistema de MultiImportacion"})
            model->appendRow(new QStandardItem(QString::fromLatin1(t)));
        view->setModel(model);
        view->setGeometry(6, 99, 332, 479);
        tree.resize(344, 587);
        FirstPaints paints(&host, &tree);
        Clock::time_point painted;
        bool saved = false;
        paints.on_both = [&](Clock::time_point at) {
            painted = at;
            QImage a = host.grab().toImage(), b = tree.grab().toImage();
            QImage out(a.width() + b.width() + 48, std::max(a.height(), b.height()) + 32,
                       QImage::Format_RGB32);
            out.fill(QColor(0x40, 0x48, 0x50));
            QPainter p(&out);
            p.drawImage(16, 16, a);
            p.drawImage(32 + a.width(), 16, b);
            p.end();
            saved = out.save(file, "PNG");
            QApplication::quit();
        };
        host.show();
        tree.show();
        QApplication::exec();
        auto ended = Clock::now();
        if (!saved) {
            state.SkipWithError("the minimal program's picture was not saved");
            break;
        }
        state.SetIterationTime(ms_between(painted, ended) / 1000.0);
    }
}

void one_run_each(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)->UseManualTime()->Unit(
        benchmark::kMillisecond);
}

BENCHMARK(BM_HostScreenshot)->Apply(one_run_each);
BENCHMARK(BM_MinimalGrab)->Apply(one_run_each);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    g_dir = &dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    g_display = platform::qt::install_qt_display();
    if (!g_display)
        return 1;

    set_up_module("admin");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::wait_threads(5000);
    g_display.reset();
    return 0;
}
