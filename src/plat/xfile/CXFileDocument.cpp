// One-pass parser of .x files, text and binary, into a CXFileDocument.
//
// The parser is written once over two token sources with the same operations,
// so the per-value paths are inlined for each form. Values are written straight
// into the document's data block; nothing is allocated per value.

#include "plat/xfile/CXFileDocument.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include <sys/mman.h>

namespace plat::xfile {

namespace {

// The base ceiling, 2^22 = 4194304 objects, on what a walk of the graph may meet; CheckGraph adds
// 16 per object in the file.
constexpr uint64_t kMaxExpandedObjects = uint64_t(1) << 22;

inline uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    // memcpy reads from any alignment, as values in the binary stream follow 2-byte codes.
    return v;  // the format is little-endian, as is every machine this runs on
}
inline uint16_t LoadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// The kinds both token sources produce; Other stands for any punctuation or code the parser has no
// use for, and is refused wherever a particular kind is expected.
enum class ETok {
    End,
    Word,
    LBrace,
    RBrace,
    Guid,
    String,
    Template,
    Other,
};

// text points into the file's bytes, so it is valid only while the caller's buffer is; guid is set
// only for Guid tokens.
struct SToken {
    ETok kind = ETok::End;
    std::string_view text;
    SGuid guid;
};

// ---------------------------------------------------------------------------
// Text form: ',' and ';' separate values and are otherwise ignored; // and #
// start comments; strings are taken verbatim between double quotes.

// Character classes, looked up once per character.
enum : uint8_t {
    kClassSpace = 1,      // blanks, control characters, ',' and ';'
    kClassDelimiter = 2,  // ends a word or a number: spaces and the punctuation below
};

// Built at compile time: bytes 0 to 32 and the separators ',' and ';' are both space and
// delimiter, the listed punctuation only delimiter, and bytes 128 and up neither, so they belong
// to words.
struct SCharClasses {
    uint8_t of[256] = {};
    constexpr SCharClasses() {
        for (int c = 0; c <= ' '; ++c)
            of[c] = kClassSpace | kClassDelimiter;
        of[static_cast<unsigned char>(',')] = of[static_cast<unsigned char>(';')] =
            kClassSpace | kClassDelimiter;
        for (const char c : {'{', '}', '<', '>', '"', '[', ']', '(', ')'})
            of[static_cast<unsigned char>(c)] = kClassDelimiter;
    }
};
constexpr SCharClasses kChars;

inline bool IsSpace(char c) {
    return kChars.of[static_cast<unsigned char>(c)] & kClassSpace;
}

inline bool IsDelimiter(char c) {
    return kChars.of[static_cast<unsigned char>(c)] & kClassDelimiter;
}

inline bool IsDigit(char c) {
    // The unsigned subtraction wraps anything below '0' to a large number, so one comparison tests
    // both ends of the range.
    return static_cast<unsigned>(c - '0') < 10;
}

// Powers of ten that a float holds exactly.
constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Reads text between begin and end; every scan checks end_, so the buffer needs no terminating
// zero.
class CTextSource {
public:
    // Each text value takes at least one byte, which bounds how many values the bytes left can
    // still hold.
    static constexpr size_t kMinValueBytes = 1;

    // base: the start of the file, from which positions are counted.
    CTextSource(const char* base, const char* begin, const char* end) : base_(base), p_(begin), end_(end) {}

    size_t Remaining() const { return static_cast<size_t>(end_ - p_); }
    // Position of the reading point, and of the start of the last token.
    size_t Offset() const { return static_cast<size_t>(p_ - base_); }
    size_t TokenStart() const { return static_cast<size_t>(token_ - base_); }

    void SkipSpace() {
        const char* p = p_;
        for (;;) {
            while (p < end_ && IsSpace(*p))
                ++p;
            // A lone '/' stops the skipping; since it is no delimiter it then starts a word.
            if (p >= end_ || !(*p == '#' || (*p == '/' && p + 1 < end_ && p[1] == '/'))) break;
            const void* nl = std::memchr(p, '\n', static_cast<size_t>(end_ - p));
            // A comment runs to the next newline; without one the rest of the file is comment.
            p = nl ? static_cast<const char*>(nl) + 1 : end_;
        }
        p_ = p;
    }

    bool Next(SToken& t) {
        SkipSpace();
        // Taken after the blanks are skipped, so TokenStart points at the token itself when an
        // error is placed.
        token_ = p_;
        if (p_ >= end_) {
            t.kind = ETok::End;
            return true;
        }
        const char c = *p_;
        switch (c) {
        case '{':
            ++p_;
            t.kind = ETok::LBrace;
            return true;
        case '}':
            ++p_;
            t.kind = ETok::RBrace;
            return true;
        case '<':
            t.kind = ETok::Guid;
            // A malformed identity makes Next return false, which the parser reports as a badly
            // formed token.
            return ReadGuidBody(t.guid);
        case '"':
            t.kind = ETok::String;
            return ReadQuoted(t.text);
        default:
            break;
        }
        // The delimiters not handled above are '>', '[', ']', '(' and ')'; each becomes a
        // one-character Other token.
        if (IsDelimiter(c)) {
            t.kind = ETok::Other;
            return true;
        }
        const char* start = p_;
        while (p_ < end_ && !IsDelimiter(*p_))
            ++p_;
        t.text = std::string_view(start, static_cast<size_t>(p_ - start));
        // The keyword is matched with its case, unlike template names.
        t.kind = t.text == "template" ? ETok::Template : ETok::Word;
        return true;
    }

    bool TryGuid(SGuid& g, bool& found) {
        SkipSpace();
        // With no '<' ahead the call succeeds without consuming anything; a '<' starting a
        // malformed identity fails.
        found = p_ < end_ && *p_ == '<';
        return !found || ReadGuidBody(g);
    }

    // Skips to the brace closing the one just read.
    bool SkipBody() {
        // Quoted strings and comments are skipped whole, so braces inside them are not counted; a
        // string without its closing quote fails the skip.
        int depth = 1;
        while (p_ < end_) {
            const char c = *p_;
            if (c == '"') {
                const void* q = std::memchr(p_ + 1, '"', static_cast<size_t>(end_ - p_ - 1));
                if (!q) return false;
                p_ = static_cast<const char*>(q) + 1;
            } else if (c == '#' || (c == '/' && p_ + 1 < end_ && p_[1] == '/'))
                SkipSpace();
            else {
                ++p_;
                if (c == '{')
                    ++depth;
                else if (c == '}' && --depth == 0)
                    return true;
            }
        }
        return false;
    }

