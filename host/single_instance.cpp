/*
 * Makes a later start hand over to the host already running, through a local socket. Both sides
 * must use the name from name_for, and bring_running_to_front has to be tried before listen,
 * because listen removes a socket file that stands in its way. The whole message is the one byte
 * kFront; when it arrives, listen's handler runs the stored on_front_.
 */
#include "host/single_instance.h"

#include <QApplication>
#include <QLocalSocket>
#include <QWidget>

#include <cstdlib>
#include <unistd.h>

namespace host {
namespace {

constexpr int kConnectMs = 1000;
constexpr char kFront = 'F';

} // namespace

QString SingleInstance::name_for(const QString& display) {
    QString safe;
    for (QChar c : display)
        safe += c.isLetterOrNumber() || c == QLatin1Char('.') ? c : QLatin1Char('_');
    // User id 1000 on display ":0" gives "kesto-host-1000-_0"; a slash in the display also becomes
    // "_", so it cannot point into another folder.
    const QString base = QStringLiteral("kesto-host-%1-%2").arg(::getuid()).arg(safe);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return QString::fromLocal8Bit(runtime) + QLatin1Char('/') + base;
    return base;
}

bool SingleInstance::bring_running_to_front(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kConnectMs))
        return false;
    socket.write(&kFront, 1);
    socket.waitForBytesWritten(kConnectMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen(const QString& name, std::function<void()> on_front) {
    on_front_ = std::move(on_front);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        // Nobody answered on it (bring_running_to_front said so): a socket
        // left by a host that ended without closing it.
        QLocalServer::removeServer(name);
        if (!server_->listen(name))
            return false;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            // The peer deletes itself once the later start hangs up, so connections do not pile up
            // on the server.
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                if (peer->readAll().contains(kFront) && on_front_)
                    on_front_();
            });
        }
    });
    return true;
}

void raise_windows() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) {
            // Raising alone does not bring a minimized window back, so it is restored first.
            if (w->isMinimized())
                w->showNormal();
            w->raise();
            w->activateWindow();
        }
}

} // namespace host
