// The pass loop of the local database expectations (db_expectations.cpp):
// ask the local database from a start handle, collect the answer's entries,
// go on from the start handle the database advanced. The passes end on an
// answer other than success, when the next start passes the end handle or
// wraps past 0xFFFF, or an entry lies on the end handle (the range is done:
// success), or when a pass leaves the
// start where it was (a database error, so a cut entry cannot repeat for
// ever).
//
// The seam below lets a test change the advanced start handle after a pass,
// to make a pass that does not advance.
//
// THREAD-SAFETY: the hook is read and set atomically; the passes run on the
// caller's thread.
#pragma once

#include <cstdint>

namespace gattproc {

enum class PassEnd {
    kAnswer,    // the database gave an answer other than success (its code kept)
    kRangeDone, // the next start passed the end handle or wrapped to 0
    kStalled,   // a successful pass did not advance the start handle
};

// Where the passes stand after a successful pass: passStart is the handle the
// pass began with, next the one it leaves for the next pass, lastFound the
// handle of its last entry (0 when it had none). kAnswer: go on. An entry on
// the end handle or on 0xFFFF ends the range whatever the database made of
// the start handle.
PassEnd JudgeAdvance(uint16_t passStart, uint16_t next, uint16_t endHandle, uint16_t lastFound);

namespace test {
// Called after every successful pass with the pass's start handle and the
// advanced one, which the hook may change. Null (the default) calls nothing.
using PassHook = void (*)(uint16_t passStart, uint16_t* nextStart);
void SetLocalDatabasePassHook(PassHook hook);
}  // namespace test

// The hook's call (nothing while none is set).
void RunPassHook(uint16_t passStart, uint16_t* nextStart);

}  // namespace gattproc