    [[gnu::always_inline]] bool ReadUInt(uint32_t& v) {
        SkipSpace();
        // Up to nine digits followed by a delimiter, well before the end: no check per digit
        // is needed. Everything else takes the careful path.
        const char* p = p_;
        // More than 10 bytes left means the nine digits and the character after them all lie
        // inside the buffer.
        if (end_ - p > 10) {
            uint32_t acc = 0;
            unsigned digit = static_cast<unsigned>(*p - '0');
            const char* const stop = p + 9;
            // Nine digits reach at most 999999999, which fits in 32 bits, so no overflow check is
            // needed.
            while (digit < 10 && p < stop) {
                acc = acc * 10 + digit;
                digit = static_cast<unsigned>(*++p - '0');
            }
            // At least one digit and then a delimiter: "42," is taken here, while "4294967295"
            // (ten digits), "+5" or "3.0" go to the careful path.
            if (p != p_ && digit >= 10 && IsDelimiter(*p)) {
                p_ = p;
                v = acc;
                return true;
            }
        }
        return ReadUIntSlowly(v);
    }

    // Plain decimals of up to 7 significant digits and 10 decimals (what
    // exporters write) are read exactly here: mantissa and power of ten are
    // both exact floats, so their quotient is the correctly rounded value.
    // Anything else (exponents, long mantissas, nan, inf) goes to from_chars.
    bool ReadFloat(float& f) {
        SkipSpace();
        const char* p = p_;
        const bool negative = p < end_ && *p == '-';
        if (p < end_ && (*p == '-' || *p == '+')) ++p;
        uint32_t mantissa = 0;  // stays below 2^24
        int decimals = 0;
        const char* start = p;
        // The bound 1677721 keeps mantissa * 10 + 9 below 2^24, so every mantissa is an exact
        // float.
        while (p < end_ && IsDigit(*p) && mantissa < (1u << 24) / 10) {
            mantissa = mantissa * 10 + static_cast<uint32_t>(*p - '0');
            ++p;
        }
        // "1.5" gives mantissa 15 and one decimal, so 15 / 10 = 1.5; ".5" also counts as digits
        // through its decimal.
        bool digits = p != start;
        if (p < end_ && *p == '.') {
            ++p;
            while (p < end_ && IsDigit(*p) && mantissa < (1u << 24) / 10 && decimals < 10) {
                mantissa = mantissa * 10 + static_cast<uint32_t>(*p - '0');
                ++decimals;
                ++p;
            }
            digits = digits || decimals != 0;
        }
        // Digits cut short by the bounds, an exponent such as "1e5" or a bare "-" leave a
        // non-delimiter or no digits, and the whole value is read again from p_.
        if (digits && (p >= end_ || IsDelimiter(*p))) {
            const float value = static_cast<float>(mantissa) / kPow10[decimals];
            // "-0" gives negative zero.
            f = negative ? -value : value;
            p_ = p;
            return true;
        }
        return ReadFloatSlowly(f);
    }

    // Destinations are packed data, so values are copied in, never stored through a float*.
    bool ReadFloats(uint8_t* out, size_t n) {
        // Each value is read and copied separately, so a failure leaves the earlier values written
        // and the rest of the destination as it was.
        for (size_t i = 0; i < n; ++i, out += 4) {
            float f;
            if (!ReadFloat(f)) return false;
            std::memcpy(out, &f, 4);
        }
        return true;
    }

    bool ReadUInts(uint8_t* out, size_t n) {
        for (size_t i = 0; i < n; ++i, out += 4) {
            uint32_t v;
            if (!ReadUInt(v)) return false;
            std::memcpy(out, &v, 4);
        }
        return true;
    }

    bool ReadString(std::string_view& s) {
        SkipSpace();
        // Text strings need their quotes; a bare word is not taken as a string, unlike in the
        // binary form.
        if (p_ >= end_ || *p_ != '"') return false;
        return ReadQuoted(s);
    }

    // Every value has been read: nothing is pending.
    bool Settled() const { return true; }

private:
    [[gnu::noinline]] bool ReadUIntSlowly(uint32_t& v) {
        const char* p = p_;
        // A leading '+' is accepted; a '-' leaves no digits and fails.
        if (p < end_ && *p == '+') ++p;
        uint64_t acc = 0;
        const char* digits = p;
        while (p < end_ && IsDigit(*p)) {
            acc = acc * 10 + static_cast<unsigned>(*p - '0');
            // The 64-bit sum is checked after each digit, so it never grows past 2^32 * 10 and
            // cannot overflow.
            if (acc > 0xFFFFFFFFu) return false;
            ++p;
        }
        // "12abc" is refused, while digits running up to the end of the file are accepted.
        if (p == digits || (p < end_ && !IsDelimiter(*p))) return false;
        p_ = p;
        v = static_cast<uint32_t>(acc);
        return true;
    }

    bool ReadFloatSlowly(float& f) {
        const char* p = p_;
        if (p < end_ && *p == '+') ++p;
        // from_chars accepts no leading '+', hence the skip above; out-of-range values come back
        // with an error code and are refused.
        const auto r = std::from_chars(p, end_, f);
        if (r.ec != std::errc() || (r.ptr < end_ && !IsDelimiter(*r.ptr))) return false;
        p_ = r.ptr;
        return true;
    }

    bool ReadQuoted(std::string_view& s) {
        // There are no escapes: the string ends at the next double quote, and the view points into
        // the file.
        const void* q = std::memchr(p_ + 1, '"', static_cast<size_t>(end_ - p_ - 1));
        if (!q) return false;
        const char* close = static_cast<const char*>(q);
        s = std::string_view(p_ + 1, static_cast<size_t>(close - p_ - 1));
        p_ = close + 1;
        return true;
    }

    bool ReadGuidBody(SGuid& g) {
        // '<' then 36 characters then '>', blanks allowed around the text
        ++p_;
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t'))
            ++p_;
        // Exactly 36 characters go to ParseGuid; fewer left in the file fails before parsing.
        if (end_ - p_ < 36 || !ParseGuid(std::string_view(p_, 36), g)) return false;
        p_ += 36;
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t'))
            ++p_;
        if (p_ >= end_ || *p_ != '>') return false;
        ++p_;
        return true;
    }

