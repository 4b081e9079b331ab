/*
 * Serves table rows that arrive a page at a time through a callback. reset empties the list and
 * asks for the first page; the view asks for later ones through canFetchMore and fetchMore, and
 * the answer comes in through append. Two flags steer this: asking_ holds back a second request
 * until append is called, and ended_ stops requests after a short page.
 */
#include "host/rights/tabs.h"

#include <QHeaderView>
#include <QTableView>

namespace host::rights_window {

PagedModel::PagedModel(QStringList headings, QObject* parent)
    : QAbstractTableModel(parent), headings_(std::move(headings)) {}

int PagedModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int PagedModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

QVariant PagedModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    const auto& r = rows_[static_cast<std::size_t>(index.row())];
    auto column = static_cast<std::size_t>(index.column());
    return column < r.size() ? r[column] : QString();
}

QVariant PagedModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < headings_.size())
        return headings_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool PagedModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !ended_ && !asking_;
}

void PagedModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent) || !fetch_)
        return;
    // Set before the call, so that a callback answering at once through append finds the flag set
    // and clears it.
    asking_ = true;
    fetch_(static_cast<int>(rows_.size()));
}

void PagedModel::reset(std::function<void(int)> fetch) {
    beginResetModel();
    rows_.clear();
    keys_.clear();
    fetch_ = std::move(fetch);
    asking_ = false;
    ended_ = false;
    endResetModel();
    fetchMore({});
}

void PagedModel::append(std::vector<Row> rows, std::vector<std::int64_t> keys) {
    asking_ = false;
    // A full page leaves the list open: a total of exactly two pages takes a third request, whose
    // empty answer ends it.
    ended_ = rows.size() < static_cast<std::size_t>(kPage);
    if (rows.empty())
        return;
    int first = static_cast<int>(rows_.size());
    // The range is inclusive: 10 rows after 40 are rows 40 to 49. An empty page has no such range,
    // hence the return above.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (auto& r : rows)
        rows_.push_back(std::move(r));
    for (auto k : keys)
        keys_.push_back(k);
    endInsertRows();
}

QTableView* paged_table(PagedModel* model, const QString& name) {
    auto* view = new QTableView;
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->hide();
    view->setAccessibleName(name);
    // Only the first page sets the column widths, so later pages leave alone the widths the user
    // has dragged.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view,
                     [view](const QModelIndex&, int first, int) {
                         if (first == 0)
                             view->resizeColumnsToContents();
                     });
    return view;
}

} // namespace host::rights_window
