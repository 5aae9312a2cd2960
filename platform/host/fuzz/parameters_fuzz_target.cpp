// Fuzz entry for what vro-host reads as parameters: a parameter file through
// the bounded line reader and the line parser, and the command line with its
// "set NAME TYPE VALUE" arguments. Built with libFuzzer under clang
// (FUZZ=ON); other builds replay the seed corpus in host_parameters_fuzz_replay.
//
// Input: octet 0 bit 7 clear: a parameter file. Bits 0-5 give the line bound
// (1 to 64, so long lines are within reach), bit 6 makes the file end in a
// read error. The rest is records, each a length octet and that many octets
// the next read returns (a zero length is a read interrupted by a signal).
// Octet 0 bit 7 set: the rest is command-line arguments separated by zero
// octets.
//
// Checked for files: the lines and "too long" marks are those of the text
// split at its line feeds (one "\r" before a line feed is the line end's; a
// line longer than the bound without it is too long; a last line without a
// line feed is a line unless a read error cut it), the line count agrees and
// the read error is reported. Each line that parses as an entry has a name
// and a type without blanks and a value without blanks around it, and the
// entry written back as a line parses to the same fields. For command lines:
// a refusal has a reason, every accepted set command has three arguments,
// and "set" with any three arguments is accepted as given.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_options.h"
#include "platform/host/line_reader.h"
#include "platform/host/parameter_line.h"

namespace {

using host::LineReader;
using host::ParameterLine;
using host::ParameterLineKind;

struct Read {
    bool tooLong = false;
    std::string text;
    bool operator==(const Read&) const = default;
};

bool HasBlank(const std::string& text) { return text.find_first_of(" \t") != std::string::npos; }

void CheckLine(const std::string& line) {
    ParameterLine entry;
    if (host::ParseParameterLine(line, &entry) != ParameterLineKind::kEntry) return;
    if (entry.name.empty() || entry.type.empty() || HasBlank(entry.name) || HasBlank(entry.type)) std::abort();
    if (!entry.value.empty() && (entry.value.front() == ' ' || entry.value.front() == '\t' ||
                                 entry.value.back() == ' ' || entry.value.back() == '\t')) {
        std::abort();
    }
    if (entry.name[0] == '#') std::abort();  // a comment line
    ParameterLine again;
    const std::string written = entry.name + " " + entry.type + (entry.value.empty() ? "" : " " + entry.value);
    if (host::ParseParameterLine(written, &again) != ParameterLineKind::kEntry || again.name != entry.name ||
        again.type != entry.type || again.value != entry.value) {
        std::abort();
    }
    (void)host::IsParameterType(entry.type);
}

// What a reader must give for the text.
std::vector<Read> Expected(const std::string& text, std::size_t maxLine, bool readError) {
    std::vector<Read> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t feed = text.find('\n', pos);
        if (feed == std::string::npos && readError) break;  // cut by the error
        const std::size_t end = feed == std::string::npos ? text.size() : feed;
        std::string line = text.substr(pos, end - pos);
        pos = feed == std::string::npos ? text.size() : feed + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > maxLine) {
            lines.push_back({true, {}});
        } else {
            lines.push_back({false, line});
        }
    }
    return lines;
}

void ReadFile(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const std::size_t maxLine = 1 + (data[0] & 0x3F);
    const bool readError = (data[0] & 0x40) != 0;
    std::vector<std::string> chunks;
    std::string text;
    size_t pos = 1;
    while (pos < size) {
        const size_t length = std::min<size_t>(data[pos], size - pos - 1);
        ++pos;
        chunks.emplace_back(reinterpret_cast<const char*>(data + pos), length);
        text.append(reinterpret_cast<const char*>(data + pos), length);
        pos += length;
    }
    std::size_t next = 0;
    std::size_t offset = 0;
    auto source = [&](char* buffer, std::size_t n) -> ssize_t {
        while (next < chunks.size()) {
            const std::string& chunk = chunks[next];
            if (chunk.empty()) {
                ++next;
                errno = EINTR;
                return -1;
            }
            const std::size_t take = std::min(n, chunk.size() - offset);
            std::memcpy(buffer, chunk.data() + offset, take);
            offset += take;
            if (offset == chunk.size()) {
                ++next;
                offset = 0;
            }
            return static_cast<ssize_t>(take);
        }
        if (readError) {
            errno = EIO;
            return -1;
        }
        return 0;
    };
    LineReader reader = LineReader::Buffered(source, maxLine);
    std::vector<Read> got;
    while (true) {
        bool tooLong = false;
        std::optional<std::string> line = reader.Next(&tooLong);
        if (tooLong) {
            got.push_back({true, {}});
            continue;
        }
        if (!line) break;
        if (line->find('\n') != std::string::npos) std::abort();
        CheckLine(*line);
        got.push_back({false, *line});
    }
    if (got != Expected(text, maxLine, readError) || reader.lineNumber() != got.size()) std::abort();
    if ((reader.error() != 0) != readError) std::abort();
}

void ReadCommandLine(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string arg;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    args.push_back(arg);
    std::string error;
    const std::optional<host::Options> options = host::ParseOptions(args, &error);
    if (!options && error.empty()) std::abort();
    if (options) {
        for (const host::Command& command : options->commands) {
            if (command.name == "set" && command.args.size() != 3) std::abort();
        }
    }
    args.resize(3);
    const std::vector<std::string> set = {"set", args[0], args[1], args[2]};
    const std::optional<host::Options> one = host::ParseOptions(set, &error);
    if (!one || one->commands.size() != 1 || one->commands[0].name != "set" ||
        one->commands[0].args != std::vector<std::string>(set.begin() + 1, set.end())) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 0x80) {
        ReadCommandLine(data + 1, size - 1);
    } else {
        ReadFile(data, size);
    }
    return 0;
}
