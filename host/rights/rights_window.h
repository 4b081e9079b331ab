#pragma once
// "Administración de derechos": the suite administrator's window over the
// rights store, in four tabs: Usuarios (add, change, new password, unlock,
// remove), Grupos y permisos (the module's menu as check boxes for one
// group, beside the tree a member of the group will see, saved in one
// transaction), Solicitudes de soporte and Historial. Every change goes
// through the same store calls as kesto-admin; the store's work runs off the
// GUI thread (store_worker.h) and the long lists are models that load as
// they scroll. Every control has a name for a screen reader; the window's
// size and tab are kept in the user's settings.

#include "host/rights/store_worker.h"
#include "suite/rights/rights_store.h"

#include <QWidget>

#include <memory>
#include <string>

class QTabWidget;

namespace host::rights_window {

class UsersTab;
class GroupsTab;
class SupportTab;
class HistoryTab;

class RightsWindow : public QWidget {
  public:
    // APPLICATION: the application whose rules the groups' tab edits.
    RightsWindow(rights::RightsStore store, std::string application, QWidget* parent = nullptr);
    ~RightsWindow() override;

    // True while the store works or the window waits for its answers.
    bool busy() const;
    QTabWidget* tabs() const { return tabs_; }
    // Shows GROUP in the groups' tab.
    void show_group(const QString& group);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void save_placement() const;

    StoreWorker worker_;
    QTabWidget* tabs_ = nullptr;
    UsersTab* users_ = nullptr;
    GroupsTab* groups_ = nullptr;
    SupportTab* support_ = nullptr;
    HistoryTab* history_ = nullptr;
};

} // namespace host::rights_window