    const char* base_;
    const char* p_;
    const char* end_;
    // token_ is declared after p_, so it starts at the beginning of the text.
    const char* token_ = p_;
};

// ---------------------------------------------------------------------------
// Binary form: a stream of 16-bit token codes with their payloads.

enum : uint16_t {
    kTokName = 1,
    kTokString = 2,
    kTokInteger = 3,
    kTokGuid = 5,
    kTokIntegerList = 6,
    kTokFloatList = 7,
    kTokOBrace = 10,
    kTokCBrace = 11,
    kTokComma = 19,
    kTokSemicolon = 20,
    kTokTemplate = 31,
};

// kind_ and left_ carry the place inside an open integer or float list across reads, since one
// list may hold the values of several members.
class CBinarySource {
public:
    // A binary value takes at least 4 bytes, so counts are bounded by a quarter of the bytes left.
    static constexpr size_t kMinValueBytes = 4;

    // A header saying 0064 makes every float-list entry 8 bytes.
    CBinarySource(const uint8_t* base, const uint8_t* begin, const uint8_t* end, bool doubles)
        : base_(base), p_(begin), end_(end), floatSize_(doubles ? 8 : 4) {}

    size_t Remaining() const { return static_cast<size_t>(end_ - p_); }
    size_t Offset() const { return static_cast<size_t>(p_ - base_); }
    size_t TokenStart() const { return static_cast<size_t>(token_ - base_); }

    bool Next(SToken& t) {
        token_ = p_;
        // Values left in a list mean the object had more than its layout reads; ParseObject checks
        // Settled first to report that case.
        if (left_ != 0) return false;  // values left over in a list
        for (;;) {
            token_ = p_;
            if (p_ >= end_) {
                t.kind = ETok::End;
                return true;
            }
            uint16_t code;
            if (!Code(code)) return false;
            switch (code) {
            case kTokComma:
            case kTokSemicolon:
                continue;
            case kTokName:
                t.kind = ETok::Word;
                return Chars(t.text);
            case kTokString:
                t.kind = ETok::String;
                return StringBody(t.text);
            case kTokOBrace:
                t.kind = ETok::LBrace;
                return true;
            case kTokCBrace:
                t.kind = ETok::RBrace;
                return true;
            case kTokGuid:
                t.kind = ETok::Guid;
                return GuidBody(t.guid);
            case kTokTemplate:
                t.kind = ETok::Template;
                return true;
            // Integers and lists met where a token is expected also land here, and the parser
            // refuses them as unexpected.
            default:
                t.kind = ETok::Other;
                return true;
            }
        }
    }

    bool TryGuid(SGuid& g, bool& found) {
        // Only peeks: the code is consumed only when it is an identity and no list values are
        // pending.
        found = left_ == 0 && end_ - p_ >= 2 && LoadU16(p_) == kTokGuid;
        if (!found) return true;
        p_ += 2;
        return GuidBody(g);
    }

    bool SkipBody() {
        // Any values still pending in an open list are dropped with the rest of the body.
        left_ = 0;
        int depth = 1;
        while (p_ < end_) {
            uint16_t code;
            if (!Code(code)) return false;
            switch (code) {
            case kTokName: {
                std::string_view s;
                if (!Chars(s)) return false;
                break;
            }
            case kTokString: {
                std::string_view s;
                if (!StringBody(s)) return false;
                break;
            }
            case kTokInteger:
                if (!Advance(4)) return false;
                break;
            case kTokGuid:
                if (!Advance(16)) return false;
                break;
            case kTokIntegerList:
            case kTokFloatList: {
                uint32_t n;
                // Multiplying in 64 bits keeps a huge count from wrapping; Advance then refuses it
                // against the bytes left.
                if (!U32(n) || !Advance(uint64_t(n) * (code == kTokIntegerList ? 4 : floatSize_)))
                    return false;
                break;
            }
            case kTokOBrace:
                ++depth;
                break;
            case kTokCBrace:
                if (--depth == 0) return true;
                break;
            default:
                // A code above 52 fails the skip; any other code not listed is passed over as a
                // bare two-byte code.
                if (code > 52) return false;
                break;
            }
        }
        return false;
    }

    bool ReadUInt(uint32_t& v) {
        if (left_ == 0 && !Fetch()) return false;
        if (kind_ == kTokIntegerList) {
            // Fetch checked that the whole list fits in the file, so values are read without a
            // bounds check each.
            v = LoadU32(p_);
            p_ += 4;
            --left_;
            return true;
        }
        // A float list where a whole number is wanted fails.
        return false;
    }

    bool ReadFloat(float& f) {
        if (left_ == 0 && !Fetch()) return false;
        if (kind_ == kTokFloatList) {
            if (floatSize_ == 4)
                std::memcpy(&f, p_, 4);
            else {
                double d;
                std::memcpy(&d, p_, 8);
                f = static_cast<float>(d);
            }
            p_ += floatSize_;
        } else  // a whole number given where a float is wanted
        {
            // An integer where a float is wanted is converted: 3 becomes 3.0f.
            f = static_cast<float>(LoadU32(p_));
            p_ += 4;
        }
        --left_;
        return true;
    }

    bool ReadFloats(uint8_t* out, size_t n) {
        while (n != 0) {
            if (left_ == 0 && !Fetch()) return false;
            // Runs of 4-byte floats are copied in one go: 16 values spread over lists of 10 and 6
            // take two copies; 8-byte floats and integers go one at a time through ReadFloat.
            if (kind_ == kTokFloatList && floatSize_ == 4) {
                const size_t m = n < left_ ? n : left_;
                std::memcpy(out, p_, m * 4);
                p_ += m * 4;
                left_ -= static_cast<uint32_t>(m);
                out += m * 4;
                n -= m;
            } else {
                float f;
                if (!ReadFloat(f)) return false;
                std::memcpy(out, &f, 4);
                out += 4;
                --n;
            }
        }
        return true;
    }

    bool ReadUInts(uint8_t* out, size_t n) {
        while (n != 0) {
            if (left_ == 0 && !Fetch()) return false;
            // Whole numbers must come from integer lists; a float list fails.
            if (kind_ != kTokIntegerList) return false;
            const size_t m = n < left_ ? n : left_;
            std::memcpy(out, p_, m * 4);
            p_ += m * 4;
            left_ -= static_cast<uint32_t>(m);
            out += m * 4;
            n -= m;
        }
        return true;
    }

    bool ReadString(std::string_view& s) {
        // Pending list values make any string read fail; a name token is accepted as a string too.
        if (left_ != 0) return false;
        for (;;) {
            uint16_t code;
            if (!Code(code)) return false;
            if (code == kTokComma || code == kTokSemicolon) continue;
            if (code == kTokString) return StringBody(s);
            if (code == kTokName) return Chars(s);
            return false;
        }
    }

