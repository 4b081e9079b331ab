/*
 * Runs the host's main window: its commands start tree windows on threads of their own and post
 * events to them, and a timer brings back what happened. poll() drains the notifications and the
 * registry's ends and failed starts on the GUI thread, then refreshes captions, list and status
 * line from the current state. The tree threads report through the registry and do not touch the
 * widgets. Closing the window starts a shutdown that runs on a second timer until threads and
 * child processes are gone or the time is up.
 */
#include "host/host_window.h"

#include "host/failure_box.h"
#include "host/help_menu.h"
#include "host/host_texts.h"
#include "host/notices_list.h"
#include "host/password_dialog.h"
#include "host/rights_menu.h"
#include "host/session.h"
#include "host/translation.h"
#include "platform/charset.h"
#include "platform/events.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "suite/kd71/kd71.h"
#include "tools/kesto_scenario/recorder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

namespace host {
namespace {

constexpr std::size_t kTreeStack = 1 << 20;
constexpr int kShowAgain = 99999; // the suite's event: a hidden tree window shows itself
constexpr int kRefresh = 0x400;   // the suite's event 400h
constexpr int kPollMs = 20;
constexpr int kShutdownMs = 10000;
constexpr int kShutdownPollMs = 2; // the threads end within a few ms of being asked
constexpr int kTermMs = 3000;      // a program asked to end is killed after this
constexpr int kRefused = 3;        // the response of a window procedure that was refused

// A message box that does not stop the window's loop (the tree windows and
// the notices go on meanwhile); it deletes itself when closed.
QMessageBox* open_box(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                      const QString& next) {
    auto* box = new QMessageBox(icon, product_name(), text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(next);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

} // namespace

HostWindow::HostWindow(const Identity& identity, void (*tree_app)(), RunningRegistry& running,
                       HostWindowSettings settings)
    : tree_app_(tree_app), running_(running), settings_(std::move(settings)),
      application_(QString::fromStdString(identity.application)),
      user_(QString::fromStdString(identity.user)), group_(QString::fromStdString(identity.group)),
      company_(QString::fromStdString(identity.company)) {
    setWindowTitle(translate("HostWindow", "%1 - %2").arg(product_name(), user_));
    // The menus and the body come before show_status() and the first poll, which write to the
    // labels and lists made there.
    build_menus();
    build_body(identity);
    connect(&poll_timer_, &QTimer::timeout, this, [this] { poll(); });
    poll_timer_.start(kPollMs);
    show_status();
}

HostWindow::~HostWindow() {
    if (outage_box_)
        delete outage_box_.data();
}

void HostWindow::build_menus() {
    auto* file = menuBar()->addMenu(translate("HostWindow", "&File"));
    file->addAction(translate("HostWindow", "&Change the password..."), this,
                    [this] { change_password(); });
    file->addAction(translate("HostWindow", "&Sign out"), this, [this] { sign_out(); });
    file->addSeparator();
    auto* quit = file->addAction(translate("HostWindow", "&Quit"), this, [this] { close(); });
    quit->setShortcut(QKeySequence::Quit);

    auto* tree = menuBar()->addMenu(translate("HostWindow", "&Procedures"));
    // Kept in a member, as open_button_ is, because tell_refusal() disables both when the user may
    // not open the tree.
    open_action_ = tree->addAction(translate("HostWindow", "Open the &procedure tree"), this,
                                   [this] { open_tree(); });
    open_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    tree->addAction(translate("HostWindow", "&Show tree"), this,
                    [this] { post_to_trees(kShowAgain); });
    if (settings_.developer)
        tree->addAction(translate("HostWindow", "Send the event &400h"), this,
                        [this] { post_to_trees(kRefresh); });

    add_rights_menu(*this, user_, group_, settings_.store, application_);

    auto* help = menuBar()->addMenu(translate("HostWindow", "&Help"));
    auto* manual =
        help->addAction(translate("HostWindow", "&Manual"), this, [this] { open_manual(this); });
    manual->setShortcut(QKeySequence(Qt::Key_F1));
    help->addAction(translate("HostWindow", "&About KESTO"), this, [this] { show_about(); });
}

void HostWindow::build_body(const Identity&) {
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
        return b;
    };
    open_button_ = button(translate("HostWindow", "O&pen tree"), [this] { open_tree(); });
    button(translate("HostWindow", "&Show tree"), [this] { post_to_trees(kShowAgain); });
    if (settings_.developer)
        button(translate("HostWindow", "&Event 400h"), [this] { post_to_trees(kRefresh); });
    buttons->addStretch();
    layout->addLayout(buttons);

    auto* who = new QLabel(translate("HostWindow", "User: %1    Group: %2    Company: %3")
                               .arg(user_, group_, company_));
    // Names are shown as they are, even where they hold characters that look like markup.
    who->setTextFormat(Qt::PlainText);
    layout->addWidget(who);

    layout->addWidget(new QLabel(translate("HostWindow", "Notices:")));
    notices_ = new NoticesList;
    layout->addWidget(notices_);
    layout->addWidget(new QLabel(translate("HostWindow", "Running:")));
    running_list_ = new QListWidget;
    running_list_->setMinimumSize(360, 80);
    layout->addWidget(running_list_);
    setCentralWidget(central);

    status_ = new QLabel;
    status_->setWordWrap(true);
    statusBar()->addWidget(status_, 1);
}

QString HostWindow::refusal_text() const {
    if (store_failing())
        return translate("HostWindow", "The rights store does not answer: the procedure tree "
                                       "cannot be opened until it does.");
    return translate("HostWindow", "You are not allowed to open the procedure tree.");
}

// Returns the new thread's number, or 0 when the host is shutting down or the thread did not
// start. Only the second case leaves a problem for the status line.
int HostWindow::open_tree() {
    if (shutting_down_)
        return 0;
    // The thread gets copies of the entry and the build and does not use the window itself. The
    // registry is held by reference, so it must outlive every tree thread.
    int n = platform::start(
        [fn = tree_app_, &running = running_, build = module_build_] {
            {
                // The inner block ends the recorder before tree_ended() is called, so a run
                // reported as ended has its recorder already destroyed.
                std::optional<scenario::SessionRecorder> recording;
                if (build)
                    recording.emplace(*build);
                fn();
            }
            running.tree_ended(platform::current_thread(), kd71::GlobalResponse);
        },
        kTreeStack, "KESTO:TREEAPP");
    if (n == 0)
        last_problem_ = translate("HostWindow", "The procedure tree could not be opened.");
    else if (settings_.developer)
        add_line(translate("HostWindow", "Opening the tree on thread %1").arg(n));
    show_status();
    return n;
}

// Keeps the host window back until the tree has painted. window_painted() shows it then,
// take_ends() shows it if the run ends first, and a thread that did not start shows it at once.
int HostWindow::open_tree_then_show() {
    show_after_ = open_tree();
    if (show_after_ == 0)
        show();
    return show_after_;
}

void HostWindow::window_painted(std::uint64_t id, QWidget* widget) {
    if (show_after_ != 0 && platform::thread_window(show_after_, false) == id)
        show_below(widget);
}

void HostWindow::show_below(QWidget* tree) {
    // Cleared first, so that later paints and the end of that run do not show the window again.
    show_after_ = 0;
    // With a tree on screen the host appears without taking the focus from it. The attribute is
    // taken back after show(), so that later shows activate the window as usual.
    setAttribute(Qt::WA_ShowWithoutActivating, tree != nullptr);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (tree)
        tree->raise();
}

int HostWindow::post_to_trees(int event) {
    int count = 0;
    for (const auto& w : platform::open_windows())
        if (w.resource == TreeWindowResource && platform::post(w.id, event))
            ++count;
    if (settings_.developer)
        add_line(translate("HostWindow", "Event %1 sent to tree windows: %2.").arg(event).arg(count));
    return count;
}

void HostWindow::poll() {
    // Notifications go before ends: a procedure that hid its tree and ended within one interval
    // must be in hid_for_ before take_ends() looks for it, or the tree would stay hidden. The
    // status comes last because the earlier steps can change last_problem_.
    take_notifications();
    take_ends();
    take_failed_starts();
    learn_captions();
    show_running();
    show_status();
}

void HostWindow::take_notifications() {
    for (const auto& notice : take_notices())
        add_line(QString::fromStdString(notice));
    while (auto n = platform::take_notification(0)) {
        QString text = notification_text(n->code, n->param, settings_.developer);
        if (!text.isEmpty())
            add_line(text);
        // A tree that opened makes the last problem out of date.
        if (n->code == kd71::Notification::TreeReady)
            last_problem_.clear();
        // The parameter is the thread of the procedure the tree hid for; 0 names none and is not
        // remembered.
        if (n->code == kd71::Notification::TreeHidden && n->param != 0)
            hid_for_.insert(n->param);
        if (on_notification_)
            on_notification_(n->code, n->param);
    }
}

void HostWindow::take_ends() {
    for (const auto& end : running_.take_tree_ends()) {
        if (show_after_ != 0 && end.thread == show_after_)
            show_below(nullptr); // the tree's run ended without its window
        // Only a refused run needs telling; other ends of a tree pass without a line.
        if (end.response != kRefused)
            continue;
        tell_refusal();
    }
    for (const auto& r : running_.take_ended()) {
        auto caption = captions_.find(r.id);
        QString name = r.kind == Running::Kind::Procedure && caption != captions_.end()
                           ? caption->second
                           : QString();
        QString line = ended_line(r, name, settings_.developer);
        // The host's own SIGTERM or SIGKILL at its end is no failure.
        if (r.kind == Running::Kind::Program && program_failed(r.wait_status) && !shutting_down_)
            tell_program_failure(line);
        else
            add_line(line);
        // Forgotten once the line is written, so a later procedure with the same thread number
        // does not inherit the caption.
        if (r.kind == Running::Kind::Procedure)
            captions_.erase(r.id);
        // A procedure its tree window hid for: that window shows itself again.
        if (r.kind == Running::Kind::Procedure && hid_for_.erase(r.id) && !shutting_down_)
            for (const auto& w : platform::open_windows())
                if (w.resource == TreeWindowResource && w.owner_thread == r.started_by)
                    platform::post(w.id, kShowAgain);
    }
}

void HostWindow::take_failed_starts() {
    for (const auto& f : running_.take_failed_starts())
        tell_program_failure(failed_start_line(f.name));
}

void HostWindow::tell_program_failure(const QString& line) {
    add_line(line);
    std::fprintf(stderr, "kesto-host: %s\n", line.toUtf8().constData());
    open_box(this, QMessageBox::Warning, line,
             translate("HostWindow", "Try again; if it happens again, tell the administrator."));
}

void HostWindow::tell_refusal() {
    // An outage may pass, so the commands stay enabled and each refusal adds a line. A user who is
    // not allowed gets one line and one box, and the commands are switched off.
    const bool outage = store_failing();
    QString line = refusal_text();
    // Also where the host's other lines go (a log, the terminal).
    std::fprintf(stderr, "kesto-host: %s\n", line.toUtf8().constData());
    if (on_refusal_)
        on_refusal_(line);
    last_problem_ = line;
    if (shutting_down_) // the refusal ended the run (a screenshot's)
        return;
    if (outage) {
        add_line(line);
        // While the pointer is set no second box opens, so repeated tries during an outage do not
        // pile boxes up.
        if (!outage_box_)
            outage_box_ = open_box(
                this, QMessageBox::Warning, line,
                translate("HostWindow", "Try again in a moment; if it goes on, tell the "
                                        "administrator."));
        return;
    }
    if (refused_)
        return;
    refused_ = true;
    add_line(line);
    const QString why = translate("HostWindow", "Your user may not open the procedure tree.");
    open_button_->setEnabled(false);
    open_button_->setToolTip(why);
    open_action_->setEnabled(false);
    open_action_->setToolTip(why);
    open_box(this, QMessageBox::Information, line,
             translate("HostWindow", "If you need it, ask the administrator to allow it to your "
                                     "group."));
}

void HostWindow::learn_captions() {
    // A procedure is named by its window's title once it has one.
    auto now = running_.running();
    // Saves asking for the open windows on every poll while nothing runs.
    if (now.empty())
        return;
    auto windows = platform::open_windows();
    for (const auto& r : now) {
        // The first title found is kept; a window that changes its title later does not rename the
        // procedure.
        if (r.kind != Running::Kind::Procedure || captions_.count(r.id))
            continue;
        for (const auto& w : windows)
            if (w.owner_thread == r.id && !w.title.empty()) {
                // Window titles are in code page 1252 and must be converted before Qt reads them
                // as UTF-8.
                captions_[r.id] = QString::fromStdString(platform::cp1252_to_utf8(w.title));
                break;
            }
    }
}

void HostWindow::show_running() {
    QStringList lines;
    for (const auto& r : running_.running()) {
        auto caption = captions_.find(r.id);
        lines << running_line(r,
                              r.kind == Running::Kind::Procedure && caption != captions_.end()
                                  ? caption->second
                                  : QString(),
                              settings_.developer);
    }
    QStringList shown;
    for (int i = 0; i < running_list_->count(); ++i)
        shown << running_list_->item(i)->text();
    // The list is rebuilt only when a line differs; doing it on every poll would lose the user's
    // selection and scroll position 50 times a second.
    if (shown != lines) {
        running_list_->clear();
        running_list_->addItems(lines);
    }
}

QString HostWindow::status_text() const {
    int trees = 0, procedures = 0;
    for (const auto& w : platform::open_windows())
        trees += w.resource == TreeWindowResource ? 1 : 0;
    for (const auto& r : running_.running())
        procedures += r.kind == Running::Kind::Procedure ? 1 : 0;
    // The last problem shows only while no tree and no procedure is open. With one tree and two
    // procedures the text reads "Procedure trees open: 1. Procedures at work: 2."; programs are
    // not counted.
    if (trees == 0 && procedures == 0)
        return last_problem_.isEmpty()
                   ? translate("HostWindow", "No procedure tree is open.")
                   : last_problem_;
    QString text = translate("HostWindow", "Procedure trees open: %n.", nullptr, trees);
    if (procedures > 0)
        text += QLatin1Char(' ') +
                translate("HostWindow", "Procedures at work: %n.", nullptr, procedures);
    return text;
}

void HostWindow::show_status() {
    QString text = status_text();
    if (status_->text() != text)
        status_->setText(text);
}

void HostWindow::add_line(const QString& line) {
    notices_->add(line);
}

void HostWindow::show_about() {
    // The qualifier is needed: inside the class the plain name finds this method and not the free
    // function.
    host::show_about(this, {QStringLiteral(KESTO_VERSION), settings_.store, user_, group_,
                            company_});
}

void HostWindow::change_password() {
    rights::RightsStore* store = session_store();
    if (!store) {
        QMessageBox::warning(this, product_name(),
                             translate("HostWindow", "There is no rights store in this session."));
        return;
    }
    PasswordDialog dialog(*store, user_.toStdString(), this);
    dialog.exec();
}

void HostWindow::sign_out() {
    // Set before close(), because closeEvent() runs inside that call and starts the shutdown. If
    // the user decides to stay, close() gives false and the mark is taken back.
    signed_out_ = true;
    if (!close())
        signed_out_ = false;
}

void HostWindow::close_now() {
    // Makes closeEvent() skip its question, for a close that must not wait for an answer.
    asked_ = true;
    close();
}

void HostWindow::closeEvent(QCloseEvent* event) {
    if (!shutting_down_ && !asked_) {
        const int open = static_cast<int>(running_.running().size());
        if (open > 0) {
            auto answer = QMessageBox::question(
                this, translate("HostWindow", "Quit KESTO"),
                translate("HostWindow", "Procedures still open: %n. Quit anyway?", nullptr, open),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes) {
                // Ignoring the event keeps the window open and makes close() return false, which
                // sign_out() relies on.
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
    // A second close must not start the deadlines and the timer again.
    if (shutting_down_)
        return;
    shutting_down_ = true;
    // Every window closes on its own thread; the GUI keeps running meanwhile,
    // so their displays close and any open question can still be answered.
    // A window that a procedure opens while this goes on is closed too, and a
    // program that does not end when asked is killed.
    auto deadline = std::make_shared<QDeadlineTimer>(kShutdownMs);
    auto term_deadline = std::make_shared<QDeadlineTimer>(kTermMs);
    auto asked = std::make_shared<std::set<platform::WindowId>>();
    auto close_open_windows = [asked] {
        for (const auto& w : platform::open_windows())
            if (asked->insert(w.id).second)
                platform::post(w.id, platform::Event::CloseWindow);
    };
    // A tree window waiting on the rights store (a server the network no
    // longer reaches) gets its refusal now instead of at the store's
    // deadline, and ends.
    abandon_store();
    close_open_windows();
    running_.terminate_programs();
    connect(&shutdown_timer_, &QTimer::timeout, this,
            [this, deadline, term_deadline, close_open_windows] {
                close_open_windows();
                // A program that ignores the request is killed from the first tick after 3 seconds
                // on; the application quits after 10 seconds at the latest tick, even if something
                // still runs.
                if (term_deadline->hasExpired())
                    running_.kill_programs();
                // Both must be zero: no thread left at work and no child process still to be
                // reaped.
                bool ended = platform::running_threads() == 0 && platform::unreaped_children() == 0;
                if (ended || deadline->hasExpired())
                    QApplication::quit();
            });
    shutdown_timer_.start(kShutdownPollMs);
}

} // namespace host
