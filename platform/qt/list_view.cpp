/*
 * Shows a ListModel as a tree and turns what the user does in it into Input records passed to
 * on_input. Data comes the other way through show_rows, show_selected and show_top, with
 * acknowledge run beforehand so that confirmed user changes stop overriding the incoming view. The
 * flag applying_ marks changes the code makes itself, so Qt's signals for them are not reported as
 * the user's. Rows are 0-based inside, in open_ and pending_toggles_, but 1-based in Input,
 * pending_select_ and the arguments of show_selected and show_top.
 */
#include "platform/qt/list_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

namespace platform::qt {

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    if (opt.state & QStyle::State_Selected) {
        QVariant fg = index.data(ListModel::SelectedForegroundRole);
        QVariant bg = index.data(ListModel::SelectedBackgroundRole);
        // Both groups get the colours, so a selected row looks the same whether or not its window
        // is active. A role without a valid colour leaves the style's own.
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            if (bg.isValid())
                opt.palette.setColor(group, QPalette::Highlight, bg.value<QColor>());
            if (fg.isValid())
                opt.palette.setColor(group, QPalette::HighlightedText, fg.value<QColor>());
        }
    }
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    if (indent_ > 0) {
        // The row's panel spans the whole cell; only its content moves in.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
        // With an indent of 8, a cell at x 20 and 100 wide has its content drawn at x 28, 92 wide.
        opt.rect.adjust(indent_, 0, 0, 0);
    }
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

ListView::ListView(QWidget* parent) : QTreeView(parent), model_(new ListModel(this)) {
    setModel(model_);
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false); // a double click accepts the row
    // Scrolling to a new current row would open its closed ancestors behind
    // the platform's back; the view scrolls itself where that cannot happen.
    setAutoScroll(false);
    setAllColumnsShowFocus(true);
    // Qt emits these two signals for setExpanded calls from code as well, which is why
    // user_toggled checks applying_ first.
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex& i) { user_toggled(i, true); });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex& i) { user_toggled(i, false); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        int r = model_->row_of(i);
        if (r >= 0 && on_input)
            on_input(Input{Input::Kind::DoubleClick, 0, r + 1, 0, {}});
    });
}

void ListView::user_toggled(const QModelIndex& index, bool open) {
    if (applying_)
        return;
    int r = model_->row_of(index);
    if (r < 0)
        return;
    if (!open && model_->level(r) == 0) {
        // A level without a sign cannot be closed.
        applying_ = true;
        // Qt has already closed the branch, so it is opened again; applying_ keeps the resulting
        // signal from coming back as a user toggle. Nothing is sent and open_ stays as it was.
        expand(index);
        applying_ = false;
        return;
    }
    open_[static_cast<std::size_t>(r)] = open;
    // Recorded before the input goes out, so the entry is in place when a view answers it. A
    // second toggle of the same row overwrites the first.
    pending_toggles_[r] = open;
    if (on_input)
        on_input(Input{Input::Kind::Toggle, 0, r + 1, 0, {}});
}

void ListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    if (applying_)
        return;
    int r = model_->row_of(current);
    if (r < 0)
        return;
    scrollTo(current); // the user reached it, so it is in sight already or one step away
    // Only the latest selection is kept. If the user goes to row 3 and then 5, a view that still
    // says 3 does not match, and show_selected leaves the highlight on 5.
    pending_select_ = r + 1;
    if (on_input)
        on_input(Input{Input::Kind::Select, 0, r + 1, 0, {}});
}

void ListView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
        int r = model_->row_of(currentIndex());
        if (r >= 0 && on_input)
            on_input(Input{Input::Kind::DoubleClick, 0, r + 1, 0, {}});
        // Accepted even with no current row, so a plain Enter goes no further than this list.
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void ListView::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    if (on_painted)
        on_painted();
}

bool ListView::is_open(int row) const {
    return row >= 0 && static_cast<std::size_t>(row) < open_.size() &&
           open_[static_cast<std::size_t>(row)];
}

// Goes by open_ rather than asking Qt. A top-level row has no parent and so counts as shown.
bool ListView::shown(int row) const {
    for (QModelIndex p = model_->index_of(row).parent(); p.isValid(); p = p.parent())
        if (!is_open(model_->row_of(p)))
            return false;
    return true;
}

// The row must lie within open_, as it is not checked here. Callers hold applying_ set, or the
// change would be recorded and sent as a user toggle.
void ListView::set_open(int row, bool open) {
    open_[static_cast<std::size_t>(row)] = open;
    setExpanded(model_->index_of(row), open);
}