    bool Settled() const { return left_ == 0; }

private:
    bool Advance(uint64_t n) {
        // The comparison in 64 bits refuses any length that would move past the end.
        if (n > static_cast<uint64_t>(end_ - p_)) return false;
        p_ += n;
        return true;
    }
    bool Code(uint16_t& c) {
        if (end_ - p_ < 2) return false;
        c = LoadU16(p_);
        p_ += 2;
        return true;
    }
    bool U32(uint32_t& v) {
        if (end_ - p_ < 4) return false;
        v = LoadU32(p_);
        p_ += 4;
        return true;
    }
    bool Chars(std::string_view& s) {
        uint32_t n;
        // A length longer than the bytes left is refused before the view is made.
        if (!U32(n) || n > static_cast<uint64_t>(end_ - p_)) return false;
        s = std::string_view(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return true;
    }
    bool StringBody(std::string_view& s) {
        if (!Chars(s)) return false;
        // the string's own terminator token
        if (end_ - p_ >= 2) {
            const uint16_t c = LoadU16(p_);
            if (c == kTokComma || c == kTokSemicolon) p_ += 2;
        }
        return true;
    }
    bool GuidBody(SGuid& g) {
        if (end_ - p_ < 16) return false;
        // The 16 bytes are taken as one 32-bit part, two 16-bit parts and eight single bytes.
        g.data1 = LoadU32(p_);
        g.data2 = LoadU16(p_ + 4);
        g.data3 = LoadU16(p_ + 6);
        std::memcpy(g.data4, p_ + 8, 8);
        p_ += 16;
        return true;
    }
    // Opens the next list of values (a single integer counts as a list of one).
    bool Fetch() {
        for (;;) {
            uint16_t code;
            if (!Code(code)) return false;
            if (code == kTokComma || code == kTokSemicolon) continue;
            // A single integer becomes a list of one; its 4 bytes are checked here and read by
            // ReadUInt or ReadFloat.
            if (code == kTokInteger) {
                if (end_ - p_ < 4) return false;
                kind_ = kTokIntegerList;
                left_ = 1;
                return true;
            }
            if (code != kTokIntegerList && code != kTokFloatList) return false;
            uint32_t n;
            if (!U32(n)) return false;
            const uint64_t size = code == kTokIntegerList ? 4 : floatSize_;
            // The whole list must fit in the file before its first value is handed out.
            if (uint64_t(n) * size > static_cast<uint64_t>(end_ - p_)) return false;
            // An empty list holds no values, so the next list is fetched instead.
            if (n == 0) continue;
            kind_ = code;
            left_ = n;
            return true;
        }
    }

    const uint8_t* base_;
    const uint8_t* p_;
    const uint8_t* end_;
    const uint8_t* token_ = p_;
    uint32_t floatSize_;
    uint16_t kind_ = 0;
    uint32_t left_ = 0;
};

// ---------------------------------------------------------------------------

struct SParseError {};

// The first fault met: where it is (bytes from the start of the file) and what
// was expected there.
struct SFault {
    // Null while no fault has been recorded; Record keeps only the first.
    const char* expected = nullptr;
    size_t at = 0;
    std::string name;  // an object or reference name the text mentions, if any
};

// Template names are matched without regard to case: exporters write
// "TextureFileName" as often as "TextureFilename".
inline char Lower(char c) {
    // Only ASCII letters are folded; other bytes compare as they are.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// FNV-1a over case-folded bytes, so names equal under SNameEqual hash alike; is_transparent lets
// lookups take a string_view without building a string.
struct SNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const {
        size_t h = 14695981039346656037ull;
        for (const char c : s)
            h = (h ^ static_cast<unsigned char>(Lower(c))) * 1099511628211ull;
        return h;
    }
};

struct SNameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (Lower(a[i]) != Lower(b[i])) return false;
        return true;
    }
};

// Builds the document's tables in one pass: objects in pre-order, their child links, references,
// names and packed member data.
template <class Source>
class CParser {
public:
    CParser(Source& src, CXFileDocument& doc, SFault& fault) : src_(src), doc_(doc), fault_(fault) {}

    // At the top level only templates and data objects may appear; each top-level object's index
    // is kept in top.
    bool Run() {
        for (;;) {
            SToken t;
            if (!NextToken(t)) return false;
            switch (t.kind) {
            case ETok::End:
                return true;
            case ETok::Template:
                if (!ParseTemplate()) return false;
                break;
            case ETok::Word: {
                uint32_t index;
                if (!ParseObject(t.text, 1, index)) return false;
                doc_.top.push_back(index);
                break;
            }
            default:
                return FailToken("a template or a data object");
            }
        }
    }

private:
    // Records the first fault, at the reading point or at the last token's start.
    bool Fail(const char* expected) { return Record(expected, src_.Offset()); }
    // Fail places the fault at the reading point, FailToken at the start of the token just read.
    bool FailToken(const char* expected) { return Record(expected, src_.TokenStart()); }
    bool Record(const char* expected, size_t at) {
        // Failures met while the parse unwinds do not overwrite the first fault.
        if (!fault_.expected) {
            fault_.expected = expected;
            fault_.at = at;
        }
        return false;
    }

    // A token the source cannot read is reported as the generic fault at the reading point.
    bool NextToken(SToken& t) { return src_.Next(t) || Fail("a well-formed token"); }

    bool ParseTemplate() {
        SToken name, t;
        if (!NextToken(name)) return false;
        if (name.kind != ETok::Word) return FailToken("a template name");
        if (!NextToken(t)) return false;
        if (t.kind != ETok::LBrace) return FailToken("'{'");
        SGuid guid;
        bool found;
        if (!src_.TryGuid(guid, found)) return Fail("a well-formed identity");
        if (!src_.SkipBody()) return Fail("'}' closing the template");
        // A name already known, ignoring case, is not added again, so the first definition,
        // registered or from the file, stays.
        if (FindTemplate(name.text) < 0)
            doc_.templates.push_back({std::string(name.text), guid, LayoutOf(guid)});
        return true;
    }

