/*
 * Lists support requests for the rights window and lets its user close one, read what was done in
 * its window, or replay it. A reload fetches the whole list once through the worker. The filters
 * then work on that copy in memory and hand the table pointers into it, a page at a time. The
 * actions start from the selected row, whose key is the request's number, and go back to the store
 * with that number. A replay runs a separate process, and its output comes back in the same text
 * dialog that shows a script.
 */
#include "host/rights/tabs.h"
#include "host/translation.h"

#include "entries/loaded_module.h"
#include "suite/rights/history_text.h"
#include "suite/rights/names.h"
#include "tools/kesto_scenario/recorder.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace host::rights_window {

namespace {

// The bytes are read as UTF-8, which is also what toStdString gives back.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The build of the module beside this program; empty when it cannot be loaded.
std::string module_build() {
    // Loading is tried afresh at each call, so the answer is about the module that lies there now,
    // not one remembered from before.
    kesto::LoadedModule module(kesto::module_beside_program());
    if (!module.load())
        return {};
    return module.build_id();
}

} // namespace

// The worker is kept by reference and has to outlive the tab. The list stays empty until reload()
// is called, because nothing is asked of the store here.
SupportTab::SupportTab(StoreWorker& worker, QWidget* parent) : QWidget(parent), worker_(worker) {
    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout;
    auto* user_label = new QLabel(translate("SupportTab", "&User:"));
    user_ = new QLineEdit;
    user_->setAccessibleName(translate("SupportTab", "User"));
    user_label->setBuddy(user_);
    auto* state_label = new QLabel(translate("SupportTab", "S&tate:"));
    state_ = new QComboBox;
    // filter() tells the states apart by position: 0 is open, 1 is closed, and 2 is all. A new
    // state or another order here needs the same change there.
    state_->addItems({translate("SupportTab", "Open"), translate("SupportTab", "Closed"),
                      translate("SupportTab", "All")});
    state_->setAccessibleName(translate("SupportTab", "State"));
    state_label->setBuddy(state_);
    filters->addWidget(user_label);
    filters->addWidget(user_);
    filters->addWidget(state_label);
    filters->addWidget(state_);
    filters->addStretch();
    layout->addLayout(filters);
    model_ =
        new PagedModel({translate("SupportTab", "Number"), translate("SupportTab", "User"),
                        translate("SupportTab", "Procedure"), translate("SupportTab", "Time"),
                        translate("SupportTab", "Comment"), translate("SupportTab", "Closed at")},
                       this);
    view_ = paged_table(model_, translate("SupportTab", "Support requests"));
    layout->addWidget(view_);
    auto* buttons = new QHBoxLayout;
    auto* close = new QPushButton(translate("SupportTab", "&Close the request"));
    close->setAccessibleName(translate("SupportTab", "Close the request"));
    auto* shown = new QPushButton(translate("SupportTab", "&What was done"));
    shown->setAccessibleName(translate("SupportTab", "What was done in the request's window"));
    auto* replayed = new QPushButton(translate("SupportTab", "&Replay"));
    replayed->setAccessibleName(translate("SupportTab", "Replay what was done in its window"));
    buttons->addWidget(close);
    buttons->addWidget(shown);
    buttons->addWidget(replayed);
    buttons->addStretch();
    layout->addLayout(buttons);
    // Connected last, when the model exists: adding the first items to the combo box already
    // changes its current index, and filter() would then use a model not yet made.
    connect(user_, &QLineEdit::textChanged, this, [this] { filter(); });
    connect(state_, &QComboBox::currentIndexChanged, this, [this] { filter(); });
    connect(close, &QPushButton::clicked, this, [this] { close_request(); });
    connect(shown, &QPushButton::clicked, this, [this] { show_script(); });
    connect(replayed, &QPushButton::clicked, this, [this] { replay(); });
}

void SupportTab::reload() {
    worker_.run<platform::Result<std::vector<rights::SupportRequest>>>(
        this, [](rights::RightsStore& s) { return s.support_requests(); },
        [this](platform::Result<std::vector<rights::SupportRequest>> list) {
            // On failure the list shown before stays as it is, since neither all_ nor the model
            // has been touched.
            if (!list) {
                QMessageBox::warning(this, window()->windowTitle(), q(list.error().message));
                return;
            }
            // Replacing all_ leaves the model's pointers into the old list without their target,
            // so filter() has to follow at once and give it new ones.
            all_ = std::move(*list);
            filter();
        });
}

// Newest first, the user's and the state's only; shown a page at a time.
void SupportTab::filter() {
    // Both names go through name_key, and the whole keys must be equal: a name typed in part does
    // not find the longer ones. An empty key lets every user through.
    auto user = rights::name_key(user_->text().toStdString());
    int state = state_->currentIndex();
    // Pointers avoid copying the requests, but hold only while all_ is unchanged. The vector is
    // shared because the function given to the model outlives this call.
    auto chosen = std::make_shared<std::vector<const rights::SupportRequest*>>();
    // Going backwards puts the newest first only as long as the store lists the oldest first.
    for (auto it = all_.rbegin(); it != all_.rend(); ++it) {
        if (!user.empty() && rights::name_key(it->user) != user)
            continue;
        if ((state == 0 && it->closed) || (state == 1 && !it->closed))
            continue;
        chosen->push_back(&*it);
    }
    // Each page is answered within the call, from memory. With 450 chosen requests the pages start
    // at 0, 200 and 400; the last brings 50 rows, fewer than kPage, and so ends the list.
    model_->reset([this, chosen](int from) {
        std::vector<PagedModel::Row> rows;
        std::vector<std::int64_t> keys;
        for (std::size_t i = static_cast<std::size_t>(from);
             i < chosen->size() && rows.size() < static_cast<std::size_t>(PagedModel::kPage); ++i) {
            const auto& r = *(*chosen)[i];
            rows.push_back({QString::number(r.id), q(r.user), q(r.procedure),
                            q(rights::local_time_text(r.time)), q(r.comment),
                            r.closed ? q(rights::local_time_text(*r.closed)) : QString()});
            // One key for each row, in the same order: chosen_request() finds the request's number
            // by the row's position.
            keys.push_back(r.id);
        }
        model_->append(std::move(rows), std::move(keys));
    });
}

