// CRteInterface: the one process-wide run-time environment object. Through it
// the plug-in initialises itself towards the host, reacts to test-case start,
// finish and stop, forwards test-suite parameters to their store, opens the
// settings dialog, and binds and calls the implicit-send library (the outside
// library that shows or answers operator prompts when the host does not
// answer them itself). It keeps the local adapter's address text that the
// host passes at initiation (operator prompts put it in their caption).
//
// Lifetime: created by the first GetInstance, deleted by CleanAtExit (a later
// GetInstance creates a new one). Every log line of this object goes to the
// host log object of the last non-empty name given to GetInstance.
//
// Implicit-send binding: all seven entry points and the module are replaced
// together, and only by a load that bound all required functions; a failed
// load leaves the earlier binding whole and unloads what it loaded.
//
// THREAD-SAFETY: every member may be called from any thread. The texts and
// the binding are locked; calls into the implicit-send library run outside
// the lock (they block while a prompt is shown).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "platform/os/library.h"
#include "runtime/implicit_send_api.h"

namespace ui {
class PropertyPage;
}

class CRteInterface {
public:
    static CRteInterface* GetInstance(const std::string& name);
    // The last non-empty name given to GetInstance (the log object's name).
    static std::string LastName();

    virtual ~CRteInterface();
    CRteInterface(const CRteInterface&) = delete;
    CRteInterface& operator=(const CRteInterface&) = delete;

    // Runs the five initiation steps (all of them, in order), one stop box per
    // failing step, then "CRteInterface::InitEts failed" when any failed.
    bool InitEts(const std::string& technology, const std::string& kind, const std::string& suiteName,
                 const std::string& version);
    // Keeps the address text, initiates the project's settings and binds the
    // implicit-send library; both always run; true when both succeed.
    bool InitiateEts(const std::string& projectPath, const std::string& userDll, const std::string& localAddress);
    bool ReinitEts();
    bool ReloadEts(const std::string& userDll);

    // Keeps the name, runs the library's start hook (unless the host answers
    // prompts itself) and returns the host's tick-count reset.
    bool StartTestCase(const std::string& testCaseName);
    bool TestCaseFinished(const std::string& testCaseName);
    // Posts "User Stopped Test Case." into the host's error-event queue.
    bool StopTestCase();
    // The settings dialog (the host's two pages); 1 after OK, else 2.
    int OnSettings(ui::PropertyPage* hostPage1, ui::PropertyPage* hostPage2);

    bool SetTSParameter(const std::string& name, const std::string& type, const std::string& value,
                        const std::string& key);
    // {type, value}; the category is not used.
    std::pair<std::string, std::string> GetTSParameter(const std::string& name, const std::string& category,
                                                       const std::string& key);

    // Formats the prompt with the test-case name as the only argument and asks
    // the host's automatic implicit send, else the library (Ex form first).
    // The answer text, or null when nothing answered.
    const char* RTI_ImplicitSend(const std::string& text, uint32_t style);
    const char* RTI_ImplicitSendPinCode();
    std::string GetLocalAddress() const;
    std::string GetTestCaseName() const;
    std::string GetVersion() const;

    // Host answers prompts itself: true, nothing loaded; else LoadImplicitSendDll.
    bool BindImplicitSend(const std::string& userDll);
    bool LoadImplicitSendDll(const std::string& userDll);
    // True while an implicit-send library is bound.
    bool HasImplicitSendLibrary() const;

    // Error-handler clean-up, deletion of every parameter store, release of the
    // settings objects, then deletion of this object.
    void CleanAtExit();

    // The initiation steps (true on success).
    bool initiateTsPar(const std::string& suiteName);
    bool initiateLog();
    bool initiateEnDe();
    bool initiateGui(const std::string& kind);
    bool initiateSettings(const std::string& technology);

private:
    explicit CRteInterface(const std::string& name);

    struct Binding {
        os::Module module = nullptr;
        implicit_send::InitFn init = nullptr;
        implicit_send::SendStyleFn sendStyle = nullptr;
        implicit_send::SendPinCodeFn sendPinCode = nullptr;
        implicit_send::StartTestCaseFn startTestCase = nullptr;
        implicit_send::TestCaseFinishedFn testCaseFinished = nullptr;
        implicit_send::SendStyleExFn sendStyleEx = nullptr;
        implicit_send::SendPinCodeExFn sendPinCodeEx = nullptr;
    };

    // Loads the library of that name; null after the failure box.
    os::Module LoadDefaultLibrary();
    bool UseAutoImplicitSend();
    Binding CurrentBinding() const;
    // Replaces the binding; the replaced module is unloaded when no prompt
    // could still be inside it.
    void CommitBinding(const Binding& binding);

    mutable std::mutex lock_;
    std::string testCaseName_;
    std::string version_;
    Binding binding_;
    std::string localAddress_;
};
