// ChciHandler: the configuration of the tester's own Bluetooth controller
// before and during a test case, one per suite name. Every operation sends
// HCI commands through the suite's stack binding and waits for each
// completion event in turn (the HCI step: the request's result is not
// examined, one record per command, the wait with the context's time guard,
// the next command only after PASS); the operation returns the last wait's
// verdict, or nothing where it has no result.
//
// The GATT test helper of the same name lends the test context
// (SetTestParameters); until then the operations run against the test-case
// handler's default context.
//
// Needed pointers: an operation given a null address, buffer or data it
// needs writes a level-4 line and gives INCONC before any command.
// Addresses are 6 octets in HCI order (low octet first); log lines print them
// high octet first. The IRK is never written to the log.
//
// OWNERSHIP: handlers are made by GetInstance and never destroyed; the
// context is borrowed.
//
// THREAD-SAFETY: GetInstance may be called from any thread; the operations
// run on the test-case thread.
#pragma once

#include <cstdint>
#include <string>

#include "gattproc/procedure_records.h"

class BasicPixitContext;
class TestCaseHandler;

class ChciHandler {
public:
    static constexpr int kAcceptedHciVersion = 6;  // Core 4.0; later versions are accepted too
    static constexpr int kLocalNameOctets = 249;
    static constexpr int kSupportedCommandsOctets = 64;
    static constexpr int kIrkOctets = 16;

    static ChciHandler* GetInstance(const std::string& name);

    void SetTestParameters(BasicPixitContext* context) { m_Context = context; }
    // The context set, else the test-case handler's default (never null).
    BasicPixitContext* Context() const;
    const std::string& GetName() const { return m_Name; }

    // ---- reset and BR/EDR set-up ----
    // Reset, event mask, local version; then (HCI version 6 or later) Read
    // BD_ADDR, the three LE commands unless transport is 2, Write Simple
    // Pairing Mode, and the stack's random address cleared. A version below
    // 6 ends it with "void: HCI Version Error." and NONE.
    int Init(int transport);
    // Scan enable, the local name "VRO-<profile>-<own octets 0,1>", class of
    // device (10 01 04 when null), stored link keys deleted, role switch
    // allowed, the host link key deleted when the context asks for it.
    void brConfig(const char* profile, const uint8_t* iutAddress, const uint8_t* classOfDevice);
    int brConfigVerdict(const char* profile, const uint8_t* iutAddress, const uint8_t* classOfDevice);
    // LE advertising parameters, the data with the Flags 02 01 0A in front,
    // the appearance scan response (TSPX_tester_appearance). INCONC for
    // advertising data beyond 31 octets, or a scan response beyond 27 octets
    // (no room for the appearance).
    int brAdvertising(AdvertisingParameters* parameters, const uint8_t* directAddress);
    int WriteInquiryMode(uint8_t mode);  // INCONC for a mode above 2
    int WriteEIRbuffer(const uint8_t* buffer);  // INCONC for a null buffer
    // The 64 supported-command octets into out.
    int ReadLocalSupportedCommands(uint8_t* out);
    void allowRoleSwitch(uint8_t allow);

    // ---- LE roles ----
    // Delete-LTK, the private address when privacy is on, the white list
    // (scan filter 1: the peer, then TSPX_bd_addr_iut2 when set), the scan
    // parameters. addrType is only logged.
    void leCentralConfig(int addrType, uint8_t scanFilter, const uint8_t* peerAddress);
    int leCentralConfigVerdict(int addrType, uint8_t scanFilter, const uint8_t* peerAddress);
    // The address as public, then as random.
    int AddDeviceToWhiteList(const uint8_t* address);
    // Delete-LTK, the private address when privacy is on, white list,
    // advertising parameters, data (the local name's suffix made the
    // address's) and the appearance scan response (left out, with a line,
    // when the caller's scan response leaves no room). INCONC for data or a
    // scan response beyond 31 octets.
    void lePeripheralConfig(AdvertisingParameters* parameters, const uint8_t* peerAddress);
    int lePeripheralConfigVerdict(AdvertisingParameters* parameters, const uint8_t* peerAddress);
    // advData: the 31 advertising-data octets followed by their length octet
    // (AdvertisingParameters::advData). The first local-name structure within
    // min(length, 31) octets gets the four hexadecimal digits of own-address
    // octets 0 and 1 as its last four octets.
    void UpdateAdvertisingLocalName(uint8_t* advData);

    // ---- private address ----
    // prand from LE Rand (top bits 01), hash = ah(irk, prand) through LE
    // Encrypt, LE Set Random Address; on PASS the address goes to the stack's
    // security manager, the context (own random address) and the buffer.
    int generateResolvablePrivateRandomAddress(uint8_t* address, const uint8_t* irk);

    // ---- connectionless slave broadcast: INCONC for an LT_ADDR outside 1..7 ----
    int SetReservedLtAddr(uint8_t ltAddr);
    int DeleteReservedLtAddr(uint8_t ltAddr);
    int SetCSBdata(uint8_t ltAddr, uint8_t length, const uint8_t* data);
    int SetCSB(bool enable, uint8_t ltAddr, uint16_t packetType, uint16_t intervalMin, uint16_t intervalMax,
               uint16_t supervisionTimeout);

    ChciHandler(const ChciHandler&) = delete;
    ChciHandler& operator=(const ChciHandler&) = delete;

private:
    explicit ChciHandler(const std::string& name);
    ~ChciHandler() = default;  // handlers live for the process

    // A scan response with the appearance structure (shared by both advertisers).
    struct ScanResponse {
        uint8_t octets[gattproc::kAdvDataOctets] = {};
        uint8_t length = 0;
    };
    ScanResponse AppearanceScanResponse(const AdvertisingParameters* parameters, const char* unreadableLine);
    // The private address of the role operations when privacy is on.
    void PrivateAddressWhenPrivacyOn(uint8_t* buffer);

    TestCaseHandler* m_TestCaseHandler;  // borrowed
    std::string m_Name;
    BasicPixitContext* m_Context = nullptr;  // borrowed
};
