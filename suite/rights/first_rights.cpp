/*
 * Keeps one table of procedures and rights that serves both to write the administrators' group's
 * grants into a store and to give a procedure name back in the table's spelling.
 */
#include "suite/rights/first_rights.h"

#include "suite/rights/names.h"

namespace rights {
namespace {

constexpr const char* kTreeProcedure = "Kesto:TreeApp";
constexpr Rights kAll{true, true, true, true, true};
constexpr Rights kRun{true};

constexpr FirstRight kFirstRights[] = {
    {kTreeProcedure, kAll},
    {"GUA045", kRun},
    {"TOVAK", kRun},
    {"Tilvex:TreeAPP", kRun},
    {"Multi:Transacciones", kRun},
    {"Brok:TagPSAD", kRun},
    {"Multi:Registro", kRun},
    {"Brok:BrwPSAD", kRun},
};

} // namespace

std::span<const FirstRight> first_rights() {
    return kFirstRights;
}

platform::Status give_first_rights(RightsStore& store, std::string_view application) {
    return store.transaction([&]() -> platform::Status {
        // The first grant that fails ends the body with its status, so the setting after the loop
        // is written only when every grant succeeded.
        for (const auto& rule : kFirstRights)
            if (auto s = store.grant(application, rule.procedure, SubjectKind::Group,
                                     kAdministratorsGroup, rule.rights);
                !s)
                return s;
        return store.set_procedure_setting(kTreeProcedure, application, "1");
    });
}

std::optional<std::string> menu_spelling(std::string_view procedure) {
    // Both sides are compared as keys, so case and trailing blanks do not count: "tovak " gives
    // "TOVAK".
    const std::string key = name_key(procedure);
    for (const auto& rule : kFirstRights)
        if (name_key(rule.procedure) == key)
            return std::string(rule.procedure);
    return std::nullopt;
}

} // namespace rights
