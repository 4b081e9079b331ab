/*
 * Turns the rows a window shows into Qt model indexes, and finds a tree's parents and children
 * from nothing but each row's depth. The view comes in through index(), rowCount() and parent(),
 * which rely on kids() to list a node's children once and on locate() to find a row from the root
 * down. Those lists hold only while count and depths stay the same, so set_rows() keeps them for
 * rows of the same shape and otherwise drops them inside a model reset. data() reads the current
 * rows on each call, so new texts need only a dataChanged signal.
 */
#include "platform/qt/list_model.h"

#include "platform/language.h"

#include "platform/qt/images.h"
#include "platform/qt/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace platform::qt {
namespace {

// The lowest byte is red: 0x0000FF gives QColor(255, 0, 0). A negative value gives an empty
// QVariant, which leaves the view its own colour.
QVariant colour(std::int32_t bgr) {
    if (bgr < 0)
        return {};
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// A row's depth, |level| without overflow.
std::uint32_t depth_of(std::int32_t level) {
    // Negating as unsigned keeps the lowest value defined: -2147483648 gives 2147483648, which an
    // int32 cannot hold.
    return level < 0 ? 0u - static_cast<std::uint32_t>(level) : static_cast<std::uint32_t>(level);
}

} // namespace

ListModel::ListModel(QObject* parent) : QAbstractItemModel(parent) {
    static_assert(sizeof(quintptr) >= 8, "an index's id holds two 32-bit nodes");
    forget_structure();
}

// Switching between tree and flat changes the parent held in each index, so this has to be a reset
// even when the rows stay.
void ListModel::set_column(const ListColumn& column, bool tree) {
    beginResetModel();
    column_ = column;
    tree_ = tree;
    tip_ = from_cp1252(column.tip);
    forget_structure();
    endResetModel();
}

// A base serial of 0 never matches. The test compares with the rows held now, so it must run
// before rows_ is replaced.
bool ListModel::follows(const ListRows& rows) const {
    return rows_ && rows.base_serial() != 0 && rows.base_serial() == rows_->serial() &&
           rows.size() == rows_->size();
}

bool ListModel::same_shape(const ListRows& rows) const {
    if (!rows_ || rows.size() != rows_->size())
        return false;
    if (!tree_)
        return true;
    // Rows not listed as replaced are taken as equal, which spares a pass over the whole table.
    if (follows(rows)) {
        for (std::size_t i : rows.replaced())
            if (depth_of(rows.level(i)) != depth_of(rows_->level(i)))
                return false;
        return true;
    }
    // Levels come in runs. The old rows' run sets the step and also indexes the new one, so both
    // tables must be cut into runs at the same places.
    for (std::size_t i = 0; i < rows.size();) {
        auto mine = rows_->levels_from(i), theirs = rows.levels_from(i);
        for (std::size_t k = 0; k < mine.size(); ++k)
            if (depth_of(mine[k]) != depth_of(theirs[k]))
                return false;
        i += mine.size();
    }
    return true;
}

void ListModel::set_rows(Rows rows) {
    if (rows && same_shape(*rows)) {
        if (follows(*rows)) {
            // The new rows go in before any signal, because a view may call data() while handling
            // it. The children lists stay valid here, so index_of() can still use them.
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
    // Null rows also come this way and leave an empty model.
    beginResetModel();
    rows_ = std::move(rows);
    forget_structure();
    endResetModel();
}

void ListModel::set_icons(const std::map<int, std::string>& icons) {
    icons_.clear();
    for (const auto& [n, file] : icons) {
        QIcon icon = list_icon(file);
        // An icon that could not be loaded is left out, so data() gives its rows no decoration.
        if (!icon.isNull())
            icons_.emplace(n, icon);
    }
}

void ListModel::forget_structure() {
    kids_of_.clear();
    // There is one node more than there are rows, the root: 1023 rows fit in one chunk, 1024 need
    // two. Clearing first matters, since resize() alone would keep the old lists.
    kids_of_.resize((static_cast<std::size_t>(count()) + kChunk) / kChunk);
    // The swap also gives back the memory, which clear() would keep.
    std::vector<int>().swap(kids_);
}

bool ListModel::has_children(int i) const {
    return tree_ && i >= 0 && i + 1 < count() && depth_of(level(i + 1)) > depth_of(level(i));
}

std::vector<int> ListModel::branches() const {
    std::vector<int> out;
    const auto n = static_cast<std::size_t>(count());
    if (!tree_ || n == 0)
        return out;
    // `before` carries over from one run of levels to the next. Depths 1, 2, 2, 3, 1 give rows 0
    // and 2.
    std::uint32_t before = depth_of(level(0));
    for (std::size_t i = 1; i < n;) {
        for (std::int32_t l : rows_->levels_from(i)) {
            const std::uint32_t d = depth_of(l);
            if (d > before)
                out.push_back(static_cast<int>(i) - 1);
            before = d;
            ++i;
        }
    }
    return out;
}

int ListModel::node(const QModelIndex& index) {
    return index.isValid() ? static_cast<int>(static_cast<std::uint32_t>(index.internalId())) : 0;
}

int ListModel::parent_node(const QModelIndex& index) {
    return index.isValid() ? static_cast<int>(static_cast<std::uint64_t>(index.internalId()) >> 32)
                           : 0;
}

// Row 4 under row 1 is node 5 with parent node 2, so its id is 2 << 32 | 5.
QModelIndex ListModel::make_index(int place, int node, int parent) const {
    const auto id = static_cast<std::uint64_t>(static_cast<std::uint32_t>(parent)) << 32 |
                    static_cast<std::uint32_t>(node);
    return createIndex(place, 0, static_cast<quintptr>(id));
}

const ListModel::Kids* ListModel::listed(int p) const {
    const auto& chunk = kids_of_[static_cast<std::size_t>(p) / kChunk];
    if (!chunk || chunk[static_cast<std::size_t>(p) % kChunk].count < 0)
        return nullptr;
    return &chunk[static_cast<std::size_t>(p) % kChunk];
}

// The reference returned stays good while other nodes are listed, as chunks never move; iterators
// into kids_ do not, as it grows.
const ListModel::Kids& ListModel::kids(int p, int parent, int place) const {
    auto& chunk = kids_of_[static_cast<std::size_t>(p) / kChunk];
    if (!chunk)
        chunk = std::make_unique<Kids[]>(kChunk);
    Kids& k = chunk[static_cast<std::size_t>(p) % kChunk];
    if (k.count >= 0)
        return k;
    k.parent = parent;
    k.place = place;
    // A list is appended in one go, with no other node listed meanwhile, so it stays contiguous.
    k.begin = static_cast<std::uint32_t>(kids_.size());
    // The rows after p down to the first one no deeper than p are p's
    // subtree; a child is one no deeper than every row before it there.
    const auto n = static_cast<std::size_t>(count());
    const bool root = p == 0;
    const std::uint32_t own = root ? 0 : depth_of(level(p - 1));
    std::uint32_t lowest = UINT32_MAX;
    // Node p is row p - 1, so row p is the first one after it. With depths 1, 3, 2, 3, 2, 1, node
    // 1 gets nodes 2, 3 and 5: the second 3 lies deeper than the 2 before it, and the last 1 ends
    // the subtree.
    for (auto r = static_cast<std::size_t>(p); r < n;) {
        const auto levels = rows_->levels_from(r);
        for (std::int32_t l : levels) {
            const std::uint32_t d = depth_of(l);
            // The root has no depth of its own, so a row of depth 0 must not end its list.
            if (!root && d <= own)
                goto done;
            if (d <= lowest) {
                lowest = d;
                kids_.push_back(static_cast<int>(r) + 1);
            }
            ++r;
        }
    }
done:
    k.count = static_cast<std::int32_t>(kids_.size() - k.begin);
    return k;
}

// Needs a valid row. Each node passed on the way gets its children listed, with its own parent and
// place.
std::pair<int, int> ListModel::locate(int i) const {
    // Each step goes to the child whose subtree holds row i: the last child
    // at or before it.
    const int me = i + 1;
    int p = 0, parent = 0, place = -1;
    for (;;) {
        const Kids& k = kids(p, parent, place);
        const auto first = kids_.begin() + k.begin, last = first + k.count;
        // There is always a child at or before `me`: the first row after a node is its first
        // child, and the search only enters a subtree that holds `me`. With the depths above, row
        // 3 is reached through nodes 1 and 3.
        const auto at = std::upper_bound(first, last, me) - 1;
        const int n = static_cast<int>(at - first);
        if (*at == me)
            return {p, n};
        parent = p;
        place = n;
        p = *at;
    }
}

QModelIndex ListModel::index_of(int i) const {
    if (i < 0 || i >= count())
        return {};
    if (!tree_)
        return make_index(i, i + 1, 0);
    auto [parent, place] = locate(i);
    return make_index(place, i + 1, parent);
}

int ListModel::row_of(const QModelIndex& index) const {
    return index.isValid() && index.model() == this ? node(index) - 1 : -1;
}

QModelIndex ListModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0 || parent.column() > 0)
        return {};
    if (!tree_)
        return parent.isValid() || row >= count() ? QModelIndex() : make_index(row, row + 1, 0);
    const int p = node(parent);
    // Leaves are turned away before kids(), so no list or chunk is made for them.
    if (p > count() || (p > 0 && !has_children(p - 1)) || count() == 0)
        return {};
    const Kids& k = kids(p, parent_node(parent), parent.row());
    if (row >= k.count)
        return {};
    return make_index(row, kids_[k.begin + static_cast<std::size_t>(row)], p);
}

QModelIndex ListModel::parent(const QModelIndex& child) const {
    if (!tree_ || !child.isValid())
        return {};
    const int p = parent_node(child);
    if (p <= 0 || p > count())
        return {};
    // A listed parent already knows its place; otherwise it is searched for from the root.
    if (const Kids* k = listed(p))
        return make_index(k->place, p, k->parent);
    auto [grand, place] = locate(p - 1);
    return make_index(place, p, grand);
}

int ListModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return 0;
    if (!tree_)
        return parent.isValid() ? 0 : count();
    const int p = node(parent);
    if (p > count() || (p > 0 && !has_children(p - 1)) || count() == 0)
        return 0;
    return kids(p, parent_node(parent), parent.row()).count;
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.column() > 0 ? 0 : 1;
}

bool ListModel::hasChildren(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return false;
    if (!parent.isValid())
        return count() > 0;
    // Looks only at the next row's depth and lists nothing, so a closed branch costs no scan.
    return has_children(node(parent) - 1);
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    int i = row_of(index);
    if (i < 0 || i >= count())
        return {};
    const ListRowRef r = row(i);
    switch (role) {
    case Qt::DisplayRole:
        // The cut is made on the bytes before conversion; in CP1252 one byte is one character. A
        // limit of 0 or less shows the whole text.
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
        return r.level;
    case Qt::AccessibleDescriptionRole: {
        // A screen reader hears how deep a row of a tree lies; whether its
        // branch is open is its state.
        if (!tree_)
            return {};
        // The language is asked once, at the first use, and kept from then on. A level of -2 reads
        // as "level 2".
        static const QString depth =
            platform::spanish_wanted() ? QStringLiteral("nivel %1") : QStringLiteral("level %1");
        return depth.arg(depth_of(r.level));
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
    // In flat form this holds for every row.
    if (!has_children(i))
        f |= Qt::ItemNeverHasChildren;
    return f;
}

} // namespace platform::qt
