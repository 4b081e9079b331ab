#pragma once
// ListModel: the Qt item model that a list view sees, an adapter over the rows
// a window last displayed (ControlView::rows). It copies nothing: texts are
// converted when the view asks for them, and the parent/child index of a
// tree is built once per set of rows, in one pass. In tree form a row's depth
// is its absolute level and its children are the deeper rows that follow it;
// flat, every row is a top-level item in table order.

#include "platform/display.h"
#include "platform/export.h"
#include "platform/qt/row_tree.h"
#include "platform/window_definition.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QIcon>

#include <map>
#include <memory>
#include <string>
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
    const ListRow& row(int i) const { return (*rows_)[static_cast<std::size_t>(i)]; }
    bool has_children(int i) const {
        return index_.child_count[static_cast<std::size_t>(i) + 1] > 0;
    }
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
    void build_index();
    int node(const QModelIndex& index) const; // 0: the root, i + 1: row i

    Rows rows_;
    bool tree_ = false;
    ListColumn column_;
    QString tip_;
    std::map<int, QIcon> icons_;
    RowTree index_;
};

} // namespace platform::qt
