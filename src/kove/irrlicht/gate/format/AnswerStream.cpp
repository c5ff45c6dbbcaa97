/*
 * Implements the answer writer's strings and the answer reader's checked steps. The reader moves
 * data_ forward and shrinks left_ by what it takes. It counts memory charges against the budget
 * set when it was built. Each read goes through Take, and each charge through Charge, and both
 * give up once a reason is kept. So the first failure stops every later read, and its reason is
 * the one kept.
 */
#include "kove/irrlicht/gate/format/AnswerStream.h"

#include <cmath>

namespace kove {

void CAnswerWriter::PutString(const std::string& text) {
    // A 64-bit length comes first. This is what GetString reads back: "abc" takes 8 bytes of
    // length, then 3 bytes of text.
    Put(static_cast<std::uint64_t>(text.size()));
    PutBytes(text.data(), text.size());
}

bool CAnswerReader::Take(std::size_t bytes) {
    if (Failed()) return false;
    // On failure neither data_ nor left_ moves, so Left() still tells how much was there.
    if (bytes > left_) return Fail("the answer ends early");
    data_ += bytes;
    left_ -= bytes;
    return true;
}

bool CAnswerReader::Fail(const std::string& reason) {
    // Only the first reason is kept. A later failure, such as the end of the bytes after a number
    // that is not finite, does not overwrite it.
    if (reason_.empty()) reason_ = reason;
    return false;
}

bool CAnswerReader::GetFinite(float& value) {
    if (!Get(value)) return false;
    if (!std::isfinite(value)) return Fail("the answer holds a number that is not finite");
    return true;
}

bool CAnswerReader::GetFinites(float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!GetFinite(values[i])) return false;
    return true;
}

bool CAnswerReader::GetString(std::string& text, std::size_t maxBytes) {
    std::uint64_t size = 0;
    // An element size of 1 makes sure the string's bytes are all still there before assign copies
    // them. They are also charged as built memory.
    if (!GetCount(size, maxBytes, 1) || !Charge(size)) return false;
    text.assign(data_, static_cast<std::size_t>(size));
    data_ += size;
    left_ -= size;
    return true;
}

bool CAnswerReader::GetCount(std::uint64_t& count, std::uint64_t maxCount, std::size_t elementBytes,
                             const char* tooMany) {
    if (!Get(count)) return false;
    if (count > maxCount) return Fail(tooMany ? tooMany : "the answer counts more than it may hold");
    // The check divides rather than multiplies, so a huge count cannot wrap. A count of 2^61 with
    // 8-byte elements would give a product of 0.
    if (elementBytes != 0 && count > left_ / elementBytes)
        return Fail("the answer counts more than its bytes hold");
    return true;
}

bool CAnswerReader::Charge(std::uint64_t bytes) {
    if (Failed()) return false;
    // Subtracting keeps the sum from overflowing. charged_ never passes budget_, so budget_ -
    // charged_ never wraps.
    if (bytes > budget_ - charged_)
        return Fail("the answer would take more memory to build than " +
                    std::to_string(kBuildBytesPerAnswerByte) + " times its size and " +
                    std::to_string(kBuildSlackBytes >> 20) + " MiB");
    charged_ += bytes;
    return true;
}

bool AllFinite(const float* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(data[i])) return false;
    return true;
}

}  // namespace kove
