#pragma once
// The local data of one run of TreeApp: the tree table and its record buffer
// QPRC, the LOC variables, the two tables of the access-definition dialog,
// the working counters and the toolbar. Created blank when the run starts,
// released when it ends; every routine of the run works on it.

#include "platform/classes.h"
#include "platform/fixed_string.h"
#include "suite/gua71/gua71.h"
#include "tree/tree_entry.h"

#include <cstdint>

namespace platform {
class Window;
}

namespace kesto {

struct LOC_t {
    std::int32_t ROW = 0;
    FixedString<255> FIND;
    std::uint8_t EXACT = 0;
    FixedString<1> VERIFY;
    FixedString<1> VERIFYCTL;
    std::uint8_t RIGHTS = 0;
    FixedString<25> PREVPROC;
    struct {
        FixedString<1> SCCNOEJEC;
        FixedString<1> SCCVER;
    } SCC;
    FixedString<255> ADMINPARAMS;
    // The parameters' whole length without trailing blanks (ADMINPARAMS may
    // have cut them), and where the password lies in them.
    std::size_t ADMINPARAMSLEN = 0;
    std::size_t PASSWORDAT = 0;
    std::size_t PASSWORDLEN = 0;
    FixedString<1> HIDETREE;
    std::int32_t THREAD = 0;
    std::int32_t CHOICE = 0;
    FixedString<255> PROGRAM;
    FixedString<255> COMMAND;
    FixedString<255> SAFENAME;
};

// The run's working counters: the loop counters of the tree walks
// (CollapseAll, ExpandAll) and of the search, and the search's match value.
// Other loops over the tree (numbering, icons) count with locals of their own.
struct Counters {
    std::int32_t I = 0; // row of a tree walk
    std::int32_t N = 0; // rows of a tree walk, taken once
    std::int32_t SEARCHI = 0;
    std::int32_t SEARCHN = 0;
    std::int32_t MATCH = 0; // the search's found flag / position
};

struct TreeAppData {
    TreeQueue_t TreeQueue;
    TreeEntry& QPRC = TreeQueue.buffer;
    LOC_t LOC;
    gua71::GUAQUEUECTL_t GUAQUEUECTL;
    gua71::GUAQUEUECMP_t GUAQUEUECMP;
    Counters counters;
    platform::ToolbarClass Toolbar;
    platform::Window* window = nullptr; // the run's window, once built
    // The next search starts at row 1 (the user chose to search again from
    // the beginning), not below the selected row.
    bool search_from_top = false;

    TreeAppData() = default;
    // The administration parameters and the command line made of them hold
    // the password: wiped when the run's data are released.
    ~TreeAppData();
    TreeAppData(const TreeAppData&) = delete;
    TreeAppData& operator=(const TreeAppData&) = delete;
};

// Redisplays every control of the run's window (when it has one).
void redisplay(TreeAppData& d);

} // namespace kesto
