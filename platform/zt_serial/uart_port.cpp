/*
 * Opens a terminal device for one user, moves H4 frames over it in both directions and gives it
 * back as it was found. Open builds the port and starts the reader thread, whose loop feeds
 * received bytes to a framer that calls the packet function. Send writes from the caller's thread,
 * and Close wakes the reader through an event descriptor. The descriptors are closed only through
 * CloseFiles, under closeMutex_ and then writeMutex_, and that order must be kept. The reader owns
 * a reference to the port, so an owner has to call Close: dropping its pointer does not stop a
 * running reader.
 */
#include "platform/zt_serial/uart_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace zt_serial {

std::shared_ptr<UartPort> UartPort::Open(const std::string& path, const LineSettings& settings, PacketFn onPacket,
                                         std::string* why) {
    auto fail = [&](const std::string& reason) -> std::shared_ptr<UartPort> {
        if (why != nullptr) *why = reason;
        return nullptr;
    };
    // O_NONBLOCK keeps the open from waiting for a carrier and makes a full line return EAGAIN,
    // which the timeout in Send depends on. O_NOCTTY keeps the device from becoming the
    // controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    // A terminal in exclusive use refuses further opens with EBUSY.
    if (fd < 0 && errno == EBUSY) return fail(kPortInUse);
    if (fd < 0) return fail(std::string("cannot open the port: ") + std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || !::isatty(fd)) {
        ::close(fd);
        return fail("the port is not a terminal");
    }
    // One user per port, across processes: an advisory lock (which holds
    // for every user, the super-user included) and the terminal's exclusive
    // mode (which keeps other programs from opening it at all).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return fail(kPortInUse);
    }
    ::ioctl(fd, TIOCEXCL);
    termios found{};
    if (::tcgetattr(fd, &found) != 0) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return fail("cannot read the line settings");
    }
    // A copy is changed, so that found stays as read and can be put back when the port closes.
    termios attributes = found;
    ApplyLineSettings(settings, attributes);
    if (::tcsetattr(fd, TCSANOW, &attributes) != 0) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return fail("cannot set the line settings");
    }
    ::tcflush(fd, TCIOFLUSH);
    int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        ::close(fd);
        return fail("cannot make the stop event");
    }
    // The constructor is private, so make_shared cannot be used here. From this point the port
    // owns both descriptors.
    std::shared_ptr<UartPort> port(new UartPort(path, fd, stopFd, std::move(onPacket)));
    port->found_ = found;
    // The reader may deliver a packet, and the packet function may call Close, before the
    // assignment to reader_ is done. Holding closeMutex_ makes that Close wait until reader_ is
    // set.
    std::lock_guard lock(port->closeMutex_);
    port->reader_ = std::thread([self = port] { self->ReadLoop(); });
    return port;
}

UartPort::UartPort(std::string path, int fd, int stopFd, PacketFn onPacket)
    : path_(std::move(path)), fd_(fd), stopFd_(stopFd), onPacket_(std::move(onPacket)) {}

UartPort::~UartPort() {
    // The last reference: the reader has ended (it holds one while it runs).
    std::lock_guard lock(closeMutex_);
    // The last reference may be dropped on the reader thread itself, where a join would wait for
    // itself. Destroying a joinable std::thread would end the process, so it is detached.
    if (reader_.joinable()) reader_.detach();
    CloseFiles();
}

// The caller holds closeMutex_. Repeated calls do nothing, which lets Close and the end of
// ReadLoop both call it.
void UartPort::CloseFiles() {
    if (filesClosed_) return;
    filesClosed_ = true;
    // Waits for a Send under way, so its descriptor is not closed in the middle of a frame. Later
    // calls find fd_ at -1 and fail.
    std::lock_guard write(writeMutex_);
    if (fd_ >= 0) {
        // The line as it was found, and the terminal open to others again;
        // closing drops the advisory lock.
        ::tcsetattr(fd_, TCSANOW, &found_);
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    fd_ = -1;
    if (stopFd_ >= 0) ::close(stopFd_);
    stopFd_ = -1;
}

bool UartPort::Configure(const LineSettings& settings, std::string* why) {
    std::lock_guard write(writeMutex_);
    termios attributes{};
    if (fd_ < 0 || ::tcgetattr(fd_, &attributes) != 0) {
        if (why != nullptr) *why = "the port is closed";
        return false;
    }
    ApplyLineSettings(settings, attributes);
    // TCSADRAIN lets bytes already written leave at the old speed before the new settings apply.
    // found_ is not touched, so closing still restores the settings from before Open.
    if (::tcsetattr(fd_, TCSADRAIN, &attributes) != 0) {
        if (why != nullptr) *why = "cannot set the line settings";
        return false;
    }
    return true;
}

bool UartPort::Send(uint8_t type, const uint8_t* packet, size_t length) {
    if (packet == nullptr || length == 0 || !open_.load()) return false;
    std::vector<uint8_t> frame = H4Framer::Frame(type, packet, length);
    std::lock_guard write(writeMutex_);
    if (fd_ < 0) return false;
    // One deadline covers the whole frame and starts once the lock is held. If a partial write
    // succeeds after 1500 ms, 500 ms remain for waiting on the rest.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    size_t done = 0;
    while (done < frame.size()) {
        ssize_t n = ::write(fd_, frame.data() + done, frame.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // The result of poll is not needed: the loop tries the write again, and the deadline
        // decides when to give up.
        pollfd out{fd_, POLLOUT, 0};
        ::poll(&out, 1, static_cast<int>(left.count()));
    }
    return true;
}

void UartPort::Close() {
    std::unique_lock lock(closeMutex_);
    open_ = false;
    // The event is written once and never read back, so it stays readable and the reader sees it
    // at its next poll.
    if (!stopping_.exchange(true) && stopFd_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(stopFd_, &one, sizeof one);
    }
    if (!reader_.joinable()) {
        CloseFiles();
        return;
    }
    if (reader_.get_id() == std::this_thread::get_id()) {
        // Called from a packet function: the reader closes the files as it ends.
        reader_.detach();
        return;
    }
    // The reader takes closeMutex_ as it ends, so joining it with the lock held would deadlock.
    // Moving the thread out first also leaves reader_ not joinable.
    std::thread reader = std::move(reader_);
    lock.unlock();
    reader.join();
    lock.lock();
    CloseFiles();
}

void UartPort::ReadLoop() {
    H4Framer framer([this](uint8_t type, const uint8_t* packet, size_t length) {
        // One read may hold several packets; after a Close from the packet function, the rest of
        // that chunk is dropped.
        if (!stopping_.load()) onPacket_(type, packet, length);
    });
    uint8_t buffer[kReadChunk];
    while (!stopping_.load()) {
        pollfd waits[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        int ready = ::poll(waits, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (waits[1].revents != 0 || stopping_.load()) break;
        // Input is tested before hang-up, so bytes that arrived before the line dropped are still
        // delivered.
        if ((waits[0].revents & POLLIN) != 0) {
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                framer.Feed(buffer, static_cast<size_t>(n));
                skipped_ = framer.SkippedBytes();
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            break;  // end of the line or a read error
        }
        if ((waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) break;
    }
    open_ = false;
    // A port closed from its own packet function closes its files here.
    std::lock_guard lock(closeMutex_);
    // Not joinable means Close has detached or taken the thread. After a hang-up without Close,
    // reader_ is still joinable and the files stay open until Close or the destructor.
    if (!reader_.joinable() && stopping_.load()) CloseFiles();
}

}  // namespace zt_serial
