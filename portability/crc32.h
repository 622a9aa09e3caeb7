// CRC-32 with the generator polynomial 0x04C11DB7, most significant bit
// first (no reflection), initial value 0 and no final XOR.
// "123456789" gives 0x89A1897F.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills the 256-entry table; CalculateCRC32 does it on first use.
void gen_crc_table();
uint32_t CalculateCRC32(const char* data, int length);
// Continues a CRC over more bytes (CalculateCRC32 starts it at 0).
uint32_t UpdateCRC32(uint32_t crc, const char* data, size_t length);
