#include "host/screenshot.h"

#include "host/host_window.h"
#include "host/translation.h"
#include "platform/qt/qt_display.h"
#include "platform/window.h"
#include "suite/kd71/kd71.h"

#include <QEvent>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace host {
namespace {

constexpr int kLimitMs = 20000;
constexpr int kGap = 16;

} // namespace

Screenshot::Screenshot(HostWindow& window, platform::qt::QtDisplay& display, std::string file)
    : window_(window), display_(display), file_(std::move(file)) {
    window_.on_notification([this](int code, int) {
        if (code != kd71::Notification::TreeReady)
            return;
        tree_ready_ = true;
        // Not inside the host's own listing of its notifications.
        QMetaObject::invokeMethod(
            this, [this] { finish_when_ready(); }, Qt::QueuedConnection);
    });
    // A refused tree window is never shown: the refusal (which the host's
    // window has printed) ends the run at once.
    window_.on_refusal([this](const QString&) {
        done_ = true;
        limit_.stop();
        window_.close_now();
    });
    window_.installEventFilter(this);
    auto* events = display_.events();
    connect(events, &platform::qt::QtDisplayEvents::windowOpened, this,
            [this](quint64 id, const QString& resource) {
                if (resource == QLatin1String(TreeWindowResource) && !tree_) {
                    tree_ = id;
                    painted_ = false;
                }
            });
    connect(events, &platform::qt::QtDisplayEvents::viewApplied, this, [this](quint64 id) {
        if (id == tree_)
            painted_ = false;
    });
    connect(events, &platform::qt::QtDisplayEvents::windowPainted, this, [this](quint64 id) {
        if (id != tree_)
            return;
        painted_ = true;
        finish_when_ready();
    });
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        if (done_)
            return;
        done_ = true;
        std::fprintf(stderr, "kesto-host: %s\n",
                     translate("Screenshot", "the tree window was not shown within %1 s")
                         .arg(kLimitMs / 1000)
                         .toUtf8()
                         .constData());
        window_.close_now();
    });
    if (!window_.open_tree()) {
        std::fprintf(stderr, "kesto-host: %s\n",
                     translate_utf8("Screenshot", "the tree window could not be started").c_str());
        done_ = true;
        QTimer::singleShot(0, &window_, [this] { window_.close_now(); });
        return;
    }
    limit_.start(kLimitMs);
}

bool Screenshot::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Paint && !host_painted_) {
        host_painted_ = true;
        // After the paint itself: the picture is taken outside the pass.
        QMetaObject::invokeMethod(
            this, [this] { finish_when_ready(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void Screenshot::finish_when_ready() {
    if (done_ || !tree_ || !painted_ || !host_painted_)
        return;
    // The set-up's notification was sent before the window first appeared:
    // the host lists it now rather than at its next look at its queue.
    if (!tree_ready_)
        window_.take_pending();
    if (!tree_ready_)
        return;
    // Both windows have painted, the tree window with its set-up done and
    // its last view shown: the picture is the windows as the user first sees them.
    done_ = true;
    limit_.stop();
    window_.take_pending(); // the host's list shows every notice sent so far
    saved_ = save(tree_);
    window_.close_now();
}

bool Screenshot::save(std::uint64_t tree) {
    QImage host = window_.grab().toImage();
    QImage image = display_.grab(tree);
    if (image.isNull() || host.isNull()) {
        std::fprintf(stderr, "kesto-host: %s\n",
                     translate_utf8("Screenshot", "the windows could not be rendered").c_str());
        return false;
    }
    QImage out(host.width() + image.width() + 3 * kGap,
               std::max(host.height(), image.height()) + 2 * kGap, QImage::Format_RGB32);
    out.fill(QColor(0x40, 0x48, 0x50));
    QPainter p(&out);
    p.drawImage(kGap, kGap, host);
    p.drawImage(2 * kGap + host.width(), kGap, image);
    p.end();
    if (!out.save(QString::fromStdString(file_), "PNG")) {
        std::fprintf(stderr, "kesto-host: %s\n",
                     translate("Screenshot", "cannot write %1")
                         .arg(QString::fromStdString(file_))
                         .toUtf8()
                         .constData());
        return false;
    }
    return true;
}

} // namespace host
