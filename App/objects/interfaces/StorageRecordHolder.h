// CStorageRecordHolder: the owner of one name list that the storage manager hands out, or of none.
#pragma once

#include <cstdint>
#include <memory>

class CTaggedRecord;

// A name list is a record whose id is the number of names and whose fields are the names as
// texts under the indexed tags 0, 1, 2 and so on. The holder is moved, never copied, and deletes
// its record with itself.
class CStorageRecordHolder {
public:
    CStorageRecordHolder();
    // Takes ownership of the record (null: holds nothing).
    explicit CStorageRecordHolder(std::unique_ptr<CTaggedRecord> record);
    CStorageRecordHolder(CStorageRecordHolder&& other) noexcept;
    CStorageRecordHolder& operator=(CStorageRecordHolder&& other) noexcept;
    CStorageRecordHolder(const CStorageRecordHolder&) = delete;
    CStorageRecordHolder& operator=(const CStorageRecordHolder&) = delete;
    ~CStorageRecordHolder();

    bool HasRecord() const { return m_pRecord != nullptr; }
    const CTaggedRecord* GetRecord() const { return m_pRecord.get(); }
    // The held record's id, the number of names; 0 without a record.
    uint32_t GetCount() const;
    // The index-th name, or null when the list has none there.
    const char* GetName(int32_t index) const;

private:
    std::unique_ptr<CTaggedRecord> m_pRecord;
};

// The tag under which a name list keeps its index-th name; 0 for an index no tag can hold.
uint32_t GetNameListTag(int32_t index);
