#pragma once
// ListView: a list control in tree form (or flat) over a ListModel. The
// rows' signs decide which branches are open; a branch the user opens or
// closes goes to the owning thread as a Toggle and the view keeps the user's
// state until the platform's rows confirm it, so the two never fight. Clicks
// are Select, double clicks and Enter are DoubleClick.

#include "platform/display.h"
#include "platform/export.h"
#include "platform/qt/list_model.h"

#include <QStyledItemDelegate>
#include <QTreeView>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace platform::qt {

// Paints a row in its own colours: normal ones from the model's foreground
// and background, selected ones from its selected roles; text indented.
class RowDelegate : public QStyledItemDelegate {
  public:
    RowDelegate(int indent_px, QObject* parent) : QStyledItemDelegate(parent), indent_(indent_px) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  private:
    int indent_;
};

class KESTO_EXPORT ListView : public QTreeView {
    Q_OBJECT

  public:
    explicit ListView(QWidget* parent);

    ListModel* list_model() const { return model_; }
    // Where input goes (the window delivers it) and who hears of paints.
    std::function<void(Input)> on_input;
    std::function<void()> on_painted;

    // Shows the rows of a view: open branches follow the signs, except rows
    // whose toggle the platform has not confirmed yet.
    void show_rows(ListModel::Rows rows);
    // Shows row n (1-based, 0: none) selected, unless the user's own
    // selection is still on its way; `scroll` brings it into sight.
    void show_selected(int row, bool scroll);
    // Scrolls so that row n (1-based) is the first visible one.
    void show_top(int row);
    // A view from the owning thread: confirms the user's pending toggles and selection.
    void acknowledge(const ControlView& view);
    void forget_pending();
    bool is_open(int row) const; // 0-based, as shown

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

  private:
    void user_toggled(const QModelIndex& index, bool open);
    void set_open(int row, bool open);
    bool shown(int row) const; // every ancestor open
    static bool wants_open(std::int32_t level) { return level >= 0; }

    ListModel* model_;
    bool applying_ = false;
    std::vector<char> open_;              // Qt's expansion per row
    std::map<int, bool> pending_toggles_; // row -> open, sent but not yet confirmed
    std::optional<int> pending_select_;   // 1-based
};

} // namespace platform::qt