    int32_t FindTemplate(std::string_view name) {
        // The cached comparison is case-sensitive; a name differing only in case misses it but is
        // still found through the map.
        if (lastTemplate_ >= 0 && doc_.templates[lastTemplate_].name == name) return lastTemplate_;
        // Templates appended since the last lookup are indexed lazily; emplace keeps the first
        // index of a name.
        for (; indexed_ < doc_.templates.size(); ++indexed_)
            byName_.emplace(doc_.templates[indexed_].name,
                            static_cast<int32_t>(indexed_));  // the first of a name
        const auto it = byName_.find(name);
        if (it == byName_.end()) return -1;
        return lastTemplate_ = it->second;
    }

    uint32_t AddName(std::string_view name) {
        const size_t at = doc_.names_.size();
        // Names are addressed by 32-bit offsets; past that limit the parse ends through
        // SParseError, which Parse catches.
        if (at + name.size() > 0xFFFFFFFFu) {
            Fail("names of less than 4 GiB in all");
            throw SParseError();
        }
        doc_.names_.append(name);
        return static_cast<uint32_t>(at);
    }

    // Member parsing throws instead of returning a result through every value read.
    void Need(bool ok, const char* expected) {
        if (!ok) {
            Fail(expected);
            throw SParseError();
        }
    }

    // A count of values, each taking at least kMinValueBytes of what is left.
    void NeedCount(uint64_t values) {
        // With 100 bytes left, a text file can hold at most 100 values and a binary one 25, so a
        // huge count fails before data.Grow is asked for room.
        Need(values <= src_.Remaining() / Source::kMinValueBytes, "a count the rest of the file can hold");
    }

    // perItem is the least number of values each counted item takes; the count is checked against
    // it before anything is grown.
    uint32_t Count(uint64_t perItem = 1) {
        uint32_t n;
        Need(src_.ReadUInt(n), "a whole number");
        NeedCount(uint64_t(n) * perItem);
        return n;
    }

    void PutU32(uint32_t v) { std::memcpy(doc_.data.Grow(4), &v, 4); }

    void Floats(uint64_t n) {
        NeedCount(n);
        // The destination is grown first and filled in place, once NeedCount has bounded its size.
        Need(src_.ReadFloats(doc_.data.Grow(n * 4), n), "a number");
    }

    void UInts(uint64_t n) {
        NeedCount(n);
        Need(src_.ReadUInts(doc_.data.Grow(n * 4), n), "a whole number");
    }

    void String() {
        std::string_view s;
        Need(src_.ReadString(s), "a string");
        // Strings are stored inline with a terminating zero.
        uint8_t* at = doc_.data.Grow(s.size() + 1);
        std::memcpy(at, s.data(), s.size());
        at[s.size()] = 0;
    }

