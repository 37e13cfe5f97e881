// CStorageRecordHolder: the held name list and the tags of its names.
#include "objects/interfaces/StorageRecordHolder.h"

#include "foundation/TaggedRecord.h"
#include "objects/directory/IndexedTag.h"

#include <utility>

CStorageRecordHolder::CStorageRecordHolder() = default;

CStorageRecordHolder::CStorageRecordHolder(std::unique_ptr<CTaggedRecord> record) : m_pRecord(std::move(record)) {}

CStorageRecordHolder::CStorageRecordHolder(CStorageRecordHolder&& other) noexcept = default;

CStorageRecordHolder& CStorageRecordHolder::operator=(CStorageRecordHolder&& other) noexcept = default;

CStorageRecordHolder::~CStorageRecordHolder() = default;

// The count is the record's id, not a count of its fields, so a caller walking indices 0 to
// GetCount()-1 still has to handle a null name.
uint32_t CStorageRecordHolder::GetCount() const { return m_pRecord != nullptr ? m_pRecord->GetId() : 0; }

const char* CStorageRecordHolder::GetName(int32_t index) const {
    if (m_pRecord == nullptr)
        return nullptr;
    // A tag of 0 marks an index that no tag can hold, so that index answers null without a lookup
    // in the record.
    const uint32_t tag = GetNameListTag(index);
    return tag != 0 ? m_pRecord->GetString(tag) : nullptr;
}

// Delegates to GetIndexedTag, so which index maps to which tag, and which indices give 0, is
// decided there.
uint32_t GetNameListTag(int32_t index) { return GetIndexedTag(index); }
