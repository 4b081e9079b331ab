/*
 * Builds the window around one store worker that the four tabs share, and keeps its size and
 * current tab between runs. Switching to a tab makes it read the store again, so a change made in
 * one tab reaches the others without a link between them. Closing first asks the groups' tab
 * whether it may be left, and the placement is saved only when it agrees.
 */
#include "host/rights/rights_window.h"
#include "host/rights/tabs.h"
#include "host/translation.h"

#include <QCloseEvent>
#include <QDir>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QTabWidget>
#include <QVBoxLayout>

namespace host::rights_window {

namespace {

// The window's placement, beside the host's other settings of the user.
QSettings placement() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                     QStringLiteral("/kesto");
    QDir().mkpath(folder);
    return QSettings(folder + QStringLiteral("/rights-window.ini"), QSettings::IniFormat);
}

} // namespace

RightsWindow::RightsWindow(rights::RightsStore store, std::string application, QWidget* parent)
    : QWidget(parent), worker_(std::move(store)) {
    setWindowTitle(translate("RightsWindow", "Rights administration"));
    setObjectName(QStringLiteral("RightsWindow"));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    tabs_->setAccessibleName(translate("RightsWindow", "Sections"));
    users_ = new UsersTab(worker_, this);
    groups_ = new GroupsTab(worker_, std::move(application), this);
    support_ = new SupportTab(worker_, this);
    history_ = new HistoryTab(worker_, this);
    tabs_->addTab(users_, translate("RightsWindow", "&Users"));
    tabs_->addTab(groups_, translate("RightsWindow", "&Groups and permissions"));
    tabs_->addTab(support_, translate("RightsWindow", "Support &requests"));
    tabs_->addTab(history_, translate("RightsWindow", "&History"));
    layout->addWidget(tabs_);
    // What another tab changed is read again when its tab is shown.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // The numbers follow the order of the addTab calls above; moving a tab means changing
        // both.
        if (index == 0)
            users_->reload();
        else if (index == 1)
            groups_->reload_groups();
        else if (index == 2)
            support_->reload();
        else if (index == 3)
            history_->reload();
    });

    // Esc closes the window as closing it does (asking about unsaved changes).
    auto* close_key = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close_key, &QShortcut::activated, this, &QWidget::close);

    auto settings = placement();
    resize(settings.value(QStringLiteral("size"), QSize(1000, 640)).toSize());
    // A saved 2 sends currentChanged and so loads the support requests; a saved 0 is already
    // current and sends nothing, which is why the users are loaded by a call of their own.
    tabs_->setCurrentIndex(settings.value(QStringLiteral("tab"), 0).toInt());
    users_->reload();
}

// worker_ is destroyed, and its thread joined, before the QWidget base deletes the tabs that were
// given it, so their destructors must not use it.
RightsWindow::~RightsWindow() = default;

void RightsWindow::show_group(const QString& group) {
    groups_->choose_group(group);
}

bool RightsWindow::busy() const {
    return !worker_.idle();
}

void RightsWindow::closeEvent(QCloseEvent* event) {
    if (!groups_->may_leave()) {
        // The window stays open on the tab that refused, with the placement not yet written.
        tabs_->setCurrentWidget(groups_);
        event->ignore();
        return;
    }
    save_placement();
    event->accept();
}

void RightsWindow::save_placement() const {
    auto settings = placement();
    settings.setValue(QStringLiteral("size"), size());
    settings.setValue(QStringLiteral("tab"), tabs_->currentIndex());
}

} // namespace host::rights_window
