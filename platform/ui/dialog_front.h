// Dialog fronts: who answers the modal dialogs of the system.
//
// A front runs property sheets, the serial-port configuration dialog and
// the file dialog. Three exist: the scripted front (tests), the terminal
// front (the host program's settings command) and the none front, the
// default, which cancels every dialog at once so nothing ever waits
// unattended (as in CI).
//
// THREAD-SAFETY: SetDialogFront and CurrentDialogFront may be called from
// any thread; a front is called on the thread that shows the dialog. The
// front that runs a dialog stays alive until it returns, even when another
// one is installed meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ui {

class PropertySheet;

// The serial-port parameters the port dialog shows and changes (the device
// control block). byteSize is the number of data bits.
struct Dcb {
    uint32_t baudRate = 57600;
    uint8_t byteSize = 8;
    uint8_t parity = 0;    // kParity*
    uint8_t stopBits = 0;  // kStopBits*
    bool outxCtsFlow = false;
    uint8_t rtsControl = 0;  // kRtsControl*
    bool outX = false;
    bool inX = false;

    friend bool operator==(const Dcb&, const Dcb&) = default;
};

inline constexpr uint8_t kParityNone = 0;
inline constexpr uint8_t kParityOdd = 1;
inline constexpr uint8_t kParityEven = 2;
inline constexpr uint8_t kParityMark = 3;
inline constexpr uint8_t kParitySpace = 4;
inline constexpr uint8_t kOneStopBit = 0;
inline constexpr uint8_t kOne5StopBits = 1;
inline constexpr uint8_t kTwoStopBits = 2;
inline constexpr uint8_t kRtsControlDisable = 0;
inline constexpr uint8_t kRtsControlEnable = 1;
inline constexpr uint8_t kRtsControlHandshake = 2;
inline constexpr uint8_t kRtsControlToggle = 3;

struct FileDialogRequest {
    bool open = true;  // an Open dialog (else Save As)
    std::string title;
    std::string filter;  // "Description (*.ext)|*.ext|"
    std::string initialFolder;
};
inline constexpr std::size_t kMaxFilePath = 4096;

class DialogFront {
public:
    virtual ~DialogFront();
    // Runs the sheet until the user ends it: os::kIdOk or os::kIdCancel.
    virtual int RunSheet(PropertySheet& sheet) = 0;
    // True when the user confirmed; dcb then holds the user's values.
    virtual bool RunCommConfig(const std::string& port, Dcb& dcb) = 0;
    // True with the chosen path (at most kMaxFilePath characters).
    virtual bool RunFileDialog(const FileDialogRequest& request, std::string& path) = 0;
};

// Cancels everything at once.
class NoFront : public DialogFront {
public:
    int RunSheet(PropertySheet& sheet) override;
    bool RunCommConfig(const std::string& port, Dcb& dcb) override;
    bool RunFileDialog(const FileDialogRequest& request, std::string& path) override;
};

// Installs a front and returns the previous one; null restores the none front.
std::shared_ptr<DialogFront> SetDialogFront(std::shared_ptr<DialogFront> front);
// The front in use (never null).
std::shared_ptr<DialogFront> CurrentDialogFront();

// The serial-port configuration dialog (CommConfigDialog): true when the
// user confirmed, with dcb changed to the user's values; false leaves dcb as
// it was.
bool CommConfigDialog(const std::string& port, Dcb& dcb);
// The file dialog: true with the chosen path; false leaves path as it was.
bool FileDialog(const FileDialogRequest& request, std::string& path);

}  // namespace ui
