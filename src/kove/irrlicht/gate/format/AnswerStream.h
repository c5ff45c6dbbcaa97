// The bytes both sides of the load gate write and read: the probe's answers
// (MeshAnswer.h, FontAnswer.h, PictureAnswer.h) and every packet of the channel
// (ProbeChannel.h).
//
// Contract: a writer puts values as they lie in memory, little-endian as the machine is;
// a reader trusts nothing in the bytes. Every read is checked against the bytes left,
// every count against what its elements need before anything is allocated, every float
// read as finite for being finite. A failed read keeps its reason and fails every read
// after it.
//
// What an answer may cost the engine is bounded by its size: the decoders charge the
// reader, before they allocate, what each part takes once decoded and built into
// Irrlicht's objects (an empty mesh buffer: 112 bytes on the wire, some 900 once built),
// and the reading fails once the charges pass kBuildBytesPerAnswerByte times the
// answer's size plus kBuildSlackBytes. The answers of real files are charged about 3
// times their size (a picture's pixels are held three times while it is built).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace kove {

// What building an answer may take in memory: this many bytes per byte of the answer,
// and this many more for any answer (small answers of many small parts).
inline constexpr std::uint64_t kBuildBytesPerAnswerByte = 4;
inline constexpr std::uint64_t kBuildSlackBytes = std::uint64_t{64} << 20;

class CAnswerWriter {
public:
    // A writer that keeps no bytes and only counts them: an answer is measured first and
    // then written into one allocation of its whole size.
    enum ECountOnly { kCountOnly };
    CAnswerWriter() = default;
    explicit CAnswerWriter(ECountOnly) : counting_(true) {}

    template <class T>
    void Put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        PutBytes(&value, sizeof value);
    }
    void PutString(const std::string& text);
    // A count, then the elements' bytes as they lie in memory (any array of them in one
    // piece: a vector, a mesh array).
    template <class Array>
    void PutArray(const Array& values) {
        using T = std::remove_cv_t<std::remove_reference_t<decltype(*values.data())>>;
        static_assert(std::is_trivially_copyable_v<T>);
        Put(static_cast<std::uint64_t>(values.size()));
        PutBytes(values.data(), values.size() * sizeof(T));
    }
    // Count floats, one by one.
    void PutFloats(const float* values, std::size_t count) { PutBytes(values, count * sizeof(float)); }
    void PutBytes(const void* data, std::size_t size) {
        if (counting_)
            counted_ += size;
        else if (size != 0)
            bytes_.append(static_cast<const char*>(data), size);
    }
    // The bytes written (or counted) so far.
    std::size_t Size() const { return counting_ ? counted_ : bytes_.size(); }
    void Reserve(std::size_t size) {
        if (!counting_) bytes_.reserve(size);
    }
    const std::string& Bytes() const { return bytes_; }
    std::string& Bytes() { return bytes_; }

private:
    std::string bytes_;
    bool counting_ = false;
    std::size_t counted_ = 0;
};

class CAnswerReader {
public:
    CAnswerReader(const char* data, std::size_t size)
        : data_(data), left_(size), budget_(kBuildBytesPerAnswerByte * size + kBuildSlackBytes) {}

    // False (with the reason kept) when fewer bytes are left than the value needs.
    template <class T>
    bool Get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!Take(sizeof value)) return false;
        std::memcpy(&value, data_ - sizeof value, sizeof value);
        return true;
    }
    // A float that must be finite.
    bool GetFinite(float& value);
    // Count floats that must all be finite.
    bool GetFinites(float* values, std::size_t count);
    // A string of at most maxBytes.
    bool GetString(std::string& text, std::size_t maxBytes);
    // A count of at most maxCount whose elements fit in the bytes left, then the
    // elements (their memory charged). Floats inside them are not looked at: see AllFinite.
    template <class T>
    bool GetArray(std::vector<T>& values, std::uint64_t maxCount) {
        static_assert(std::is_trivially_copyable_v<T>);
        std::uint64_t count = 0;
        if (!GetCount(count, maxCount, sizeof(T)) || !Charge(count * sizeof(T))) return false;
        values.resize(static_cast<std::size_t>(count));
        if (count != 0) std::memcpy(values.data(), data_, static_cast<std::size_t>(count) * sizeof(T));
        data_ += count * sizeof(T);
        left_ -= count * sizeof(T);
        return true;
    }
    // The next bytes, passed over; null (the reading failed) when fewer are left.
    const char* GetSpan(std::size_t bytes) {
        if (!Take(bytes)) return nullptr;
        return data_ - bytes;
    }
    // A count of at most maxCount (else fails with tooMany, when given, as the reason),
    // each element needing at least elementBytes of what is left.
    bool GetCount(std::uint64_t& count, std::uint64_t maxCount, std::size_t elementBytes,
                  const char* tooMany = nullptr);
    // What a part of the answer takes once decoded and built, charged before it is
    // allocated; false (the reading failed) when the charges pass the answer's budget.
    // (Counts are bounded by the answer's bytes: a charge of a count's cost never wraps.)
    bool Charge(std::uint64_t bytes);
    std::uint64_t Charged() const { return charged_; }

    // Fails the reading with the reason (the first reason given is kept).
    bool Fail(const std::string& reason);
    bool Failed() const { return !reason_.empty(); }
    const std::string& Reason() const { return reason_; }
    std::size_t Left() const { return left_; }

private:
    bool Take(std::size_t bytes);

    const char* data_;
    std::size_t left_;
    std::uint64_t budget_;
    std::uint64_t charged_ = 0;
    std::string reason_;
};

// Whether every float in the count floats at data is finite.
bool AllFinite(const float* data, std::size_t count);

}  // namespace kove
