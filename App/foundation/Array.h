// TArray, the hub's growable array of small plain elements, and the sorted
// maps built on it: TArrayMap (a binary-searched array of key/value pairs)
// and TListMap (a multimap whose values are owned TLists).
//
// Threading: none inside; each owner serialises the use of its arrays and maps.
// Absent keys and bad indexes answer false, -1 or null and change nothing.
#pragma once

#include "foundation/List.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

// A growable array of plain elements (numbers, pointers). Every slot it adds
// holds the default value until written. The capacity grows by the fixed
// grow-by step and only shrinks through SetSize.
template <class T>
class TArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as raw bytes");

public:
    // growBy 0 counts as 1.
    TArray(uint32_t initialCapacity, uint32_t growBy, T defaultValue)
        : m_nGrowBy(growBy == 0 ? 1 : growBy), m_defaultValue(defaultValue) {
        SetSize(initialCapacity);
    }
    ~TArray() { FreeData(); }
    TArray(const TArray&) = delete;
    TArray& operator=(const TArray&) = delete;

    void FreeData() {
        delete[] m_pData;
        m_pData = nullptr;
        m_nCapacity = 0;
        m_nCount = 0;
    }

    uint32_t GetCount() const { return m_nCount; }
    uint32_t GetCapacity() const { return m_nCapacity; }

    // Reallocates to exactly newCapacity slots (no block for 0), keeping the
    // first elements that fit and filling the rest with the default value.
    // Running out of memory throws std::bad_alloc like any other allocation;
    // the result is therefore always true.
    bool SetSize(uint32_t newCapacity) {
        T* data = nullptr;
        const uint32_t kept = m_nCount < newCapacity ? m_nCount : newCapacity;
        if (newCapacity > 0) {
            data = new T[newCapacity];
            if (kept > 0)
                std::memcpy(static_cast<void*>(data), m_pData, kept * sizeof(T));
            for (uint32_t i = kept; i < newCapacity; ++i)
                data[i] = m_defaultValue;
        }
        delete[] m_pData;
        m_pData = data;
        m_nCapacity = newCapacity;
        m_nCount = kept;
        return true;
    }

    // The slot at index, growing the capacity to the next multiple of the
    // grow-by step above it and the count to include it.
    T& ElementAtGrow(uint32_t index) {
        if (index >= m_nCapacity)
            SetSize(static_cast<uint32_t>((uint64_t{index} + m_nGrowBy) / m_nGrowBy * m_nGrowBy));
        if (index >= m_nCount)
            m_nCount = index + 1;
        return m_pData[index];
    }

    // The element at index; only valid below the count.
    const T& operator[](uint32_t index) const { return m_pData[index]; }
    T& operator[](uint32_t index) { return m_pData[index]; }

    // Appends the value; the new element's index.
    int32_t Add(T value) {
        if (m_nCount >= m_nCapacity)
            SetSize(m_nCapacity + m_nGrowBy);
        m_pData[m_nCount] = value;
        return static_cast<int32_t>(m_nCount++);
    }

    // Inserts before index (index == count appends); false for an index past
    // the count. The capacity may have grown before an index is refused.
    [[nodiscard]] bool InsertAt(uint32_t index, T value) {
        if (m_nCount >= m_nCapacity)
            SetSize(m_nCapacity + m_nGrowBy);
        if (index > m_nCount)
            return false;
        std::memmove(static_cast<void*>(m_pData + index + 1), m_pData + index, (m_nCount - index) * sizeof(T));
        m_pData[index] = value;
        ++m_nCount;
        return true;
    }

    // Removes the element at index; the capacity does not shrink.
    bool RemoveAt(uint32_t index) {
        if (index >= m_nCount)
            return false;
        std::memmove(static_cast<void*>(m_pData + index), m_pData + index + 1, (m_nCount - index - 1) * sizeof(T));
        --m_nCount;
        return true;
    }

private:
    T* m_pData = nullptr;
    uint32_t m_nCapacity = 0;
    uint32_t m_nGrowBy;
    uint32_t m_nCount = 0;
    T m_defaultValue;
};

// Helpers for key comparisons: negative when key sorts before the pair's key,
// 0 when equal, positive after.
//
// Signed and unsigned integers compare by value. Handles compare by the
// address of their body, highest address first: CompareBodyAddress gives
// that order. Any other key type provides `int32_t CompareMapKeys(const K&,
// const K&)` beside it, found by argument-dependent lookup (phone numbers
// compare their stored digits that way).
inline int32_t CompareBodyAddress(const void* keyBody, const void* pairBody) {
    if (keyBody == pairBody)
        return 0;
    return reinterpret_cast<uintptr_t>(keyBody) > reinterpret_cast<uintptr_t>(pairBody) ? -1 : 1;
}

template <class K>
struct TMapKeyCompare {
    int32_t operator()(const K& key, const K& pairKey) const {
        if constexpr (std::is_integral_v<K> || std::is_enum_v<K>) {
            if (key == pairKey)
                return 0;
            return key < pairKey ? -1 : 1;
        } else {
            return CompareMapKeys(key, pairKey);
        }
    }
};

