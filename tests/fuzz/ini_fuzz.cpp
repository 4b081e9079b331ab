// The settings file reader on random file contents: fetching never fails
// badly, and a write of the window's placement keeps everything else the file
// held (or, when the file cannot be read as settings or would come back
// changed, keeps its bytes aside).

#include "platform/ini_class.h"
#include "platform/simple_ini.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

// A folder of this process's own, on memory when the system has one (every
// write of the settings file is synced).
const std::string& work_dir() {
    static const std::string dir = [] {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string tmpl = base + "/kesto_fuzz_ini_XXXXXX";
        if (!mkdtemp(tmpl.data()))
            std::abort();
        return tmpl;
    }();
    return dir;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "settings file: %s\n", what);
        std::abort();
    }
}

bool parse(CSimpleIniA& ini, const std::string& data) {
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    return data.find('\0') == std::string::npos && ini.LoadData(data) == SI_OK;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string data(reinterpret_cast<const char*>(bytes), size);
    const std::string path = work_dir() + "/KESTO.INI";
    unlink((path + ".corrupt").c_str());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << data;
    }
    platform::INIClass ini;
    ini.Init(path);
    (void)ini.Fetch("Kesto:TreeApp", "X");
    (void)ini.Fetch("", "");

    CSimpleIniA before;
    const bool readable = parse(before, data);
    check(ini.Update("Kesto:TreeApp", {{"X", "10"}, {"Y", "20"}}),
          "a write to a writable folder failed");

    CSimpleIniA after;
    check(parse(after, slurp(path)), "the written file cannot be read back");
    check(std::string(after.GetValue("Kesto:TreeApp", "X", "")) == "10", "X was not written");
    check(std::string(after.GetValue("Kesto:TreeApp", "Y", "")) == "20", "Y was not written");
    // A file that cannot be read, or that would not be written back as it
    // was read, is kept aside byte for byte.
    const bool aside = access((path + ".corrupt").c_str(), F_OK) == 0;
    check(readable || aside, "an unreadable file was not kept aside");
    if (aside) {
        check(slurp(path + ".corrupt") == data, "the file kept aside is not the old one");
        return 0;
    }
    CSimpleIniA::TNamesDepend sections;
    before.GetAllSections(sections);
    for (const auto& s : sections) {
        CSimpleIniA::TNamesDepend keys;
        before.GetAllKeys(s.pItem, keys);
        for (const auto& k : keys) {
            // Names compare without regard to case, as the reader does.
            if (strcasecmp(s.pItem, "Kesto:TreeApp") == 0 &&
                (strcasecmp(k.pItem, "X") == 0 || strcasecmp(k.pItem, "Y") == 0))
                continue;
            const char* was = before.GetValue(s.pItem, k.pItem, nullptr);
            const char* now = after.GetValue(s.pItem, k.pItem, nullptr);
            if (!(was && now && std::string(was) == now))
                std::fprintf(stderr, "[%s] %s: \"%s\" became \"%s\"\n", s.pItem, k.pItem,
                             was ? was : "(none)", now ? now : "(none)");
            check(was && now && std::string(was) == now,
                  "a value of another section or key was lost");
        }
    }
    return 0;
}
