/*
 * Checks the COM port map and the two ways of reading it, the ComPort list and the QueryDosDevice
 * buffer. A map is text of NAME=path entries separated by semicolons, set with SetComPortMap and
 * then read back through the functions under test. The map is shared by the whole process, so the
 * fixture resets it after each test.
 */
#include "platform/ui/serial_ports.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/handle.h"

namespace ui {
namespace {

std::vector<std::string> Names(const char* list) {
    std::vector<std::string> names;
    // The step runs after the body, so names.back() is the entry just read and its size plus one
    // skips its NUL. A list that starts with a NUL gives no names.
    for (const char* p = list; *p != '\0'; p += names.back().size() + 1) names.emplace_back(p);
    return names;
}

class SerialPortsTest : public ::testing::Test {
protected:
    // Without this, a map set by one test would still answer in the next.
    void TearDown() override { SetComPortMap(std::nullopt); }
};

TEST_F(SerialPortsTest, EnumerationListsOnlyAcceptablePortsThatExist) {
    SetComPortMap(
        "COM10=/dev/null;COM2=/dev/zero;COM3=/dev/kv-no-such-port;COM4=/tmp/file;COM5=/dev/../etc/passwd;"
        "COM6=/dev/./null;COM0=/dev/null;COM256=/dev/null;LPT1=/dev/null;COM07=/dev/null;com7=/dev/full;"
        "COM8=/dev/;garbage;;COM9=relative");
    std::vector<ComPort> ports = ListComPorts();
    std::vector<std::string> names;
    for (const ComPort& port : ports) names.push_back(port.name + "=" + port.path);
    // Ordered by number, not as text: COM10 comes after COM7. The name com7 comes back in
    // capitals, while COM0, COM256 and COM07 are refused although their devices exist.
    EXPECT_EQ(names, (std::vector<std::string>{"COM2=/dev/zero", "COM7=/dev/full", "COM10=/dev/null"}));
}

TEST_F(SerialPortsTest, PseudoTerminalSlaveIsAPort) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    SetComPortMap("COM7=" + std::string(name));
    EXPECT_EQ(ComPortPath("COM7"), name);
    EXPECT_EQ(ComPortPath("com7"), name);
    EXPECT_EQ(ComPortPath("COM8"), "");
    ::close(master);
    ::close(slave);
}

TEST_F(SerialPortsTest, QueryDosDeviceListsNamesAndChecksTheBuffer) {
    SetComPortMap("COM1=/dev/null;COM12=/dev/zero");
    char buffer[64];
    uint32_t n = QueryDosDevice(nullptr, buffer, sizeof buffer);
    EXPECT_EQ(n, 12u);  // "COM1\0COM12\0\0"
    EXPECT_EQ(Names(buffer), (std::vector<std::string>{"COM1", "COM12"}));

    // One byte less than the 12 needed: nothing is cut short, the call fails.
    EXPECT_EQ(QueryDosDevice(nullptr, buffer, 11), 0u);
    EXPECT_EQ(os::GetLastError(), kErrorInsufficientBuffer);
    EXPECT_EQ(QueryDosDevice(nullptr, nullptr, 100), 0u);

    // Nine characters of path, its NUL and the NUL that closes the list.
    EXPECT_EQ(QueryDosDevice("COM12", buffer, sizeof buffer), 11u);
    EXPECT_STREQ(buffer, "/dev/zero");
    EXPECT_EQ(QueryDosDevice("COM3", buffer, sizeof buffer), 0u);
    EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);

    SetComPortMap("");
    // An empty list still has its closing NUL, so 1 means no ports and 0 means failure.
    EXPECT_EQ(QueryDosDevice(nullptr, buffer, sizeof buffer), 1u);
    EXPECT_EQ(buffer[0], '\0');
}

TEST_F(SerialPortsTest, ExplicitEntriesWinOverTheScan) {
    SetComPortMap("scan;COM1=/dev/null");
    std::vector<ComPort> ports = ListComPorts();
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports.front().name, "COM1");
    EXPECT_EQ(ports.front().path, "/dev/null");
    for (const ComPort& port : ports) {
        // COM1 is the explicit entry; higher numbers can come just from the scan.
        if (port.number > 1) {
            EXPECT_EQ(port.path.rfind("/dev/tty", 0), 0u) << port.path;
        }
    }
}

TEST_F(SerialPortsTest, EnvironmentGivesTheMapWhenNoneIsSet) {
    ::setenv("KV_COM_PORTS", "COM5=/dev/null", 1);
    SetComPortMap(std::nullopt);
    std::vector<ComPort> ports = ListComPorts();
    ::unsetenv("KV_COM_PORTS");
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].number, 5);
}

}  // namespace
}  // namespace ui