    // Appends the template's members to data in the packed form Lock later hands out.
    void Members(ELayout layout) {
        switch (layout) {
        case ELayout::Skip:
        case ELayout::Frame:
        case ELayout::Group:
            break;
        case ELayout::Matrix:
            Floats(16);
            break;
        case ELayout::Mesh: {
            // Each vertex takes three values, so the count is checked as three values per vertex.
            const uint32_t nv = Count(3);
            PutU32(nv);
            Floats(uint64_t(nv) * 3);
            const uint32_t nf = Count(1);
            PutU32(nf);
            for (uint32_t f = 0; f < nf; ++f) {
                const uint32_t n = Count(1);
                // Each face is its index count followed by its indices, written together.
                uint8_t* at = doc_.data.Grow(4 + uint64_t(n) * 4);
                std::memcpy(at, &n, 4);
                Need(src_.ReadUInts(at + 4, n), "a whole number");
            }
            break;
        }
        case ELayout::TextureCoords: {
            const uint32_t n = Count(2);
            PutU32(n);
            Floats(uint64_t(n) * 2);
            break;
        }
        case ELayout::VertexColours: {
            // Each colour entry is an index and four floats: five values.
            const uint32_t n = Count(5);
            PutU32(n);
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t index;
                Need(src_.ReadUInt(index), "a whole number");
                PutU32(index);
                Floats(4);
            }
            break;
        }
        case ELayout::MaterialList: {
            // The material count is not bounded against the file, as the materials follow as child
            // objects, not values.
            const uint32_t materials = Count(0);
            PutU32(materials);
            const uint32_t n = Count(1);
            PutU32(n);
            UInts(n);
            break;
        }
        case ELayout::Material:
            Floats(11);
            break;
        case ELayout::TextureFilename:
            String();
            break;
        case ELayout::DuplicationIndices: {
            const uint32_t n = Count(1);
            PutU32(n);
            // Layout: index count, then the original vertex count, then the indices.
            uint32_t original;
            Need(src_.ReadUInt(original), "a whole number");
            PutU32(original);
            UInts(n);
            break;
        }
        case ELayout::Adjacency: {
            const uint32_t n = Count(1);
            PutU32(n);
            UInts(n);
            break;
        }
        case ELayout::SkinHeader:
            for (int i = 0; i < 3; ++i) {
                uint32_t v;
                // Three 16-bit values, 6 bytes in all; a value above 65535 is refused.
                Need(src_.ReadUInt(v) && v <= 0xFFFF, "a whole number below 65536");
                const uint16_t w = static_cast<uint16_t>(v);
                std::memcpy(doc_.data.Grow(2), &w, 2);
            }
            break;
        case ELayout::SkinWeights: {
            // A name string, then n indices and n weights (hence two values each), then a 16-float
            // matrix.
            String();
            const uint32_t n = Count(2);
            PutU32(n);
            UInts(n);
            Floats(n);
            Floats(16);
            break;
        }
        case ELayout::AnimationKey: {
            uint32_t keyType;
            // Key type, key count, then per key its time, its value count and the values.
            Need(src_.ReadUInt(keyType), "a whole number");
            PutU32(keyType);
            const uint32_t n = Count(2);
            PutU32(n);
            for (uint32_t k = 0; k < n; ++k) {
                uint32_t time;
                Need(src_.ReadUInt(time), "a whole number");
                PutU32(time);
                const uint32_t values = Count(1);
                PutU32(values);
                Floats(values);
            }
            break;
        }
        case ELayout::AnimationOptions:
            UInts(2);
            break;
        case ELayout::TicksPerSecond:
            UInts(1);
            break;
        }
    }

    bool ParseObject(std::string_view templateName, int depth, uint32_t& index) {
        // Depth counts from 1 at the top level; too deep a nesting is refused at the template
        // name.
        if (depth > CXFileDocument::kMaxDepth) return FailToken("objects nested at most 256 deep");
        // The template name's position, used to place graph faults later.
        const size_t at = src_.TokenStart();  // the template name
        SToken t;
        if (!NextToken(t)) return false;
        std::string_view name;
        if (t.kind == ETok::Word) {
            name = t.text;
            if (!NextToken(t)) return false;
        }
        if (t.kind != ETok::LBrace) return FailToken("'{'");

        // The object takes its index before its children, so a parent always comes before its
        // descendants.
        index = static_cast<uint32_t>(doc_.objects.size());
        {
            CXFileDocument::SObject o;
            // A template name matching nothing gives -1, and the object is skipped with no data.
            o.templ = FindTemplate(templateName);
            o.at = at;
            // A nameless object gets an offset at the end of names and length 0.
            o.nameOffset = AddName(name);
            o.nameLength = static_cast<uint32_t>(name.size());
            bool found;
            if (!src_.TryGuid(o.guid, found)) return Fail("a well-formed identity");
            o.hasGuid = found;
            // objects may reallocate in the recursion below, so the record is later reached by
            // index, never by a kept reference.
            doc_.objects.push_back(o);
        }
        const ELayout layout =
            doc_.objects[index].templ < 0 ? ELayout::Skip : doc_.templates[doc_.objects[index].templ].layout;
        if (layout == ELayout::Skip) {
            // A skipped object gets an empty data range at the current end; objects inside its
            // body are not parsed, so it has no children.
            doc_.objects[index].dataOffset = doc_.data.Size();
            return src_.SkipBody() || Fail("'}' closing the object");
        }

        const size_t start = doc_.data.Size();
        Members(layout);
        CXFileDocument::SObject& o = doc_.objects[index];
        o.dataOffset = start;
        // A FrameTransformMatrix, for one, gets 64 bytes.
        o.dataSize = doc_.data.Size() - start;

        // children_ is shared by all levels: nested calls push and then truncate their own
        // entries, so after the loop the entries from mark on are this object's alone.
        const size_t mark = children_.size();
        for (;;) {
            // Checked before each token so that values left in an open binary list are reported as
            // too many values.
            if (!src_.Settled()) return Fail("no more values in the object");
            if (!NextToken(t)) return false;
            if (t.kind == ETok::RBrace) break;
            if (t.kind == ETok::LBrace) {
                if (!ParseReference()) return false;
                continue;
            }
            if (t.kind != ETok::Word) return FailToken("a child object, a reference or '}'");
            uint32_t child;
            if (!ParseObject(t.text, depth + 1, child)) return false;
            // Kind 0 marks a nested object; its target is an object index.
            children_.push_back({child, 0});
        }
        CXFileDocument::SObject& self = doc_.objects[index];
        // The links are written only after every descendant wrote its own, so each object's
        // children stay one contiguous run.
        self.firstChild = static_cast<uint32_t>(doc_.links.size());
        self.numChildren = static_cast<uint32_t>(children_.size() - mark);
        doc_.links.insert(doc_.links.end(), children_.begin() + static_cast<std::ptrdiff_t>(mark),
                          children_.end());
        children_.resize(mark);
        return true;
    }

    // "{ Name }", "{ <GUID> }" or "{ Name <GUID> }", the opening brace already read.
    bool ParseReference() {
        CXFileDocument::SReference r;
        SToken t;
        if (!NextToken(t)) return false;
        // The position taken is that of the first token inside the braces.
        r.at = src_.TokenStart();
        if (t.kind == ETok::Word) {
            r.nameOffset = AddName(t.text);
            r.nameLength = static_cast<uint32_t>(t.text.size());
            if (!NextToken(t)) return false;
        } else if (t.kind != ETok::Guid)
            return FailToken("the name or identity of a referenced object");
        if (t.kind == ETok::Guid) {
            r.hasGuid = true;
            r.guid = t.guid;
            if (!NextToken(t)) return false;
        }
        if (t.kind != ETok::RBrace) return FailToken("'}' closing the reference");
        // Kind 2 marks a reference whose target still indexes references; ResolveReferences turns
        // it into an object index with kind 1.
        children_.push_back({static_cast<uint32_t>(doc_.references.size()), 2});
        doc_.references.push_back(r);
        return true;
    }

    Source& src_;
    CXFileDocument& doc_;
    SFault& fault_;
    std::vector<CXFileDocument::SLink> children_;
    int32_t lastTemplate_ = -1;
    std::unordered_map<std::string, int32_t, SNameHash, SNameEqual> byName_;
    size_t indexed_ = 0;
};

// The identity's 16 bytes serve as a map key; the assert makes sure there is no padding among
// them.
std::string_view GuidKey(const SGuid& g) {
    static_assert(sizeof(SGuid) == 16, "an identity is 16 packed bytes");
    return std::string_view(reinterpret_cast<const char*>(&g), sizeof g);
}

// Records a fault of the object graph that names an object or reference.
bool GraphFault(SFault& fault, const char* expected, size_t at, std::string_view name) {
    fault.expected = expected;
    fault.at = at;
    fault.name.assign(name);
    return false;
}

// Resolves references: by name when the reference has one, else by identity.
bool ResolveReferences(CXFileDocument& doc, SFault& fault) {
    if (doc.references.empty()) return true;
    std::unordered_map<std::string_view, uint32_t> byName;
    // Object names are matched with their case, unlike template names; the first object of a name
    // in pre-order wins.
    byName.reserve(doc.objects.size());
    for (uint32_t i = 0; i < doc.objects.size(); ++i)
        if (doc.objects[i].nameLength != 0)
            byName.emplace(doc.Name(doc.objects[i]), i);  // the first object of a name wins
    std::unordered_map<std::string_view, uint32_t> byGuid;
    for (uint32_t i = 0; i < doc.objects.size(); ++i)
        if (doc.objects[i].hasGuid) byGuid.emplace(GuidKey(doc.objects[i].guid), i);
    for (auto& link : doc.links) {
        if (link.kind != 2) continue;
        const auto& r = doc.references[link.target];
        bool found = false;
        // A reference with a name is resolved by name only: "{ Foo <identity> }" fails when no
        // object is called Foo, whatever the identity matches.
        if (r.nameLength != 0) {
            const auto it = byName.find(std::string_view(doc.names_.data() + r.nameOffset, r.nameLength));
            if (it != byName.end()) {
                link.target = it->second;
                found = true;
            }
        } else {
            const auto it = byGuid.find(GuidKey(r.guid));
            if (it != byGuid.end()) {
                link.target = it->second;
                found = true;
            }
        }
        if (!found)
            return GraphFault(fault, "a reference to an object of the file", r.at,
                              std::string_view(doc.names_.data() + r.nameOffset, r.nameLength));
        // Kind 1 marks a resolved reference, so GetChild reports it as a reference.
        link.kind = 1;
    }
    return true;
}

