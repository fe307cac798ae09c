// The run-time error numbers that a device failure maps to; the console returns them
// and the services raise them (the other numbers are in core/error_codes.h).
#pragma once

#include <cstdint>

namespace spk::err {

inline constexpr uint16_t kDeviceTimeout = 24;      // Laufzeitfehler am Gerät (not ready)
inline constexpr uint16_t kDeviceFault = 25;        // Gerätefehler
inline constexpr uint16_t kOutOfPaper = 27;         // Papier zu Ende
inline constexpr uint16_t kDeviceIo = 57;           // Geräte-E/A-Fehler
inline constexpr uint16_t kDeviceUnavailable = 68;  // Gerät nicht verfügbar
inline constexpr uint16_t kPermissionDenied = 70;   // Zugriff nicht gestattet

}  // namespace spk::err
