// The implicit-send library's interface: the functions the run-time object
// binds by name from the default library (implicit_send3) or a user library.
//
// Five are required (InitImplicitSend, ImplicitSendStyle, ImplicitSendPinCode,
// ImplicitStartTestCase, ImplicitTestCaseFinished); the two "Ex" forms, which
// also take the local adapter's address text, are optional and preferred.
// All are extern "C"; texts are passed as references to std::string (host,
// plug-in and library share one libstdc++).
//
// Answers: a returned text pointer means the prompt was answered (for an
// edit-box prompt it is the typed text, possibly empty); null means it was
// cancelled or nothing could answer. The text stays valid at least until the
// next call of the library on the same thread.
#pragma once

#include <cstdint>
#include <string>

namespace implicit_send {

inline constexpr const char* kDefaultLibrary = "implicit_send3.dll";

inline constexpr const char* kInitName = "InitImplicitSend";
inline constexpr const char* kSendStyleName = "ImplicitSendStyle";
inline constexpr const char* kSendPinCodeName = "ImplicitSendPinCode";
inline constexpr const char* kStartTestCaseName = "ImplicitStartTestCase";
inline constexpr const char* kTestCaseFinishedName = "ImplicitTestCaseFinished";
inline constexpr const char* kSendStyleExName = "ImplicitSendStyleEx";
inline constexpr const char* kSendPinCodeExName = "ImplicitSendPinCodeEx";

using InitFn = bool (*)();
using SendStyleFn = const char* (*)(const std::string& text, uint32_t style);
using SendPinCodeFn = const char* (*)();
using StartTestCaseFn = bool (*)(const std::string& testCaseName);
using TestCaseFinishedFn = bool (*)();
using SendStyleExFn = const char* (*)(const std::string& text, uint32_t style, const std::string& localAddress);
using SendPinCodeExFn = const char* (*)(const std::string& localAddress);

// Prompt windows are captioned with this prefix followed by the local
// adapter's address text.
inline constexpr const char* kCaptionPrefix = "User Action Required - ";
inline constexpr const char* kCaptionBare = "User Action Required";

}  // namespace implicit_send
