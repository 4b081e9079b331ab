/*
 * Shows a ListRows to Qt views as a flat list or a tree with one column. Rows are addressed by
 * node number, kept in each index's internal id: 0 is the invisible root and row i is node i + 1.
 * index_ maps nodes to parents, children and places, and must be rebuilt whenever the tree flag or
 * the shape of the rows changes. set_rows compares new rows with the held ones to pick the
 * smallest notice: the replaced rows, a general repaint or a full reset.
 */
#include "platform/qt/list_model.h"

#include "platform/language.h"

#include "platform/qt/images.h"
#include "platform/qt/text.h"

#include <cstdlib>

namespace platform::qt {
namespace {

// The lowest byte is red: 0xFF8000 gives red 0, green 128, blue 255. A negative value means no
// colour, which leaves the choice to the view.
QVariant colour(std::int32_t bgr) {
    if (bgr < 0)
        return {};
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

} // namespace

ListModel::ListModel(QObject* parent) : QAbstractItemModel(parent) {
    build_index();
}

void ListModel::set_column(const ListColumn& column, bool tree) {
    // Switching between list and tree changes every parent relation, so views must drop their
    // indexes.
    beginResetModel();
    column_ = column;
    tree_ = tree;
    tip_ = from_cp1252(column.tip);
    build_index();
    endResetModel();
}

// True when the new rows were derived from exactly the ones held, so that replaced() names all the
// differences. A base serial of 0 means no base and never matches.
bool ListModel::follows(const ListRows& rows) const {
    return rows_ && rows.base_serial() != 0 && rows.base_serial() == rows_->serial() &&
           rows.size() == rows_->size();
}

bool ListModel::same_shape(const ListRows& rows) const {
    if (!rows_ || rows.size() != rows_->size())
        return false;
    // In a flat list only the count matters; in a tree each row must also keep its depth. The sign
    // of a level is not part of the depth, so going from 2 to -2 keeps the shape.
    if (!tree_)
        return true;
    if (follows(rows)) {
        // Only the replaced rows can differ, which spares a walk over the whole list.
        for (std::size_t i : rows.replaced())
            if (std::abs(rows[i].level) != std::abs((*rows_)[i].level))
                return false;
        return true;
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (std::abs(rows[i].level) != std::abs((*rows_)[i].level))
            return false;
    return true;
}

void ListModel::set_rows(Rows rows) {
    if (rows && same_shape(*rows)) {
        // Must be asked before rows_ is overwritten, as it compares against the old serial.
        if (follows(*rows)) {
            // Stored before the signals go out, because views read the new data while handling
            // them. No reset happens here, so their indexes stay valid.
            rows_ = std::move(rows);
            for (std::size_t i : rows_->replaced()) {
                QModelIndex at = index_of(static_cast<int>(i));
                emit dataChanged(at, at);
            }
            return;
        }
        rows_ = std::move(rows);
        // Texts and colours may differ: a view repaints what it shows.
        int n = rowCount();
        if (n > 0)
            emit dataChanged(index(0, 0), index(n - 1, 0));
        return;
    }
    // Also the way for null rows, which leave the model empty.
    beginResetModel();
    rows_ = std::move(rows);
    build_index();
    endResetModel();
}

void ListModel::set_icons(const std::map<int, std::string>& icons) {
    icons_.clear();
    for (const auto& [n, file] : icons) {
        QIcon icon = list_icon(file);
        // An icon that could not be loaded is left out, so its rows show no decoration.
        if (!icon.isNull())
            icons_.emplace(n, icon);
    }
}

void ListModel::build_index() {
    // Stands in when no rows are set, so the index is still built, for zero rows.
    static const ListRows none;
    index_.build(rows_ ? *rows_ : none, tree_);
}

int ListModel::node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<int>(index.internalId()) : 0;
}

QModelIndex ListModel::index_of(int i) const {
    if (i < 0 || i >= count())
        return {};
    int me = i + 1;
    // Row 4 is node 5; its place is its position among its siblings, not its position in the list.
    return createIndex(index_.place[static_cast<std::size_t>(me)], 0, static_cast<quintptr>(me));
}

// Gives -1 for the root and for an index of another model.
int ListModel::row_of(const QModelIndex& index) const {
    return index.isValid() && index.model() == this ? node(index) - 1 : -1;
}

QModelIndex ListModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0 || parent.column() > 0)
        return {};
    auto p = static_cast<std::size_t>(node(parent));
    if (p >= index_.child_count.size() || row >= index_.child_count[p])
        return {};
    // The children of a node lie side by side: with child_begin 3, row 2 is children[5].
    int me = index_.children[static_cast<std::size_t>(index_.child_begin[p] + row)];
    return createIndex(row, 0, static_cast<quintptr>(me));
}

