#pragma once
// ListModel: the Qt item model that a list view sees, an adapter over the rows
// a window last displayed (ControlView::rows). It copies nothing: texts are
// converted when the view asks for them, and a tree's structure is read from
// the rows' levels as the view asks for it: whether a row has children from
// the row after it, a parent's list of children the first time the view
// asks for one of them (kept until the rows change shape). So opening a list
// of many rows with its branches closed looks at the top level only. In tree
// form a row's depth is its absolute level and its children are the deeper
// rows that follow it; flat, every row is a top-level item in table order.

#include "platform/display.h"
#include "platform/export.h"
#include "platform/window_definition.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QIcon>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::qt {

class KESTO_EXPORT ListModel : public QAbstractItemModel {
    Q_OBJECT

  public:
    // Roles beyond Qt's own: the row's selected colours (invalid QColor: the
    // list's default) and its signed level.
    enum Role { SelectedForegroundRole = Qt::UserRole + 1, SelectedBackgroundRole, LevelRole };
    using Rows = std::shared_ptr<const ListRows>;

    explicit ListModel(QObject* parent = nullptr);

    // How the one column shows its rows (tree, colours, icons, tip, picture).
    void set_column(const ListColumn& column, bool tree);
    bool tree() const { return tree_; }

    // Whether `rows` has the shape of the rows shown now: the same count and
    // depths, so that only texts, colours, icons or open/closed signs differ.
    bool same_shape(const ListRows& rows) const;
    // Whether `rows` was made from the rows shown now by replacing a few
    // (ListRows::replaced): only those can differ.
    bool follows(const ListRows& rows) const;
    // Shows other rows: with the same shape in place (the view keeps its
    // items and only repaints; rows that follow the ones shown repaint only
    // the rows replaced), otherwise as a model reset.
    void set_rows(Rows rows);
    // The list's icon list: index -> image file name.
    void set_icons(const std::map<int, std::string>& icons);

    int count() const { return static_cast<int>(rows_ ? rows_->size() : 0); }
    const Rows& rows() const { return rows_; }
    ListRowRef row(int i) const { return (*rows_)[static_cast<std::size_t>(i)]; }
    std::int32_t level(int i) const { return rows_->level(static_cast<std::size_t>(i)); }
    // In tree form, whether row i (0-based) has children: the next row is deeper.
    bool has_children(int i) const;
    // The rows (0-based, in table order) that have children, from one pass
    // over the levels.
    std::vector<int> branches() const;
    // Row i (0-based, table order) as an index, and back; -1 for none.
    QModelIndex index_of(int i) const;
    int row_of(const QModelIndex& index) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    // Nodes: 0 is the root, i + 1 is row i. An index's internal id holds its
    // node (low 32 bits) and its parent's node (high 32 bits), so that
    // parent() needs no lookup of its own.
    struct Kids {
        std::uint32_t begin = 0;            // the children's nodes: kids_[begin, begin + count)
        std::int32_t count = -1;            // -1: not listed yet
        std::int32_t parent = 0, place = 0; // the node's own parent and place under it
    };
    static constexpr std::size_t kChunk = 1024; // nodes per chunk of kids_of_

    void forget_structure();
    static int node(const QModelIndex& index); // 0: the root, i + 1: row i
    static int parent_node(const QModelIndex& index);
    QModelIndex make_index(int place, int node, int parent) const;
    // Node p's children, listed from the rows the first time they are asked
    // for; `parent` and `place` say where p itself lies.
    const Kids& kids(int p, int parent, int place) const;
    // Node p's listed children, or nullptr.
    const Kids* listed(int p) const;
    // Row i's parent node and its place there, found by descending from the root.
    std::pair<int, int> locate(int i) const;

    Rows rows_;
    bool tree_ = false;
    ListColumn column_;
    QString tip_;
    std::map<int, QIcon> icons_;
    // Children lists of the nodes the view has asked about, in chunks of
    // kChunk nodes made when the first node in them is listed.
    mutable std::vector<std::unique_ptr<Kids[]>> kids_of_;
    mutable std::vector<int> kids_;
};

} // namespace platform::qt
