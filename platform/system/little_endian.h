// Little-endian integers in byte buffers, as WAVE and project files hold them.
#pragma once

#include <cstdint>
#include <vector>

// Stores and loads integers byte by byte with shifts, lowest byte first, so neither the host's
// byte order nor the buffer's alignment matters: 0x1234 becomes 34 12. Put and Get expect room for
// 2 or 4 bytes; Append grows the vector itself.
inline void PutLE16(uint8_t* out, uint16_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutLE32(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

inline uint16_t GetLE16(const uint8_t* in)
{
    return static_cast<uint16_t>(in[0] | (in[1] << 8));
}

inline uint32_t GetLE32(const uint8_t* in)
{
    // Widened before shifting, since a top byte of 0x80 or more would otherwise reach int's sign
    // bit.
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) | (static_cast<uint32_t>(in[2]) << 16) |
           (static_cast<uint32_t>(in[3]) << 24);
}

inline void AppendLE16(std::vector<uint8_t>& out, uint16_t value)
{
    uint8_t bytes[2];
    PutLE16(bytes, value);
    out.insert(out.end(), bytes, bytes + 2);
}

inline void AppendLE32(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t bytes[4];
    PutLE32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}
