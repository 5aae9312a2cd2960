#include "runtime/stack_key.h"

#include <mutex>
#include <unordered_set>

namespace {

// Node-based set: element addresses never change once inserted.
struct KeyTable {
    std::mutex lock;
    std::unordered_set<std::string> keys;
};

KeyTable& Table() {
    static KeyTable* table = new KeyTable;  // never destroyed: pointers to its keys outlive static destruction
    return *table;
}

}  // namespace

EtsInstanceKey g_etsInstanceKey;

EtsInstanceKey::EtsInstanceKey() : current_(Empty()) {}

void EtsInstanceKey::Set(const std::string& text) { current_.store(Intern(text), std::memory_order_release); }

void EtsInstanceKey::Clear() { current_.store(Empty(), std::memory_order_release); }

const std::string* EtsInstanceKey::Intern(const std::string& text) {
    KeyTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    return &*table.keys.insert(text).first;
}

const std::string* EtsInstanceKey::Empty() {
    static const std::string* empty = Intern(std::string());
    return empty;
}
