// Module ids and the plug-in's own event records: operator-prompt events
// (mmi_event), database events (db_event) and error-handler events
// (eh_event), with the helpers that make and release them.
//
// Every record begins with byte 0 = module id and byte 1 = op code; every
// union member starts with these two fields, so the header may be read
// through any member. The error form of a module carries a pointer to a
// constant error text after the header.
//
// OWNERSHIP: a writer makes a record with one of the Make* helpers and hands
// it to a queue (CBufferTemplate::Write). The queue owns it while queued; the
// reader that takes it out owns it and releases it exactly once with the
// matching Release* helper (or holds it in the matching *Ptr). Error and
// status texts are constants with static storage and are never released. The
// one owned text is the typed answer of an MMI op-2 record: a copy made by
// MakeMmiAnswerEvent and freed by ReleaseMmiEvent together with the record.
//
// Header-only: Common includes it, and the plug-in, Common and the stack
// share one allocator for these records.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

// The module of an event: byte 0 of every module event and the first field of
// every expected record.
enum ModuleId : uint8_t {
    kModuleHci = 0,
    kModuleAtt = 1,
    kModuleMmi = 2,
    kModuleSecLe = 3,
    kModuleSec = 4,
    kModuleDb = 5,
    kModuleEh = 6,
    kModuleSdap = 7,
    kModuleL2cap = 8,
};
inline constexpr int kModuleIdCount = 9;

// The module's name text ("HCI" ... "L2CAP"), "" for an unknown id.
inline const char* ModuleIdName(int id) {
    static constexpr const char* kNames[kModuleIdCount] = {"HCI", "ATT",  "MMI",  "SEC_LE", "SEC",
                                                           "DB",  "EH",   "SDAP", "L2CAP"};
    return (id >= 0 && id < kModuleIdCount) ? kNames[id] : "";
}

// The error op code of every module (0xFE for SEC_LE).
inline constexpr uint8_t kOpError = 0xFF;
inline constexpr uint8_t kOpErrorSecLe = 0xFE;

// MMI op codes.
inline constexpr uint8_t kMmiOpPromptClosed = 1;
inline constexpr uint8_t kMmiOpAnswer = 2;
inline constexpr uint8_t kMmiOpError = kOpError;

// Status texts of a closed prompt; "Stopped" is understood by the MMI
// dispatcher as a stop of the test case.
inline constexpr const char* kMmiStatusOk = "OK";
inline constexpr const char* kMmiStatusCancel = "Cancel";
inline constexpr const char* kMmiStatusStopped = "Stopped";

// The two leading bytes of every record.
struct EventHeader {
    uint8_t module;
    uint8_t opCode;
};

// Error form: a constant text with static storage.
struct EventError {
    uint8_t module;
    uint8_t opCode;
    const char* text;
};

// MMI op 1: a prompt closed with a constant status text ("OK", "Cancel").
struct MmiPromptClosed {
    uint8_t module;
    uint8_t opCode;
    const char* text;
};

// MMI op 2: an edit-box or security-prompt answer. text is the record's own
// NUL-terminated copy of the typed answer, or null when none was typed.
// answerFlag is 1 when an answer is carried (typed text, or Yes to a Yes/No
// security prompt), 0 otherwise. requestTag is the security request tag, 0
// for an ordinary edit-box prompt.
struct MmiAnswer {
    uint8_t module;
    uint8_t opCode;
    char* text;
    uint8_t answerFlag;
    uint32_t requestTag;
};

union mmi_event {
    EventHeader header;
    MmiPromptClosed closed;
    MmiAnswer answer;
    EventError error;
};

union db_event {
    EventHeader header;
    EventError error;
};

union eh_event {
    EventHeader header;
    EventError error;
};

// ---- make -------------------------------------------------------------------
// Each returns a new record, or null when memory is exhausted.

// MMI op 1 with a constant status text (kMmiStatusOk, kMmiStatusCancel, ...).
inline mmi_event* MakeMmiClosedEvent(const char* statusText) {
    auto* event = new (std::nothrow) mmi_event{};
    if (event == nullptr) return nullptr;
    event->closed.module = kModuleMmi;
    event->closed.opCode = kMmiOpPromptClosed;
    event->closed.text = statusText;
    return event;
}

// MMI op 2 carrying a copy of answer (null: no text).
inline mmi_event* MakeMmiAnswerEvent(const char* answer, uint8_t answerFlag, uint32_t requestTag) {
    char* copy = nullptr;
    if (answer != nullptr) {
        const std::size_t length = std::strlen(answer);
        copy = new (std::nothrow) char[length + 1];
        if (copy == nullptr) return nullptr;
        std::memcpy(copy, answer, length + 1);
    }
    auto* event = new (std::nothrow) mmi_event{};
    if (event == nullptr) {
        delete[] copy;
        return nullptr;
    }
    event->answer.module = kModuleMmi;
    event->answer.opCode = kMmiOpAnswer;
    event->answer.text = copy;
    event->answer.answerFlag = answerFlag;
    event->answer.requestTag = requestTag;
    return event;
}

// The error form {module, kOpError, text} of the given record type.
template <typename Record>
inline Record* MakeErrorRecord(uint8_t module, const char* text) {
    auto* event = new (std::nothrow) Record{};
    if (event == nullptr) return nullptr;
    event->error.module = module;
    event->error.opCode = kOpError;
    event->error.text = text;
    return event;
}

// A database error event {5, 0xFF, text}; text must be a constant.
inline db_event* MakeDbErrorEvent(const char* text) { return MakeErrorRecord<db_event>(kModuleDb, text); }

// An error-handler event {6, 0xFF, text}; text must be a constant.
inline eh_event* MakeEhErrorEvent(const char* text) { return MakeErrorRecord<eh_event>(kModuleEh, text); }

// ---- release ----------------------------------------------------------------
// Each accepts null. Constant texts are left alone.

inline void ReleaseMmiEvent(mmi_event* event) {
    if (event == nullptr) return;
    if (event->header.module == kModuleMmi && event->header.opCode == kMmiOpAnswer) delete[] event->answer.text;
    delete event;
}

inline void ReleaseDbEvent(db_event* event) { delete event; }

inline void ReleaseEhEvent(eh_event* event) { delete event; }

// Owning holders for a reader that takes a record out of a queue.
struct MmiEventDeleter {
    void operator()(mmi_event* event) const { ReleaseMmiEvent(event); }
};
struct DbEventDeleter {
    void operator()(db_event* event) const { ReleaseDbEvent(event); }
};
struct EhEventDeleter {
    void operator()(eh_event* event) const { ReleaseEhEvent(event); }
};
using MmiEventPtr = std::unique_ptr<mmi_event, MmiEventDeleter>;
using DbEventPtr = std::unique_ptr<db_event, DbEventDeleter>;
using EhEventPtr = std::unique_ptr<eh_event, EhEventDeleter>;