// Refuses object graphs a reader of the file cannot walk: a reference to the
// object itself or an ancestor (a cycle), nesting deeper than kMaxDepth counted
// through references, and references that multiply the objects met by a walk
// beyond any sensible size.
bool CheckGraph(const CXFileDocument& doc, SFault& fault) {
    // Walks every object depth-first without recursion, over both nested children and resolved
    // references.
    const size_t n = doc.objects.size();
    std::vector<uint8_t> state(n, 0);  // 0 new, 1 on the path, 2 done
    std::vector<uint16_t> height(n, 0);
    std::vector<uint64_t> expanded(n, 0);
    // With 1000 objects the ceiling is 4194304 + 16000 objects.
    const uint64_t limit = kMaxExpandedObjects + 16 * uint64_t(n);
    struct SFrame {
        uint32_t object;
        uint32_t next;
    };
    std::vector<SFrame> stack;
    for (uint32_t root = 0; root < n; ++root) {
        if (state[root] != 0) continue;
        stack.push_back({root, 0});
        state[root] = 1;
        while (!stack.empty()) {
            SFrame& f = stack.back();
            const auto& o = doc.objects[f.object];
            if (f.next < o.numChildren) {
                const uint32_t child = doc.links[o.firstChild + f.next].target;
                ++f.next;
                // A child still on the path is the object itself or an ancestor, which makes a
                // cycle.
                if (state[child] == 1)
                    return GraphFault(fault, "references that do not lead back to an enclosing object", o.at,
                                      doc.Name(o));
                // A finished child is not walked again; its height and count are reused below.
                if (state[child] == 0) {
                    state[child] = 1;
                    stack.push_back({child, 0});
                }
                continue;
            }
            uint32_t h = 0;
            // One for the object plus every child's count: if A references B twice and B holds C,
            // then C counts 1, B 2 and A 5.
            uint64_t count = 1;
            for (uint32_t c = 0; c < o.numChildren; ++c) {
                const uint32_t child = doc.links[o.firstChild + c].target;
                if (height[child] > h) h = height[child];
                count += expanded[child];
                // Checked after each addition, so the sum stays at most twice the limit and cannot
                // overflow.
                if (count > limit)
                    return GraphFault(fault, "references that expand to fewer objects", o.at, doc.Name(o));
            }
            if (h + 1 > CXFileDocument::kMaxDepth)
                return GraphFault(fault, "objects nested at most 256 deep, also through references", o.at,
                                  doc.Name(o));
            // h + 1 is within kMaxDepth here, so it fits the 16-bit height.
            height[f.object] = static_cast<uint16_t>(h + 1);
            expanded[f.object] = count;
            state[f.object] = 2;
            stack.pop_back();
        }
    }
    return true;
}

// The header is 16 bytes: "xof " and three four-character fields; a bad field places the fault at
// its offset.
bool ReadHeader(const uint8_t* data, size_t size, bool& binary, bool& doubles, SFault& fault) {
    fault.at = 0;
    if (size < 16 || std::memcmp(data, "xof ", 4) != 0) {
        fault.expected = "a header such as \"xof 0303txt 0032\"";
        return false;
    }
    // Three fields of four characters, each one of two values.
    struct SField {
        size_t at;
        const char* values[2];
        const char* expected;
    };
    static const SField kFields[] = {
        {4, {"0302", "0303"}, "format version 0302 or 0303"},
        {8, {"txt ", "bin "}, "\"txt \" or \"bin \" (compressed files are not read)"},
        {12, {"0032", "0064"}, "float size 0032 or 0064"},
    };
    // second[i] is true when field i holds its second allowed value.
    bool second[3] = {};
    for (int i = 0; i < 3; ++i) {
        const SField& f = kFields[i];
        second[i] = std::memcmp(data + f.at, f.values[1], 4) == 0;
        if (!second[i] && std::memcmp(data + f.at, f.values[0], 4) != 0) {
            fault.at = f.at;
            fault.expected = f.expected;
            return false;
        }
    }
    // The version is checked but not kept; only the form and the float size are.
    binary = second[1];
    doubles = second[2];
    return true;
}

