#pragma once
// The session of one kesto-admin command: the store it works on and the
// tree window's menu and answers, each opened when first asked for.

#include "platform/result.h"
#include "suite/gua71/store_provider.h"
#include "suite/rights/rights_store.h"
#include "tools/kesto_admin/tree_preview.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kesto_admin {

// Opens the store on first use, so that usage errors are reported before
// the store is touched.
class Session {
  public:
    Session(std::string path, rights::Options options)
        : path_(std::move(path)), options_(options) {}

    // The store's path, or its server's URI without any password.
    std::string path() const { return rights::RightsStore::printable(path_); }
    bool on_server() const { return !rights::RightsStore::kind_of(path_).file; }
    const rights::Options& options() const { return options_; }
    // The tree the user sees, through a connection of its own, opened on
    // first use.
    platform::Result<TreePreview> preview(const std::string& user, const std::string& application) {
        if (!answers_) {
            KESTO_TRY_ASSIGN(answers_, open_answers(path_, options_));
        }
        return preview_tree(answers_, full_menu(), user, application);
    }
    // The full menu, loaded on first use: the same for every user.
    const std::vector<MenuRow>& full_menu() {
        if (!full_menu_)
            full_menu_ = kesto_admin::full_menu();
        return *full_menu_;
    }

    // The store, opened on first use.
    platform::Result<rights::RightsStore*> store(rights::Mode mode = rights::Mode::MustExist) {
        if (!store_) {
            KESTO_TRY_ASSIGN(store_, rights::RightsStore::open_store(path_, mode, options_));
        }
        return &*store_;
    }
    // Where a try of a password is claimed and made: on a server through
    // the sign-in role, the only one that may count tries; else the store.
    platform::Result<rights::RightsStore*> sign_in_gate() {
        if (!on_server())
            return store();
        if (!gate_) {
            KESTO_TRY_ASSIGN(gate_, rights::RightsStore::open_for_sign_in(path_, options_));
        }
        return &*gate_;
    }

  private:
    std::string path_;
    rights::Options options_;
    std::optional<rights::RightsStore> store_;
    std::optional<rights::RightsStore> gate_;
    std::shared_ptr<gua71::StoreProvider> answers_;
    std::optional<std::vector<MenuRow>> full_menu_;
};

} // namespace kesto_admin
