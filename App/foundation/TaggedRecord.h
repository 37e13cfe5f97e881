// CTaggedRecord: an ordered set of typed fields keyed by 32-bit tags, plus a record id.
//
// Threading: a record belongs to one thread at a time. Every lookup moves the
// record's cursor, so even reading changes the record; records pass between
// threads only by handing over ownership.
#pragma once

#include "foundation/RecordTag.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CTaggedRecord;

// Field types as they appear in memory and on the wire. A parsed record may
// also hold fields of a type outside 1..8.
enum TaggedFieldType : uint8_t {
    kFieldBlank = 0,
    kFieldInt = 1,
    kFieldString = 2,
    kFieldBlob = 3,
    kFieldWordArray = 4,
    kFieldDwordArray = 5,
    kFieldRecord = 6,
    kFieldByte = 7,
    kFieldWord = 8,
};

// One field. The record owns m_pData: a char[] for texts (NUL-terminated),
// uint8_t[] for blocks, uint16_t[] and uint32_t[] for arrays, a CTaggedRecord
// for nested records; scalars live in m_nValue. A blank field has type 0,
// length 0 and no value.
struct TaggedField {
    uint32_t m_nTag = 0;
    uint8_t m_nType = kFieldBlank;
    // Elements of a counted type (bytes of a text including its NUL); 0 for scalars and records.
    uint16_t m_nLength = 0;
    uint32_t m_nValue = 0;
    void* m_pData = nullptr;
};

class CTaggedRecord {
public:
    // The largest text, block or array a field holds, and the most fields a record holds.
    static constexpr size_t kMaxFieldElements = 0xFFFF;
    static constexpr size_t kMaxFields = 0xFFFF;
    // A wire form must stay below this size, nested records included.
    static constexpr size_t kWireSizeLimit = 0x10000;
    // Records nested deeper than this below the outermost fail to parse.
    static constexpr uint32_t kMaxNestingDepth = 16;

    // An empty record with room for capacity fields; it grows by growBy
    // fields when full, or never when growBy is 0.
    explicit CTaggedRecord(uint32_t capacity = 16, uint32_t growBy = 16);
    // A record parsed from a wire buffer (capacity 0, then Parse); the parse
    // result is not reported: bytes that do not parse leave an empty record.
    CTaggedRecord(const uint8_t* buffer, size_t length, uint32_t growBy);
    CTaggedRecord(const CTaggedRecord& source);
    CTaggedRecord& operator=(const CTaggedRecord& source);
    virtual ~CTaggedRecord();

    // Replaces this record by a deep copy of source: its capacity, grow-by,
    // id and fields (through CopyFields). The pointer form ignores null.
    void Assign(const CTaggedRecord& source);
    void Assign(const CTaggedRecord* source);
    // Sets each non-blank field of source here with the setter of its type:
    // fields of a tag already present are replaced, others appended.
    void CopyFields(const CTaggedRecord& source);

    void SetId(uint32_t id) { m_nId = id; }
    uint32_t GetId() const { return m_nId; }

    // Scalar setters; false only when the record is full and cannot grow.
    bool SetInt(uint32_t tag, int32_t value);
    bool SetByte(uint32_t tag, uint8_t value);
    bool SetBoolFromInt(uint32_t tag, int value);
    bool SetWord(uint32_t tag, uint16_t value);
    // Stores a copy of the text with its NUL; null stores an empty field of
    // length 0. False for a text of 65535 or more characters.
    [[nodiscard]] bool SetString(uint32_t tag, const char* text);
    // Store count elements copied from the source, or zeros when it is null.
    // False for more than 65535 elements.
    [[nodiscard]] bool SetBlob(uint32_t tag, size_t count, const uint8_t* bytes);
    [[nodiscard]] bool SetWordArray(uint32_t tag, size_t count, const uint16_t* words);
    [[nodiscard]] bool SetDwordArray(uint32_t tag, size_t count, const uint32_t* dwords);
    // Stores a deep copy; false, with nothing changed, for null.
    [[nodiscard]] bool SetRecord(uint32_t tag, const CTaggedRecord* record);
    // Write one element of an existing block or array field; false when the
    // field is missing, of another type, or the index is not below its length.
    [[nodiscard]] bool SetByteAt(uint32_t tag, size_t index, uint8_t value);
    [[nodiscard]] bool SetWordAt(uint32_t tag, size_t index, uint16_t value);
    [[nodiscard]] bool SetDwordAt(uint32_t tag, size_t index, uint32_t value);

