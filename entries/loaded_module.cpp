/*
 * Loads the module's shared library from a list of candidate paths and turns its C entries into
 * function pointers. load() takes the first candidate that opens and insists on three entries,
 * while the snapshot entry may be absent. The handle and the pointers live and die together:
 * close() clears them all, also when load() fails half way. unload() and build_id() then ask the
 * dynamic loader what is really mapped.
 */
#include "entries/loaded_module.h"

#include "platform/install_paths.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdio>
#include <cstring>

namespace kesto {

LoadedModule::LoadedModule(std::vector<std::string> candidates)
    : candidates_(std::move(candidates)) {
    // An empty list leaves path_ empty, and load() then answers "no library to load".
    if (!candidates_.empty())
        path_ = candidates_.front();
}

platform::Status LoadedModule::load() {
    if (handle_)
        return {};
    std::string why;
    for (const auto& c : candidates_) {
        // Clears any older error, so that the dlerror() below can only speak of this dlopen.
        dlerror();
        if ((handle_ = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL))) {
            path_ = c;
            break;
        }
        const char* e = dlerror();
        if (!why.empty())
            why += "; ";
        // Each candidate's reason is kept, joined by "; ", since the last one alone may not
        // explain the failure.
        why += e ? std::string(e) : "cannot load " + c;
    }
    if (!handle_)
        return platform::Error{platform::ErrorKind::Io,
                               candidates_.empty() ? "no library to load" : why};
    std::string missing;
    // Only the first name not found is kept: with KESTO_KILL and KESTO_TREEAPP both absent, the
    // error names KESTO_KILL.
    auto find = [&](const char* name) -> void* {
        void* p = dlsym(handle_, name);
        if (!p && missing.empty())
            missing = name;
        return p;
    };
    init_ = reinterpret_cast<KestoInitEntry>(find("KESTO_INIT"));
    kill_ = reinterpret_cast<KestoPlainEntry>(find("KESTO_KILL"));
    treeapp_ = reinterpret_cast<KestoPlainEntry>(find("KESTO_TREEAPP"));
    if (!missing.empty()) {
        // Drops the handle as well, so loaded() is false and a later load() starts over.
        close();
        return platform::Error{platform::ErrorKind::Invalid, path_ + " has no entry " + missing};
    }
    // Looked up without find(), so that its absence leaves a null pointer and not an error.
    snapshot_ = reinterpret_cast<KestoSnapshotEntry>(dlsym(handle_, "KESTO_SNAPSHOT"));
    return {};
}

void LoadedModule::close() {
    if (!handle_)
        return;
    dlclose(handle_);
    handle_ = nullptr;
    // The pointers lead into code that dlclose may have unmapped, so none is kept.
    init_ = nullptr;
    kill_ = nullptr;
    treeapp_ = nullptr;
    snapshot_ = nullptr;
}

bool LoadedModule::unload() {
    close();
    return !in_process(path_);
}

bool LoadedModule::in_process(const std::string& path) {
    // RTLD_NOLOAD opens nothing new, but a hit does add a reference; without the dlclose below,
    // the question itself would hold the library in the process.
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!still)
        return false;
    dlclose(still);
    return true;
}

namespace {

// The GNU build id note among a loaded object's segments, in hexadecimal.
std::string build_id_note(const dl_phdr_info& info) {
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info.dlpi_phdr[i];
        if (ph.p_type != PT_NOTE)
            continue;
        const auto* at = reinterpret_cast<const unsigned char*>(info.dlpi_addr + ph.p_vaddr);
        const auto* end = at + ph.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) note;
            std::memcpy(&note, at, sizeof note);
            const unsigned char* name = at + sizeof note;
            // Name and descriptor are padded to four bytes: a size of 4 stays 4, a size of 5 takes
            // 8.
            const unsigned char* desc = name + ((note.n_namesz + 3) & ~3u);
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(name, "GNU", 4) == 0 && desc + note.n_descsz <= end) {
                std::string hex;
                // Two digits and the terminating zero; a byte of 10 gives "0a".
                char byte[3];
                for (unsigned j = 0; j < note.n_descsz; ++j) {
                    std::snprintf(byte, sizeof byte, "%02x", desc[j]);
                    hex += byte;
                }
                return hex;
            }
            at = desc + ((note.n_descsz + 3) & ~3u);
        }
    }
    return {};
}

} // namespace

std::string LoadedModule::build_id() const {
    if (!handle_)
        return {};
    link_map* map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return {};
    struct Search {
        ElfW(Addr) base;
        std::string id;
    } search{map->l_addr, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            // The load address tells this library from the others; a non-zero return ends the
            // iteration.
            if (info->dlpi_addr != s->base)
                return 0;
            s->id = build_id_note(*info);
            return 1;
        },
        &search);
    return search.id;
}

std::string module_beside_program() {
    return platform::module_library_path();
}

} // namespace kesto
