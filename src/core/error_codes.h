// Error numbers and message ids.
#pragma once

#include <cstdint>

namespace spk::err {

inline constexpr uint16_t kIllegalCall = 5;        // Unzulässiger Funktionsaufruf
inline constexpr uint16_t kOverflow = 6;           // Überlauf
inline constexpr uint16_t kOutOfMemory = 7;        // Speicherkapazität reicht nicht aus
inline constexpr uint16_t kDivisionByZero = 11;
inline constexpr uint16_t kTypeMismatch = 13;
inline constexpr uint16_t kDeviceTimeout = 24;
inline constexpr uint16_t kDeviceFault = 25;
inline constexpr uint16_t kOutOfPaper = 27;
inline constexpr uint16_t kDeviceIo = 57;
inline constexpr uint16_t kInputPastEnd = 62;
inline constexpr uint16_t kDeviceUnavailable = 68;
inline constexpr uint16_t kPermissionDenied = 70;
inline constexpr uint16_t kDiskNotReady = 71;
inline constexpr uint16_t kMediaError = 72;

inline constexpr uint16_t kMsgRedoInput = 0x8000;
inline constexpr uint16_t kMsgPressAnyKey = 0x8007;
inline constexpr uint16_t kMsgIn = 0x8008;
inline constexpr uint16_t kMsgModule = 0x800B;
inline constexpr uint16_t kMsgAtAddress = 0x800C;
inline constexpr uint16_t kMsgInterrupted = 0x800D;
inline constexpr uint16_t kStringSpaceCorrupt = 0x9000;
inline constexpr uint16_t kOutOfStack = 0x9007;
inline constexpr uint16_t kFatalDosVersion = 0x9800;
inline constexpr uint16_t kFatalMemory = 0x9802;
inline constexpr uint16_t kFatalDosMemory = 0x9803;
inline constexpr uint16_t kFatalFarHeap = 0x9804;
inline constexpr uint16_t kFirstFatal = 0x9800;

}  // namespace spk::err