    // Scalar getters: 0 when the field is missing or of another type.
    int32_t GetInt(uint32_t tag) const;
    uint8_t GetByte(uint32_t tag) const;
    uint16_t GetWord(uint32_t tag) const;
    // The value of an integer, byte or 16-bit field.
    int32_t GetNumber(uint32_t tag) const;
    bool TestBool(uint32_t tag) const;
    // Data the record keeps owning; null when missing, of another type or empty.
    const char* GetString(uint32_t tag) const;
    const uint8_t* GetBlob(uint32_t tag) const;
    const uint16_t* GetWordArray(uint32_t tag) const;
    const uint32_t* GetDwordArray(uint32_t tag) const;
    CTaggedRecord* GetRecord(uint32_t tag);
    const CTaggedRecord* GetRecord(uint32_t tag) const;
    // The field's length whatever its type; 0 when missing.
    size_t GetFieldLength(uint32_t tag) const;
    // The field's type, 0 when missing.
    uint8_t GetFieldType(uint32_t tag) const;
    bool HasField(uint32_t tag) const;

    // Forms that take the tag as text and pack it with MakeTag.
    bool SetIntByName(const char* name, int32_t value);
    int32_t GetIntByTagString(const char* name) const;
    [[nodiscard]] bool SetStringByName(const char* name, const char* text);
    const char* GetStringByName(const char* name) const;
    [[nodiscard]] bool SetWordArrayByName(const char* name, size_t count, const uint16_t* words);
    const uint16_t* GetWordArrayByName(const char* name) const;
    [[nodiscard]] bool SetDwordArrayByTagString(const char* name, size_t count, const uint32_t* dwords);
    const uint32_t* GetDwordArrayByTagString(const char* name) const;
    bool HasTag(const char* name) const;

    // Frees the field's value and moves the later fields down; false when absent.
    bool RemoveField(uint32_t tag);
    // Frees every value; the array and its capacity stay.
    void RemoveAll();
    size_t GetFieldCount() const { return m_nFieldCount; }
    bool GetTagAt(size_t index, uint32_t& tag) const;
    // The tag as text, cut at its first character that is not printable ASCII.
    bool GetTagTextAt(size_t index, char (&text)[5]) const;

    // Wire form: id (u32), field count (u16), then each non-blank field as
    // tag (u32), type (u8) and value; all numbers big-endian.
    static uint32_t GetWireVersion() { return 1; }
    // The bytes Serialize writes; may reach kWireSizeLimit, in which case the
    // record cannot be serialised.
    size_t GetWireSize() const;
    // Writes the wire form at the start of buffer and returns its size; 0
    // (nothing usable written) when it does not fit in capacity or would
    // reach kWireSizeLimit.
    [[nodiscard]] size_t Serialize(uint8_t* buffer, size_t capacity) const;
    // Replaces the content by the record at the start of buffer and returns
    // the bytes it used, or 0 for a truncated, oversized, too deeply nested or
    // otherwise malformed record, which leaves the record empty (with its id
    // when that was readable). The buffer must not be data of this record.
    [[nodiscard]] size_t Parse(const uint8_t* buffer, size_t length);

private:
    struct ParseOutcome;

    TaggedField* FindField(uint32_t tag) const;
    TaggedField* AddField(uint32_t tag);
    // The field of the tag emptied for a new value, or null when none could be added.
    TaggedField* PrepareField(uint32_t tag);
    bool StoreData(uint32_t tag, uint8_t type, size_t length, void* data);
    bool SetScalar(uint32_t tag, uint8_t type, uint32_t value);
    uint32_t GetScalar(uint32_t tag, uint8_t type) const;
    const void* GetData(uint32_t tag, uint8_t type) const;
    static void FreeValue(TaggedField& field);
    // True when record is nested in this one, at any depth.
    bool Owns(const CTaggedRecord& record) const;
    void Swap(CTaggedRecord& other) noexcept;

    size_t SerializeFields(uint8_t* out) const;
    ParseOutcome ParseAt(const uint8_t* buffer, size_t length, uint32_t depth);
    bool ParseNestedField(const uint8_t* bytes, size_t length, TaggedField& field, uint32_t depth,
                          ParseOutcome& outcome);

    std::unique_ptr<TaggedField[]> m_pFields;
    uint32_t m_nId = 0;
    uint16_t m_nFieldCount = 0;
    uint32_t m_nCapacity = 0;
    uint32_t m_nGrowBy = 0;
    // Where the next lookup starts; lookups move it, so const readers change it too.
    mutable uint32_t m_nCursor = 0xFFFF;
};
