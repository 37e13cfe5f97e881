// THashMap: the hub's hash map for small integer keys, with chained buckets
// and entries carved from CPlex blocks and recycled through a free list.
//
// Threading: none inside; the owner serialises every use of a map.
#pragma once

#include "foundation/Plex.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace hashmap_detail {

template <class K, bool IsEnum = std::is_enum_v<K>>
struct KeyBits {
    using Type = std::make_unsigned_t<K>;
};

template <class K>
struct KeyBits<K, true> {
    using Type = std::make_unsigned_t<std::underlying_type_t<K>>;
};

}  // namespace hashmap_detail

// Keys are integers (or enumerations) of at most 32 bits; values are any
// default-constructible, copyable type (numbers, pointers, strings, handles,
// timers). The map owns its keys and values, never what a pointer value
// points to.
//
// Iteration goes bucket by bucket in index order and, within a bucket, from
// the most recently inserted entry to the oldest.
template <class K, class V>
class THashMap {
    static_assert((std::is_integral_v<K> || std::is_enum_v<K>)&&!std::is_same_v<K, bool> &&
                      sizeof(K) <= sizeof(uint32_t),
                  "keys are integers of at most 32 bits");

public:
    // An iteration cursor: BeforeStart() (from GetStartPosition) stands for the
    // place before the first entry, null for the end.
    using Position = void*;

    static constexpr uint32_t kDefaultBucketCount = 17;

    // blockSize entries are allocated at a time (0 counts as 1).
    explicit THashMap(uint32_t blockSize = 10) : m_nBlockSize(blockSize == 0 ? 1 : blockSize) {}
    ~THashMap() { RemoveAll(); }
    THashMap(const THashMap&) = delete;
    THashMap& operator=(const THashMap&) = delete;

    uint32_t GetCount() const { return m_nCount; }
    uint32_t GetHashTableSize() const { return m_nHashTableSize; }

    // The bucket hash: the key's bits, widened without sign, shifted right by 4.
    static uint32_t HashKey(K key) {
        using Bits = typename hashmap_detail::KeyBits<K>::Type;
        return static_cast<uint32_t>(static_cast<Bits>(key)) >> 4;
    }

    // Sets the bucket count; with allocate the (empty) table is built at once,
    // otherwise on the first insertion. Entries already in the map are moved
    // into the new buckets, so nothing is lost. A count of 0 is refused.
    void InitHashTable(uint32_t bucketCount, bool allocate = true) {
        if (bucketCount == 0)
            return;
        if (m_nCount > 0) {
            Rehash(bucketCount);
            return;
        }
        delete[] m_pHashTable;
        m_pHashTable = nullptr;
        if (allocate)
            m_pHashTable = new CAssoc*[bucketCount]();
        m_nHashTableSize = bucketCount;
    }

    bool Lookup(K key, V& value) const {
        uint32_t bucket = 0;
        const CAssoc* assoc = GetAssocAt(key, bucket);
        if (assoc == nullptr)
            return false;
        value = assoc->m_value;
        return true;
    }

    bool Contains(K key) const {
        uint32_t bucket = 0;
        return GetAssocAt(key, bucket) != nullptr;
    }

    // The key's value, created default-constructed when the key is absent.
    V& operator[](K key) {
        uint32_t bucket = 0;
        if (CAssoc* assoc = GetAssocAt(key, bucket))
            return assoc->m_value;
        if (m_pHashTable == nullptr)
            InitHashTable(m_nHashTableSize, true);
        CAssoc* assoc = NewAssoc(bucket, key);
        assoc->m_pNext = m_pHashTable[bucket];
        m_pHashTable[bucket] = assoc;
        return assoc->m_value;
    }

    void SetAt(K key, const V& value) { (*this)[key] = value; }

    // False when the key is absent.
    bool RemoveKey(K key) {
        if (m_pHashTable == nullptr)
            return false;
        CAssoc** link = &m_pHashTable[HashKey(key) % m_nHashTableSize];
        for (CAssoc* assoc = *link; assoc != nullptr; link = &assoc->m_pNext, assoc = *link) {
            if (assoc->m_key == key) {
                *link = assoc->m_pNext;
                FreeAssoc(assoc);
                return true;
            }
        }
        return false;
    }

    // Destroys every key and value and frees the table and every block.
    void RemoveAll() {
        if (m_pHashTable != nullptr) {
            for (uint32_t bucket = 0; bucket < m_nHashTableSize; ++bucket) {
                CAssoc* assoc = m_pHashTable[bucket];
                while (assoc != nullptr) {
                    CAssoc* next = assoc->m_pNext;
                    std::destroy_at(assoc);
                    assoc = next;
                }
            }
            delete[] m_pHashTable;
            m_pHashTable = nullptr;
        }
        m_nCount = 0;
        m_pFreeList = nullptr;
        if (m_pBlocks != nullptr)
            m_pBlocks->FreeDataChain();
        m_pBlocks = nullptr;
    }

    static Position BeforeStart() { return reinterpret_cast<Position>(~uintptr_t{0}); }

    Position GetStartPosition() const { return m_nCount == 0 ? nullptr : BeforeStart(); }

