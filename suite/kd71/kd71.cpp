/*
 * Holds the suite's shared and per-thread globals and gives each calling thread its own set of
 * data files and managers, looked up by generated three-letter codes. The sorted code list is made
 * once, and a code's position in it is also the position of its manager in a thread's set. VSY's
 * handlers write its opens, commands and closes to the journal. Its driver name and open-failure
 * switch are shared by all threads under one mutex, and VSY's own accessors copy the current name
 * into the calling thread's file before returning.
 */
#include "suite/kd71/kd71.h"

#include "suite/common/journal.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kd71 {

GLO_t GLO;
GUA_t GUA;
thread_local std::uint8_t GlobalRequest = 0;
thread_local std::uint8_t GlobalResponse = 0;
thread_local std::uint8_t VCRRequest = 0;

namespace {

// Writes the index as three base-26 digits with A as 0: 54 is 0, 2, 2 and gives "ACC". Good for 0
// to 17575; the fixed width makes alphabetical order equal numeric order, which the binary search
// in ACCESS needs.
std::string code_of(int index) {
    std::string s(3, 'A');
    s[0] = static_cast<char>('A' + index / 676);
    s[1] = static_cast<char>('A' + index / 26 % 26);
    s[2] = static_cast<char>('A' + index % 26);
    return s;
}

// Inverse of code_of: "VSY" is 21 * 676 + 18 * 26 + 24 = 14688. The code must have three capital
// letters.
int index_of(std::string_view code) {
    return (code[0] - 'A') * 676 + (code[1] - 'A') * 26 + (code[2] - 'A');
}

// 351 codes spread evenly from ACC to WAD, with the session file VSY among them.
std::vector<std::string> make_codes() {
    const int first = index_of("ACC"), last = index_of("WAD"), vsy = index_of("VSY");
    std::vector<int> idx;
    // Multiplying before dividing keeps rounding from adding up, so the last step lands exactly on
    // WAD. The span of 14821 over 350 steps puts neighbours 42 or 43 apart, so no code repeats.
    for (std::size_t i = 0; i < FileCount; ++i)
        idx.push_back(first + static_cast<int>(i * (last - first) / (FileCount - 1)));
    if (std::find(idx.begin(), idx.end(), vsy) == idx.end()) {
        // VSY (14688) falls between 14663 and 14705; the nearer, 14705, gives up its place, so the
        // count stays at FileCount. Both ends are left out of the search to keep ACC and WAD.
        auto near = std::min_element(idx.begin() + 1, idx.end() - 1, [&](int a, int b) {
            return std::abs(a - vsy) < std::abs(b - vsy);
        });
        *near = vsy;
        std::sort(idx.begin(), idx.end());
    }
    std::vector<std::string> out;
    for (int i : idx)
        out.push_back(code_of(i));
    return out;
}

const std::vector<std::string>& codes() {
    static const std::vector<std::string> c = make_codes();
    return c;
}

std::mutex g_vsy_mutex;
std::string g_vsy_driver;
std::atomic<std::uint64_t> g_vsy_driver_sets{0};
bool g_vsy_open_fails = false;

// A data file's manager; handing it an error handler is journalled (as one
// entry per run of calls).
class DataFileManager : public platform::FileManager {
  public:
    using FileManager::FileManager;
    void SetErrors(platform::ErrorClass* errors) override {
        FileManager::SetErrors(errors);
        suite::journal().count_set_errors(suite::journal().object_name(errors));
    }
};

// The calling thread's files and managers.
struct ThreadFiles {
    // Managers are built on references to these files, so the files are declared first and
    // destroyed last.
    std::vector<std::unique_ptr<platform::File>> files;
    std::vector<std::unique_ptr<platform::FileManager>> managers;
    std::vector<platform::FileManager*> pointers;
    platform::FileManager* vsy = nullptr;
    std::unique_ptr<platform::RelationManager> relate_vsy;

