// A module for the loader tests. It reports each DllMain call to the test
// program's OsTestRecordDllMain (when the program exports one) and answers
// the attach with KV_TEST_DLLMAIN_RESULT.
#include <dlfcn.h>

#include <cstdint>

extern "C" {

#ifndef KV_TEST_NO_DLLMAIN
__attribute__((visibility("default"))) int DllMain(void* instance, uint32_t reason, void* reserved) {
    (void)reserved;
    using Recorder = void (*)(const char* module, void* instance, uint32_t reason);
    if (auto record = reinterpret_cast<Recorder>(::dlsym(RTLD_DEFAULT, "OsTestRecordDllMain"))) {
        record(KV_TEST_MODULE_NAME, instance, reason);
    }
    return KV_TEST_DLLMAIN_RESULT;
}
#endif

__attribute__((visibility("default"))) int OsTestModuleValue() { return KV_TEST_MODULE_VALUE; }

}  // extern "C"
