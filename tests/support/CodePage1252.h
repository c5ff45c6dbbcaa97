// Windows-1252 bytes above 0x7F and the Unicode code points of the characters they
// stand for, as the font tests check them: all of 0x80 to 0x9F, where the code page
// differs from Latin-1, and a few above.
#pragma once

#include <cstdint>

struct CodePageChar {
    unsigned char byte;
    std::uint32_t codePoint;
    const char* name;
};

inline constexpr CodePageChar kCodePage1252[] = {
    {0x80, 0x20AC, "euro sign"},
    {0x81, 0x0081, "0x81 (unassigned)"},
    {0x82, 0x201A, "single low-9 quotation mark"},
    {0x83, 0x0192, "f with hook"},
    {0x84, 0x201E, "double low-9 quotation mark"},
    {0x85, 0x2026, "horizontal ellipsis"},
    {0x86, 0x2020, "dagger"},
    {0x87, 0x2021, "double dagger"},
    {0x88, 0x02C6, "modifier circumflex"},
    {0x89, 0x2030, "per mille sign"},
    {0x8A, 0x0160, "S with caron"},
    {0x8B, 0x2039, "single left-pointing angle quotation mark"},
    {0x8C, 0x0152, "ligature OE"},
    {0x8D, 0x008D, "0x8D (unassigned)"},
    {0x8E, 0x017D, "Z with caron"},
    {0x8F, 0x008F, "0x8F (unassigned)"},
    {0x90, 0x0090, "0x90 (unassigned)"},
    {0x91, 0x2018, "left single quotation mark"},
    {0x92, 0x2019, "right single quotation mark"},
    {0x93, 0x201C, "left double quotation mark"},
    {0x94, 0x201D, "right double quotation mark"},
    {0x95, 0x2022, "bullet"},
    {0x96, 0x2013, "en dash"},
    {0x97, 0x2014, "em dash"},
    {0x98, 0x02DC, "small tilde"},
    {0x99, 0x2122, "trade mark sign"},
    {0x9A, 0x0161, "s with caron"},
    {0x9B, 0x203A, "single right-pointing angle quotation mark"},
    {0x9C, 0x0153, "ligature oe"},
    {0x9D, 0x009D, "0x9D (unassigned)"},
    {0x9E, 0x017E, "z with caron"},
    {0x9F, 0x0178, "Y with diaeresis"},
    {0xA0, 0x00A0, "no-break space"},
    {0xA3, 0x00A3, "pound sign"},
    {0xA9, 0x00A9, "copyright sign"},
    {0xC9, 0x00C9, "E with acute"},
    {0xD7, 0x00D7, "multiplication sign"},
    {0xE9, 0x00E9, "e with acute"},
    {0xFF, 0x00FF, "y with diaeresis"},
};