std::optional<std::int64_t> SupportTab::chosen_request() {
    auto rows = view_->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        QMessageBox::information(this, window()->windowTitle(),
                                 translate("SupportTab", "Choose a request in the list first."));
        return std::nullopt;
    }
    return model_->key(rows.front().row());
}

void SupportTab::close_request() {
    auto chosen = chosen_request();
    if (!chosen)
        return;
    auto id = *chosen;
    worker_.run<platform::Status>(
        this, [id](rights::RightsStore& s) { return s.close_support_request(id); },
        [this, id](platform::Status s) {
            if (!s)
                QMessageBox::warning(this, window()->windowTitle(), q(s.error().message));
            else
                QMessageBox::information(
                    this, window()->windowTitle(),
                    translate("SupportTab", "Support request %1 is closed.").arg(id));
            // Read again after a failure too, so the list shows what the store now holds. The
            // filters keep their settings and are applied to the new list.
            reload();
        });
}

// The script is fetched after this returns, so THEN is moved into the answer and runs later. The
// string it gets lives only for that call; a caller that needs it longer must copy it.
void SupportTab::with_script(std::function<void(std::int64_t, const std::string&)> then) {
    auto chosen = chosen_request();
    if (!chosen)
        return;
    auto id = *chosen;
    worker_.run<platform::Result<std::string>>(
        this, [id](rights::RightsStore& s) { return s.support_script(id); },
        [this, id, then = std::move(then)](platform::Result<std::string> script) {
            if (!script) {
                QMessageBox::warning(this, window()->windowTitle(), q(script.error().message));
                return;
            }
            if (script->empty()) {
                QMessageBox::information(
                    this, window()->windowTitle(),
                    translate("SupportTab",
                              "Nothing of what was done in its window was attached to support "
                              "request %1.")
                        .arg(id));
                return;
            }
            then(id, *script);
        });
}

void SupportTab::show_text(const QString& title, const QString& text) {
    auto* dialog = new QDialog(this);
    // The dialog is shown without waiting, so several can be open at once, and no caller is left
    // to delete it. Closing it does that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    auto* view = new QPlainTextEdit(text);
    view->setReadOnly(true);
    // Unwrapped lines in a fixed font keep each line of a script or a dump whole and its columns
    // aligned.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setAccessibleName(title);
    view->setMinimumSize(640, 400);
    layout->addWidget(view);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(close, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(close);
    dialog->show();
}

void SupportTab::show_script() {
    with_script([this](std::int64_t id, const std::string& script) {
        show_text(translate("SupportTab", "What was done in the window of request %1").arg(id),
                  q(script));
    });
}

void SupportTab::replay() {
    with_script([this](std::int64_t id, const std::string& script) {
        // A script replays only on the module it was recorded with.
        std::string recorded = scenario::recorded_module_build(script), here = module_build();
        // A module that cannot be loaded gives an empty build, which differs from a recorded id,
        // so the replay is refused and the message has nothing to show for %3.
        if (recorded != here) {
            QMessageBox::warning(
                this, window()->windowTitle(),
                translate("SupportTab",
                          "Support request %1 was recorded with another build of the program "
                          "(%2; this one is %3): replay it on a workstation with the build it "
                          "came from.")
                    .arg(id)
                    .arg(q(recorded), q(here)));
            return;
        }
        auto* process = new QProcess(this);
        connect(process, &QProcess::finished, this,
                [this, process, id](int code, QProcess::ExitStatus status) {
                    // The deletion waits for the event loop, so the output and the errors can
                    // still be read below.
                    process->deleteLater();
                    QString out = QString::fromUtf8(process->readAllStandardOutput());
                    // A crash also ends here, with a status other than NormalExit. The exit code
                    // means something only after a normal exit, so both are tested.
                    if (status != QProcess::NormalExit || code != 0) {
                        QMessageBox::warning(
                            this, window()->windowTitle(),
                            translate("SupportTab", "The replay of support request %1 stopped: %2")
                                .arg(id)
                                .arg(QString::fromUtf8(process->readAllStandardError()).trimmed()));
                        return;
                    }
                    show_text(translate("SupportTab", "Replay of support request %1").arg(id), out);
                });
        connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError e) {
            // Only a process that never started gets no finished signal. Other errors, such as a
            // crash, are told by the handler above, and a message here would say them twice.
            if (e != QProcess::FailedToStart)
                return;
            process->deleteLater();
            QMessageBox::warning(this, window()->windowTitle(),
                                 translate("SupportTab",
                                           "kesto-scenario, which replays the requests, cannot be "
                                           "started: %1")
                                     .arg(process->errorString()));
        });
        // The script, then the window's state where it ends.
        process->start(QCoreApplication::applicationDirPath() + "/kesto-scenario", {"-"});
        // The text goes to the process's standard input, and QProcess holds it until the process
        // is running. The script must end with a newline for the dump command to be a line of its
        // own.
        process->write(QByteArray::fromStdString(script + "dump\n"));
        // Marks the end of the input once everything has been written; a reader that goes on to
        // the end would otherwise wait for more.
        process->closeWriteChannel();
    });
}

} // namespace host::rights_window
