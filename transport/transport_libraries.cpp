/*
 * Loads a driver library only when its file name is in the page's table, and resolves the page's
 * optional entry points in a loaded module. A replaceable loader, shared by all threads behind one
 * mutex, is used instead of os::LoadLibrary when set.
 */
#include "transport/transport_libraries.h"

#include <mutex>

namespace transport {
namespace {

struct LoaderState {
    std::mutex mutex;
    test::LibraryLoader loader;  // null: os::LoadLibrary
};

LoaderState& Loader() {
    static LoaderState* state = new LoaderState;
    return *state;
}

// The first name that resolves wins, so the order of the array decides which export is used when a
// module has both.
template <typename Fn, std::size_t N>
Fn LookUp(os::Module module, const char* const (&names)[N]) {
    for (const char* name : names) {
        if (Fn fn = os::GetProc<Fn>(module, name)) return fn;
    }
    return nullptr;
}

}  // namespace

os::Module LoadTransportLibrary(const std::string& fileName) {
    bool listed = false;
    for (const TransportLibrary& library : kPageTransports) listed = listed || fileName == library.fileName;
    if (!listed) return nullptr;
    test::LibraryLoader loader;
    {
        // The loader is copied under the mutex and called after its release, so a loader may
        // itself call SetTransportLibraryLoader without deadlock.
        std::lock_guard lock(Loader().mutex);
        loader = Loader().loader;
    }
    return loader ? loader(fileName) : os::LoadLibrary(fileName);
}

PageEntryPoints LookUpPageEntryPoints(os::Module module) {
    PageEntryPoints entry;
    if (module == nullptr) return entry;
    entry.hasMoreButton = LookUp<HasMoreButtonFn>(module, kHasMoreButtonNames);
    entry.defaultSettingString = LookUp<DefaultSettingStringFn>(module, kDefaultSettingNames);
    entry.showMoreDialog = LookUp<ShowMoreDialogFn>(module, kShowMoreDialogNames);
    return entry;
}

namespace test {
LibraryLoader SetTransportLibraryLoader(LibraryLoader loader) {
    std::lock_guard lock(Loader().mutex);
    LibraryLoader previous = std::move(Loader().loader);
    Loader().loader = std::move(loader);
    return previous;
}
}  // namespace test

}  // namespace transport
