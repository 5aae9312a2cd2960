// The command line of vro-host: options and the commands to run, in order.
//
//   vro-host [options] COMMAND [ARGS] [COMMAND [ARGS]...]
//
// Commands: tree | set NAME TYPE VALUE | run NAME | search [FILTER MASK] |
// stop | settings. Options (anywhere before the commands): --plugin PATH,
// --project DIR, --key KEY, --params FILE, --user-dll NAME,
// --answer ok|cancel|text:VALUE, -v [LEVELS], --max-logging,
// --timeout SECONDS, --search-time SECONDS, -h/--help.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/device_search_time.h"

namespace host {

// How operator prompts are answered.
struct AnswerPolicy {
    enum class Kind { kAsk, kOk, kCancel, kText };
    Kind kind = Kind::kAsk;  // kAsk: shown on the terminal, answered from standard input
    std::string text;        // for kText
};

struct Command {
    std::string name;               // "tree", "set", "run", "search", "stop", "settings"
    std::vector<std::string> args;  // set: 3; run: 1; search: 0 or 2
};

struct Options {
    std::string plugin;          // empty: Kolvane.ets beside the program
    std::string project;         // empty: the current folder
    std::string key;             // empty: the plug-in file's name without its extension
    std::string paramsFile;
    std::string userDll = "none";
    AnswerPolicy answer;
    // Log levels shown (a mask of 1 entry, 2 exit, 4 error, 8 detail); 0: none.
    uint32_t logLevels = 0;
    bool maximumLogging = false;
    uint32_t timeoutSeconds = 600;   // for a verdict
    uint32_t searchSeconds = search_time::kDefaultSearchSeconds;  // for the end of a device search
    bool help = false;
    std::vector<Command> commands;
};

// The options of argv[1..]; nullopt with *error set for a bad command line.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error);

// The usage text.
std::string UsageText();

}  // namespace host
