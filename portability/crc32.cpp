/*
 * Computes a CRC-32 byte by byte through a 256-entry table that UpdateCRC32 makes sure is filled
 * before its first lookup.
 */
#include "crc32.h"

namespace {
uint32_t g_crcTable[256];
}

void gen_crc_table() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        g_crcTable[i] = crc;
    }
}

uint32_t UpdateCRC32(uint32_t crc, const char* data, size_t length) {
    // The static's initialiser runs once, even when several threads make the first call together,
    // and later calls skip it.
    static const bool tableReady = (gen_crc_table(), true);
    (void)tableReady;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ g_crcTable[((crc >> 24) ^ bytes[i]) & 0xFFu];
    return crc;
}

uint32_t CalculateCRC32(const char* data, int length) {
    if (!data || length <= 0) return 0;
    return UpdateCRC32(0, data, static_cast<size_t>(length));
}
