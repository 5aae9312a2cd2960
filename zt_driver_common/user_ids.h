// User ids and AddUser results, shared by the transport controllers of
// zt_usb3 and zt_serial.
//
// Ids count up from 0 for every user a controller tries to open and wrap at
// kMaxUserIds, skipping the ids of live users, so the low byte of a result
// always names exactly one user. A result is the id, plus 256 times the
// analyser status of the call when that is not 0; a status outside 1 to
// 0x7FFFFF counts as 0xFF, so a success is never negative.
//
// THREAD-SAFETY: none of its own; callers hold the lock of their user list.
#pragma once

#include <algorithm>
#include <memory>

namespace zt {

inline constexpr int kMaxUserIds = 256;

// The AddUser result of a user id and the analyser status of the call.
int AddUserResult(int id, int status);

// The next id not used by any of users (elements with an `id` member, by
// pointer), advancing nextId; -1 when all are live.
template <typename Users>
int TakeFreeUserId(int& nextId, const Users& users) {
    for (int tries = 0; tries < kMaxUserIds; ++tries) {
        int id = nextId;
        nextId = (nextId + 1) % kMaxUserIds;
        bool live = std::any_of(users.begin(), users.end(), [&](const auto& u) { return u->id == id; });
        if (!live) return id;
    }
    return -1;
}

// The user of users with the given id, or an empty pointer.
template <typename Users>
typename Users::value_type FindUserById(const Users& users, int id) {
    for (const auto& user : users) {
        if (user->id == id) return user;
    }
    return nullptr;
}

}  // namespace zt
