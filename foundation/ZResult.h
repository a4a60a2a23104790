// Result codes shared by every subsystem: 7 is success, negatives are errors.
#pragma once

#include <cstdint>

constexpr int kZOk = 7;              // success, or done
constexpr int kZMoreWork = 10;       // a time-sliced step has more to do
constexpr int kZNothingToDo = 5555;  // nothing to do; not an error
constexpr int kZFail = -1;           // general failure
constexpr int kZReadError = -4;      // read or parse error (malformed or truncated data)
constexpr int kZWriteError = -5;     // write error
constexpr int kZCannotWrite = -6;    // a stream file that cannot be opened for writing
constexpr int kZRefused = -8;        // refused, or already running
constexpr int kZUnknownTag = -81;    // unknown chunk tag
constexpr int kZNotImplemented = -9999;
constexpr int kZOpenFailed = -12345;  // open failure, or unknown web parameter

constexpr int kZIndexNone = 4095;  // index fields use 4095 for "none"

// Message-box style flags and answer codes, as both platforms' alerts take them.
constexpr uint32_t kZMBOk = 0x0;
constexpr uint32_t kZMBOkCancel = 0x1;
constexpr uint32_t kZMBAbortRetryIgnore = 0x2;
constexpr uint32_t kZMBYesNoCancel = 0x3;
constexpr uint32_t kZMBYesNo = 0x4;
constexpr uint32_t kZMBRetryCancel = 0x5;
constexpr uint32_t kZMBButtonMask = 0xF;
constexpr uint32_t kZMBIconError = 0x10;
constexpr uint32_t kZMBIconQuestion = 0x20;
constexpr uint32_t kZMBIconWarning = 0x30;
constexpr uint32_t kZMBIconInformation = 0x40;
constexpr uint32_t kZMBIconMask = 0xF0;
constexpr uint32_t kZMBDefaultButtonMask = 0xF00;  // 0x000 first, 0x100 second, 0x200 third
constexpr uint32_t kZMBSystemModal = 0x1000;
constexpr uint32_t kZMBTopmost = 0x40000;

constexpr int kZIDNotShown = 0;
constexpr int kZIDOk = 1;
constexpr int kZIDCancel = 2;
constexpr int kZIDAbort = 3;
constexpr int kZIDRetry = 4;
constexpr int kZIDIgnore = 5;
constexpr int kZIDYes = 6;
constexpr int kZIDNo = 7;
