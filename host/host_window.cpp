/*
 * Builds the host's main window and drives it from two timers on the GUI thread. Each tree runs on
 * a platform thread of its own; what it has to say arrives through the notification queue and the
 * running registry, which the first timer empties every 20 ms to update the lists and the status
 * line. Menu entries and buttons lead to the same methods. Closing passes through closeEvent,
 * which may ask the user, to shut_down, where the second timer waits for threads and programs
 * before it quits the application.
 */
#include "host/host_window.h"

#include "host/session.h"
#include "host/translation.h"
#include "platform/events.h"
#include "platform/process.h"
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
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

namespace host {
namespace {

constexpr std::size_t kTreeStack = 1 << 20;
constexpr int kShowAgain = 99999; // the suite's event: a hidden tree window shows itself
// This is 1024 in decimal, and that is how post_to_trees() shows it in the status line.
constexpr int kRefresh = 0x400;   // the suite's event 400h
constexpr int kPollMs = 20;
constexpr int kShutdownMs = 10000;
constexpr int kShutdownPollMs = 2; // the threads end within a few ms of being asked
constexpr int kTermMs = 3000;      // a program asked to end is killed after this
constexpr int kRefused = 3;        // the response of a window procedure that was refused
constexpr const char* kTreeProcedure = "Kesto:TreeApp";

QString time_of(std::chrono::system_clock::time_point t) {
    return QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(t))
        .toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

// A code that is neither of the two named ones still gets a line, with both numbers as they came:
// were 50 such a code, 50 with parameter 3 would read "Notice 50: 3".
QString notification_text(int code, int param) {
    switch (code) {
    case kd71::Notification::TreeReady:
        return translate("HostWindow", "Tree ready");
    case kd71::Notification::TreeHidden:
        return translate("HostWindow", "Window hidden: thread %1").arg(param);
    default:
        return translate("HostWindow", "Notice %1: %2").arg(code).arg(param);
    }
}

// The registry is held by reference and handed on to the tree threads, so it must outlive both the
// window and those threads. The code behind tree_app must likewise stay loaded while a tree runs.
HostWindow::HostWindow(const Identity& identity, void (*tree_app)(), RunningRegistry& running)
    : tree_app_(tree_app), running_(running),
      application_(QString::fromStdString(identity.application)) {
    setWindowTitle(translate("HostWindow", "KESTO - Host"));

    auto* file = menuBar()->addMenu(translate("HostWindow", "&File"));
    auto* quit = file->addAction(translate("HostWindow", "&Quit"), this, [this] { close(); });
    quit->setShortcut(QKeySequence::Quit);

    auto* tree = menuBar()->addMenu(translate("HostWindow", "&Procedures"));
    auto* open = tree->addAction(translate("HostWindow", "Open the &procedure tree"), this,
                                 [this] { open_tree(); });
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    tree->addAction(translate("HostWindow", "&Show tree"), this,
                    [this] { post_to_trees(kShowAgain); });
    tree->addAction(translate("HostWindow", "Send the event &400h"), this,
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
    button(translate("HostWindow", "O&pen tree"), [this] { open_tree(); });
    button(translate("HostWindow", "&Show tree"), [this] { post_to_trees(kShowAgain); });
    button(translate("HostWindow", "&Event 400h"), [this] { post_to_trees(kRefresh); });
    buttons->addStretch();
    layout->addLayout(buttons);

    auto* who = new QLabel(
        translate("HostWindow", "User: %1    Group: %2    Company: %3    Application: %4")
            .arg(QString::fromStdString(identity.user), QString::fromStdString(identity.group),
                 QString::fromStdString(identity.company), application_));
    // The names come from outside the window; as plain text, a '<' in one of them is shown and not
    // read as markup.
    who->setTextFormat(Qt::PlainText);
    layout->addWidget(who);

    layout->addWidget(new QLabel(translate("HostWindow", "Notices received:")));
    list_ = new QListWidget;
    list_->setMinimumSize(360, 160);
    list_->setWordWrap(true); // a refusal is one long line
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(list_);
    layout->addWidget(new QLabel(translate("HostWindow", "Running:")));
    running_list_ = new QListWidget;
    running_list_->setMinimumSize(360, 80);
    layout->addWidget(running_list_);
    setCentralWidget(central);

    status_ = new QLabel;
    status_->setWordWrap(true);
    statusBar()->addWidget(status_, 1);
    status_->setText(translate("HostWindow", "Session started"));

    // The timeout is handled on the GUI thread, so poll() and what it calls may touch widgets
    // directly.
    connect(&poll_timer_, &QTimer::timeout, this, [this] { poll(); });
    poll_timer_.start(kPollMs);
}

QString HostWindow::refusal_text() const {
    return translate("HostWindow",
                     "You are not allowed to open %1 (application %2). Ask the administrator.")
        .arg(QLatin1String(kTreeProcedure), application_);
}

int HostWindow::open_tree() {
    // Returns 0, as a failed start does, so that no new tree appears while shut_down() waits for
    // the threads to end.
    if (shutting_down_)
        return 0;
    // The lambda takes the function pointer and the registry, not this window, so the tree's
    // thread touches no widget.
    int n = platform::start(
        [fn = tree_app_, &running = running_] {
            fn();
            // Read on the tree's own thread right after the run and kept in the registry, where
            // take_ends() looks for a refusal.
            running.tree_ended(platform::current_thread(), kd71::GlobalResponse);
        },
        kTreeStack, "KESTO:TREEAPP");
    status_->setText(n ? translate("HostWindow", "Opening the tree on thread %1").arg(n)
                       : translate("HostWindow", "The tree could not be opened"));
    return n;
}

// Counts a window only when post() reports success, so the status line gives events delivered, not
// windows found.
int HostWindow::post_to_trees(int event) {
    int count = 0;
    for (const auto& w : platform::open_windows())
        if (w.resource == TreeWindowResource && platform::post(w.id, event))
            ++count;
    status_->setText(
        translate("HostWindow", "Event %1 sent to %2 window(s)").arg(event).arg(count));
    return count;
}

// The order matters: a TreeHidden notification must be in hid_for_ before take_ends() handles the
// end of that procedure. The other way round, a procedure that ended quickly would be looked up
// too early, and its tree window would stay hidden.
void HostWindow::poll() {
    take_notifications();
    take_ends();
}

void HostWindow::take_notifications() {
    for (const auto& notice : take_notices())
        add_line(QString::fromStdString(notice));
    while (auto n = platform::take_notification(0)) {
        add_line(notification_text(n->code, n->param));
        if (n->code == kd71::Notification::TreeReady)
            status_->setText(notification_text(n->code, n->param));
        // The parameter is the thread the window hid for; 0 names none, so there is no end to wait
        // for.
        if (n->code == kd71::Notification::TreeHidden && n->param != 0)
            hid_for_.insert(n->param);
        // Called last, when the list, the status line and hid_for_ already reflect this
        // notification.
        if (on_notification_)
            on_notification_(n->code, n->param);
    }
}

void HostWindow::take_ends() {
    for (const auto& end : running_.take_tree_ends()) {
        if (end.response != kRefused)
            continue;
        QString line = refusal_text();
        add_line(line);
        status_->setText(line);
        // Also where the host's other lines go (a log, the terminal).
        std::fprintf(stderr, "kesto-host: %s\n", line.toUtf8().constData());
        if (on_refusal_)
            on_refusal_(line);
    }
    auto ended = running_.take_ended();
    // Erasing from hid_for_ both tests for the entry and forgets it. If a tree hid for thread 12,
    // the end of procedure 12 shows the windows of the thread that started it, and a later
    // procedure numbered 12 does not, unless a tree hides for it again. The kind is tested first
    // because a process id could equal a thread number.
    for (const auto& r : ended) {
        add_line(translate("HostWindow", "Ended: %1").arg(QString::fromStdString(r.name)));
        // A procedure its tree window hid for: that window shows itself again.
        if (r.kind == Running::Kind::Procedure && hid_for_.erase(r.id) && !shutting_down_)
            for (const auto& w : platform::open_windows())
                if (w.resource == TreeWindowResource && w.owner_thread == r.started_by)
                    platform::post(w.id, kShowAgain);
    }
    show_running();
}

void HostWindow::show_running() {
    auto now = running_.running();
    QStringList lines;
    for (const auto& r : now)
        lines << (r.kind == Running::Kind::Procedure
                      ? translate("HostWindow", "%1 - thread %2 - since %3")
                      : translate("HostWindow", "%1 - process %2 - since %3"))
                     .arg(QString::fromStdString(r.name))
                     .arg(r.id)
                     .arg(time_of(r.since));
    QStringList shown;
    for (int i = 0; i < running_list_->count(); ++i)
        shown << running_list_->item(i)->text();
    // The list is rebuilt only when its text changes; clearing it on every poll, 50 times a
    // second, would lose the user's selection and scroll position.
    if (shown != lines) {
        running_list_->clear();
        running_list_->addItems(lines);
    }
}

void HostWindow::add_line(const QString& line) {
    list_->addItem(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss ")) + line);
    list_->scrollToBottom();
}

// Counts the question as already answered, so closeEvent() goes on without asking.
void HostWindow::close_now() {
    asked_ = true;
    close();
}

void HostWindow::closeEvent(QCloseEvent* event) {
    if (!shutting_down_ && !asked_) {
        auto open = running_.running().size();
        if (open > 0) {
            // The dialog runs its own event loop, so polling goes on behind it and the number
            // shown is the one from when it opened. No is the default button, so pressing Enter
            // keeps the session.
            auto answer = QMessageBox::question(
                this, translate("HostWindow", "Quit KESTO"),
                translate("HostWindow", "There are %1 procedures open. Quit anyway?")
                    .arg(static_cast<int>(open)),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes) {
                event->ignore();
                return;
            }
        }
        asked_ = true;
    }
    event->accept();
    shut_down();
}

void HostWindow::shut_down() {
    if (shutting_down_)
        return;
    // From here on open_tree() refuses, take_ends() no longer brings hidden windows back, and a
    // second close event neither asks nor starts the timer again.
    shutting_down_ = true;
    // Every window closes on its own thread; the GUI keeps running meanwhile,
    // so their displays close and any open question can still be answered.
    // A window that a procedure opens while this goes on is closed too, and a
    // program that does not end when asked is killed.
    auto deadline = std::make_shared<QDeadlineTimer>(kShutdownMs);
    auto term_deadline = std::make_shared<QDeadlineTimer>(kTermMs);
    // The timer's handler runs after this function has returned, so the deadlines and this set are
    // shared pointers that it holds by copy. The set remembers which windows were asked: passes
    // come every 2 ms, and each id gets CloseWindow once.
    auto asked = std::make_shared<std::set<platform::WindowId>>();
    auto close_open_windows = [asked] {
        for (const auto& w : platform::open_windows())
            if (asked->insert(w.id).second)
                platform::post(w.id, platform::Event::CloseWindow);
    };
    // The first pass is made at once; later ones, from the timer, find windows opened since.
    close_open_windows();
    running_.terminate_programs();
    connect(&shutdown_timer_, &QTimer::timeout, this,
            [this, deadline, term_deadline, close_open_windows] {
                close_open_windows();
                // Once the 3000 ms are over, the kill is repeated on each pass until the
                // application quits.
                if (term_deadline->hasExpired())
                    running_.kill_programs();
                // Both must reach zero: tree and procedure threads, and child processes that have
                // not been collected yet.
                bool ended = platform::running_threads() == 0 && platform::unreaped_children() == 0;
                // The 10000 ms limit keeps one stuck thread from holding up the quit for good. If
                // the threads end after 40 ms but a program ignores the request, it is killed at
                // about 3000 ms and the quit follows once it is collected.
                if (ended || deadline->hasExpired())
                    QApplication::quit();
            });
    shutdown_timer_.start(kShutdownPollMs);
}

} // namespace host