    // Copies out the entry at position and moves position to the next entry
    // (null after the last). A null position is left alone.
    void GetNextAssoc(Position& position, K& key, V& value) const {
        if (position == nullptr)
            return;
        const CAssoc* assoc = position == BeforeStart() ? FirstInBucketsFrom(0) : static_cast<const CAssoc*>(position);
        if (assoc == nullptr) {
            position = nullptr;
            return;
        }
        position = const_cast<CAssoc*>(Next(assoc));
        key = assoc->m_key;
        value = assoc->m_value;
    }

private:
    struct CAssoc {
        CAssoc* m_pNext;
        uint32_t m_nBucket;
        K m_key;
        V m_value;
    };
    // What an unused entry holds while it waits in the free list.
    struct CFreeEntry {
        CFreeEntry* m_pNext;
    };
    static_assert(alignof(CAssoc) <= alignof(CPlex), "entries must be aligned inside a block");

    const CAssoc* GetAssocAt(K key, uint32_t& bucket) const {
        bucket = HashKey(key) % m_nHashTableSize;
        if (m_pHashTable == nullptr)
            return nullptr;
        for (const CAssoc* assoc = m_pHashTable[bucket]; assoc != nullptr; assoc = assoc->m_pNext) {
            if (assoc->m_key == key)
                return assoc;
        }
        return nullptr;
    }

    CAssoc* GetAssocAt(K key, uint32_t& bucket) {
        return const_cast<CAssoc*>(static_cast<const THashMap*>(this)->GetAssocAt(key, bucket));
    }

    // The entry after assoc in iteration order, or null.
    const CAssoc* Next(const CAssoc* assoc) const {
        return assoc->m_pNext != nullptr ? assoc->m_pNext : FirstInBucketsFrom(assoc->m_nBucket + 1);
    }

    const CAssoc* FirstInBucketsFrom(uint32_t bucket) const {
        if (m_pHashTable == nullptr)
            return nullptr;
        for (; bucket < m_nHashTableSize; ++bucket) {
            if (m_pHashTable[bucket] != nullptr)
                return m_pHashTable[bucket];
        }
        return nullptr;
    }

    // Takes an entry from the free list (a new block when it is empty; its
    // entries are handed out in address order) and builds its key and value.
    CAssoc* NewAssoc(uint32_t bucket, K key) {
        if (m_pFreeList == nullptr) {
            CPlex* block = CPlex::Create(m_pBlocks, m_nBlockSize, sizeof(CAssoc));
            auto* entries = static_cast<unsigned char*>(block->data());
            for (uint32_t i = m_nBlockSize; i-- > 0;)
                m_pFreeList = ::new (entries + i * sizeof(CAssoc)) CFreeEntry{m_pFreeList};
        }
        CFreeEntry* entry = m_pFreeList;
        m_pFreeList = entry->m_pNext;
        void* memory = entry;
        std::memset(memory, 0, sizeof(CAssoc));
        CAssoc* assoc = ::new (memory) CAssoc{nullptr, bucket, key, V()};
        ++m_nCount;
        return assoc;
    }

    // Destroys the entry's key and value and puts the entry at the head of the
    // free list; the last entry out frees everything.
    void FreeAssoc(CAssoc* assoc) {
        std::destroy_at(assoc);
        m_pFreeList = ::new (static_cast<void*>(assoc)) CFreeEntry{m_pFreeList};
        --m_nCount;
        if (m_nCount == 0)
            RemoveAll();
    }

    void Rehash(uint32_t bucketCount) {
        CAssoc** table = new CAssoc*[bucketCount]();
        for (uint32_t bucket = 0; bucket < m_nHashTableSize; ++bucket) {
            CAssoc* assoc = m_pHashTable[bucket];
            while (assoc != nullptr) {
                CAssoc* next = assoc->m_pNext;
                assoc->m_nBucket = HashKey(assoc->m_key) % bucketCount;
                assoc->m_pNext = table[assoc->m_nBucket];
                table[assoc->m_nBucket] = assoc;
                assoc = next;
            }
        }
        delete[] m_pHashTable;
        m_pHashTable = table;
        m_nHashTableSize = bucketCount;
    }

public:
    // The entries in iteration order for a range-for, as pairs of key and value:
    //     for (const auto& [key, value] : map)
    // The map must not change while the loop runs.
    class Iterator {
    public:
        Iterator(const THashMap* map, const CAssoc* assoc) : m_pMap(map), m_pAssoc(assoc) {}
        std::pair<const K&, const V&> operator*() const { return {m_pAssoc->m_key, m_pAssoc->m_value}; }
        Iterator& operator++() {
            m_pAssoc = m_pMap->Next(m_pAssoc);
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_pAssoc != other.m_pAssoc; }

    private:
        const THashMap* m_pMap;
        const CAssoc* m_pAssoc;
    };

    Iterator begin() const { return Iterator(this, FirstInBucketsFrom(0)); }
    Iterator end() const { return Iterator(this, nullptr); }

private:
    CAssoc** m_pHashTable = nullptr;  // absent until the first insertion
    uint32_t m_nHashTableSize = kDefaultBucketCount;
    uint32_t m_nCount = 0;
    CFreeEntry* m_pFreeList = nullptr;
    CPlex* m_pBlocks = nullptr;
    uint32_t m_nBlockSize;
};
