// A private install folder for the drivers' tests: its own registry file and
// INI file, with the settings' log lines captured.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "zt_driver_common/application_settings.h"

namespace zt_test {

// A temporary install folder: KV_REGISTRY_FILE points at a registry file whose
// InstallPath is the folder; bin/vro.ini holds the given INI text.
class TempInstall {
public:
    explicit TempInstall(const std::string& ini = "") {
        char pattern[] = "/tmp/zt_usb3_test_XXXXXX";
        root_ = ::mkdtemp(pattern);
        std::filesystem::create_directories(root_ + "/bin");
        std::ofstream(root_ + "/registry.ini") << "[HKLM\\software\\tessarovelind\\bluetooth VRO 4]\nInstallPath="
                                               << root_ << "/\n";
        if (!ini.empty()) std::ofstream(root_ + "/bin/vro.ini") << ini;
        ::setenv("KV_REGISTRY_FILE", (root_ + "/registry.ini").c_str(), 1);
        zt::ApplicationSettings::GetInstance().Reload();
        zt::ApplicationSettings::GetInstance().SetLineSink([this](const std::string& file, const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(file + "|" + line);
        });
    }
    ~TempInstall() {
        zt::ApplicationSettings::GetInstance().SetLineSink(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::string& root() const { return root_; }
    std::string Ini() const {
        std::ifstream in(root_ + "/bin/vro.ini");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // True when some line ends with the text.
    bool Logged(const std::string& text) const {
        for (const auto& line : Lines()) {
            if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) {
                return true;
            }
        }
        return false;
    }

private:
    std::string root_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The INI text that passes every log line of the transport type.
inline const char* kAllTransportLines = "[logging]\nLog_transport=255\n";

}  // namespace zt_test
