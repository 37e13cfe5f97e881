// CTaggedRecord's wire form: size, writer and bounds-checked parser, all numbers big-endian.
#include "foundation/TaggedRecord.h"

#include "platform/SocketByteOrder.h"

#include <cstring>

namespace {

// The smallest field on the wire: tag, type and a one-byte value.
constexpr size_t kMinFieldWireSize = 6;
constexpr size_t kRecordHeaderSize = 6;

void PutU8(uint8_t*& out, uint8_t value) { *out++ = value; }

void PutU16(uint8_t*& out, uint16_t value) {
    platform::StoreBig16(out, value);
    out += 2;
}

void PutU32(uint8_t*& out, uint32_t value) {
    platform::StoreBig32(out, value);
    out += 4;
}

// Reads big-endian numbers from a buffer; every read checks that its bytes
// lie within the buffer and fails without moving otherwise.
class WireReader {
public:
    WireReader(const uint8_t* buffer, size_t length) : m_pBuffer(buffer), m_nLength(buffer != nullptr ? length : 0) {}

    size_t Used() const { return m_nPosition; }
    size_t Remaining() const { return m_nLength - m_nPosition; }

    [[nodiscard]] bool Take(size_t count, const uint8_t*& bytes) {
        if (count > Remaining())
            return false;
        bytes = m_pBuffer + m_nPosition;
        m_nPosition += count;
        return true;
    }

    [[nodiscard]] bool ReadU8(uint8_t& value) {
        const uint8_t* bytes = nullptr;
        if (!Take(1, bytes))
            return false;
        value = bytes[0];
        return true;
    }

    [[nodiscard]] bool ReadU16(uint16_t& value) {
        const uint8_t* bytes = nullptr;
        if (!Take(2, bytes))
            return false;
        value = platform::LoadBig16(bytes);
        return true;
    }

    [[nodiscard]] bool ReadU32(uint32_t& value) {
        const uint8_t* bytes = nullptr;
        if (!Take(4, bytes))
            return false;
        value = platform::LoadBig32(bytes);
        return true;
    }

private:
    const uint8_t* m_pBuffer;
    size_t m_nLength;
    size_t m_nPosition = 0;
};

// Reads count big-endian numbers of Element's width into a new array.
template <typename Element>
bool ReadArray(WireReader& reader, size_t count, void*& data) {
    const uint8_t* bytes = nullptr;
    if (!reader.Take(count * sizeof(Element), bytes))
        return false;
    Element* elements = new Element[count];
    for (size_t i = 0; i < count; ++i) {
        Element value = 0;
        for (size_t b = 0; b < sizeof(Element); ++b)
            value = static_cast<Element>((value << 8) | bytes[i * sizeof(Element) + b]);
        elements[i] = value;
    }
    data = elements;
    return true;
}

// Copies a text of count bytes and puts a NUL behind it even when the sender
// left it out, so that readers can take it as a C string.
bool ReadText(WireReader& reader, size_t count, void*& data) {
    const uint8_t* bytes = nullptr;
    if (!reader.Take(count, bytes))
        return false;
    char* text = new char[count + 1];
    std::memcpy(text, bytes, count);
    text[count] = '\0';
    data = text;
    return true;
}

// Reads the value of a field of any type but a nested record. The type is
// stored with the data it owns, so that a failure part-way leaves a field
// that RemoveAll frees right.
bool ReadFieldValue(WireReader& reader, uint8_t type, TaggedField& field) {
    switch (type) {
    case kFieldInt:
        field.m_nType = type;
        return reader.ReadU32(field.m_nValue);
    case kFieldWord: {
        field.m_nType = type;
        uint16_t value = 0;
        if (!reader.ReadU16(value))
            return false;
        field.m_nValue = value;
        return true;
    }
    case kFieldByte: {
        field.m_nType = type;
        uint8_t value = 0;
        if (!reader.ReadU8(value))
            return false;
        // Sign-extended: GetByte and TestBool see the byte, GetNumber a negative number.
        field.m_nValue = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(value)));
        return true;
    }
    default:
        break;
    }
    if (!reader.ReadU16(field.m_nLength))
        return false;
    field.m_nType = type;
    if (field.m_nLength == 0)
        return true;
    switch (type) {
    case kFieldString:
        return ReadText(reader, field.m_nLength, field.m_pData);
    case kFieldBlob:
        return ReadArray<uint8_t>(reader, field.m_nLength, field.m_pData);
    case kFieldWordArray:
        return ReadArray<uint16_t>(reader, field.m_nLength, field.m_pData);
    case kFieldDwordArray:
        return ReadArray<uint32_t>(reader, field.m_nLength, field.m_pData);
    default:
        // Blank and unknown types keep their count and carry nothing more.
        return true;
    }
}

}  // namespace

struct CTaggedRecord::ParseOutcome {
    // Bytes used, 0 on failure.
    size_t used = 0;
    // Nesting went beyond kMaxNestingDepth: fails every enclosing record too.
    bool tooDeep = false;
};

