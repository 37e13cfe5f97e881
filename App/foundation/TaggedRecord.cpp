// CTaggedRecord: field storage, lookup by cursor, typed setters and getters, removal.
#include "foundation/TaggedRecord.h"

#include <cstring>
#include <utility>

namespace {

// Returns a zero-filled array of count elements, copied over from source when one is given, or
// null for count 0; so SetBlob(tag, 4, nullptr) stores four zero bytes, and an empty array stores
// no data, which its getter returns as null.
template <typename Element>
Element* CopyElements(size_t count, const Element* source) {
    if (count == 0)
        return nullptr;
    Element* copy = new Element[count]();
    if (source != nullptr)
        std::memcpy(copy, source, count * sizeof(Element));
    return copy;
}

bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

// With capacity 0 the field array stays null until AddField grows it, which it can do only when
// growBy is not 0.
CTaggedRecord::CTaggedRecord(uint32_t capacity, uint32_t growBy)
    : m_pFields(capacity != 0 ? new TaggedField[capacity] : nullptr), m_nCapacity(capacity), m_nGrowBy(growBy) {}

CTaggedRecord::CTaggedRecord(const uint8_t* buffer, size_t length, uint32_t growBy) : CTaggedRecord(0, growBy) {
    (void)Parse(buffer, length);
}

CTaggedRecord::CTaggedRecord(const CTaggedRecord& source) : CTaggedRecord(0, 0) { Assign(source); }

CTaggedRecord& CTaggedRecord::operator=(const CTaggedRecord& source) {
    Assign(source);
    return *this;
}

CTaggedRecord::~CTaggedRecord() { RemoveAll(); }

void CTaggedRecord::Assign(const CTaggedRecord& source) {
    if (&source == this)
        return;
    // Built aside and swapped in, so that a source owned by this record (one
    // of its nested records) stays intact while it is copied.
    CTaggedRecord copy(source.m_nCapacity, source.m_nGrowBy);
    copy.m_nId = source.m_nId;
    copy.CopyFields(source);
    // The old fields pass to copy and are freed by its destructor only after the new content is in
    // place.
    Swap(copy);
}

void CTaggedRecord::Assign(const CTaggedRecord* source) {
    if (source == nullptr)
        return;
    Assign(*source);
}

void CTaggedRecord::CopyFields(const CTaggedRecord& source) {
    // Owns searches every nesting level, so a source several records deep is caught as well as a
    // direct child.
    if (Owns(source)) {
        // Replacing a field here could free the source while it is read.
        const CTaggedRecord snapshot(source);
        CopyFields(snapshot);
        return;
    }
    // Each setter replaces a field of the same tag in place and appends the others, so shared tags
    // keep this record's order and new tags follow in source order.
    for (size_t i = 0; i < source.m_nFieldCount; ++i) {
        const TaggedField& field = source.m_pFields[i];
        switch (field.m_nType) {
        case kFieldInt:
            SetInt(field.m_nTag, static_cast<int32_t>(field.m_nValue));
            break;
        case kFieldByte:
            SetByte(field.m_nTag, static_cast<uint8_t>(field.m_nValue));
            break;
        case kFieldWord:
            SetWord(field.m_nTag, static_cast<uint16_t>(field.m_nValue));
            break;
        // Setter results are dropped: a field that finds the record full and unable to grow is
        // skipped and the rest are still tried; an empty text field (null data) copies as an empty
        // field again.
        case kFieldString:
            (void)SetString(field.m_nTag, static_cast<const char*>(field.m_pData));
            break;
        case kFieldBlob:
            (void)SetBlob(field.m_nTag, field.m_nLength, static_cast<const uint8_t*>(field.m_pData));
            break;
        case kFieldWordArray:
            (void)SetWordArray(field.m_nTag, field.m_nLength, static_cast<const uint16_t*>(field.m_pData));
            break;
        case kFieldDwordArray:
            (void)SetDwordArray(field.m_nTag, field.m_nLength, static_cast<const uint32_t*>(field.m_pData));
            break;
        case kFieldRecord:
            (void)SetRecord(field.m_nTag, static_cast<const CTaggedRecord*>(field.m_pData));
            break;
        default:
            // Blank fields and types that have no setter are not copied.
            break;
        }
    }
}

bool CTaggedRecord::SetInt(uint32_t tag, int32_t value) {
    // The signed value is kept as its bit pattern: -1 becomes 0xFFFFFFFF in m_nValue, and GetInt
    // casts it back to -1.
    return SetScalar(tag, kFieldInt, static_cast<uint32_t>(value));
}

bool CTaggedRecord::SetByte(uint32_t tag, uint8_t value) { return SetScalar(tag, kFieldByte, value); }

// Any non-zero value stores 1, so 256, which SetByte would cut to 0, still tests true.
bool CTaggedRecord::SetBoolFromInt(uint32_t tag, int value) { return SetScalar(tag, kFieldByte, value != 0 ? 1 : 0); }

bool CTaggedRecord::SetWord(uint32_t tag, uint16_t value) { return SetScalar(tag, kFieldWord, value); }

bool CTaggedRecord::SetString(uint32_t tag, const char* text) {
    if (text == nullptr)
        return StoreData(tag, kFieldString, 0, nullptr);
    size_t characters = std::strlen(text);
    // The NUL makes the stored length one more than the characters, so 65534 characters store
    // length 65535, the most m_nLength holds, and 65535 characters are refused.
    if (characters >= kMaxFieldElements)
        return false;
    // Copied before the old value goes: the text may be this field's own.
    char* copy = CopyElements(characters + 1, text);
    // StoreData fails only for a new tag that no field can be added for, so no old value was freed
    // and dropping the copy leaves the record as it was.
    if (!StoreData(tag, kFieldString, characters + 1, copy)) {
        delete[] copy;
        return false;
    }
    return true;
}

bool CTaggedRecord::SetBlob(uint32_t tag, size_t count, const uint8_t* bytes) {
    if (count > kMaxFieldElements)
        return false;
    uint8_t* copy = CopyElements(count, bytes);
    if (!StoreData(tag, kFieldBlob, count, copy)) {
        delete[] copy;
        return false;
    }
    return true;
}

bool CTaggedRecord::SetWordArray(uint32_t tag, size_t count, const uint16_t* words) {
    if (count > kMaxFieldElements)
        return false;
    uint16_t* copy = CopyElements(count, words);
    if (!StoreData(tag, kFieldWordArray, count, copy)) {
        delete[] copy;
        return false;
    }
    return true;
}

bool CTaggedRecord::SetDwordArray(uint32_t tag, size_t count, const uint32_t* dwords) {
    if (count > kMaxFieldElements)
        return false;
    uint32_t* copy = CopyElements(count, dwords);
    if (!StoreData(tag, kFieldDwordArray, count, copy)) {
        delete[] copy;
        return false;
    }
    return true;
}

bool CTaggedRecord::SetRecord(uint32_t tag, const CTaggedRecord* record) {
    if (record == nullptr)
        return false;
    // The copy is made before StoreData frees the old value, so storing the record this tag
    // already holds, or one nested in it, reads it while it is still alive.
    auto* copy = new CTaggedRecord(*record);
    if (!StoreData(tag, kFieldRecord, 0, copy)) {
        delete copy;
        return false;
    }
    return true;
}

bool CTaggedRecord::SetByteAt(uint32_t tag, size_t index, uint8_t value) {
    TaggedField* field = FindField(tag);
    // The length is the stored element count, so a zero-length field rejects every index.
    if (field == nullptr || field->m_nType != kFieldBlob || index >= field->m_nLength)
        return false;
    static_cast<uint8_t*>(field->m_pData)[index] = value;
    return true;
}

bool CTaggedRecord::SetWordAt(uint32_t tag, size_t index, uint16_t value) {
    TaggedField* field = FindField(tag);
    if (field == nullptr || field->m_nType != kFieldWordArray || index >= field->m_nLength)
        return false;
    static_cast<uint16_t*>(field->m_pData)[index] = value;
    return true;
}

bool CTaggedRecord::SetDwordAt(uint32_t tag, size_t index, uint32_t value) {
    TaggedField* field = FindField(tag);
    if (field == nullptr || field->m_nType != kFieldDwordArray || index >= field->m_nLength)
        return false;
    static_cast<uint32_t*>(field->m_pData)[index] = value;
    return true;
}

int32_t CTaggedRecord::GetInt(uint32_t tag) const { return static_cast<int32_t>(GetScalar(tag, kFieldInt)); }

uint8_t CTaggedRecord::GetByte(uint32_t tag) const { return static_cast<uint8_t>(GetScalar(tag, kFieldByte)); }

uint16_t CTaggedRecord::GetWord(uint32_t tag) const { return static_cast<uint16_t>(GetScalar(tag, kFieldWord)); }

int32_t CTaggedRecord::GetNumber(uint32_t tag) const {
    const TaggedField* field = FindField(tag);
    if (field == nullptr)
        return 0;
    // Byte and 16-bit values were stored zero-extended, so a word of 0xFFFF reads as 65535 while
    // an int field keeps its sign.
    if (field->m_nType != kFieldInt && field->m_nType != kFieldByte && field->m_nType != kFieldWord)
        return 0;
    return static_cast<int32_t>(field->m_nValue);
}

// Only a byte field counts; a tag set with SetInt reads false whatever its value.
bool CTaggedRecord::TestBool(uint32_t tag) const { return (GetScalar(tag, kFieldByte) & 0xFF) != 0; }

const char* CTaggedRecord::GetString(uint32_t tag) const {
    return static_cast<const char*>(GetData(tag, kFieldString));
}

const uint8_t* CTaggedRecord::GetBlob(uint32_t tag) const {
    return static_cast<const uint8_t*>(GetData(tag, kFieldBlob));
}

const uint16_t* CTaggedRecord::GetWordArray(uint32_t tag) const {
    return static_cast<const uint16_t*>(GetData(tag, kFieldWordArray));
}

const uint32_t* CTaggedRecord::GetDwordArray(uint32_t tag) const {
    return static_cast<const uint32_t*>(GetData(tag, kFieldDwordArray));
}

CTaggedRecord* CTaggedRecord::GetRecord(uint32_t tag) {
    // The nested record stays owned by this one: a caller may change it but must not delete it,
    // and any later set or removal of the tag frees it.
    return static_cast<CTaggedRecord*>(const_cast<void*>(GetData(tag, kFieldRecord)));
}

const CTaggedRecord* CTaggedRecord::GetRecord(uint32_t tag) const {
    return static_cast<const CTaggedRecord*>(GetData(tag, kFieldRecord));
}

size_t CTaggedRecord::GetFieldLength(uint32_t tag) const {
    const TaggedField* field = FindField(tag);
    return field != nullptr ? field->m_nLength : 0;
}

uint8_t CTaggedRecord::GetFieldType(uint32_t tag) const {
    const TaggedField* field = FindField(tag);
    return field != nullptr ? field->m_nType : static_cast<uint8_t>(kFieldBlank);
}

bool CTaggedRecord::HasField(uint32_t tag) const { return FindField(tag) != nullptr; }

bool CTaggedRecord::SetIntByName(const char* name, int32_t value) { return SetInt(MakeTag(name), value); }

// Goes through GetNumber, so unlike GetInt it also reads byte and 16-bit fields.
int32_t CTaggedRecord::GetIntByTagString(const char* name) const { return GetNumber(MakeTag(name)); }

bool CTaggedRecord::SetStringByName(const char* name, const char* text) { return SetString(MakeTag(name), text); }

const char* CTaggedRecord::GetStringByName(const char* name) const { return GetString(MakeTag(name)); }

bool CTaggedRecord::SetWordArrayByName(const char* name, size_t count, const uint16_t* words) {
    return SetWordArray(MakeTag(name), count, words);
}

const uint16_t* CTaggedRecord::GetWordArrayByName(const char* name) const { return GetWordArray(MakeTag(name)); }

bool CTaggedRecord::SetDwordArrayByTagString(const char* name, size_t count, const uint32_t* dwords) {
    return SetDwordArray(MakeTag(name), count, dwords);
}

const uint32_t* CTaggedRecord::GetDwordArrayByTagString(const char* name) const { return GetDwordArray(MakeTag(name)); }

bool CTaggedRecord::HasTag(const char* name) const { return HasField(MakeTag(name)); }

bool CTaggedRecord::RemoveField(uint32_t tag) {
    TaggedField* field = FindField(tag);
    if (field == nullptr)
        return false;
    FreeValue(*field);
    // Shifting keeps the order of the remaining fields: removing B from A, B, C moves C into slot
    // 1 and blanks slot 2, so no freed pointer is left past the count.
    TaggedField* last = m_pFields.get() + m_nFieldCount - 1;
    for (; field != last; ++field)
        *field = field[1];
    *last = TaggedField{};
    // The cursor is not adjusted; FindField restarts from 0 when the cursor is at or beyond the
    // new count.
    --m_nFieldCount;
    return true;
}

void CTaggedRecord::RemoveAll() {
    for (size_t i = 0; i < m_nFieldCount; ++i) {
        FreeValue(m_pFields[i]);
        m_pFields[i] = TaggedField{};
    }
    m_nFieldCount = 0;
}

bool CTaggedRecord::GetTagAt(size_t index, uint32_t& tag) const {
    if (index >= m_nFieldCount)
        return false;
    tag = m_pFields[index].m_nTag;
    return true;
}

bool CTaggedRecord::GetTagTextAt(size_t index, char (&text)[5]) const {
    uint32_t tag = 0;
    if (!GetTagAt(index, tag))
        return false;
    TagToText(tag, text);
    // Every one of the five characters is checked, and the first one outside 0x20..0x7E becomes
    // the NUL, so a text whose second character is not printable keeps only its first.
    for (char& c : text) {
        if (IsPrintable(c))
            continue;
        c = '\0';
        break;
    }
    return true;
}

TaggedField* CTaggedRecord::FindField(uint32_t tag) const {
    if (!m_pFields || m_nFieldCount == 0)
        return nullptr;
    // With one field the cursor is reset to 0 and a single compare replaces the two-part scan.
    if (m_nFieldCount == 1) {
        m_nCursor = 0;
        return m_pFields[0].m_nTag == tag ? &m_pFields[0] : nullptr;
    }
    // A cursor past the end, as after construction (0xFFFF) or after a removal, restarts the scan
    // at 0.
    if (m_nCursor >= m_nFieldCount)
        m_nCursor = 0;
    // From the cursor to the end, then from the start up to the cursor; an
    // absent tag leaves the cursor where the search began.
    TaggedField* fields = m_pFields.get();
    // Example: with fields A, B, C and the cursor at 1, a lookup of A checks B and C, then A, and
    // leaves the cursor at 0, so repeated lookups of one tag find it first.
    for (uint32_t i = m_nCursor; i < m_nFieldCount; ++i) {
        if (fields[i].m_nTag != tag)
            continue;
        m_nCursor = i;
        return &fields[i];
    }
    for (uint32_t i = 0; i < m_nCursor; ++i) {
        if (fields[i].m_nTag != tag)
            continue;
        m_nCursor = i;
        return &fields[i];
    }
    return nullptr;
}

TaggedField* CTaggedRecord::AddField(uint32_t tag) {
    // m_nFieldCount is 16 bits wide, so 65535 fields is the limit whatever the capacity.
    if (m_nFieldCount >= kMaxFields)
        return nullptr;
    if (m_nFieldCount >= m_nCapacity) {
        if (m_nGrowBy == 0)
            return nullptr;
        // With the defaults, the 17th field grows 16 slots to 32; the fields are copied shallowly,
        // so their owned values move to the new array without being freed or duplicated.
        uint32_t capacity = m_nCapacity + m_nGrowBy;
        std::unique_ptr<TaggedField[]> grown(new TaggedField[capacity]);
        for (size_t i = 0; i < m_nFieldCount; ++i)
            grown[i] = m_pFields[i];
        m_pFields = std::move(grown);
        m_nCapacity = capacity;
    }
    // The slot is already blank, from construction or from RemoveField and RemoveAll, so only the
    // tag needs setting.
    TaggedField* field = &m_pFields[m_nFieldCount++];
    field->m_nTag = tag;
    return field;
}

TaggedField* CTaggedRecord::PrepareField(uint32_t tag) {
    TaggedField* field = FindField(tag);
    if (field == nullptr)
        return AddField(tag);
    // The old value is freed before the caller stores the new one, which is why the data setters
    // copy their input first; a field may change type this way, an int tag becoming a text.
    FreeValue(*field);
    return field;
}

bool CTaggedRecord::StoreData(uint32_t tag, uint8_t type, size_t length, void* data) {
    TaggedField* field = PrepareField(tag);
    if (field == nullptr)
        return false;
    field->m_nType = type;
    // The narrowing loses nothing because every caller keeps the length at or below 65535.
    field->m_nLength = static_cast<uint16_t>(length);
    field->m_pData = data;
    return true;
}

bool CTaggedRecord::SetScalar(uint32_t tag, uint8_t type, uint32_t value) {
    TaggedField* field = PrepareField(tag);
    if (field == nullptr)
        return false;
    field->m_nType = type;
    field->m_nValue = value;
    return true;
}

uint32_t CTaggedRecord::GetScalar(uint32_t tag, uint8_t type) const {
    const TaggedField* field = FindField(tag);
    // The type must match exactly: GetInt on a byte field returns 0 even when the byte is set.
    return field != nullptr && field->m_nType == type ? field->m_nValue : 0;
}

const void* CTaggedRecord::GetData(uint32_t tag, uint8_t type) const {
    const TaggedField* field = FindField(tag);
    return field != nullptr && field->m_nType == type ? field->m_pData : nullptr;
}

void CTaggedRecord::FreeValue(TaggedField& field) {
    // Each type is released the way its setter allocated it: arrays with delete[], a nested record
    // with delete, whose destructor frees its own fields in turn.
    switch (field.m_nType) {
    case kFieldString:
        delete[] static_cast<char*>(field.m_pData);
        break;
    case kFieldBlob:
        delete[] static_cast<uint8_t*>(field.m_pData);
        break;
    case kFieldWordArray:
        delete[] static_cast<uint16_t*>(field.m_pData);
        break;
    case kFieldDwordArray:
        delete[] static_cast<uint32_t*>(field.m_pData);
        break;
    case kFieldRecord:
        delete static_cast<CTaggedRecord*>(field.m_pData);
        break;
    default:
        // Scalars, blank fields and unknown types own nothing.
        break;
    }
    field.m_nType = kFieldBlank;
    field.m_nLength = 0;
    field.m_nValue = 0;
    field.m_pData = nullptr;
}

bool CTaggedRecord::Owns(const CTaggedRecord& record) const {
    // Depth-first through every nested record, so the cost grows with the total number of nested
    // fields.
    for (size_t i = 0; i < m_nFieldCount; ++i) {
        if (m_pFields[i].m_nType != kFieldRecord)
            continue;
        const auto* nested = static_cast<const CTaggedRecord*>(m_pFields[i].m_pData);
        if (nested == &record || nested->Owns(record))
            return true;
    }
    return false;
}

void CTaggedRecord::Swap(CTaggedRecord& other) noexcept {
    // Every member is exchanged, the cursor included, so after Assign nothing of the old content
    // is left in this record.
    std::swap(m_pFields, other.m_pFields);
    std::swap(m_nId, other.m_nId);
    std::swap(m_nFieldCount, other.m_nFieldCount);
    std::swap(m_nCapacity, other.m_nCapacity);
    std::swap(m_nGrowBy, other.m_nGrowBy);
    std::swap(m_nCursor, other.m_nCursor);
}
