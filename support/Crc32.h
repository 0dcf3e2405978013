// CRC-32 (reflected, polynomial 0xEDB88320) split into a running update and a final inversion,
// so that a value can run on across pieces, files and resumed downloads.
#pragma once

#include <cstdint>

// Continues Crc over the first Len bytes of Buffer; Len <= 0 leaves it unchanged. No inversion.
uint32_t UpdateCrc32(uint32_t Crc, const void* Buffer, int32_t Len) noexcept;

// The final inversion, applied once: a complete CRC-32 is
// FinishCrc32(UpdateCrc32(... UpdateCrc32(0xFFFFFFFF, piece1) ..., pieceN)).
constexpr uint32_t FinishCrc32(uint32_t Crc) noexcept {
  return Crc ^ 0xFFFFFFFFu;
}
