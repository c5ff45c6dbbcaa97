// The renderer's open-addressing hash table: keys are plain records hashed as raw
// bytes, slots are probed linearly with wrap-around, and the table doubles when a
// new key would push it past its load factor. Entries are never removed.
//
// Keys must be built from zero-filled records: the hash reads every byte of the
// key, so two keys that compare equal must also have equal bytes.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "vrn/common/CFatalException.h"

namespace vrn {

// Jenkins's one-at-a-time hash on 32-bit unsigned arithmetic.
inline unsigned HashBytes(const unsigned char* bytes, unsigned length) {
    std::uint32_t h = 0;
    for (unsigned i = 0; i < length; ++i) {
        h += bytes[i];
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

// Names a table's operations carry on an exception's call stack. The render
// manager's two tables have names of their own; others share a plain one.
struct SRenderProcessSpec;
struct SRenderBucketSpec;
class CRenderProcess;
class CRenderBucket;

template <class Key, class Value>
struct CHashTableNames {
    static constexpr const char* kConstructor = "vrn::CHashTable::CHashTable";
    static constexpr const char* kSetKeyValue = "vrn::CHashTable::SetKeyValue";
};

template <>
struct CHashTableNames<SRenderProcessSpec, CRenderProcess*> {
    static constexpr const char* kConstructor =
        "vrn::CHashTable<struct vrn::SRenderProcessSpec,class vrn::CRenderProcess *>::CHashTable";
    static constexpr const char* kSetKeyValue =
        "vrn::CHashTable<struct vrn::SRenderProcessSpec,class vrn::CRenderProcess *>::SetKeyValue";
};

template <>
struct CHashTableNames<SRenderBucketSpec, CRenderBucket*> {
    static constexpr const char* kConstructor =
        "vrn::CHashTable<struct vrn::SRenderBucketSpec,class vrn::CRenderBucket *>::CHashTable";
    static constexpr const char* kSetKeyValue =
        "vrn::CHashTable<struct vrn::SRenderBucketSpec,class vrn::CRenderBucket *>::SetKeyValue";
};

template <class Key, class Value>
class CHashTable {
    static_assert(std::is_trivially_copyable_v<Key>, "keys are hashed as raw bytes");
    static_assert(std::has_unique_object_representations_v<Key>,
                  "keys must have no padding: every byte takes part in the hash");

public:
    using HashFunction = unsigned (*)(const unsigned char* bytes, unsigned length);

    // A capacity of 0, a null hash function or a load factor outside (0, 1) would
    // leave probe sequences without an empty slot: they raise "Invalid parameter".
    CHashTable(unsigned capacity, HashFunction hashFunction, float maxLoad)
        : slots_(nullptr), capacity_(0), count_(0), hashFunction_(hashFunction), maxLoad_(maxLoad) {
        VRN_TRY
            if (capacity == 0 || !hashFunction || !(maxLoad > 0.0f && maxLoad < 1.0f))
                VRN_RAISE("Invalid parameter");
            slots_ = AllocateSlots(capacity);
            capacity_ = capacity;
        VRN_CATCH((CHashTableNames<Key, Value>::kConstructor))
    }

    ~CHashTable() {
        for (unsigned i = 0; i < capacity_; ++i)
            delete slots_[i];
        delete[] slots_;
    }

    CHashTable(const CHashTable&) = delete;
    CHashTable& operator=(const CHashTable&) = delete;

    // Inserts the key with its value, or replaces the value of a key already held.
    void SetKeyValue(const Key& key, const Value& value) {
        VRN_TRY
            unsigned i = FindSlot(key);
            if (i == capacity_ || !slots_[i]) {
                // A new key: grow first when the table is past its load (or full).
                if (i == capacity_ || static_cast<float>(count_) > static_cast<float>(capacity_) * maxLoad_) {
                    if (capacity_ > 0x7FFFFFFFu) VRN_RAISE("Fatal memory error reserving hash table memory");
                    Resize(capacity_ * 2);
                    i = FindSlot(key);
                }
                slots_[i] = new Entry{key, value};
                ++count_;
            } else {
                slots_[i]->value = value;
            }
        VRN_CATCH((CHashTableNames<Key, Value>::kSetKeyValue))
    }

    // The stored value of the key, or null when the key is absent. The pointer is
    // valid only until the next insertion.
    Value* GetValue(const Key& key) {
        const unsigned i = FindSlot(key);
        return i < capacity_ && slots_[i] ? &slots_[i]->value : nullptr;
    }
    const Value* GetValue(const Key& key) const {
        const unsigned i = FindSlot(key);
        return i < capacity_ && slots_[i] ? &slots_[i]->value : nullptr;
    }

    // The slot holding the key, else the first empty slot of its probe sequence.
    // Returns the capacity only when every slot holds another key.
    unsigned FindSlot(const Key& key) const { return FindSlotIn(slots_, capacity_, key); }

    // Rebuilds the slots with a new capacity, keeping every entry. The new slot
    // array is allocated before anything changes, so a failed allocation leaves the
    // table as it was. A capacity below the number of entries raises "Invalid parameter".
    void Resize(unsigned capacity) {
        if (capacity == 0 || capacity < count_) VRN_RAISE("Invalid parameter");
        Entry** fresh = AllocateSlots(capacity);
        for (unsigned i = 0; i < capacity_; ++i) {
            if (slots_[i]) fresh[FindSlotIn(fresh, capacity, slots_[i]->key)] = slots_[i];
        }
        delete[] slots_;
        slots_ = fresh;
        capacity_ = capacity;
    }

    unsigned GetCapacity() const { return capacity_; }
    unsigned GetCount() const { return count_; }

private:
    struct Entry {
        Key key;
        Value value;
    };

    static Entry** AllocateSlots(unsigned capacity) {
        Entry** slots = new (std::nothrow) Entry*[capacity]();
        if (!slots) VRN_RAISE("Fatal memory error reserving hash table memory");
        return slots;
    }

    unsigned FindSlotIn(Entry* const* slots, unsigned capacity, const Key& key) const {
        unsigned i =
            hashFunction_(reinterpret_cast<const unsigned char*>(&key), static_cast<unsigned>(sizeof(Key))) %
            capacity;
        for (unsigned probes = 0; probes < capacity; ++probes) {
            if (!slots[i] || slots[i]->key == key) return i;
            i = i + 1 == capacity ? 0 : i + 1;
        }
        return capacity;
    }

    Entry** slots_;
    unsigned capacity_;
    unsigned count_;
    HashFunction hashFunction_;
    float maxLoad_;
};

}  // namespace vrn
