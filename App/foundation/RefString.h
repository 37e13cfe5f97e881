// CRefString: the hub's copy-on-write text with a shared empty representation.
//
// Threading: the reference count of a buffer is changed atomically, so copies
// of one string may be taken, passed by value and dropped on different
// threads. A shared buffer is never written; a write first makes a private
// copy. A single CRefString object is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>

// Header of a string buffer; the characters and their NUL follow it directly.
struct CRefStringData {
    // Holders of the buffer; -1 for the shared empty representation.
    std::atomic<int32_t> m_nRefs;
    // Characters in use, the NUL not counted.
    uint32_t m_nLength;
    // Characters the buffer can hold, the NUL not counted.
    uint32_t m_nCapacity;

    char* Text() { return reinterpret_cast<char*>(this + 1); }
};

static_assert(sizeof(CRefStringData) == 12, "buffer header is three 32-bit values");

class CRefString {
public:
    // Empty text with a private buffer of the given capacity (0: the shared empty representation).
    explicit CRefString(uint32_t capacity = 0);
    CRefString(const CRefString& source);
    // A null or empty text gives the shared empty representation.
    CRefString(const char* text);
    // Exactly count bytes followed by a NUL; a null pointer or 0 gives the empty representation.
    CRefString(const char* bytes, uint32_t count);
    virtual ~CRefString();

    CRefString& operator=(const CRefString& source);
    CRefString& operator=(const char* text);
    void Empty();

    operator const char*() const { return m_pchData; }
    uint32_t GetLength() const { return GetData()->m_nLength; }
    bool IsEmpty() const;

    // Makes the buffer private and at least n characters large; the caller may
    // write up to n characters into the result and then calls ReleaseBuffer.
    char* GetBuffer(int32_t n);
    // Sets the length to n, or to the length of the NUL-terminated text when
    // n is negative, at most the capacity, and writes the NUL.
    void ReleaseBuffer(int32_t n = -1);

    bool operator==(const CRefString& other) const;
    bool operator==(const char* text) const;
    bool EqualsNoCase(const CRefString& other) const;
    bool EqualsNoCase(const char* text) const;
    // Byte order when both are non-empty; false when either is empty or both share one buffer.
    bool operator<(const CRefString& other) const;
    bool operator>(const CRefString& other) const;
    // The text rotated into 32 bits: h = rotl(h, 8) with the character XORed into the low byte.
    uint32_t GetHash() const;

    friend CRefString operator+(const CRefString& left, const CRefString& right);
    friend CRefString operator+(const CRefString& left, const char* right);
    friend CRefString operator+(const char* left, const CRefString& right);
    friend CRefString operator+(const CRefString& left, char right);
    friend CRefString operator+(char left, const CRefString& right);

    CRefString Mid(int32_t first, int32_t count) const;
    CRefString Mid(int32_t first) const;
    CRefString Left(int32_t n) const;
    CRefString Right(int32_t n) const;

    CRefString& operator+=(const char* text);
    CRefString& operator+=(char c);
    CRefString& operator+=(const CRefString& other);

    void MakeUpper();
    void MakeLower();
    void MakeReverse();

private:
    CRefStringData* GetData() const { return reinterpret_cast<CRefStringData*>(m_pchData) - 1; }
    bool IsSharedEmpty() const;
    // Points at the shared empty representation without releasing anything.
    void PointAtEmpty();
    // Gives up this string's reference to its buffer; frees it when it was the last.
    void Release();
    // Makes a buffer shared with other strings private before it is written.
    void CopyBeforeWrite();
    // Replaces the buffer by a new private one holding exactly the given pieces.
    void AssignConcat(const char* first, uint32_t firstLength, const char* second, uint32_t secondLength);
    void Append(const char* text, uint32_t n);

    // Text of the buffer; the header lies just before it. Never null.
    char* m_pchData;
};