// An ordered map kept as an array of pointers to {key, value} pairs sorted by
// key and searched by binary search. It owns its pairs and the key copies in
// them, never what a pointer value points to.
template <class K, class V, class Compare = TMapKeyCompare<K>>
class TArrayMap {
public:
    struct Pair {
        K m_key;
        V m_value;
    };

    explicit TArrayMap(uint32_t growBy) : m_pairs(0, growBy, nullptr) {}
    virtual ~TArrayMap() { RemoveAll(); }
    TArrayMap(const TArrayMap&) = delete;
    TArrayMap& operator=(const TArrayMap&) = delete;

    uint32_t GetCount() const { return m_pairs.GetCount(); }

    // The key's pair, or null. When insertIndex is given it receives the index
    // of the pair found, or the index before which an absent key belongs; it is
    // left as the caller set it when the key sorts after every pair.
    Pair* Find(const K& key, int32_t* insertIndex = nullptr) const {
        int32_t low = 0;
        int32_t high = static_cast<int32_t>(m_pairs.GetCount()) - 1;
        while (low <= high) {
            const int32_t middle = (low + high) / 2;
            Pair* pair = m_pairs[static_cast<uint32_t>(middle)];
            const int32_t order = m_compare(key, pair->m_key);
            if (order == 0) {
                if (insertIndex != nullptr)
                    *insertIndex = middle;
                return pair;
            }
            if (order < 0) {
                if (insertIndex != nullptr)
                    *insertIndex = middle;
                high = middle - 1;
                continue;
            }
            low = middle + 1;
        }
        return nullptr;
    }

    bool Lookup(const K& key, V& value) const {
        const Pair* pair = Find(key);
        if (pair == nullptr)
            return false;
        value = pair->m_value;
        return true;
    }

    // The key's value slot; an absent key gets a new pair at its sorted place
    // (its value value-initialised) and created is set.
    V& GetOrCreate(const K& key, bool& created) {
        int32_t insertIndex = -1;
        created = false;
        if (Pair* pair = Find(key, &insertIndex))
            return pair->m_value;
        Pair* pair = new Pair{key, V()};
        if (insertIndex < 0)
            m_pairs.Add(pair);
        else
            (void)m_pairs.InsertAt(static_cast<uint32_t>(insertIndex), pair);  // found by Find, never past the count
        created = true;
        return pair->m_value;
    }

    void SetAt(const K& key, const V& value) {
        bool created = false;
        GetOrCreate(key, created) = value;
    }

    // Removes and deletes the key's pair; false when absent.
    bool RemoveKey(const K& key) {
        int32_t index = -1;
        Pair* pair = Find(key, &index);
        if (pair == nullptr)
            return false;
        if (index >= 0)
            m_pairs.RemoveAt(static_cast<uint32_t>(index));
        delete pair;
        return true;
    }

    // Copies out the index-th pair in key order; false past the count.
    bool GetAtIndex(uint32_t index, K& key, V& value) const {
        if (index >= m_pairs.GetCount())
            return false;
        key = m_pairs[index]->m_key;
        value = m_pairs[index]->m_value;
        return true;
    }

    void RemoveAll() {
        for (uint32_t i = 0; i < m_pairs.GetCount(); ++i)
            delete m_pairs[i];
        m_pairs.SetSize(0);
    }

protected:
    // The index-th pair in key order; only valid below the count.
    Pair* PairAt(uint32_t index) const { return m_pairs[index]; }

private:
    TArray<Pair*> m_pairs;
    Compare m_compare;
};

// A sorted multimap: each key owns a TList of values. Removing a key deletes
// the list it owned, and destroying the map deletes every list.
template <class K, class V, class Compare = TMapKeyCompare<K>>
class TListMap : private TArrayMap<K, TList<V>*, Compare> {
    using Base = TArrayMap<K, TList<V>*, Compare>;

public:
    static constexpr uint32_t kGrowBy = 16;

    TListMap() : Base(kGrowBy) {}
    ~TListMap() override { RemoveAll(); }

    using Base::GetCount;

    // Adds value under key, creating the key's list when the key is new;
    // false (nothing added) when the list already holds an equal value.
    bool Add(const K& key, const V& value) {
        bool created = false;
        TList<V>*& list = Base::GetOrCreate(key, created);
        if (created)
            list = new TList<V>;
        return list->AddTailUnique(value);
    }

    // The key's list, or null.
    TList<V>* GetList(const K& key) const {
        TList<V>* list = nullptr;
        return Base::Lookup(key, list) ? list : nullptr;
    }

    // The index-th key in key order; false past the count.
    bool GetKeyAt(uint32_t index, K& key) const {
        TList<V>* list = nullptr;
        return Base::GetAtIndex(index, key, list);
    }

    // The index-th key and its list; false past the count.
    bool GetAtIndex(uint32_t index, K& key, TList<V>*& list) const { return Base::GetAtIndex(index, key, list); }

    // Removes the key and deletes its list; false when absent.
    bool RemoveKey(const K& key) {
        TList<V>* list = GetList(key);
        if (!Base::RemoveKey(key))
            return false;
        delete list;
        return true;
    }
    bool Remove(const K& key) { return RemoveKey(key); }

    // Deletes every list (in key order) and every key.
    void RemoveAll() {
        for (uint32_t i = 0; i < Base::GetCount(); ++i)
            delete Base::PairAt(i)->m_value;
        Base::RemoveAll();
    }
};
