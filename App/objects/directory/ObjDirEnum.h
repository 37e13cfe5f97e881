// The directory's enumerators: host ids, object types and the handles of one host and type.
//
// Each holds a copy of what it enumerates, taken while the caller held the directory lock; the
// copy stays valid after the lock is released but no longer follows the directory.
#pragma once

#include "objects/directory/HNetObj.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Enumerates keys: First restarts at the beginning; both answer false at the end.
class CObjDirEnum {
public:
    CObjDirEnum() = default;
    explicit CObjDirEnum(std::vector<uint32_t> keys) : m_keys(std::move(keys)) {}

    uint32_t GetCount() const { return static_cast<uint32_t>(m_keys.size()); }
    bool First(uint32_t& key) {
        m_next = 0;
        return Next(key);
    }
    bool Next(uint32_t& key) {
        if (m_next >= m_keys.size())
            return false;
        key = m_keys[m_next++];
        return true;
    }

private:
    std::vector<uint32_t> m_keys;
    size_t m_next = 0;
};

// The object types of one host, or the types this hub serves.
class CObjDirTypeEnum : public CObjDirEnum {
public:
    using CObjDirEnum::CObjDirEnum;
};

// Enumerates the handles of one host and type in table order.
class CObjDirIterator {
public:
    CObjDirIterator() = default;
    explicit CObjDirIterator(std::vector<HNetObj> objects) : m_objects(std::move(objects)) {}

    uint32_t GetCount() const { return static_cast<uint32_t>(m_objects.size()); }
    bool First(HNetObj& object) {
        m_next = 0;
        return Next(object);
    }
    bool Next(HNetObj& object) {
        if (m_next >= m_objects.size())
            return false;
        object = m_objects[m_next++];
        return true;
    }

private:
    std::vector<HNetObj> m_objects;
    size_t m_next = 0;
};
