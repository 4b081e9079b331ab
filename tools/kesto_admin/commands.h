#pragma once
// kesto-admin's command handlers, one file per group of commands, run by
// the command table in admin.cpp. Each takes the session and what the
// command line holds and gives the exit code (admin.h).

#include "tools/kesto_admin/session.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kesto_admin {

// What a command line holds, filled by the parser from the command table.
struct Values {
    std::vector<std::string> words; // the positional words
    std::optional<std::string> user, group, company, app, flags, since, procedure, purge_before;
    bool deny = false, clear = false, password_stdin = false, tree = false, with_branches = false,
         csv = false, dump = false;
};

// backup_commands.cpp
int cmd_backup(Session& session, const Values& v);
int cmd_restore(Session& session, const Values& v);

// store_commands.cpp
int cmd_init(Session& session, const Values& v);
int cmd_check(Session& session, const Values& v);

// user_commands.cpp
int user_add(Session& session, const Values& v);
int user_passwd(Session& session, const Values& v);
int user_set(Session& session, const Values& v);
int user_remove(Session& session, const Values& v);
int user_check(Session& session, const Values& v);
int user_unlock(Session& session, const Values& v);
int user_list(Session& session, const Values& v);

// rule_commands.cpp
int cmd_grant(Session& session, const Values& v);
int cmd_revoke(Session& session, const Values& v);
int cmd_rules(Session& session, const Values& v);

// setting_commands.cpp
int cmd_spr(Session& session, const Values& v);
int cmd_scc(Session& session, const Values& v);

// question_commands.cpp
int cmd_can(Session& session, const Values& v);
int cmd_explain(Session& session, const Values& v);

// support_commands.cpp
int support_list(Session& session, const Values& v);
// A support request's number as written on the command line; none when it is not one.
std::optional<std::int64_t> request_number(const std::string& word);
// A time as support listings show it: "2027-01-03 11:45:24", in UTC.
std::string utc_time(std::chrono::system_clock::time_point t);
int support_close(Session& session, const Values& v);

// support_replay_commands.cpp
int support_show(Session& session, const Values& v);
int support_replay(Session& session, const Values& v);

// history_commands.cpp
int cmd_history(Session& session, const Values& v);

// window_commands.cpp
int cmd_window(Session& session, const Values& v);

} // namespace kesto_admin
