#pragma once
// The rights window's four tabs (rights_window.h). Each asks the store
// through the window's worker and shows the answers when they come.

#include "host/rights/group_rights.h"
#include "host/rights/store_worker.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace host::rights_window {

// Rows that come in pages: the view asks for more as it scrolls.
class PagedModel : public QAbstractTableModel {
  public:
    using Row = std::vector<QString>;
    PagedModel(QStringList headings, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Starts again empty; FETCH is asked for the page after the last row
    // given (the number of rows so far), and answers with append().
    void reset(std::function<void(int)> fetch);
    // A page; fewer than a page's rows (or none) ends the list.
    void append(std::vector<Row> rows, std::vector<std::int64_t> keys);
    std::int64_t key(int row) const { return keys_[static_cast<std::size_t>(row)]; }
    const Row& row(int row) const { return rows_[static_cast<std::size_t>(row)]; }

    static constexpr int kPage = 200;

  private:
    QStringList headings_;
    std::vector<Row> rows_;
    std::vector<std::int64_t> keys_;
    std::function<void(int)> fetch_;
    bool asking_ = false, ended_ = true;
};

// A table of MODEL's rows, its columns fitted to the first page.
QTableView* paged_table(PagedModel* model, const QString& name);

class UsersTab : public QWidget {
  public:
    UsersTab(StoreWorker& worker, QWidget* parent);
    void reload();

  private:
    std::optional<std::string> chosen() const;
    void add_user();
    void change_user();
    void new_password();
    void unlock();
    void remove();
    void done(const platform::Status& s, const QString& said);

    StoreWorker& worker_;
    PagedModel* model_;
    QTableView* view_;
    std::vector<rights::User> users_;
};

class GroupsTab : public QWidget {
  public:
    GroupsTab(StoreWorker& worker, std::string application, QWidget* parent);
    bool unsaved() const;
    // Asks whether to save, drop or keep editing; false: keep editing.
    bool may_leave();
    void reload_groups();
    // Shows GROUP's rights (after asking about unsaved changes of another).
    void choose_group(const QString& group);

  private:
    void show_rights();
    void refresh_preview();
    void item_changed(QTreeWidgetItem* item);
    void grant_with_branches();
    // The entry chosen in the menu (selected, else current), or none.
    QTreeWidgetItem* chosen_entry() const;
    void show_chosen();
    void save();
    void discard();
    void show_controls();

    StoreWorker& worker_;
    std::string application_;
    std::vector<kesto_admin::MenuRow> full_;
    std::optional<GroupRights> stored_, edited_;
    QComboBox* group_;
    QTreeWidget* menu_;
    QTreeWidget* preview_;
    QLabel* warnings_;
    QCheckBox* ask_entries_;
    QCheckBox* granted_;
    QLabel* shown_;
    QTreeWidget* controls_;
    QPushButton* save_;
    QPushButton* discard_;
    bool filling_ = false;
    int preview_asked_ = 0;
};

class SupportTab : public QWidget {
  public:
    SupportTab(StoreWorker& worker, QWidget* parent);
    void reload();

  private:
    void filter();
    // The request chosen in the list; nothing, said in a box, when none is.
    std::optional<std::int64_t> chosen_request();
    void close_request();
    // What was done in the chosen request's window: its script, and its
    // replay through the real module without a screen (kesto-scenario, run
    // beside this program, which never starts a real program).
    void show_script();
    void replay();
    // The chosen request's number and script, given to THEN; nothing when
    // none is chosen or it has no script (each said in a box).
    void with_script(std::function<void(std::int64_t, const std::string&)> then);
    void show_text(const QString& title, const QString& text);

    StoreWorker& worker_;
    std::vector<rights::SupportRequest> all_;
    PagedModel* model_;
    QTableView* view_;
    QLineEdit* user_;
    QComboBox* state_;
};

class HistoryTab : public QWidget {
  public:
    HistoryTab(StoreWorker& worker, QWidget* parent);
    void reload();

  private:
    StoreWorker& worker_;
    PagedModel* model_;
    QTableView* view_;
    QCheckBox* use_since_;
    QDateEdit* since_;
    QLineEdit* user_;
    QLineEdit* group_;
    QLineEdit* procedure_;
};

} // namespace host::rights_window
