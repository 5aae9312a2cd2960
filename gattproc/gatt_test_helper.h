// GattTestHelper: the object through which a test function of a GATT- or
// GAP-based test case drives the tester. One per suite name (the ETS
// instance key), made by GetInstance on first use and kept for the life of
// the process. It binds the per-name objects of the suite (test-case
// handler, PICS/PIXIT reader, controller configuration, value-text and trace
// object), owns the suite's BasicPixitContext and lends it to the test-case
// handler and the controller configuration, keeps the operator prompt texts
// of the connection procedures and registers LE security with the stack.
//
// Members: the class body includes one member list per source file; the
// list gattproc/members/X.inc declares what gattproc/X.cpp defines. The
// record types of the areas come from their own headers (connection_types.h,
// sdp_types.h, test_frame_types.h). A list that declares private members
// ends with "public:".
//
// Index: each area, then X for its list members/X.inc and its source X.cpp.
//   registry, bound objects, security registration          gatt_test_helper
//   what security the link has                              link_security_queries
//   advertising-data builder                                advertising_data
//   link-state forwarders (MTU, own address, LE security)   link_state_forwarders
//   tester connects, IUT connects, MTU exchange             connections
//   IUT connects over LE or BR/EDR                          connection_dual_mode
//   disconnections                                          disconnections
//   random addresses and encryption                         addresses_encryption
//   waits for an IUT action behind a prompt                 iut_waits
//   test-case frame (preamble, postamble)                   test_frame
//   ATT channel on an existing link                         att_channel
//   client discovery                                        discovery
//   client reads                                            reads
//   client writes                                           writes
//   what the IUT should find in the local database          db_expectations
//   result lists as text                                    result_text
//   random characteristic handles                           random_handles
//   the tester's SDP records                                sdp_records
//   SDP service discovery                                   sdp_discovery
//   SDP attribute list confirmations                        sdp_confirmation
//   Service Changed, indications, notifications             service_changed
//   discover and verify a service or characteristic         verify
//   the CCCD checked or configured                          verify_cccd
//   IUT action then the local database looked up            verify_iut
//   own link layer (scan, advertise, raw HCI)               link_operations
//   forwarders to the suite's objects (one table)           facade
//   waits for what the IUT does on its own                  prompted_waits
//   L2CAP and single ATT PDUs                               l2cap_raw_att
//
// Procedures follow one shape, gattproc/procedure_step.h.
//
// OWNERSHIP: the four bound objects are borrowed (their registries own
// them); the context is owned. Helpers are never deleted.
//
// THREAD-SAFETY: GetInstance may be called from any thread (the database's
// timer threads reach the helper through the link-security queries it
// registers). The procedures run on the test-case thread, one test case at a
// time; the link-security queries may run on other threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/att_uuid.h"
#include "gattproc/connection_types.h"
#include "gattproc/procedure_records.h"
#include "gattproc/sdp_types.h"
#include "gattproc/test_frame_types.h"

class TestCaseHandler;
class PicsPixitProcessor;
class ChciHandler;
class AttTraceFormatter;
class BasicPixitContext;

class GattTestHelper {
public:
#include "gattproc/members/gatt_test_helper.inc"
#include "gattproc/members/link_security_queries.inc"
#include "gattproc/members/advertising_data.inc"
#include "gattproc/members/link_state_forwarders.inc"
#include "gattproc/members/connections.inc"
#include "gattproc/members/connection_dual_mode.inc"
#include "gattproc/members/disconnections.inc"
#include "gattproc/members/addresses_encryption.inc"
#include "gattproc/members/iut_waits.inc"
#include "gattproc/members/test_frame.inc"
#include "gattproc/members/att_channel.inc"
#include "gattproc/members/discovery.inc"
#include "gattproc/members/reads.inc"
#include "gattproc/members/writes.inc"
#include "gattproc/members/db_expectations.inc"
#include "gattproc/members/result_text.inc"
#include "gattproc/members/random_handles.inc"
#include "gattproc/members/sdp_records.inc"
#include "gattproc/members/sdp_discovery.inc"
#include "gattproc/members/sdp_confirmation.inc"
#include "gattproc/members/service_changed.inc"
#include "gattproc/members/verify.inc"
#include "gattproc/members/verify_cccd.inc"
#include "gattproc/members/verify_iut.inc"
#include "gattproc/members/link_operations.inc"
#include "gattproc/members/facade.inc"
#include "gattproc/members/prompted_waits.inc"
#include "gattproc/members/l2cap_raw_att.inc"

    // The operator prompt texts of the connection procedures: the
    // implicit-send code group "{<code>,%s,<name>}" (the two characters %s
    // kept as they are) and the body. Test functions read them and hand them
    // to the procedures that take a prompt text.
    std::string m_ConnectPrompt;        // code 1001
    std::string m_ConnectBrEdrPrompt;   // code 1002
    std::string m_DisconnectOkPrompt;   // code 1004
    std::string m_DisconnectPrompt;     // code 1005
    std::string m_ConnectablePrompt;    // code 1007

    GattTestHelper(const GattTestHelper&) = delete;
    GattTestHelper& operator=(const GattTestHelper&) = delete;

private:
    explicit GattTestHelper(std::string name);
    ~GattTestHelper();  // never called: helpers live for the process

    TestCaseHandler* m_TestCaseHandler;  // borrowed
    PicsPixitProcessor* m_PicsPixit;     // borrowed
    ChciHandler* m_Chci;                 // borrowed
    AttTraceFormatter* m_AttTrace;       // borrowed
    std::string m_Name;
    BasicPixitContext* m_Context;        // owned
    std::atomic<bool> m_ServiceChangedIndication{false};
};