void ListView::show_rows(ListModel::Rows rows) {
    if (!rows)
        rows = std::make_shared<const ListRows>();
    applying_ = true;
    // This and the follows() test compare the new rows with those the model still holds, so both
    // must come before set_rows.
    const bool in_place = model_->same_shape(*rows);
    // Rows made from the ones shown by replacing a few: only those can open
    // or close a branch.
    constexpr std::size_t kFewReplaced = 64;
    const bool few = in_place && model_->follows(*rows) && rows->replaced().size() <= kFewReplaced;
    if (!in_place)
        pending_toggles_.clear();
    model_->set_rows(std::move(rows));
    const int n = model_->count();
    if (!in_place)
        open_.assign(static_cast<std::size_t>(n), 0); // a reset closes every branch
    if (model_->tree() && few) {
        for (std::size_t r : model_->rows()->replaced()) {
            const int i = static_cast<int>(r);
            if (!model_->has_children(i))
                continue;
            auto pending = pending_toggles_.find(i);
            // The user's unconfirmed toggle wins over the sign. If the user closes a row of level
            // 2, it stays closed while rows still say 2; a level of -2 then confirms it.
            bool open =
                pending != pending_toggles_.end() ? pending->second : wants_open(model_->level(i));
            if (open != is_open(i))
                set_open(i, open);
        }
    } else if (model_->tree()) {
        std::vector<int> changes;
        int parents = 0, open_parents = 0;
        for (int i : model_->branches()) {
            ++parents;
            auto pending = pending_toggles_.find(i);
            bool open =
                pending != pending_toggles_.end() ? pending->second : wants_open(model_->level(i));
            open_parents += open;
            if (open != is_open(i))
                changes.push_back(i);
        }
        // With many branches, opening or closing them all is one call to Qt
        // rather than one per branch; many single changes share one layout.
        constexpr int kManyBranches = 64;
        constexpr std::size_t kManyChanges = 64;
        // With 100 branches that should all be open and 3 that are not, one expandAll does it, and
        // only those 3 entries of open_ need correcting. With 64 branches or fewer each change is
        // made singly.
        if (!changes.empty() && open_parents == parents && parents > kManyBranches) {
            expandAll();
            for (int i : changes)
                open_[static_cast<std::size_t>(i)] = 1;
        } else if (!changes.empty() && open_parents == 0 && parents > kManyBranches) {
            collapseAll();
            for (int i : changes)
                open_[static_cast<std::size_t>(i)] = 0;
        } else {
            // Many single changes are cheap once the layout is redone once at the end.
            if (changes.size() > kManyChanges)
                scheduleDelayedItemsLayout();
            // Each row listed differs from its wanted state, so flipping it is enough.
            for (int i : changes)
                set_open(i, !is_open(i));
        }
    }
    viewport()->update();
    applying_ = false;
}

void ListView::show_selected(int row, bool scroll) {
    // The user's own selection has not come back yet; applying this older one would pull the
    // highlight away.
    if (pending_select_)
        return;
    applying_ = true;
    QModelIndex index = model_->index_of(row - 1);
    if (!index.isValid()) {
        selectionModel()->clear();
    } else if (currentIndex() != index || !selectionModel()->isSelected(index)) {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
    }
    // A selected row inside a closed branch is left out of sight, because scrolling to it would
    // open the branch.
    if (scroll && index.isValid() && shown(row - 1))
        scrollTo(index, QAbstractItemView::EnsureVisible);
    applying_ = false;
}

// If row 12 lies in a closed branch headed by row 10, row 10 goes to the top. The row finally used
// has only open ancestors, so scrolling expands nothing.
void ListView::show_top(int row) {
    QModelIndex index = model_->index_of(row - 1);
    if (!index.isValid())
        return;
    // A row inside a closed branch: its nearest shown ancestor comes to the top.
    while (index.isValid() && !shown(model_->row_of(index)))
        index = index.parent();
    if (index.isValid())
        scrollTo(index, QAbstractItemView::PositionAtTop);
}

void ListView::acknowledge(const ControlView& view) {
    // A hidden or disabled list drops the user's unconfirmed changes, so later rows and selections
    // apply as they come.
    if (view.hidden || view.disabled) {
        forget_pending();
        return;
    }
    if (pending_select_ && view.selected == *pending_select_)
        pending_select_.reset();
    if (view.rows && !pending_toggles_.empty()) {
        for (auto it = pending_toggles_.begin(); it != pending_toggles_.end();) {
            auto i = static_cast<std::size_t>(it->first);
            // A toggle is confirmed once the row's sign agrees with it; a row past the end of the
            // new rows stays pending.
            bool confirmed = i < view.rows->size() && wants_open(view.rows->level(i)) == it->second;
            // erase returns the next entry, so the loop header has no increment.
            it = confirmed ? pending_toggles_.erase(it) : std::next(it);
        }
    }
}

void ListView::forget_pending() {
    pending_toggles_.clear();
    pending_select_.reset();
}

} // namespace platform::qt
