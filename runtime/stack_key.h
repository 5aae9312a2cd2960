// EtsInstanceKey: the process-wide ETS instance key that the stack binding
// passes, by pointer, as the first argument of every stack export
// (g_etsInstanceKey). The last CStackInterface::GetInstance decides the key.
//
// Each distinct key text is interned once as an immutable std::string that
// is never freed; the current key is an atomic pointer to one of them. A
// pointer handed to the stack therefore stays valid and unchanged for the
// life of the process, whichever thread swaps the key meanwhile.
//
// THREAD-SAFETY: all members may be called from any thread.
#pragma once

#include <atomic>
#include <string>

class EtsInstanceKey {
public:
    EtsInstanceKey();
    EtsInstanceKey(const EtsInstanceKey&) = delete;
    EtsInstanceKey& operator=(const EtsInstanceKey&) = delete;

    // Makes text the current key.
    void Set(const std::string& text);
    // Back to the empty key.
    void Clear();
    // The current key: never null, valid for the life of the process.
    const std::string* Pointer() const { return current_.load(std::memory_order_acquire); }
    // A copy of the current key text.
    std::string Text() const { return *Pointer(); }

    // The interned copy of text (made on first use).
    static const std::string* Intern(const std::string& text);
    // An interned empty text, for calls that pass an empty key.
    static const std::string* Empty();

private:
    std::atomic<const std::string*> current_;
};

extern EtsInstanceKey g_etsInstanceKey;
