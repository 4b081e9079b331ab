#include "host/host_window.h"

#include "host/session.h"
#include "platform/events.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "suite/kd71/kd71.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <memory>
#include <set>

namespace host {
namespace {

constexpr std::size_t kTreeStack = 1 << 20;
constexpr int kShowAgain = 99999; // the suite's event: a hidden tree window shows itself
constexpr int kRefresh = 0x400;   // the suite's event 400h
constexpr int kPollMs = 20;
constexpr int kShutdownMs = 10000;

} // namespace

QString notification_text(int code, int param) {
    switch (code) {
    case kd71::Notification::TreeReady:
        return QStringLiteral("Árbol listo");
    case kd71::Notification::TreeHidden:
        return QStringLiteral("Ventana oculta: hilo %1").arg(param);
    default:
        return QStringLiteral("Aviso %1: %2").arg(code).arg(param);
    }
}

HostWindow::HostWindow(const Identity& identity, void (*tree_app)()) : tree_app_(tree_app) {
    setWindowTitle(QStringLiteral("KESTO - Anfitrión"));

    auto* file = menuBar()->addMenu(QStringLiteral("&Archivo"));
    auto* quit = file->addAction(QStringLiteral("&Salir"), this, [this] { close(); });
    quit->setShortcut(QKeySequence::Quit);

    auto* tree = menuBar()->addMenu(QStringLiteral("&Procedimientos"));
    auto* open = tree->addAction(QStringLiteral("Abrir el árbol de &procedimientos"), this,
                                 [this] { open_tree(); });
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    tree->addAction(QStringLiteral("&Mostrar árbol"), this, [this] { post_to_trees(kShowAgain); });
    tree->addAction(QStringLiteral("Enviar el evento &400h"), this,
                    [this] { post_to_trees(kRefresh); });

    // The commands come first, at a fixed place and size, so that they are
    // easy to hit (and a test driving the window from outside finds them).
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* buttons = new QHBoxLayout;
    auto button = [&](const QString& text, auto slot) {
        auto* b = new QPushButton(text);
        b->setFixedSize(150, 34);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    button(QStringLiteral("A&brir árbol"), [this] { open_tree(); });
    button(QStringLiteral("&Mostrar árbol"), [this] { post_to_trees(kShowAgain); });
    button(QStringLiteral("&Evento 400h"), [this] { post_to_trees(kRefresh); });
    buttons->addStretch();
    layout->addLayout(buttons);

    auto* who = new QLabel(
        QStringLiteral("Usuario: %1    Grupo: %2    Compañía: %3    Aplicación: %4")
            .arg(QString::fromStdString(identity.user), QString::fromStdString(identity.group),
                 QString::fromStdString(identity.company),
                 QString::fromStdString(identity.application)));
    who->setTextFormat(Qt::PlainText);
    layout->addWidget(who);

    layout->addWidget(new QLabel(QStringLiteral("Avisos recibidos:")));
    list_ = new QListWidget;
    list_->setMinimumSize(360, 160);
    layout->addWidget(list_);
    setCentralWidget(central);

    status_ = new QLabel;
    statusBar()->addWidget(status_);
    status_->setText(QStringLiteral("Sesión iniciada"));

    connect(&notifications_timer_, &QTimer::timeout, this, [this] { take_notifications(); });
    notifications_timer_.start(kPollMs);
}

int HostWindow::open_tree() {
    if (shutting_down_)
        return 0;
    int n = platform::start([fn = tree_app_] { fn(); }, kTreeStack, "KESTO:TREEAPP");
    status_->setText(n ? QStringLiteral("Árbol abierto en el hilo %1").arg(n)
                       : QStringLiteral("No se pudo abrir el árbol"));
    return n;
}

int HostWindow::post_to_trees(int event) {
    int count = 0;
    for (const auto& w : platform::open_windows())
        if (w.resource == TreeWindowResource && platform::post(w.id, event))
            ++count;
    status_->setText(QStringLiteral("Evento %1 enviado a %2 ventana(s)").arg(event).arg(count));
    return count;
}

void HostWindow::take_notifications() {
    for (const auto& notice : take_notices())
        add_line(QString::fromStdString(notice));
    while (auto n = platform::take_notification(0)) {
        add_line(notification_text(n->code, n->param));
        if (on_notification_)
            on_notification_(n->code, n->param);
    }
}

void HostWindow::add_line(const QString& line) {
    list_->addItem(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss ")) + line);
    list_->scrollToBottom();
}

void HostWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    shut_down();
}

void HostWindow::shut_down() {
    if (shutting_down_)
        return;
    shutting_down_ = true;
    // Every window closes on its own thread; the GUI keeps running meanwhile,
    // so their displays close and any open question can still be answered.
    // A window that a procedure opens while this goes on is closed too.
    auto deadline = std::make_shared<QDeadlineTimer>(kShutdownMs);
    auto asked = std::make_shared<std::set<platform::WindowId>>();
    auto close_open_windows = [asked] {
        for (const auto& w : platform::open_windows())
            if (asked->insert(w.id).second)
                platform::post(w.id, platform::Event::CloseWindow);
    };
    close_open_windows();
    connect(&shutdown_timer_, &QTimer::timeout, this, [deadline, close_open_windows] {
        close_open_windows();
        if (platform::running_threads() == 0 || deadline->hasExpired())
            QApplication::quit();
    });
    shutdown_timer_.start(kPollMs);
}

} // namespace host
