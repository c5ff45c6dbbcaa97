/*
 * Formats the single line that reports a refused file. OneLine walks text from elsewhere one
 * character at a time. A printable UTF-8 character is copied through, and any other byte is
 * written as \xNN, so the result never breaks the line.
 */
#include "kove/irrlicht/gate/engine/RefusedFile.h"

#include <cstdint>
#include <iostream>

namespace kove {

namespace {

// The bytes of the UTF-8 sequence of a printable character at the start of the text
// (C1 controls are not); 0 when there is none.
std::size_t PrintableSequence(std::string_view text) {
    // The caller must pass non-empty text, because byte(0) reads the first byte unchecked.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead >= 0x20 && lead < 0x7f) return 1;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        // Continuation bytes, the overlong leads C0 and C1, and F5 and above start no character.
        return 0;
    }
    // A sequence cut off at the end, for example by OneLine's maxBytes, gives 0, so each of its
    // bytes is escaped.
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3fu);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // This rejects overlong forms (E0 80 80 decodes to 0, below 0x800), code points past U+10FFFF,
    // surrogates, and the C1 controls U+0080 to U+009F.
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ||
        (code >= 0x80 && code < 0xa0))
        return 0;
    return length;
}

}  // namespace

std::string OneLine(std::string_view text, std::size_t maxBytes) {
    // Text is cut before escaping, so maxBytes counts input bytes. Twelve newlines with maxBytes
    // 10 give ten "\x0a" and then "...".
    const bool cut = text.size() > maxBytes;
    if (cut) text = text.substr(0, maxBytes);
    std::string line;
    line.reserve(text.size());
    while (!text.empty()) {
        // A backslash is always escaped, so text that already holds "\x41" cannot pass for an
        // escape.
        const std::size_t length = text[0] == '\\' ? 0 : PrintableSequence(text);
        if (length == 0) {
            static const char kHex[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(text[0]);
            line += "\\x";
            line += kHex[byte >> 4];
            line += kHex[byte & 0xf];
            text.remove_prefix(1);
            continue;
        }
        line.append(text.data(), length);
        text.remove_prefix(length);
    }
    if (cut) line += "...";
    return line;
}

void ReportRefusedFile(const char* what, const std::string& name, const std::string& reason) {
    // Name and reason are written exactly as given.
    std::cerr << "Can't load " << what << ' ' << name << ": " << reason << std::endl;
}

}  // namespace kove
