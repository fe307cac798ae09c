// Error numbers and message ids.
#pragma once

#include <cstdint>

#include "platform/device_errors.h"

namespace spk::err {

inline constexpr uint16_t kIllegalCall = 5;        // Unzulässiger Funktionsaufruf
inline constexpr uint16_t kOverflow = 6;           // Überlauf
inline constexpr uint16_t kOutOfMemory = 7;        // Speicherkapazität reicht nicht aus
inline constexpr uint16_t kDivisionByZero = 11;
inline constexpr uint16_t kOutOfStringSpace = 14;  // Platz für Zeichenkette nicht ausreichend
inline constexpr uint16_t kInputPastEnd = 62;

inline constexpr uint16_t kMsgRedoInput = 0x8000;
inline constexpr uint16_t kMsgPressAnyKey = 0x8007;
inline constexpr uint16_t kMsgIn = 0x8008;
inline constexpr uint16_t kMsgModule = 0x800B;
inline constexpr uint16_t kMsgAtAddress = 0x800C;
inline constexpr uint16_t kMsgInterrupted = 0x800D;
inline constexpr uint16_t kStringSpaceCorrupt = 0x9000;
inline constexpr uint16_t kFirstFatal = 0x9800;  // ids from here on end without the key prompt

}  // namespace spk::err
