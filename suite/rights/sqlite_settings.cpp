// Procedure and control settings of the SQLite store.

#include "suite/rights/sqlite_store.h"

#include <sqlite3.h>

namespace rights::detail {

// Stores, reads, lists and removes text values, kept either for a procedure of an application or
// for one control of a procedure as a group sees it. Every method takes the database mutex, turns
// the names into keys and runs one statement. Rows are found by key, and the spelling stored
// beside the keys is what the lists return. Reading a value that was never set gives an empty
// optional, while removing one is an error.
Result<std::optional<std::string>> SqliteStore::procedure_setting(std::string_view procedure,
                                                                  std::string_view application) {
    Lock lock(db_->mutex());
    auto s = db_->prepare(
        "SELECT value FROM procedure_settings WHERE app_key = ?1 AND procedure_key = ?2");
    s.bind(1, name_key(application)).bind(2, name_key(procedure));
    int rc = s.step();
    if (rc == SQLITE_DONE)
        return std::optional<std::string>();
    if (rc != SQLITE_ROW)
        return db_->error(rc, "reading a procedure setting");
    return std::optional<std::string>(s.text(0));
}

// The procedure comes before the application here, the other way round from store_rule. Both are
// string views, so the compiler will not notice a swap.
Status SqliteStore::set_procedure_setting(std::string_view procedure, std::string_view application,
                                          std::string_view value) {
    Lock lock(db_->mutex());
    // One row exists for each application and procedure: setting it again replaces the value and
    // takes over the newer spelling of both names.
    auto s = db_->prepare(
        "INSERT INTO procedure_settings (app_key, application, procedure_key, procedure, value) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (app_key, procedure_key) DO UPDATE SET "
        "application = excluded.application, procedure = excluded.procedure, "
        "value = excluded.value");
    s.bind(1, name_key(application))
        .bind(2, display(application))
        .bind(3, name_key(procedure))
        .bind(4, display(procedure))
        .bind(5, value);
    return s.run("storing a procedure setting");
}

Status SqliteStore::clear_procedure_setting(std::string_view procedure,
                                            std::string_view application) {
    Lock lock(db_->mutex());
    auto s =
        db_->prepare("DELETE FROM procedure_settings WHERE app_key = ?1 AND procedure_key = ?2");
    s.bind(1, name_key(application)).bind(2, name_key(procedure));
    KESTO_TRY(s.run("removing a procedure setting"));
    // The DELETE succeeds even when it matches nothing, so a setting that was not there shows only
    // in the count, read before the lock is released.
    if (db_->changes() == 0)
        return no_procedure_setting(procedure, application);
    return {};
}

Result<std::vector<ProcedureSetting>>
SqliteStore::procedure_settings(std::string_view application) {
    Lock lock(db_->mutex());
    // An application whose key is empty lists the settings of all applications. The order follows
    // the keys, not the spellings shown.
    auto s = db_->prepare("SELECT application, procedure, value FROM procedure_settings "
                          "WHERE ?1 = '' OR app_key = ?1 ORDER BY app_key, procedure_key");
    s.bind(1, name_key(application));
    std::vector<ProcedureSetting> list;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        list.push_back(ProcedureSetting{s.text(0), s.text(1), s.text(2)});
    // The loop ends on the last row and on a failure alike; this tells them apart, so a partial
    // list is not returned as a full one.
    if (rc != SQLITE_DONE)
        return db_->error(rc, "listing procedure settings");
    return list;
}

// Looks for exactly this group, control, procedure and application. No wider setting is tried when
// there is none, so falling back is up to the caller.
Result<std::optional<std::string>> SqliteStore::control_setting(std::string_view group,
                                                                std::string_view control,
                                                                std::string_view procedure,
                                                                std::string_view application) {
    Lock lock(db_->mutex());
    auto s = db_->prepare("SELECT value FROM control_settings WHERE app_key = ?1 AND "
                          "procedure_key = ?2 AND group_key = ?3 AND control_key = ?4");
    // The parameters run from the group to the application but the key starts with the
    // application, so each number must be matched to its column, not to the order of the
    // arguments.
    s.bind(1, name_key(application))
        .bind(2, name_key(procedure))
        .bind(3, name_key(group))
        .bind(4, name_key(control));
    int rc = s.step();
    if (rc == SQLITE_DONE)
        return std::optional<std::string>();
    if (rc != SQLITE_ROW)
        return db_->error(rc, "reading a control setting");
    return std::optional<std::string>(s.text(0));
}

Status SqliteStore::set_control_setting(std::string_view group, std::string_view control,
                                        std::string_view procedure, std::string_view application,
                                        std::string_view value) {
    Lock lock(db_->mutex());
    // The conflict is on all four keys, so the same control can hold a different value for each
    // group. Each key is bound next to its spelling, and an update leaves the keys as they are and
    // renews the spellings and the value.
    auto s = db_->prepare(
        "INSERT INTO control_settings (app_key, application, procedure_key, procedure, "
        "group_key, group_name, control_key, control, value) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT (app_key, procedure_key, group_key, control_key) DO UPDATE SET "
        "application = excluded.application, procedure = excluded.procedure, "
        "group_name = excluded.group_name, control = excluded.control, value = excluded.value");
    s.bind(1, name_key(application))
        .bind(2, display(application))
        .bind(3, name_key(procedure))
        .bind(4, display(procedure))
        .bind(5, name_key(group))
        .bind(6, display(group))
        .bind(7, name_key(control))
        .bind(8, display(control))
        .bind(9, value);
    return s.run("storing a control setting");
}

Status SqliteStore::clear_control_setting(std::string_view group, std::string_view control,
                                          std::string_view procedure,
                                          std::string_view application) {
    Lock lock(db_->mutex());
    auto s = db_->prepare("DELETE FROM control_settings WHERE app_key = ?1 AND "
                          "procedure_key = ?2 AND group_key = ?3 AND control_key = ?4");
    s.bind(1, name_key(application))
        .bind(2, name_key(procedure))
        .bind(3, name_key(group))
        .bind(4, name_key(control));
    KESTO_TRY(s.run("removing a control setting"));
    // Clearing the same setting twice therefore succeeds once and then reports that there is none.
    if (db_->changes() == 0)
        return no_control_setting(group, control, procedure, application);
    return {};
}

// The application must be named: an empty one does not mean all, unlike in procedure_settings. An
// empty procedure does mean all procedures of the application.
Result<std::vector<ControlSetting>>
SqliteStore::control_settings(std::string_view procedure, std::string_view application,
                              std::optional<std::string_view> group) {
    Lock lock(db_->mutex());
    auto s = db_->prepare(
        "SELECT application, procedure, group_name, control, value FROM control_settings "
        "WHERE app_key = ?1 AND (?2 = '' OR procedure_key = ?2) AND (?3 = 0 OR group_key = ?4) "
        "ORDER BY procedure_key, group_key, control_key");
    // No group and an empty group differ. Without one ?3 is 0 and the rows of all groups pass,
    // whatever ?4 holds; with "" given ?3 is 1 and only rows whose group_key equals the key of ""
    // pass. That is why a flag is bound beside the key.
    s.bind(1, name_key(application))
        .bind(2, name_key(procedure))
        .bind(3, std::int64_t{group.has_value()})
        .bind(4, name_key(group.value_or("")));
    std::vector<ControlSetting> list;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        list.push_back(ControlSetting{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4)});
    if (rc != SQLITE_DONE)
        return db_->error(rc, "listing control settings");
    return list;
}

} // namespace rights::detail
