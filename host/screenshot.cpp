#include "host/screenshot.h"

#include "host/host_window.h"
#include "host/translation.h"
#include "platform/qt/qt_display.h"
#include "platform/window.h"
#include "suite/kd71/kd71.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace host {
namespace {

constexpr int kPollMs = 20;
constexpr int kLimitMs = 20000;
constexpr int kQuietMs = 100;
constexpr int kGap = 16;

} // namespace

Screenshot::Screenshot(HostWindow& window, platform::qt::QtDisplay& display, std::string file)
    : window_(window), display_(display), file_(std::move(file)) {
    window_.on_notification([this](int code, int) {
        if (code == kd71::Notification::TreeReady)
            tree_ready_ = true;
    });
    // A refused tree window is never shown: the refusal (which the host's
    // window has printed) ends the run at once.
    window_.on_refusal([this](const QString&) {
        timer_.stop();
        window_.close_now();
    });
    auto* events = display_.events();
    QObject::connect(events, &platform::qt::QtDisplayEvents::windowOpened, &window_,
                     [this](quint64 id, const QString& resource) {
                         if (resource == QLatin1String(TreeWindowResource) && !tree_) {
                             tree_ = id;
                             painted_ = false;
                             since_change_.start();
                         }
                     });
    QObject::connect(events, &platform::qt::QtDisplayEvents::viewApplied, &window_,
                     [this](quint64 id) {
                         if (id == tree_) {
                             painted_ = false;
                             since_change_.start();
                         }
                     });
    QObject::connect(events, &platform::qt::QtDisplayEvents::windowPainted, &window_,
                     [this](quint64 id) {
                         if (id == tree_) {
                             painted_ = true;
                             since_change_.start();
                         }
                     });
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    waited_.start();
    if (!window_.open_tree()) {
        std::fprintf(stderr, "kesto-host: %s\n",
                     translate_utf8("Screenshot", "the tree window could not be started").c_str());
        QTimer::singleShot(0, &window_, [this] { window_.close_now(); });
        return;
    }
    timer_.start(kPollMs);
}

void Screenshot::poll() {
    if (waited_.elapsed() > kLimitMs) {
        timer_.stop();
        std::fprintf(stderr, "kesto-host: %s\n",
                     translate("Screenshot", "the tree window was not shown within %1 s")
                         .arg(kLimitMs / 1000)
                         .toUtf8()
                         .constData());
        window_.close_now();
        return;
    }
    // Set-up done, the last view shown and painted, and nothing new for a
    // moment: the picture is the window as its user first sees it.
    if (!tree_ || !tree_ready_ || !painted_ || since_change_.elapsed() < kQuietMs)
        return;
    timer_.stop();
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