size_t CTaggedRecord::GetWireSize() const {
    size_t size = kRecordHeaderSize;
    for (size_t i = 0; i < m_nFieldCount; ++i) {
        const TaggedField& field = m_pFields[i];
        switch (field.m_nType) {
        case kFieldBlank:
            continue;
        case kFieldInt:
            size += 5 + 4;
            continue;
        case kFieldByte:
            size += 5 + 1;
            continue;
        case kFieldString:
        case kFieldBlob:
            size += 5 + 2 + field.m_nLength;
            continue;
        case kFieldWordArray:
            size += 5 + 2 + 2 * static_cast<size_t>(field.m_nLength);
            continue;
        case kFieldDwordArray:
            size += 5 + 2 + 4 * static_cast<size_t>(field.m_nLength);
            continue;
        case kFieldRecord:
            size += 5 + 2 + static_cast<const CTaggedRecord*>(field.m_pData)->GetWireSize();
            continue;
        default:
            // 16-bit values, and unknown types that carry only their count.
            size += 5 + 2;
            continue;
        }
    }
    return size;
}

size_t CTaggedRecord::Serialize(uint8_t* buffer, size_t capacity) const {
    if (buffer == nullptr)
        return 0;
    size_t size = GetWireSize();
    if (size >= kWireSizeLimit || size > capacity)
        return 0;
    return SerializeFields(buffer);
}

size_t CTaggedRecord::SerializeFields(uint8_t* buffer) const {
    uint8_t* out = buffer;
    uint16_t written = 0;
    for (size_t i = 0; i < m_nFieldCount; ++i)
        written += m_pFields[i].m_nType != kFieldBlank ? 1 : 0;
    PutU32(out, m_nId);
    PutU16(out, written);
    for (size_t i = 0; i < m_nFieldCount; ++i) {
        const TaggedField& field = m_pFields[i];
        if (field.m_nType == kFieldBlank)
            continue;
        PutU32(out, field.m_nTag);
        PutU8(out, field.m_nType);
        switch (field.m_nType) {
        case kFieldInt:
            PutU32(out, field.m_nValue);
            continue;
        case kFieldByte:
            PutU8(out, static_cast<uint8_t>(field.m_nValue));
            continue;
        case kFieldWord:
            PutU16(out, static_cast<uint16_t>(field.m_nValue));
            continue;
        case kFieldRecord: {
            const auto* nested = static_cast<const CTaggedRecord*>(field.m_pData);
            PutU16(out, static_cast<uint16_t>(nested->GetWireSize()));
            out += nested->SerializeFields(out);
            continue;
        }
        case kFieldString:
        case kFieldBlob:
            PutU16(out, field.m_nLength);
            if (field.m_nLength != 0)
                std::memcpy(out, field.m_pData, field.m_nLength);
            out += field.m_nLength;
            continue;
        case kFieldWordArray:
            PutU16(out, field.m_nLength);
            for (size_t e = 0; e < field.m_nLength; ++e)
                PutU16(out, static_cast<const uint16_t*>(field.m_pData)[e]);
            continue;
        case kFieldDwordArray:
            PutU16(out, field.m_nLength);
            for (size_t e = 0; e < field.m_nLength; ++e)
                PutU32(out, static_cast<const uint32_t*>(field.m_pData)[e]);
            continue;
        default:
            // An unknown type goes back out as it came: its count and nothing more.
            PutU16(out, field.m_nLength);
            continue;
        }
    }
    return static_cast<size_t>(out - buffer);
}

size_t CTaggedRecord::Parse(const uint8_t* buffer, size_t length) { return ParseAt(buffer, length, 0).used; }

CTaggedRecord::ParseOutcome CTaggedRecord::ParseAt(const uint8_t* buffer, size_t length, uint32_t depth) {
    RemoveAll();
    ParseOutcome failed;
    if (depth > kMaxNestingDepth) {
        failed.tooDeep = true;
        return failed;
    }
    WireReader reader(buffer, length);
    uint32_t id = 0;
    if (!reader.ReadU32(id))
        return failed;
    m_nId = id;
    uint16_t count = 0;
    if (!reader.ReadU16(count))
        return failed;
    // A count that the remaining bytes cannot hold is refused before any allocation.
    if (count > reader.Remaining() / kMinFieldWireSize)
        return failed;
    if (m_nCapacity < count) {
        m_pFields.reset(new TaggedField[count]);
        m_nCapacity = count;
    }
    m_nFieldCount = count;

    for (size_t i = 0; i < count; ++i) {
        TaggedField& field = m_pFields[i];
        uint8_t type = 0;
        bool ok = reader.ReadU32(field.m_nTag) && reader.ReadU8(type);
        if (ok && type == kFieldRecord) {
            uint16_t nestedLength = 0;
            const uint8_t* nestedBytes = nullptr;
            ok = reader.ReadU16(nestedLength) && reader.Take(nestedLength, nestedBytes) &&
                 ParseNestedField(nestedBytes, nestedLength, field, depth, failed);
        } else if (ok) {
            ok = ReadFieldValue(reader, type, field);
        }
        if (!ok) {
            RemoveAll();
            return failed;
        }
    }
    if (reader.Used() >= kWireSizeLimit) {
        RemoveAll();
        return failed;
    }
    return ParseOutcome{reader.Used(), false};
}

bool CTaggedRecord::ParseNestedField(const uint8_t* bytes, size_t length, TaggedField& field, uint32_t depth,
                                     ParseOutcome& outcome) {
    // Nested bytes that do not parse leave an empty nested record; only
    // nesting too deep fails the enclosing records.
    auto* nested = new CTaggedRecord(0, 16);
    field.m_pData = nested;
    field.m_nType = kFieldRecord;
    outcome.tooDeep = nested->ParseAt(bytes, length, depth + 1).tooDeep;
    return !outcome.tooDeep;
}
