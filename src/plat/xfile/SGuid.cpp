/*
 * Converts between GUIDs and their 36-character text form (hex groups of 8-4-4-4-12 digits joined
 * by dashes, no braces). ParseGuid reads that form into the SGuid fields; GuidToString writes the
 * same layout in uppercase, so a parsed string prints back equal up to letter case.
 */
#include "plat/xfile/SGuid.h"

#include <cstdio>

namespace plat::xfile {

namespace {

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts either letter case; the longest run used, 12 digits, fits well within 64 bits.
bool HexRun(std::string_view s, size_t at, size_t digits, uint64_t& v) {
    v = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int d = Hex(s[at + i]);
        if (d < 0) return false;
        v = v * 16 + static_cast<uint64_t>(d);
    }
    return true;
}

}  // namespace

bool ParseGuid(std::string_view s, SGuid& out) {
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
    uint64_t a, b, c, d, e;
    if (!HexRun(s, 0, 8, a) || !HexRun(s, 9, 4, b) || !HexRun(s, 14, 4, c) || !HexRun(s, 19, 4, d) ||
        !HexRun(s, 24, 12, e))
        return false;
    out.data1 = static_cast<uint32_t>(a);
    out.data2 = static_cast<uint16_t>(b);
    out.data3 = static_cast<uint16_t>(c);
    // Example: 00112233-4455-6677-8899-AABBCCDDEEFF gives data1 0x00112233, data2 0x4455, data3
    // 0x6677 and data4 bytes 88 99 AA BB CC DD EE FF, each group high byte first.
    out.data4[0] = static_cast<uint8_t>(d >> 8);
    out.data4[1] = static_cast<uint8_t>(d);
    for (int i = 0; i < 6; ++i)
        out.data4[2 + i] = static_cast<uint8_t>(e >> (8 * (5 - i)));
    return true;
}

std::string GuidToString(const SGuid& g) {
    // 36 characters plus the terminator fit in 40.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.data1, g.data2,
                  g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                  g.data4[7]);
    return buf;
}

}  // namespace plat::xfile
