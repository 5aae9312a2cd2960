// TransportSetting: the transport setting store of one ETS instance name.
//
// The store maps a setting name ("LM_A", ...) to its setting text. A name
// asked for the first time is given the default of the kind asked for (the
// table in setting_kinds.h) and keeps it; a stored name answers any kind.
// Stores are created on first use, one per instance name, and live until the
// process ends. The transport bridge reads and writes its settings here.
//
// A text that is not a well-formed setting (CheckSetting) is refused by
// SetTransportSetting with a log line (category 34, level 4): false, and
// nothing is stored.
//
// THREAD-SAFETY: every member may be called from any thread (the stack may
// call the bridge's setting look-up from its own threads); each store and
// the registry are locked. Texts are returned by value, so a reader never
// sees a text that another thread replaces.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "transport/setting_kinds.h"

class TransportSetting {
public:
    // The store of the instance name, created (with the defaults and an empty
    // map) on first use; never null, never deleted.
    static TransportSetting* GetInstance(std::string etsName);

    explicit TransportSetting(const std::string& etsName);
    ~TransportSetting();
    TransportSetting(const TransportSetting&) = delete;
    TransportSetting& operator=(const TransportSetting&) = delete;

    // Stores or replaces the text under the name; true. False (nothing
    // stored) for a text that is not a well-formed setting.
    bool SetTransportSetting(const std::string& name, const std::string& setting);

    // The stored text of the name. An unknown name is given the default of
    // the kind ("TCI", "TS", "MODEM", "AV_TCI", "PAN_RAWSOCKET", "MHW",
    // compared exactly), which is stored and returned. Any other kind for an
    // unknown name throws CBadArgumentException("TransportSetting", 71) and
    // stores nothing.
    std::string GetTransportSetting(const std::string& name, const std::string& kind);

    const std::string& etsName() const { return etsName_; }

private:
    transport::KindDefaults defaults_;  // TCI, TS, MODEM, AV_TCI, PAN_RAWSOCKET, MHW
    std::map<std::string, std::string> settings_;
    std::string etsName_;
    std::mutex mutex_;
};
