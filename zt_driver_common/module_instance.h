// ModuleInstance: the one object of a class for a loaded module, made on first
// use and deleted by Release when the module unloads (its DllMain); the next
// Get makes a new one. It owns the object.
//
// THREAD-SAFETY: Get and Release may be called from any thread; nothing may
// still use the object when it is released.
#pragma once

#include <atomic>
#include <mutex>

namespace zt {

template <typename T>
class ModuleInstance {
public:
    // make: returns a new T; called at most once per instance made (it is
    // given by T's own members, so private constructors serve).
    template <typename Make>
    T& Get(Make make) {
        T* instance = instance_.load(std::memory_order_acquire);
        if (instance != nullptr) return *instance;
        std::lock_guard lock(lock_);
        instance = instance_.load(std::memory_order_relaxed);
        if (instance == nullptr) {
            instance = make();
            instance_.store(instance, std::memory_order_release);
        }
        return *instance;
    }

    void Release() {
        T* instance = nullptr;
        {
            std::lock_guard lock(lock_);
            instance = instance_.exchange(nullptr, std::memory_order_acq_rel);
        }
        delete instance;
    }

private:
    std::mutex lock_;
    std::atomic<T*> instance_{nullptr};
};

}  // namespace zt