    ThreadFiles() {
        for (const auto& code : codes()) {
            files.push_back(std::make_unique<platform::File>(code));
            managers.push_back(std::make_unique<DataFileManager>(*files.back()));
            pointers.push_back(managers.back().get());
            if (code == "VSY")
                vsy = managers.back().get();
        }
        auto& file = vsy->file();
        file.on_open = [](platform::File&) {
            bool fails;
            {
                // Read at each open, so a changed switch also reaches threads whose files already
                // exist. The lock ends before the journal is called.
                std::lock_guard lock(g_vsy_mutex);
                fails = g_vsy_open_fails;
            }
            suite::Entry e;
            e.kind = suite::Entry::Kind::Vsy;
            e.module = "KD71";
            e.operation = "open";
            suite::journal().record(e);
            return !fails;
        };
        file.on_send = [](platform::File& f, std::string_view command) {
            // The stand-in driver records every command text, open or not.
            suite::Entry e;
            e.kind = suite::Entry::Kind::Vsy;
            e.module = "KD71";
            e.operation = "send";
            e.args.push_back(suite::Arg::str(command));
            (void)f;
            suite::journal().record(e);
        };
        file.on_close = [](platform::File&) {
            suite::Entry e;
            e.kind = suite::Entry::Kind::Vsy;
            e.module = "KD71";
            e.operation = "close";
            suite::journal().record(e);
        };
        relate_vsy = std::make_unique<platform::RelationManager>(*vsy);
    }
};

// A thread's first call builds its whole set, which lives until that thread ends; pointers from it
// must not outlive the thread.
ThreadFiles& thread_files() {
    thread_local ThreadFiles files;
    return files;
}

} // namespace

std::span<const std::string> file_codes() {
    return codes();
}

platform::FileManager* ACCESS(std::string_view code) {
    const auto& c = codes();
    auto it = std::lower_bound(c.begin(), c.end(), code);
    // lower_bound gives the first code not less than the one asked for, so an unknown code still
    // has to be told apart here.
    if (it == c.end() || *it != code)
        return nullptr;
    return thread_files().pointers[static_cast<std::size_t>(it - c.begin())];
}

std::span<platform::FileManager* const> file_managers() {
    return thread_files().pointers;
}

platform::File& VSY() {
    auto& f = thread_files().vsy->file();
    // Refreshed on every call, so a name set by another thread arrives here the next time this
    // thread asks for VSY.
    f.set_driver_name(vsy_driver());
    return f;
}

platform::FileManager& ACCESS_VSY() {
    VSY();
    return *thread_files().vsy;
}

platform::RelationManager& RELATE_VSY() {
    VSY();
    return *thread_files().relate_vsy;
}

void set_vsy_driver(std::string_view name) {
    std::lock_guard lock(g_vsy_mutex);
    g_vsy_driver = std::string(name);
    // Counted after the name is stored, still under the lock. A reader should take the count
    // before the name; the other way round it could pair an old name with the new count and miss
    // the change.
    g_vsy_driver_sets.fetch_add(1, std::memory_order_release);
}

std::uint64_t vsy_driver_sets() {
    return g_vsy_driver_sets.load(std::memory_order_acquire);
}

std::string vsy_driver() {
    std::lock_guard lock(g_vsy_mutex);
    return g_vsy_driver;
}

void set_vsy_open_fails(bool fails) {
    std::lock_guard lock(g_vsy_mutex);
    g_vsy_open_fails = fails;
}

void reset_globals() {
    GLO = GLO_t{};
    GUA = GUA_t{};
    // These three are thread-local, so only the calling thread's codes are cleared.
    GlobalRequest = GlobalResponse = VCRRequest = 0;
}

} // namespace kd71

namespace {
std::vector<suite::Arg> object_args(platform::ErrorClass* errors, platform::INIClass* settings) {
    auto& j = suite::journal();
    return {suite::Arg::word("errors=" + j.object_name(errors)),
            suite::Arg::word("settings=" + j.object_name(settings))};
}
} // namespace

extern "C" void KD71_INIT(platform::ErrorClass* errors, platform::INIClass* settings) {
    suite::record_call("KD71", "INIT", object_args(errors, settings));
}

extern "C" void KD71_KILL() {
    suite::record_call("KD71", "KILL", {});
}

namespace kd71 {

AdminParameters admin_parameters(std::string_view user, std::string_view password, char paso,
                                 std::string_view group, std::string_view company) {
    AdminParameters p;
    // The 5 is four commas and the one-character step. ANA, xy, B, NOM and 01 give
    // "ANA,xy,B,NOM,01", 15 bytes, with password_at 4 and password_length 2.
    p.text.reserve(user.size() + password.size() + group.size() + company.size() + 5);
    p.text.append(user).append(1, ',');
    p.password_at = p.text.size();
    p.password_length = password.size();
    p.text.append(password).append(1, ',').append(1, paso).append(1, ',');
    p.text.append(group).append(1, ',').append(company);
    return p;
}

AdminParameters session_admin_parameters() {
    return admin_parameters(zstring(GLO.USUARIO), zstring(GLO.PASSWORD), GUA.PASO[0],
                            zstring(GLO.GRUPO), zstring(GLO.COMPANIA));
}

} // namespace kd71
