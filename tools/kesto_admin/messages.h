#pragma once
// What kesto-admin says: an error is one line on standard error and gives
// the exit code (admin.h); listings are tables of aligned columns; the
// rights and subjects of rules in words.

#include "platform/result.h"
#include "suite/rights/names.h"
#include "suite/rights/rights_store.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kesto_admin {

class Session;

// MESSAGE in the user's language when it is one of the rights library's
// fixed sentences.
std::string said(const std::string& message);

// MESSAGE as a line of its own: in Spanish a sentence (capital, full stop).
std::string as_line(std::string message);

// Whether WORD names one of the command table's commands or groups.
bool is_command_name(std::string_view word);

// Says MESSAGE on standard error and gives CODE.
int fail(int code, const std::string& message);
// A usage error: MESSAGE with a pointer to the help.
int usage(const std::string& message);
// The store's error, with the exit code of its kind.
int fail(const platform::Error& e);
// A refusal the store gave: MESSAGE when it did not find what was named,
// otherwise its own.
int fail_not_found(const platform::Error& e, const std::string& message);
// Where a command's store could not be opened: always a store failure.
int store_failed(const platform::Error& e);
// The same for the session's store, saying in the user's language when it
// is not there yet.
int store_failed(const Session& session, const platform::Error& e);

// Input echoed in a message: quoted, control bytes escaped.
std::string in_quotes(std::string_view text);
std::string no_user(const std::string& name);
// "run, adi, mod" and the like, or "refused".
std::string rights_text(const rights::Rights& r);
// "user NAME" or "group NAME".
std::string subject_text(const rights::Rule& rule);

// Columns aligned by characters, for listings; what the store holds is
// printed with its control characters escaped (rights::escaped_controls).
class Table {
  public:
    void add(std::vector<std::string> row) {
        for (auto& cell : row)
            cell = rights::escaped_controls(cell);
        rows_.push_back(std::move(row));
    }
    bool empty() const { return rows_.empty(); }
    void print(std::ostream& out) const {
        std::vector<std::size_t> width;
        for (const auto& row : rows_)
            for (std::size_t i = 0; i < row.size(); ++i) {
                width.resize(std::max(width.size(), row.size()));
                width[i] = std::max(width[i], rights::utf8_length(row[i]));
            }
        for (const auto& row : rows_) {
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i) {
                line += row[i];
                if (i + 1 < row.size())
                    line.append(width[i] - rights::utf8_length(row[i]) + 2, ' ');
            }
            out << rights::trim_trailing_blanks(line) << '\n';
        }
    }

  private:
    std::vector<std::vector<std::string>> rows_;
};

} // namespace kesto_admin