// One line: where the fault is (line and column in a text file, byte offset
// otherwise) and what was expected there.
std::string Describe(const SFault& fault, const uint8_t* data, size_t size, bool text) {
    std::string where;
    // The offset is clamped to the file size before it is counted.
    const size_t at = fault.at < size ? fault.at : size;
    if (text) {
        size_t line = 1, lineStart = 0;
        // Lines are counted only when a fault is described, by scanning up to it.
        for (size_t i = 0; i < at; ++i)
            if (data[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        where = "line " + std::to_string(line) + ", column " + std::to_string(at - lineStart + 1);
    } else
        where = "byte " + std::to_string(at);
    std::string line = "X-File parse error at " + where + ": expected " +
                       (fault.expected ? fault.expected : "a well-formed file");
    if (!fault.name.empty()) {
        // names come from the file: keep the line one short line of text
        std::string name = fault.name.substr(0, 64);
        for (char& c : name)
            if (static_cast<unsigned char>(c) < ' ' || c == 127) c = '?';
        line += " ('" + name + (fault.name.size() > 64 ? "...')" : "')");
    }
    return line;
}

}  // namespace

// ---------------------------------------------------------------------------

ELayout LayoutOf(const SGuid& g) {
    // Layouts follow the template's identity, not its name, so a template declared under another
    // name with a known identity is still laid out; any other identity is skipped.
    if (g == kTidFrame) return ELayout::Frame;
    if (g == kTidFrameTransformMatrix) return ELayout::Matrix;
    if (g == kTidMesh || g == kTidMeshNormals) return ELayout::Mesh;
    if (g == kTidMeshTextureCoords) return ELayout::TextureCoords;
    if (g == kTidMeshVertexColors) return ELayout::VertexColours;
    if (g == kTidMeshMaterialList) return ELayout::MaterialList;
    if (g == kTidMaterial) return ELayout::Material;
    if (g == kTidTextureFilename) return ELayout::TextureFilename;
    if (g == kTidVertexDuplicationIndices) return ELayout::DuplicationIndices;
    if (g == kTidFaceAdjacency) return ELayout::Adjacency;
    if (g == kTidXSkinMeshHeader) return ELayout::SkinHeader;
    if (g == kTidSkinWeights) return ELayout::SkinWeights;
    if (g == kTidAnimationSet || g == kTidAnimation) return ELayout::Group;
    if (g == kTidAnimationKey) return ELayout::AnimationKey;
    if (g == kTidAnimationOptions) return ELayout::AnimationOptions;
    if (g == kTidAnimTicksPerSecond) return ELayout::TicksPerSecond;
    return ELayout::Skip;
}

// Large blocks come straight from the system, asking for huge pages: a big
// mesh's data is written once, and faulting it in 4 KiB at a time costs more
// than the parsing. The last large block freed is kept for the next file, whose
// data then goes into memory that is already faulted in.
namespace {
// Blocks of 1 MiB and more are mapped, rounded to 2 MiB multiples; blocks over 64 MiB are not kept
// as spares.
constexpr size_t kLargeBlock = size_t(1) << 20;
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kMaxSpareBlock = size_t(64) << 20;  // larger blocks go back to the system

// The one spare block is shared by every arena; the mutex serialises taking and giving it.
std::mutex gSpareMutex;
void* gSpare = nullptr;
size_t gSpareSize = 0;

// A kept block of at least `size` bytes, or null; *got is its size.
void* TakeSpareBlock(size_t size, size_t* got) {
    std::lock_guard<std::mutex> lock(gSpareMutex);
    // Only a spare at least as large as asked is handed out, whole, with its full size in *got.
    if (!gSpare || gSpareSize < size) return nullptr;
    void* p = gSpare;
    *got = gSpareSize;
    gSpare = nullptr;
    gSpareSize = 0;
    return p;
}

// Keeps the larger of the block given and the one kept; unmaps the other.
void GiveSpareBlock(void* p, size_t size) {
    // A larger block replaces the kept one, which is then unmapped; with none kept, p becomes null
    // and nothing is unmapped.
    if (size <= kMaxSpareBlock) {
        std::lock_guard<std::mutex> lock(gSpareMutex);
        if (gSpareSize < size) {
            std::swap(p, gSpare);
            std::swap(size, gSpareSize);
        }
    }
    if (p) munmap(p, size);
}
}  // namespace

// Mapped blocks go to the spare slot, malloc'd ones back to free.
CByteArena::~CByteArena() {
    if (mapped_)
        GiveSpareBlock(data_, capacity_);
    else
        std::free(data_);
}

// Below 1 MiB and never mapped, the block is grown by realloc; once mapped it stays mapped.
void CByteArena::Reserve(size_t bytes) {
    if (bytes <= capacity_) return;
    if (bytes < kLargeBlock && !mapped_) {
        void* p = std::realloc(data_, bytes);
        if (!p) throw std::bad_alloc();
        data_ = static_cast<uint8_t*>(p);
        capacity_ = bytes;
        return;
    }
    // Rounded up to whole 2 MiB units: 3000000 bytes become 4194304.
    size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    // Only an arena not yet mapped takes the spare, whose size may exceed the request.
    void* p = mapped_ ? nullptr : TakeSpareBlock(size, &size);
    if (!p) {
        // A mapped block grows by mremap, which keeps its contents even when it moves.
        if (mapped_)
            p = mremap(data_, capacity_, size, MREMAP_MAYMOVE);
        else
            p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        // The huge-page request is a hint; its result is not checked.
        madvise(p, size, MADV_HUGEPAGE);
#endif
    }
    // Contents are copied only out of a malloc'd block; a remapped block already has them.
    if (!mapped_ && size_ != 0) std::memcpy(p, data_, size_);
    if (!mapped_) std::free(data_);
    data_ = static_cast<uint8_t*>(p);
    capacity_ = size;
    mapped_ = true;
}

void CByteArena::Expand(size_t bytes) {
    // Refuses growth that would come near overflowing the size arithmetic.
    if (bytes > SIZE_MAX / 4 - size_) throw std::bad_alloc();
    // Capacity doubles from at least 256: capacity 256 with 250 used and 100 more wanted becomes
    // 512.
    size_t want = capacity_ < 256 ? 256 : capacity_ * 2;
    if (want < size_ + bytes) want = size_ + bytes;
    Reserve(want);
}

XResult CXFileDocument::Parse(const uint8_t* data, size_t size,
                              const std::vector<CXFileReader::STemplate>& templates, CXFileDocument** out,
                              std::string* error) {
    *out = nullptr;
    if (error) error->clear();
    bool binary = false, doubles = false;
    SFault fault;
    // Describing the fault may allocate; if it fails, error is left empty but the parse error is
    // still returned.
    auto failed = [&](bool text) {
        if (error && data) {
            try {
                *error = Describe(fault, data, size, text);
            } catch (const std::bad_alloc&) {
                error->clear();
            }
        }
        return kErrParseError;
    };
    // Header faults are given as byte offsets, as the form is not known yet.
    if (!data || !ReadHeader(data, size, binary, doubles, fault)) return failed(false);

    CXFileDocument* doc = new (std::nothrow) CXFileDocument();
    if (!doc) return kErrOutOfMemory;
    bool ok = false;
    try {
        // Registered templates come first, so the first-of-a-name rule makes them win over file
        // templates of the same name.
        doc->templates.reserve(templates.size() + 8);
        for (const auto& t : templates)
            doc->templates.push_back({t.name, t.guid, LayoutOf(t.guid)});
        doc->numRegistered = doc->templates.size();
        doc->data.Reserve(size + 64);  // text packs smaller than it reads; untouched room costs nothing
        if (binary) {
            // Tokens start right after the 16-byte header.
            CBinarySource src(data, data + 16, data + size, doubles);
            CParser<CBinarySource> parser(src, *doc, fault);
            ok = parser.Run();
        } else {
            const char* text = reinterpret_cast<const char*>(data);
            CTextSource src(text, text + 16, text + size);
            CParser<CTextSource> parser(src, *doc, fault);
            ok = parser.Run();
        }
        // References are resolved only after the whole file is read, so they may name objects that
        // come later.
        ok = ok && ResolveReferences(*doc, fault) && CheckGraph(*doc, fault);
    } catch (const SParseError&) {
        ok = false;
    } catch (const std::bad_alloc&) {
        // Running out of memory gives kErrOutOfMemory rather than a parse error, and the partial
        // document is released.
        doc->Release();
        return kErrOutOfMemory;
    }
    if (!ok) {
        doc->Release();
        // A text file's fault is described by line and column, a binary one by byte offset.
        return failed(!binary);
    }
    *out = doc;
    return kOk;
}

}  // namespace plat::xfile
