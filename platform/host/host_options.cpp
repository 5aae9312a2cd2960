/*
 * Turns the argument list into one Options value, from left to right: options up to the first word
 * that is empty or lacks a leading "-", then commands with their arguments. Both loops and the
 * helper that fetches an option's value move the same index, so no word is read twice. The first
 * bad word ends the parse with a reason in *error and no Options. Paths, names and parameter
 * values are stored as given, without looking at the file system.
 */
#include "platform/host/host_options.h"

#include <cerrno>
#include <cstdlib>
#include <set>

namespace host {
namespace {

constexpr uint32_t kDefaultVerboseLevels = 0x4 | 0x8;  // errors and details
constexpr uint32_t kAllLevels = 0xFF;
constexpr unsigned long kMaxSeconds = 86400;

// Built at the first call and then shared. It decides both whether a word is a command and whether
// the word after search is one, so a name added here also stops being usable as a search filter.
const std::set<std::string>& CommandNames() {
    static const std::set<std::string> names = {"tree", "set", "run", "search", "stop", "settings"};
    return names;
}

// Digits only, so a sign or a blank is refused. Nine digits at most keep the value at or below
// 999999999, which fits 32 bits, so the conversions that follow cannot overflow.
bool IsNumber(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Accepts 1 to 86400 (one day). Base 10 is fixed, so "010" is ten seconds, not eight; "0" and
// "86401" give nullopt.
std::optional<uint32_t> Seconds(const std::string& text) {
    if (!IsNumber(text)) return std::nullopt;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value == 0 || value > kMaxSeconds) return std::nullopt;
    return static_cast<uint32_t>(value);
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error) {
    Options options;
    std::size_t i = 0;
    // Steps i onto the value, and the loop's own ++i then steps past it. The value is taken
    // whatever it looks like: "--key --params" sets the key to "--params".
    auto value = [&](const std::string& option) -> std::optional<std::string> {
        if (i + 1 >= args.size()) {
            *error = option + " needs a value";
            return std::nullopt;
        }
        return args[++i];
    };
    // Options come first.
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty word ends the options too, and the command loop then refuses it as an unknown
        // command.
        if (arg.empty() || arg[0] != '-') break;
        if (arg == "-h" || arg == "--help") {
            // Parsing goes on after this, so a bad word later in the line is still an error even
            // when help was asked for.
            options.help = true;
        } else if (arg == "--plugin" || arg == "--project" || arg == "--key" || arg == "--params" ||
                   arg == "--user-dll" || arg == "--answer" || arg == "--timeout" || arg == "--search-time") {
            // arg stays bound to the option's own word while value() moves i, so the comparisons
            // below still test the option and not its value.
            std::optional<std::string> v = value(arg);
            if (!v) return std::nullopt;
            if (arg == "--plugin") options.plugin = *v;
            if (arg == "--project") options.project = *v;
            if (arg == "--key") options.key = *v;
            if (arg == "--params") options.paramsFile = *v;
            if (arg == "--user-dll") options.userDll = *v;
            if (arg == "--answer") {
                if (*v == "ok") {
                    options.answer.kind = AnswerPolicy::Kind::kOk;
                } else if (*v == "cancel") {
                    options.answer.kind = AnswerPolicy::Kind::kCancel;
                } else if (v->rfind("text:", 0) == 0) {
                    // Only a leading "text:" counts, and all after those five characters is the
                    // answer: "text:a:b" answers "a:b", and "text:" alone an empty text.
                    options.answer.kind = AnswerPolicy::Kind::kText;
                    options.answer.text = v->substr(5);
                } else {
                    *error = "--answer takes ok, cancel or text:VALUE";
                    return std::nullopt;
                }
            }
            if (arg == "--timeout" || arg == "--search-time") {
                std::optional<uint32_t> seconds = Seconds(*v);
                if (!seconds) {
                    *error = arg + " takes a number of seconds (1 to 86400)";
                    return std::nullopt;
                }
                (arg == "--timeout" ? options.timeoutSeconds : options.searchSeconds) = *seconds;
            }
        } else if (arg == "-v" || arg == "--verbose") {
            options.logLevels = kDefaultVerboseLevels;
            // The mask is optional, so the next word is taken only if it is a number; in "-v tree"
            // the word tree is left for the command loop. Bits above the low eight are dropped:
            // 300 becomes 44.
            if (i + 1 < args.size() && IsNumber(args[i + 1])) {
                options.logLevels = static_cast<uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 10)) & kAllLevels;
            }
        } else if (arg == "-vv") {
            options.logLevels = kAllLevels;
        } else if (arg == "--max-logging") {
            options.maximumLogging = true;
        } else {
            *error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    // Then the commands.
    while (i < args.size()) {
        // From here a leading "-" has no meaning: "tree --timeout 5" fails with --timeout as an
        // unknown command.
        Command command;
        command.name = args[i++];
        if (CommandNames().count(command.name) == 0) {
            *error = "unknown command " + command.name;
            return std::nullopt;
        }
        // Stays 0 for a command without arguments. A single word after search is not taken as a
        // filter: in "search abc" the count is 0, and abc is then refused as a command.
        std::size_t count = 0;
        if (command.name == "set") count = 3;
        if (command.name == "run") count = 1;
        // search takes FILTER MASK when two words follow that are not a command.
        if (command.name == "search" && i + 1 < args.size() && CommandNames().count(args[i]) == 0) count = 2;
        // i is already past the command's name. For "set A B" i is 1 and 1 + 3 exceeds the 3
        // words, so it is refused. Search has checked its own room, so only set and run can fail
        // here.
        if (i + count > args.size()) {
            *error = command.name + (command.name == "set" ? " needs NAME TYPE VALUE" : " needs NAME");
            return std::nullopt;
        }
        // Taken by count, without a look at the words, so a parameter value may be "-5", empty or
        // even "tree".
        for (std::size_t k = 0; k < count; ++k) command.args.push_back(args[i++]);
        // The plug-in sends no verdict for an empty test-case name.
        if (command.name == "run" && command.args[0].empty()) {
            *error = "run needs a test-case name that is not empty";
            return std::nullopt;
        }
        options.commands.push_back(std::move(command));
    }
    // A parameter file is enough work on its own, so it may stand without a command.
    if (options.commands.empty() && !options.help && options.paramsFile.empty()) {
        *error = "no command given";
        return std::nullopt;
    }
    return options;
}

std::string UsageText() {
    // Only the search time is filled in from its constant. The other defaults are plain text here,
    // so a change to timeoutSeconds (600) or kDefaultVerboseLevels (4 + 8 = 12) has to be repeated
    // in this text.
    return "usage: vro-host [options] COMMAND [ARGS] [COMMAND [ARGS]...]\n"
           "commands (run in the order given):\n"
           "  tree                    print the test tree\n"
           "  set NAME TYPE VALUE     set a PICS/PIXIT parameter\n"
           "  run NAME                run a test case and print its verdict\n"
           "  search [FILTER MASK]    search for devices and print them\n"
           "  stop                    stop the running test case\n"
           "  settings                the settings dialog on the terminal\n"
           "options:\n"
           "  --plugin PATH           the plug-in (default: Kolvane.ets beside vro-host)\n"
           "  --project DIR           the project folder (default: the current folder)\n"
           "  --key KEY               the instance key (default: the plug-in's name)\n"
           "  --params FILE           parameters, one \"name type value\" per line\n"
           "  --user-dll NAME         an implicit-send library that answers the prompts\n"
           "                          instead of vro-host (default: none)\n"
           "  --answer ok|cancel|text:VALUE\n"
           "                          answer every operator prompt so (default: ask)\n"
           "  -v [LEVELS]             print log lines of these levels (mask: 1 entry,\n"
           "                          2 exit, 4 error, 8 detail; default 12); -vv: all\n"
           "  --max-logging           run test cases with maximum logging\n"
           "  --timeout SECONDS       wait at most this long for a verdict (default 600)\n"
           "  --search-time SECONDS   wait at most this long for a search (default " +
           std::to_string(search_time::kDefaultSearchSeconds) +
           ")\n"
           "  -h, --help              this text\n"
           "the transport: the one chosen with \"settings\" is kept in the project folder\n"
           "  and used by every later command of the project; KV_TRANSPORT_SETTING wins\n"
           "environment:\n"
           "  KV_LOG_DIR              the log folder (default: PROJECT/logfiles)\n"
           "  KV_TRANSPORT_SETTING    the transport setting, e.g. ETPL_COM7_115200_8_1_NONE_NONE_\n"
           "  KV_DEVICE_MAP           simulated USB devices, e.g. CSR0=sim-nearby;BTWUSB-0=sim\n"
           "  KV_COM_PORTS            the COM port map, e.g. COM7=/dev/ttyUSB0;scan\n"
           "  KV_STACK_LIB            the protocol-stack module (a bare module name)\n"
           "  KV_MODULE_PATH          more folders for modules, absolute, ':'-separated\n"
           "  KV_REGISTRY_FILE        the registry file (default: registry.ini beside the modules)\n"
           "  KV_SNIFFER_CAPTURE      the protocol analyser's capture file, an absolute path\n"
           "                          (unset: nothing is recorded)\n"
           "  KV_SNIFFER_CAPTURE_LIMIT  the capture's size limit in octets (default 64 MiB)\n"
           "  KV_SNIFFER_INIT_STATUS  the status the protocol analyser starts with\n"
           "  KV_SIM_PEER             the simulated stack's built-in peer device: demo\n"
           "                          (unset: no peer)\n"
           "  KV_STATE_DIR            the folder of the state files link_key.txt and\n"
           "                          DeviceInfo.txt, absolute (default: the current folder)\n"
           "exit codes:\n"
           "  0 done (a test case gave a verdict)   1 a command failed\n"
           "  2 a command-line, parameter or project-folder error\n"
           "  3 no verdict within --timeout         4 the test case does not exist\n"
           "  5 the plug-in cannot be loaded        6 the transport cannot be started\n";
}

}  // namespace host
