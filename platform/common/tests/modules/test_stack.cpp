// A stand-in stack module for the stack selection tests. Built three times:
// "a" and "b" load normally, "refuses" fails its attach (DllMain FALSE).
// Each has the stack's bring-up entry point, so settings may name it.
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) const char* TestStackName() { return TEST_STACK_NAME; }

// The entry point that makes a module named by a setting count as a stack.
__attribute__((visibility("default"))) unsigned char RVK_InitStack() { return 1; }

__attribute__((visibility("default"))) int DllMain(void* /*instance*/, uint32_t reason, void* /*reserved*/) {
#ifdef TEST_STACK_REFUSES
    return reason == 1 ? 0 : 1;
#else
    (void)reason;
    return 1;
#endif
}
}
