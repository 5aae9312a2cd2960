// BasicPixitContext: the basic PIXIT values of one suite that nearly every
// test step needs (the address of the implementation under test, the time
// guard, the key-deletion and security switches), together with the address
// and transport flags the event handlers and test procedures set while a test
// case runs.
//
// The GATT test helper makes and owns one per suite and hands it to the
// test-case handler (SetTestContext), which does not own it; until one is
// set the event code uses a default context of the handler's key.
//
// THREAD-SAFETY: used on the test-case thread only.
#pragma once

#include <cstdint>
#include <string>

class BasicPixitContext {
public:
    static constexpr int kAddressLength = 6;
    static constexpr int kDefaultTimeGuardMs = 60000;

    // All addresses zero, time guard 60000 ms, every flag false.
    explicit BasicPixitContext(std::string suiteName);

    // Reads the basic PIXIT values of the suite in order; PASS (2) when every
    // mandatory value was read, INCONC (1) at the first that was missing or
    // invalid (the values before it stay, the later ones are not read). The
    // MTU size goes to *mtuSize (a null pointer: read and dropped). A
    // negative time guard counts as invalid.
    int LoadBasicPixitValues(int* mtuSize);

    const uint8_t* GetBdAddrIut() const { return m_BdAddrIut; }
    void SetBdAddrIut(const uint8_t* address);
    int GetTimeGuard() const { return m_TimeGuard; }
    // The time guard as a wait length: a negative guard waits 0 ms.
    uint32_t TimeGuardWaitMs() const { return static_cast<uint32_t>(m_TimeGuard < 0 ? 0 : m_TimeGuard); }
    void SetTimeGuard(int milliseconds) { m_TimeGuard = milliseconds; }
    bool GetDeleteLinkKey() const { return m_DeleteLinkKey; }
    void SetDeleteLinkKey(bool flag) { m_DeleteLinkKey = flag; }
    bool GetIutSetupAttOverBrEdr() const { return m_IutSetupAttOverBrEdr; }
    void SetIutSetupAttOverBrEdr(bool flag) { m_IutSetupAttOverBrEdr = flag; }
    bool GetDeleteLtk() const { return m_DeleteLtk; }
    void SetDeleteLtk(bool flag) { m_DeleteLtk = flag; }
    bool GetSecurityEnabled() const { return m_SecurityEnabled; }
    void SetSecurityEnabled(bool flag) { m_SecurityEnabled = flag; }
    bool GetPeerAddrRandom() const { return m_PeerAddrRandom; }
    void SetPeerAddrRandom(bool flag) { m_PeerAddrRandom = flag; }
    // 1 when the peer's address is random, else 0 (logs entry and exit).
    int GetPeerAddrType() const;
    // Sets the own address and marks it random.
    void SetOwnRandomAddress(const uint8_t* address);
    const uint8_t* GetOwnAddress() const { return m_OwnAddress; }
    uint8_t* GetOwnAddress() { return m_OwnAddress; }
    // 1 when the own address is random, else 0 (logs entry and exit).
    int GetOwnAddrType() const;
    bool GetOwnAddrRandom() const { return m_OwnAddrRandom; }
    void SetOwnAddrRandom(bool flag) { m_OwnAddrRandom = flag; }
    // Writable: the controller configuration replaces it.
    uint8_t* GetOwnIdentityAddress() { return m_OwnIdentityAddress; }
    bool GetBrEdr() const { return m_BrEdr; }
    void SetBrEdr(bool flag) { m_BrEdr = flag; }
    bool GetLeOnly() const { return m_LeOnly; }
    void SetLeOnly(bool flag) { m_LeOnly = flag; }
    bool GetPrivacyFlagOn() const { return m_PrivacyFlagOn; }
    void SetPrivacyFlagOn(bool flag) { m_PrivacyFlagOn = flag; }
    bool GetIutUseResolvableRandomAddress() const { return m_IutUseResolvableRandomAddress; }

    const std::string& GetSuiteName() const { return m_SuiteName; }

private:
    // The failure lines of a mandatory value; returns INCONC.
    int Invalid(const char* parameter, const char* exitLine) const;

    uint8_t m_BdAddrIut[kAddressLength] = {};
    uint8_t m_OwnAddress[kAddressLength] = {};
    uint8_t m_OwnIdentityAddress[kAddressLength] = {};
    int m_TimeGuard = kDefaultTimeGuardMs;
    bool m_DeleteLinkKey = false;
    bool m_IutSetupAttOverBrEdr = false;
    bool m_DeleteLtk = false;
    bool m_SecurityEnabled = false;
    bool m_PeerAddrRandom = false;
    bool m_OwnAddrRandom = false;
    bool m_IutUseResolvableRandomAddress = false;
    bool m_BrEdr = false;
    bool m_LeOnly = false;
    bool m_PrivacyFlagOn = false;
    std::string m_SuiteName;
};
