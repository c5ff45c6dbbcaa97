/*
 * CBinaryWriter appends binary tokens to one growing string, and TextToBinary scans the text and
 * hands it one token at a time. Numbers are gathered into an open list whose kind, count and count
 * position the writer tracks. Any other token, or Finish, first closes that list by patching its
 * count. Finish must come last, or the final list keeps a count of zero.
 */
#pragma once
// Test helper: turns a text .x file into the binary form with the same
// content, so every text fixture can also be read as binary. Numbers with a
// '.' or an exponent go to float lists, others to integer lists; runs of the
// same kind share one list.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace xfiletest {

class CBinaryWriter {
public:
    explicit CBinaryWriter(bool doubles = false) : doubles_(doubles) {
        // Both header strings are 16 characters, the same length TextToBinary skips at the start
        // of the text.
        out_ = doubles ? "xof 0303bin 0064" : "xof 0303bin 0032";
    }

    void Code(uint16_t c) {
        // Closing the open number list first keeps its count limited to the numbers written before
        // this token.
        Flush();
        Raw16(c);
    }
    void Name(std::string_view s) {
        Code(1);
        Raw32(static_cast<uint32_t>(s.size()));
        out_.append(s);
    }
    void String(std::string_view s) {
        Code(2);
        Raw32(static_cast<uint32_t>(s.size()));
        out_.append(s);
        Raw16(20);
    }
    void Guid(std::string_view text)  // 36 characters
    {
        // Reads the hex groups at offsets 0, 9, 14, 19 and 24, skipping the dashes. The first
        // three groups go out as 32- and 16-bit values, the last eight bytes one by one in text
        // order.
        Code(5);
        auto hex = [&](size_t at, size_t n) {
            uint64_t v = 0;
            for (size_t i = 0; i < n; ++i) {
                const char c = text[at + i];
                // Letters are folded to lower case with |0x20, so 'B' and 'b' both give 11; digits
                // are not checked.
                v = v * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
            }
            return v;
        };
        Raw32(static_cast<uint32_t>(hex(0, 8)));
        Raw16(static_cast<uint16_t>(hex(9, 4)));
        Raw16(static_cast<uint16_t>(hex(14, 4)));
        out_.push_back(static_cast<char>(hex(19, 2)));
        out_.push_back(static_cast<char>(hex(21, 2)));
        for (size_t i = 0; i < 6; ++i)
            out_.push_back(static_cast<char>(hex(24 + 2 * i, 2)));
    }
    void Int(uint32_t v) {
        // Consecutive Int calls share one list, because Open starts a new list only when the kind
        // changes.
        Open(6);
        Raw32(v);
        ++count_;
    }
    void Float(double v) {
        Open(7);
        // Values take 8 bytes when doubles was set, else they are narrowed to a 4-byte float.
        if (doubles_)
            out_.append(reinterpret_cast<const char*>(&v), 8);
        else {
            const float f = static_cast<float>(v);
            out_.append(reinterpret_cast<const char*>(&f), 4);
        }
        ++count_;
    }
    std::string Finish() {
        Flush();
        return out_;
    }

private:
    // Both raw writers copy the value's bytes in host order.
    void Raw16(uint16_t v) { out_.append(reinterpret_cast<const char*>(&v), 2); }
    void Raw32(uint32_t v) { out_.append(reinterpret_cast<const char*>(&v), 4); }
    // Writes the kind and a zero placeholder count, remembering where the count sits. For example,
    // Int(1), Int(2), Float(0.5) gives kind 6 with count 2, then kind 7 with count 1.
    void Open(uint16_t kind) {
        if (kind_ == kind) return;
        Flush();
        Raw16(kind);
        countAt_ = out_.size();
        Raw32(0);
        kind_ = kind;
        count_ = 0;
    }
    void Flush() {
        // A kind_ of 0 means no list is open, so a repeated Flush does nothing.
        if (kind_ == 0) return;
        std::memcpy(&out_[countAt_], &count_, 4);
        kind_ = 0;
    }

    bool doubles_;
    std::string out_;
    uint16_t kind_ = 0;
    uint32_t count_ = 0;
    size_t countAt_ = 0;
};

inline std::string TextToBinary(std::string_view text, bool doubles = false) {
    CBinaryWriter w(doubles);
    size_t i = 16;  // past the header
    auto isWordChar = [](char c) {
        // Words end at whitespace, control characters, or punctuation that is scanned as its own
        // token.
        return static_cast<unsigned char>(c) > ' ' && !std::strchr(",;{}<>\"[]()", c);
    };
    while (i < text.size()) {
        const char c = text[i];
        // Separators are dropped, since the binary form carries no commas or semicolons.
        if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == ';')
            ++i;
        else if (c == '#' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (c == '{')
            w.Code(10), ++i;
        else if (c == '}')
            w.Code(11), ++i;
        else if (c == '[')
            w.Code(14), ++i;
        else if (c == ']')
            w.Code(15), ++i;
        else if (c == '<') {
            w.Guid(text.substr(i + 1, 36));
            // Resumes scanning after the next '>'.
            i = text.find('>', i) + 1;
        } else if (c == '"') {
            const size_t close = text.find('"', i + 1);
            w.String(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            const size_t start = i;
            while (i < text.size() && isWordChar(text[i]))
                ++i;
            const std::string word(text.substr(start, i - start));
            // A lone '.' and '...' are not numbers, but '.5' is.
            const bool number = word != "..." && ((word[0] >= '0' && word[0] <= '9') || word[0] == '-' ||
                                                  word[0] == '+' || (word[0] == '.' && word.size() > 1));
            if (!number) {
                if (word == "template")
                    w.Code(31);
                else if (word == "...")
                    w.Code(18), w.Code(18), w.Code(18);
                else
                    w.Name(word);
            } else if (word.find_first_of(".eE") != std::string::npos || word[0] == '-')
                w.Float(std::stod(word));
            else
                w.Int(static_cast<uint32_t>(std::stoul(word)));
        }
    }
    return w.Finish();
}

}  // namespace xfiletest
