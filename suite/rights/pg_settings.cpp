// Procedure and control settings of the server's store.

#include "suite/rights/pg_store.h"

namespace rights::detail {

// Rows are matched on the key columns alone, so both parameters must be name_key() results; $1 is
// the application and $2 the procedure, the reverse of the argument order in procedure_setting().
const char* const kPgProcedureSetting =
    "SELECT value FROM kesto.procedure_settings WHERE app_key = $1 AND procedure_key = $2";
// A control is identified by four keys, so the same control name can hold different values in
// another group, procedure or application.
const char* const kPgControlSetting =
    "SELECT value FROM kesto.control_settings WHERE app_key = $1 AND procedure_key = $2 AND "
    "group_key = $3 AND control_key = $4";

// The outcome has three forms: an error if the query fails, an empty optional if no row exists,
// and otherwise the stored value. A stored empty string therefore still differs from an unset one.
Result<std::optional<std::string>> PgStore::procedure_setting(std::string_view procedure,
                                                              std::string_view application) {
    auto r = db_->prepare(kPgProcedureSetting)
                 .bind(1, name_key(application))
                 .bind(2, name_key(procedure))
                 .rows("reading a procedure setting", "t");
    if (!r)
        return r.error();
    // Reading row 0 is valid only after this check.
    if (r->rows() == 0)
        return std::optional<std::string>();
    return std::optional<std::string>(r->text(0, 0));
}

// Stores by upsert, so a first write and an overwrite take the same path and a repeated call
// leaves one row.
Status PgStore::set_procedure_setting(std::string_view procedure, std::string_view application,
                                      std::string_view value) {
    // ON CONFLICT needs a unique constraint or index on exactly (app_key, procedure_key). On a
    // clash the display columns are rewritten along with the value, so listings show the names as
    // last written while the keys stay as they were.
    auto r = db_->prepare("INSERT INTO kesto.procedure_settings (app_key, application, "
                          "procedure_key, procedure, value) VALUES ($1, $2, $3, $4, $5) "
                          "ON CONFLICT (app_key, procedure_key) DO UPDATE SET "
                          "application = excluded.application, procedure = excluded.procedure, "
                          "value = excluded.value")
                 .bind(1, name_key(application))
                 .bind(2, display(application))
                 .bind(3, name_key(procedure))
                 .bind(4, display(procedure))
                 .bind(5, value)
                 .run("storing a procedure setting");
    if (!r)
        return r.error();
    return {};
}

// Unlike setting, clearing is not idempotent: a second call for the same pair deletes nothing and
// returns an error.
Status PgStore::clear_procedure_setting(std::string_view procedure, std::string_view application) {
    auto r = db_->prepare("DELETE FROM kesto.procedure_settings WHERE app_key = $1 AND "
                          "procedure_key = $2")
                 .bind(1, name_key(application))
                 .bind(2, name_key(procedure))
                 .run("removing a procedure setting");
    if (!r)
        return r.error();
    // The DELETE succeeds even when it matches nothing, so only the change count tells a missing
    // setting from a removed one.
    if (r->changes() == 0)
        return no_procedure_setting(procedure, application);
    return {};
}

// Lists one application's settings, or those of all applications when name_key(application) is
// empty. No matches give an empty list, not an error.
Result<std::vector<ProcedureSetting>> PgStore::procedure_settings(std::string_view application) {
    // Sorting uses the keys under the "C" collation, which compares bytes, so the order does not
    // depend on the database locale. It can differ from the order of the display names returned.
    auto r = db_->prepare("SELECT application, procedure, value FROM kesto.procedure_settings "
                          "WHERE $1 = '' OR app_key = $1 "
                          "ORDER BY app_key COLLATE \"C\", procedure_key COLLATE \"C\"")
                 .bind(1, name_key(application))
                 .rows("listing procedure settings", "ttt");
    if (!r)
        return r.error();
    std::vector<ProcedureSetting> list;
    // Column indexes follow the SELECT list, which must stay in the field order of
    // ProcedureSetting.
    for (int i = 0; i < r->rows(); ++i)
        list.push_back(ProcedureSetting{r->text(i, 0), r->text(i, 1), r->text(i, 2)});
    return list;
}

// Works as procedure_setting() does, with an empty optional for an unset control. The arguments
// run from group to application, but the binds follow the numbering in kPgControlSetting, which
// starts with the application.
Result<std::optional<std::string>> PgStore::control_setting(std::string_view group,
                                                            std::string_view control,
                                                            std::string_view procedure,
                                                            std::string_view application) {
    auto r = db_->prepare(kPgControlSetting)
                 .bind(1, name_key(application))
                 .bind(2, name_key(procedure))
                 .bind(3, name_key(group))
                 .bind(4, name_key(control))
                 .rows("reading a control setting", "t");
    if (!r)
        return r.error();
    if (r->rows() == 0)
        return std::optional<std::string>();
    return std::optional<std::string>(r->text(0, 0));
}

Status PgStore::set_control_setting(std::string_view group, std::string_view control,
                                    std::string_view procedure, std::string_view application,
                                    std::string_view value) {
    // The conflict target is the full four-part key, which a unique constraint or index must
    // cover. Each name is bound twice, as key and as display text, so $1, $3, $5 and $7 identify
    // the row and $2, $4, $6 and $8 only supply what listings show.
    auto r =
        db_->prepare("INSERT INTO kesto.control_settings (app_key, application, procedure_key, "
                     "procedure, group_key, group_name, control_key, control, value) "
                     "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) "
                     "ON CONFLICT (app_key, procedure_key, group_key, control_key) DO UPDATE SET "
                     "application = excluded.application, procedure = excluded.procedure, "
                     "group_name = excluded.group_name, control = excluded.control, "
                     "value = excluded.value")
            .bind(1, name_key(application))
            .bind(2, display(application))
            .bind(3, name_key(procedure))
            .bind(4, display(procedure))
            .bind(5, name_key(group))
            .bind(6, display(group))
            .bind(7, name_key(control))
            .bind(8, display(control))
            .bind(9, value)
            .run("storing a control setting");
    if (!r)
        return r.error();
    return {};
}

// Removes at most the one row with this four-part key; other controls of the same group stay.
Status PgStore::clear_control_setting(std::string_view group, std::string_view control,
                                      std::string_view procedure, std::string_view application) {
    auto r = db_->prepare("DELETE FROM kesto.control_settings WHERE app_key = $1 AND "
                          "procedure_key = $2 AND group_key = $3 AND control_key = $4")
                 .bind(1, name_key(application))
                 .bind(2, name_key(procedure))
                 .bind(3, name_key(group))
                 .bind(4, name_key(control))
                 .run("removing a control setting");
    if (!r)
        return r.error();
    // Zero changes means the control had no stored setting, which is reported as an error.
    if (r->changes() == 0)
        return no_control_setting(group, control, procedure, application);
    return {};
}

// The filters treat emptiness differently. An empty application key is matched literally, not as a
// wildcard as in procedure_settings(); an empty procedure key means every procedure; and only a
// missing group means every group.
Result<std::vector<ControlSetting>>
PgStore::control_settings(std::string_view procedure, std::string_view application,
                          std::optional<std::string_view> group) {
    // The separate flag $3 keeps a missing group apart from an empty one. With nullopt, $3 is
    // false, so NOT $3 is true and $4 is ignored; with "", $3 is true and only rows whose
    // group_key equals name_key("") remain. $4 is bound in both cases because the statement always
    // has four parameters. app_key is left out of the sort since every row shares it.
    auto r = db_->prepare("SELECT application, procedure, group_name, control, value "
                          "FROM kesto.control_settings WHERE app_key = $1 "
                          "AND ($2 = '' OR procedure_key = $2) "
                          "AND (NOT $3::boolean OR group_key = $4) "
                          "ORDER BY procedure_key COLLATE \"C\", group_key COLLATE \"C\", "
                          "control_key COLLATE \"C\"")
                 .bind(1, name_key(application))
                 .bind(2, name_key(procedure))
                 .bind(3, group.has_value())
                 .bind(4, name_key(group.value_or("")))
                 .rows("listing control settings", "ttttt");
    if (!r)
        return r.error();
    std::vector<ControlSetting> list;
    // The five columns fill ControlSetting by position, so a change to the SELECT list must be
    // matched here and in the "ttttt" string, which has one letter per column.
    for (int i = 0; i < r->rows(); ++i)
        list.push_back(ControlSetting{r->text(i, 0), r->text(i, 1), r->text(i, 2), r->text(i, 3),
                                      r->text(i, 4)});
    return list;
}

} // namespace rights::detail
