// Dynamic libraries on dlopen, with the module's DllMain as its attach and
// detach hook.
//
// Two locks: the loader lock (recursive, like a system loader lock, so a
// DllMain may itself load or free modules) serialises loads and frees with
// their DllMain calls; the table lock guards the module table and is only
// held briefly. GetProcAddress counts itself in as a lookup under the table
// lock and calls dlsym outside it; the last FreeLibrary waits for running
// lookups to end before dlclose, so a module is never closed under a lookup
// and no lock is held while the system loader runs. Module objects are never
// deleted: one object per file, so a stale Module after the last free is
// recognised as unloaded.
#include "platform/os/library.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <condition_variable>
#include <unordered_set>
#include <vector>

#include "platform/os/handle.h"
#include "platform/os/test_controls.h"

namespace os {

struct LibraryObject {
    std::string path;      // canonical path of the file
    void* dl = nullptr;    // null while unloaded
    uint32_t references = 0;
    uint32_t lookups = 0;  // GetProcAddress calls using dl now
};

namespace {

struct Loader {
    std::recursive_mutex loaderLock;
    std::mutex tableLock;
    std::condition_variable lookupsEnded;
    std::map<std::string, LibraryObject*> byPath;  // guarded by tableLock
    std::unordered_set<LibraryObject*> known;      // guarded by tableLock
    std::vector<std::string> modulePath;            // guarded by tableLock
};

Loader& TheLoader() {
    static Loader* loader = new Loader;
    return *loader;
}

thread_local std::string t_lastLoadError;

Module FailLoad(uint32_t error, std::string text) {
    t_lastLoadError = std::move(text);
    SetLastError(error);
    return nullptr;
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FolderOfFile(const std::string& file) {
    auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

// Absolute folders only: a relative one would search the current directory.
std::vector<std::string> SearchFolders(const std::string& callerFolder) {
    std::vector<std::string> folders;
    if (!callerFolder.empty()) folders.push_back(callerFolder);
    {
        Loader& loader = TheLoader();
        std::lock_guard lock(loader.tableLock);
        for (const auto& folder : loader.modulePath) folders.push_back(folder);
    }
    if (const char* env = std::getenv("KV_MODULE_PATH")) {
        std::string list = env;
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            std::string folder = list.substr(start, end - start);
            if (!folder.empty() && folder.front() == '/') folders.push_back(WithSlash(folder));
            start = end + 1;
        }
    }
    return folders;
}

Module LoadResolved(const std::string& file) {
    Loader& loader = TheLoader();
    const std::string path = Canonical(file);
    {
        std::unique_lock lock(loader.tableLock);
        auto it = loader.byPath.find(path);
        if (it != loader.byPath.end() && it->second->references > 0) {
            ++it->second->references;
            return it->second;
        }
    }
    void* dl = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (dl == nullptr) {
        const char* why = ::dlerror();
        return FailLoad(kErrorModNotFound, why != nullptr ? why : "dlopen failed: " + path);
    }
    LibraryObject* module = nullptr;
    {
        std::unique_lock lock(loader.tableLock);
        // The same file reached through another path (a link) is the same module.
        for (LibraryObject* other : loader.known) {
            if (other->dl == dl && other->references > 0) {
                ++other->references;
                lock.unlock();
                ::dlclose(dl);  // drop the system's extra reference
                return other;
            }
        }
        auto& slot = loader.byPath[path];
        if (slot == nullptr) {
            slot = new LibraryObject;
            slot->path = path;
            loader.known.insert(slot);
        }
        module = slot;
        module->dl = dl;
        module->references = 1;
    }
    auto dllMain = reinterpret_cast<DllMainFn>(::dlsym(dl, "DllMain"));
    if (dllMain != nullptr) {
        int attached = 0;
        try {
            attached = dllMain(module, kDllProcessAttach, nullptr);
        } catch (...) {
            attached = 0;
        }
        if (attached == 0) {
            {
                std::unique_lock lock(loader.tableLock);
                module->references = 0;
                module->dl = nullptr;
                loader.lookupsEnded.wait(lock, [&] { return module->lookups == 0; });
            }
            ::dlclose(dl);
            return FailLoad(kErrorDllInitFailed, "DllMain of " + path + " failed the attach");
        }
    }
    return module;
}

// Caller holds the table lock.
bool IsLoadedLocked(Loader& loader, Module module) {
    return module != nullptr && loader.known.count(module) != 0 && module->references > 0;
}

}  // namespace

__attribute__((noinline)) Module LoadLibrary(const std::string& name) {
    // The folder of the calling module is the first place a bare name is looked for.
    const std::string callerFolder = ModuleFolderOf(__builtin_return_address(0));

    if (name.empty()) return FailLoad(kErrorModNotFound, "empty module name");
    if (name.find('\0') != std::string::npos) return FailLoad(kErrorModNotFound, "module name holds a NUL");
    std::string file = name;
    if (EndsWithIgnoringCase(file, ".dll")) file.replace(file.size() - 4, 4, ".so");

    Loader& loader = TheLoader();
    std::lock_guard loaderLock(loader.loaderLock);
    if (file.find('/') != std::string::npos) {
        if (!IsRegularFile(file)) return FailLoad(kErrorModNotFound, "no module file " + file);
        return LoadResolved(file);
    }
    for (const auto& folder : SearchFolders(callerFolder)) {
        std::string candidate = folder + file;
        if (IsRegularFile(candidate)) return LoadResolved(candidate);
    }
    return FailLoad(kErrorModNotFound, "module " + file + " not found beside the caller or in the module path");
}

void* GetProcAddress(Module module, const char* name) {
    Loader& loader = TheLoader();
    if (name == nullptr) {
        SetLastError(kErrorProcNotFound);
        return nullptr;
    }
    void* dl = nullptr;
    {
        std::lock_guard lock(loader.tableLock);
        if (!IsLoadedLocked(loader, module)) {
            SetLastError(kErrorInvalidHandle);
            return nullptr;
        }
        ++module->lookups;
        dl = module->dl;
    }
    void* symbol = ::dlsym(dl, name);
    {
        std::lock_guard lock(loader.tableLock);
        if (--module->lookups == 0) loader.lookupsEnded.notify_all();
    }
    if (symbol == nullptr) SetLastError(kErrorProcNotFound);
    return symbol;
}

bool FreeLibrary(Module module) {
    Loader& loader = TheLoader();
    std::lock_guard loaderLock(loader.loaderLock);
    void* dl = nullptr;
    {
        std::unique_lock lock(loader.tableLock);
        if (!IsLoadedLocked(loader, module)) {
            SetLastError(kErrorInvalidHandle);
            return false;
        }
        if (module->references > 1) {
            --module->references;
            return true;
        }
        dl = module->dl;
    }
    // The last reference: detach while the module is still usable, then close.
    if (auto dllMain = reinterpret_cast<DllMainFn>(::dlsym(dl, "DllMain"))) {
        try {
            dllMain(module, kDllProcessDetach, nullptr);
        } catch (...) {
        }
    }
    {
        std::unique_lock lock(loader.tableLock);
        module->references = 0;
        module->dl = nullptr;
        loader.lookupsEnded.wait(lock, [&] { return module->lookups == 0; });
    }
    ::dlclose(dl);
    return true;
}

std::string ModuleFileName(Module module) {
    Loader& loader = TheLoader();
    std::lock_guard lock(loader.tableLock);
    return IsLoadedLocked(loader, module) ? module->path : std::string();
}

std::string ModuleFolderOf(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (address == nullptr ||
        ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
        return {};
    }
    std::string file;
    if (map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0') {
        file = map->l_name;
    } else {
        // The main program has no name in the link map.
        char self[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return {};
        file.assign(self, static_cast<size_t>(n));
    }
    if (file.front() != '/') file = Canonical(file);
    return FolderOfFile(file);
}

std::string LastLoadError() { return t_lastLoadError; }

void AddModulePath(const std::string& folder) {
    // A relative folder would depend on the current directory; it is ignored.
    if (folder.empty() || folder.front() != '/') return;
    Loader& loader = TheLoader();
    std::unique_lock lock(loader.tableLock);
    std::string entry = WithSlash(folder);
    for (const auto& existing : loader.modulePath) {
        if (existing == entry) return;
    }
    loader.modulePath.push_back(entry);
}

namespace test {
void ClearModulePath() {
    Loader& loader = TheLoader();
    std::lock_guard lock(loader.tableLock);
    loader.modulePath.clear();
}
}  // namespace test

}  // namespace os
