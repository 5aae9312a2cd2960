// A simulated controller on the far end of a pseudo-terminal: the test's
// side of a UART. The slave end is the "serial port" zt_serial opens; the
// master end is read by a thread that frames H4 packets into a SimController
// and writes the controller's events and ACL packets back as H4 frames.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/sim_controller.h"
#include "platform/zt_serial/h4_framer.h"

namespace zt_serial::test {

class PtyController {
public:
    explicit PtyController(sim::ControllerConfig config = {})
        : controller_(std::make_shared<sim::SimController>(std::move(config))) {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
        path_ = name;
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
        termios raw{};
        ::tcgetattr(master_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(master_, TCSANOW, &raw);
        controller_->SetSink([this](sim::SimController::Direction direction, const uint8_t* packet, size_t length) {
            uint8_t type = direction == sim::SimController::Direction::kEvent ? kH4Event : kH4Acl;
            WriteRaw(H4Framer::Frame(type, packet, length));
        });
        reader_ = std::thread([this] { Read(); });
    }
    ~PtyController() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        controller_->SetSink(nullptr);
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }

    bool ok() const { return master_ >= 0 && !path_.empty(); }
    const std::string& path() const { return path_; }
    // The slave end kept open by the test, for reading the line settings.
    int slave() const { return slave_; }
    sim::SimController& controller() { return *controller_; }

    // Bytes as they go on the line towards the host.
    void WriteRaw(const std::vector<uint8_t>& bytes) {
        std::lock_guard lock(writeMutex_);
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

private:
    // Frames what the host writes (commands and ACL data) by their headers.
    void Read() {
        std::vector<uint8_t> pending;
        uint8_t buffer[4096];
        while (!stop_) {
            pollfd wait{master_, POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0 || (wait.revents & POLLIN) == 0) continue;
            ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) continue;
            pending.insert(pending.end(), buffer, buffer + n);
            while (!pending.empty()) {
                size_t length = 0;
                if (pending[0] == kH4Command) {
                    if (pending.size() < 4) break;
                    length = 3u + pending[3];
                } else if (pending[0] == kH4Acl) {
                    if (pending.size() < 5) break;
                    length = 4u + (pending[3] | (pending[4] << 8));
                } else {
                    pending.erase(pending.begin());
                    continue;
                }
                if (pending.size() < 1 + length) break;
                if (pending[0] == kH4Command) {
                    controller_->HostCommand(pending.data() + 1, length);
                } else {
                    controller_->HostAcl(pending.data() + 1, length);
                }
                pending.erase(pending.begin(), pending.begin() + 1 + static_cast<std::ptrdiff_t>(length));
            }
        }
    }

    std::shared_ptr<sim::SimController> controller_;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::mutex writeMutex_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

}  // namespace zt_serial::test
