#include "host/sign_in_window.h"

#include "host/form_parts.h"
#include "host/paint_marks.h"
#include "host/password.h"
#include "host/translation.h"
#include "platform/ini_class.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/wipe.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <thread>

namespace host {
namespace {

using platform::Error;
using platform::ErrorKind;

// The typed text as a Password; the conversion's buffer is wiped.
rights::Password password_of(const QString& typed) {
    QByteArray bytes = typed.toUtf8();
    rights::Password password;
    // Copying stops at the first byte that push_back refuses; the field's length limit, set in the
    // constructor, keeps typed text short enough for that not to happen.
    for (char c : bytes)
        if (!password.push_back(c))
            break;
    platform::wipe_memory(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return password;
}

// Empties a password field (its text is gone from the widget).
void clear(QLineEdit* field) {
    // Null is expected here: repeat_ exists in Setup mode only, and submit() and refuse() clear it
    // without asking for the mode.
    if (field)
        field->clear();
}

} // namespace

SignInWindow::SignInWindow(Mode mode, const QString& user) : mode_(mode) {
    setWindowTitle(mode == Mode::SignIn
                       ? translate("SignInWindow", "KESTO - Sign in")
                       : translate("SignInWindow", "KESTO - Administrator set-up"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    auto* heading = new QLabel(
        mode == Mode::SignIn ? translate("SignInWindow", "KESTO Personnel and payroll")
                             : translate("SignInWindow", "There is no rights store yet: choose the "
                                                         "administrator's password."));
    heading->setWordWrap(true);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    if (mode == Mode::Setup) {
        // Said before anything is made: an office's workstation should not
        // get a store of its own by mistake.
        auto* local = new QLabel(translate(
            "SignInWindow",
            "This makes a rights store for this workstation only, with you as its "
            "administrator. If the office keeps its rights store on a server, cancel and name "
            "it instead in /etc/kesto/kesto.conf (Almacen = postgresql://server/kesto), or ask "
            "the administrator to."));
        local->setWordWrap(true);
        local->setObjectName(QStringLiteral("local-store-note"));
        layout->addWidget(local);
    }

    auto* form = new QFormLayout;
    user_ = new QLineEdit(user);
    user_->setMaxLength(64);
    form->addRow(translate("SignInWindow", "&User"), user_);
    password_ = password_field();
    form->addRow(mode == Mode::SignIn ? translate("SignInWindow", "&Password")
                                      : translate("SignInWindow", "New &password"),
                 password_);
    if (mode == Mode::Setup) {
        repeat_ = password_field();
        form->addRow(translate("SignInWindow", "&Repeat the password"), repeat_);
    }
    layout->addLayout(form);
    if (mode == Mode::Setup) {
        layout->addWidget(password_rule_label());
    }

    message_ = refusal_label();
    layout->addWidget(message_);

    auto* working = new QHBoxLayout;
    working_ =
        new QLabel(mode == Mode::SignIn ? translate("SignInWindow", "Checking the password...")
                                        : translate("SignInWindow", "Making the rights store..."));
    progress_ = new QProgressBar;
    progress_->setRange(0, 0); // moving: the check runs off this thread
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(12);
    working->addWidget(working_);
    working->addWidget(progress_, 1);
    working_->hide();
    progress_->hide();
    layout->addLayout(working);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ok_ = new QPushButton(translate("SignInWindow", "OK"));
    cancel_ = new QPushButton(translate("SignInWindow", "Cancel"));
    ok_->setDefault(true);
    ok_->setAutoDefault(true);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, [this] { submit(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { close(); });
    for (QLineEdit* field : {user_, password_, repeat_})
        if (field)
            connect(field, &QLineEdit::returnPressed, this, [this] { submit(); });

    setMinimumWidth(380);
    if (user_->text().isEmpty() || mode == Mode::Setup)
        (user_->text().isEmpty() ? user_ : password_)->setFocus();
    else
        password_->setFocus();
}

// Checks what can be checked without the store, then hands a name and password to on_submit. A
// second Enter during a check is dropped by the busy_ test, so there is one try at a time.
void SignInWindow::submit() {
    if (busy_)
        return;
    QString user = user_->text().trimmed();
    if (user.isEmpty()) {
        refuse(translate("SignInWindow", "Type the user's name."));
        // Comes after refuse(), which puts the focus on the password; in the other order the user
        // would land on the wrong field.
        user_->setFocus();
        return;
    }
    if (mode_ == Mode::Setup) {
        // The rule is tested before the comparison, so a password that breaks the rule and also
        // differs from its repetition is refused for the rule. The temporary Password lives until
        // the call returns, which keeps its view valid.
        std::string refusal =
            password_rule_refusal(user.toStdString(), password_of(password_->text()).view());
        QString why;
        if (!refusal.empty())
            why = QString::fromStdString(refusal);
        else if (password_->text() != repeat_->text())
            why = translate("SignInWindow", "The two passwords differ.");
        if (!why.isEmpty()) {
            clear(repeat_);
            refuse(why);
            return;
        }
    }
    // The password has to be read before the fields are emptied. Emptying them now keeps the text
    // out of the widgets during the check, which can last a while.
    rights::Password password = password_of(password_->text());
    clear(password_);
    clear(repeat_);
    if (on_submit)
        on_submit(user, std::move(password));
}

void SignInWindow::set_busy(bool busy) {
    busy_ = busy;
    for (QWidget* w : {static_cast<QWidget*>(user_), static_cast<QWidget*>(password_),
                       static_cast<QWidget*>(repeat_), static_cast<QWidget*>(ok_)})
        if (w)
            w->setEnabled(!busy);
    // A disabled button loses being the default; Aceptar is it again.
    if (!busy)
        ok_->setDefault(true);
    if (busy)
        working_->setText(mode_ == Mode::SignIn
                              ? translate("SignInWindow", "Checking the password...")
                              : translate("SignInWindow", "Making the rights store..."));
    working_->setVisible(busy);
    progress_->setVisible(busy);
    if (busy)
        message_->hide();
}

void SignInWindow::set_working_text(const QString& text) {
    working_->setText(text);
}

void SignInWindow::refuse(const QString& message) {
    // Unlocking comes first, since a disabled field would not take the focus given to it at the
    // end.
    set_busy(false);
    message_->setText(message);
    message_->show();
    clear(password_);
    clear(repeat_);
    password_->setFocus();
}

void SignInWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // Cancel and Escape both go through close(), so this is the one place where on_cancel is
    // called. It is also called when the window is closed during a check.
    if (on_cancel)
        on_cancel();
}

void SignInWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !busy_) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace {

constexpr int kTries = 3;

// One sign-in through the window, on the GUI thread's own loop.
class WindowSignIn {
  public:
    WindowSignIn(const Options& options, const Identity& identity, platform::INIClass& settings)
        : options_(options), identity_(identity), settings_(settings) {}

    // Destroying a joinable std::thread ends the program, and the worker uses members such as
    // gate_, so it must be over before they go. run() has joined it on its normal way out.
    ~WindowSignIn() {
        if (worker_.joinable())
            worker_.join();
    }

    platform::Result<SignedIn> run(SignInWindow::Mode mode,
                                   const std::function<platform::Status()>& while_typing) {
        QString user = QString::fromStdString(identity_.user);
        if (!options_.user)
            if (auto last = settings_.Fetch("Sesion", kLastUserKey); last && !last->empty())
                user = QString::fromStdString(*last);
        if (mode == SignInWindow::Mode::SignIn) {
            // A store that cannot be opened ends the sign-in before anyone types.
            auto gate = SignInGate::open(options_);
            if (!gate)
                return gate.error();
            gate_.emplace(std::move(gate).value());
            gate_opened_here_ = true;
            tell_waits();
        }
        SignInWindow window(mode, user);
        window_ = &window;
        window.on_submit = [this, mode](const QString& name, rights::Password password) {
            submit(mode, name, std::move(password));
        };
        window.on_cancel = [this] {
            // A try waiting on a server the network no longer reaches is
            // not waited for. The gate was opened on this thread, before
            // the window showed; a setup's is the worker's own.
            if (gate_opened_here_ && worker_.joinable())
                gate_->abandon();
            if (!result_) {
                cancelled_ = true;
                finish(Error{ErrorKind::Denied,
                             translate("SignInWindow", "the sign-in was cancelled").toStdString()});
            }
        };
        paint_marks::watch_sign_in(window);
        window.show();
        // What holds nothing of the user is made ready while the user types.
        QTimer::singleShot(0, &window, [this, &while_typing] {
            if (auto ready = while_typing(); !ready && !result_)
                finish(ready.error());
        });
        if (!result_)
            loop_.exec();
        window_ = nullptr;
        window.on_cancel = nullptr;
        if (worker_.joinable())
            worker_.join();
        return std::move(*result_);
    }

    bool cancelled() const { return cancelled_; }

  private:
    // A try that waits out earlier failures says so in the window, from
    // the worker: why and for how long.
    void tell_waits() {
        // The worker only leaves the wait in an atomic; a timer of the GUI
        // thread shows it. Nothing is posted from the worker but the answer,
        // which is taken after a join.
        gate_->on_wait([this](std::chrono::milliseconds ms) {
            wait_ms_.store(ms.count(), std::memory_order_release);
        });
    }

    void show_wait() {
        auto ms = wait_ms_.exchange(-1, std::memory_order_acq_rel);
        if (ms >= 0 && window_)
            window_->set_working_text(
                QString::fromStdString(waiting_text(std::chrono::milliseconds(ms))));
    }

    void finish(platform::Result<SignedIn> result) {
        result_.emplace(std::move(result));
        loop_.quit();
    }

    void submit(SignInWindow::Mode mode, const QString& name, rights::Password password) {
        // The typed name in the identity loaded at the start, checked as
        // the settings' and the command line's are.
        auto identity = with_user(identity_, name.toStdString());
        if (!identity) {
            window_->refuse(QString::fromStdString(identity.error().message));
            return;
        }
        window_->set_busy(true);
        if (worker_.joinable())
            worker_.join();
        // The check (Argon2id, tens of milliseconds) runs off the GUI thread.
        // The worker posts the GUI thread a call to take the answer, which
        // joins the worker first, so the hand-over needs no lock.
        answer_user_ = identity->user;
        if (!wait_timer_connected_) {
            QObject::connect(&wait_timer_, &QTimer::timeout, &answer_context_,
                             &AnswerContext::tell_wait);
            wait_timer_connected_ = true;
        }
        wait_timer_.start(100);
        worker_ = std::thread([this, mode, id = *identity,
                               password = std::move(password)]() mutable {
            answer_.emplace(check(mode, id, std::move(password)));
            answer_ready_.store(true, std::memory_order_release);
            QMetaObject::invokeMethod(&answer_context_, &AnswerContext::take, Qt::QueuedConnection);
        });
    }

    void take_answer() {
        if (!answer_ready_.load(std::memory_order_acquire))
            return;
        worker_.join();
        wait_timer_.stop();
        answer_ready_ = false;
        auto result = std::move(*answer_);
        answer_.reset();
        answered(std::move(result), answer_user_);
    }

    // On the worker: makes the store on a first run, then the one sign-in step.
    platform::Result<SignedIn> check(SignInWindow::Mode mode, const Identity& id,
                                     rights::Password password) {
        bool created = false;
        if (mode == SignInWindow::Mode::Setup && !gate_) {
            auto made = make_first_store(options_, id, password.view());
            if (!made)
                return made.error();
            created = *made;
        }
        if (!gate_) {
            auto gate = SignInGate::open(options_);
            if (!gate)
                return gate.error();
            gate_.emplace(std::move(gate).value());
            tell_waits();
        }
        auto signed_in = gate_->try_password(id, std::move(password));
        if (signed_in)
            signed_in->created = created;
        wrong_ = !signed_in && (gate_->last_was_wrong_password() ||
                                signed_in.error().kind == ErrorKind::NotFound);
        return signed_in;
    }

    void answered(platform::Result<SignedIn> result, const std::string& user) {
        // Drops an answer that arrives after the flow has ended, when window_ may already be null.
        if (result_)
            return;
        if (result) {
            // Saved on success only, so a mistyped name does not fill the field next time.
            settings_.Update("Sesion", kLastUserKey, user);
            finish(std::move(result));
            return;
        }
        if (!wrong_) {
            finish(std::move(result));
            return;
        }
        // An unknown user and a wrong password read the same.
        if (++tries_ == kTries) {
            finish(Error{ErrorKind::Denied,
                         translate("SignIn", "three wrong passwords for user %1: kesto-host ends")
                             .arg(QStringLiteral("\"%1\"").arg(QString::fromStdString(user)))
                             .toStdString()});
            return;
        }
        // tries_ already counts this failure: after the first it is 1, and 2 is not 3; after the
        // second it is 2, and 3 == 3 gives the line about one try left.
        window_->refuse(tries_ + 1 == kTries
                            ? translate("SignInWindow", "Wrong user or password. One try left.")
                            : translate("SignInWindow", "Wrong user or password."));
    }

    const Options& options_;
    const Identity& identity_;
    platform::INIClass& settings_;
    SignInWindow* window_ = nullptr;
    QEventLoop loop_;
    std::thread worker_;
    std::optional<platform::Result<SignedIn>> answer_; // the worker's, until taken
    std::atomic<bool> answer_ready_{false};
    std::string answer_user_;
    // On the GUI thread: the worker's call to take the answer. The call is a
    // member function, so the slot object the worker fills holds only that
    // function; the owner was set on the GUI thread.
    struct AnswerContext : QObject {
        explicit AnswerContext(WindowSignIn& o) : owner(o) {}
        void take() { owner.take_answer(); }
        void tell_wait() { owner.show_wait(); }
        WindowSignIn& owner;
    };
    AnswerContext answer_context_{*this};
    std::atomic<std::int64_t> wait_ms_{-1};
    QTimer wait_timer_;
    bool wait_timer_connected_ = false;
    std::optional<SignInGate> gate_;
    bool gate_opened_here_ = false; // gate_ made on the GUI thread
    std::optional<platform::Result<SignedIn>> result_;
    bool wrong_ = false;
    bool cancelled_ = false;
    int tries_ = 0;
};

} // namespace

platform::Result<SignedIn>
sign_in_in_window(const Options& options, const Identity& identity, platform::INIClass& settings,
                  const std::function<platform::Status()>& while_typing, bool* cancelled) {
    const bool first = first_run(options);
    const bool setup =
        first && !options.admin_password_file && identity.admin_password_file.empty();
    if (first && !setup) {
        // The administrator's password is in a file: the store is made from it
        // and that password signs the administrator in, as at the terminal.
        KESTO_TRY(while_typing());
        return sign_in_with_store(options, identity);
    }
    WindowSignIn flow(options, identity, settings);
    auto result =
        flow.run(setup ? SignInWindow::Mode::Setup : SignInWindow::Mode::SignIn, while_typing);
    if (cancelled)
        *cancelled = flow.cancelled();
    return result;
}

} // namespace host