QModelIndex ListModel::parent(const QModelIndex& child) const {
    int me = node(child);
    if (me <= 0 || static_cast<std::size_t>(me) >= index_.parent.size())
        return {};
    int p = index_.parent[static_cast<std::size_t>(me)];
    if (p == 0)
        return {};
    // Must carry the same row and id as index() gives for this node, since Qt compares indexes by
    // them.
    return createIndex(index_.place[static_cast<std::size_t>(p)], 0, static_cast<quintptr>(p));
}

int ListModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children, as Qt expects of tree models.
    if (parent.column() > 0)
        return 0;
    auto p = static_cast<std::size_t>(node(parent));
    return p < index_.child_count.size() ? index_.child_count[p] : 0;
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.column() > 0 ? 0 : 1;
}

bool ListModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    int i = row_of(index);
    if (i < 0 || i >= count())
        return {};
    const ListRow& r = row(i);
    switch (role) {
    case Qt::DisplayRole:
        // Cut before conversion, while one byte is still one character: with picture_chars 3,
        // "ABCDE" shows as "ABC". With 0 the text is shown whole.
        if (column_.picture_chars > 0 &&
            r.text.size() > static_cast<std::size_t>(column_.picture_chars))
            return from_cp1252(std::string_view(r.text).substr(
                0, static_cast<std::size_t>(column_.picture_chars)));
        return from_cp1252(r.text);
    case Qt::DecorationRole: {
        if (!column_.icon)
            return {};
        auto it = icons_.find(r.icon);
        return it == icons_.end() ? QVariant() : QVariant(it->second);
    }
    case Qt::ForegroundRole:
        return column_.colors ? colour(r.normal_fg) : QVariant();
    case Qt::BackgroundRole:
        return column_.colors ? colour(r.normal_bg) : QVariant();
    case SelectedForegroundRole:
        return column_.colors ? colour(r.selected_fg) : QVariant();
    case SelectedBackgroundRole:
        return column_.colors ? colour(r.selected_bg) : QVariant();
    case Qt::ToolTipRole:
        return tip_.isEmpty() ? QVariant() : QVariant(tip_);
    case Qt::TextAlignmentRole: {
        Qt::Alignment a = column_.align == 'R'   ? Qt::AlignRight
                          : column_.align == 'C' ? Qt::AlignHCenter
                                                 : Qt::AlignLeft;
        return static_cast<int>(a | Qt::AlignVCenter);
    }
    case LevelRole:
        // Keeps the sign, unlike the spoken depth below.
        return r.level;
    case Qt::AccessibleDescriptionRole: {
        // A screen reader hears how deep a row of a tree lies; whether its
        // branch is open is its state.
        if (!tree_)
            return {};
        // The language is settled at the first call and kept until the program ends.
        static const QString depth =
            platform::spanish_wanted() ? QStringLiteral("nivel %1") : QStringLiteral("level %1");
        return depth.arg(std::abs(r.level));
    }
    default:
        return {};
    }
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
    int i = row_of(index);
    if (i < 0)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Tells the view not to ask for children or offer to expand this row.
    if (!has_children(i))
        f |= Qt::ItemNeverHasChildren;
    return f;
}

} // namespace platform::qt
