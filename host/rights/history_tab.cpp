/*
 * Builds the filter row and the table of the history and fills the table from the store. A search
 * gathers the filter fields into one filter, which the model's fetch callback uses for each page
 * it asks for. The query runs on the worker's thread and its answer is appended on the GUI thread.
 * Paging goes by entry id rather than by offset, so the next page depends on the keys stored with
 * the rows before it.
 */
#include "host/rights/tabs.h"
#include "host/translation.h"

#include "suite/rights/history_text.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace host::rights_window {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

HistoryTab::HistoryTab(StoreWorker& worker, QWidget* parent) : QWidget(parent), worker_(worker) {
    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout;
    use_since_ = new QCheckBox(translate("HistoryTab", "&From:"));
    use_since_->setAccessibleName(translate("HistoryTab", "From a day on"));
    since_ = new QDateEdit(QDate::currentDate().addDays(-30));
    since_->setCalendarPopup(true);
    since_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    since_->setAccessibleName(translate("HistoryTab", "From the day"));
    // Matches the unticked box at the start: toggled is sent only when the state changes, so the
    // connection below does not set this first state.
    since_->setEnabled(false);
    filters->addWidget(use_since_);
    filters->addWidget(since_);
    // Adds a caption and its edit to the row; the buddy link lets the caption's shortcut letter
    // move the focus to the edit.
    auto field = [&](const QString& label, const QString& name) {
        auto* caption = new QLabel(label);
        auto* edit = new QLineEdit;
        edit->setAccessibleName(name);
        caption->setBuddy(edit);
        filters->addWidget(caption);
        filters->addWidget(edit);
        return edit;
    };
    user_ = field(translate("HistoryTab", "&User:"), translate("HistoryTab", "User"));
    group_ = field(translate("HistoryTab", "G&roup:"), translate("HistoryTab", "Group"));
    procedure_ =
        field(translate("HistoryTab", "&Procedure:"), translate("HistoryTab", "Procedure"));
    auto* search = new QPushButton(translate("HistoryTab", "&Search"));
    search->setAccessibleName(translate("HistoryTab", "Search"));
    search->setDefault(true);
    filters->addWidget(search);
    layout->addLayout(filters);
    model_ = new PagedModel({translate("HistoryTab", "Time"), translate("HistoryTab", "Who"),
                             translate("HistoryTab", "Change"), translate("HistoryTab", "Of"),
                             translate("HistoryTab", "Before"), translate("HistoryTab", "After")},
                            this);
    view_ = paged_table(model_, translate("HistoryTab", "History"));
    layout->addWidget(view_);
    connect(use_since_, &QCheckBox::toggled, since_, &QWidget::setEnabled);
    connect(search, &QPushButton::clicked, this, [this] { reload(); });
    for (auto* edit : {user_, group_, procedure_})
        connect(edit, &QLineEdit::returnPressed, this, [this] { reload(); });
}

// Newest first, a page at a time from the store as the list scrolls.
void HistoryTab::reload() {
    rights::HistoryFilter filter;
    // With the box unticked, since keeps its default, whatever day the date field shows.
    if (use_since_->isChecked())
        filter.since = rights::local_day_start(
            since_->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString());
    filter.user = user_->text().toStdString();
    filter.group = group_->text().toStdString();
    filter.procedure = procedure_->text().toStdString();
    filter.limit = PagedModel::kPage;
    // The filter is captured by value, so later pages use the fields as they were at this search,
    // even when they have been edited since.
    model_->reset([this, filter](int from) {
        auto page = filter;
        // With 40 rows loaded, from is 40 and the page asks for entries before the id of row 39;
        // an empty list asks with 0.
        page.before_id = from == 0 ? 0 : model_->key(from - 1);
        worker_.run<platform::Result<std::vector<rights::HistoryEntry>>>(
            this, [page](rights::RightsStore& s) { return s.history(page); },
            [this](platform::Result<std::vector<rights::HistoryEntry>> entries) {
                if (!entries) {
                    // An empty page marks the list as ended, so scrolling does not repeat a failed
                    // read; the next search starts over.
                    model_->append({}, {});
                    QMessageBox::warning(this, window()->windowTitle(), q(entries.error().message));
                    return;
                }
                std::vector<PagedModel::Row> rows;
                std::vector<std::int64_t> keys;
                for (const auto& e : *entries) {
                    auto t = rights::history_text(e);
                    rows.push_back(
                        {q(t.time), q(t.actor), q(t.change), q(t.object), q(t.before), q(t.after)});
                    // Kept in step with rows, since the last key is where the next page starts.
                    keys.push_back(e.id);
                }
                model_->append(std::move(rows), std::move(keys));
            });
    });
}

} // namespace host::rights_window
