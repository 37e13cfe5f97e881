// CRefString: buffers, sharing, copy-before-write and the text operations.
#include "foundation/RefString.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace {

// The shared empty representation: never counted, never freed, never written
// beyond the NUL it already holds.
struct EmptyRepresentation {
    // Its reference count of -1 and capacity of 0 set it apart. Release and IsSharedEmpty know it
    // by its address, CopyBeforeWrite never copies it, and Append always moves away from it
    // through AssignConcat.
    CRefStringData header;
    char text[1];
};
// constinit fills it before any dynamic initialization, so strings built by static constructors
// can already point at it.
constinit EmptyRepresentation g_emptyString{{-1, 0, 0}, {0}};

// DataOf and GetData step back exactly one header from the text, which holds only because the text
// follows the header with no padding.
static_assert(offsetof(EmptyRepresentation, text) == sizeof(CRefStringData), "the text follows the header directly");

char* EmptyText() { return g_emptyString.text; }

CRefStringData* DataOf(char* text) { return reinterpret_cast<CRefStringData*>(text) - 1; }

// A private buffer of the given capacity: count 1, length 0, text[0] NUL.
char* AllocateBuffer(uint32_t capacity) {
    // A zero capacity shares the empty representation, so a zero-length result allocates nothing.
    if (capacity == 0)
        return EmptyText();
    // Header, capacity and NUL must fit in 32 bits; for example a capacity of UINT32_MAX - 12
    // throws.
    if (capacity > UINT32_MAX - sizeof(CRefStringData) - 1)
        throw std::bad_alloc();
    void* block = ::operator new(sizeof(CRefStringData) + capacity + 1);
    // The count starts at 1 for the string that asked for the buffer.
    auto* data = new (block) CRefStringData{{1}, 0, capacity};
    data->Text()[0] = '\0';
    return data->Text();
}

uint32_t LengthOf(const char* text) {
    if (text == nullptr)
        return 0;
    size_t length = std::strlen(text);
    // This is the same limit as AllocateBuffer's, so any length returned here can also be
    // allocated.
    if (length > UINT32_MAX - sizeof(CRefStringData) - 1)
        throw std::bad_alloc();
    return static_cast<uint32_t>(length);
}

char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Case-insensitive byte comparison (ASCII letters folded to lower case).
int CompareNoCase(const char* left, const char* right) {
    // Stops at the first difference, or where both end together; "Abc" against "aBd" folds to
    // equal, equal, then 'c' < 'd', giving -1.
    for (;; ++left, ++right) {
        unsigned char l = static_cast<unsigned char>(FoldLower(*left));
        unsigned char r = static_cast<unsigned char>(FoldLower(*right));
        if (l != r)
            return l < r ? -1 : 1;
        if (l == 0)
            return 0;
    }
}

bool TextIsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// Equality rule shared by the exact and no-case forms: two non-empty texts
// compare by content, otherwise they are equal exactly when both are empty.
template <typename Compare>
bool TextsEqual(const char* left, const char* right, Compare compare) {
    bool leftEmpty = TextIsEmpty(left);
    bool rightEmpty = TextIsEmpty(right);
    if (!leftEmpty && !rightEmpty)
        return compare(left, right) == 0;
    return leftEmpty && rightEmpty;
}

}  // namespace

CRefString::CRefString(uint32_t capacity) : m_pchData(AllocateBuffer(capacity)) {}

// A relaxed increment is enough because the source's own reference keeps the buffer alive
// meanwhile.
CRefString::CRefString(const CRefString& source) : m_pchData(EmptyText()) {
    if (source.IsSharedEmpty())
        return;
    source.GetData()->m_nRefs.fetch_add(1, std::memory_order_relaxed);
    m_pchData = source.m_pchData;
}

CRefString::CRefString(const char* text) : CRefString(text, LengthOf(text)) {}

CRefString::CRefString(const char* bytes, uint32_t count) : m_pchData(EmptyText()) {
    if (bytes == nullptr || count == 0)
        return;
    AssignConcat(bytes, count, nullptr, 0);
}

CRefString::~CRefString() { Release(); }

CRefString& CRefString::operator=(const CRefString& source) {
    // This also covers two strings that both point at the shared empty representation.
    if (m_pchData == source.m_pchData)
        return *this;
    // Releasing first cannot free the source's buffer, since the source still holds its own
    // reference.
    Release();
    if (source.IsSharedEmpty())
        return *this;
    source.GetData()->m_nRefs.fetch_add(1, std::memory_order_relaxed);
    m_pchData = source.m_pchData;
    return *this;
}

CRefString& CRefString::operator=(const char* text) {
    // The copy is made before the old buffer goes, so a text that points
    // into this string's own buffer stays readable while it is copied.
    CRefString copy(text);
    Release();
    m_pchData = copy.m_pchData;
    // The copy gives up the buffer without releasing it, so its destructor leaves the reference
    // that this string took over.
    copy.PointAtEmpty();
    return *this;
}

void CRefString::Empty() { Release(); }

// A private buffer of length 0, as CRefString(capacity) makes, counts as empty too.
bool CRefString::IsEmpty() const { return IsSharedEmpty() || TextIsEmpty(m_pchData); }

char* CRefString::GetBuffer(int32_t n) {
    CopyBeforeWrite();
    CRefStringData* data = GetData();
    if (n <= 0 || static_cast<uint32_t>(n) <= data->m_nCapacity)
        return m_pchData;
    // Growing copies length + 1 bytes, so the old text and its NUL survive. For example, length 4
    // and capacity 4 with GetBuffer(10) give capacity 10 holding the same 4 characters.
    char* grown = AllocateBuffer(static_cast<uint32_t>(n));
    std::memcpy(grown, m_pchData, data->m_nLength + 1);
    DataOf(grown)->m_nLength = data->m_nLength;
    Release();
    m_pchData = grown;
    return m_pchData;
}

void CRefString::ReleaseBuffer(int32_t n) {
    CopyBeforeWrite();
    if (IsSharedEmpty())
        return;
    CRefStringData* data = GetData();
    // The length is clamped to the capacity: with capacity 8, ReleaseBuffer(20) gives length 8 and
    // ReleaseBuffer(3) gives 3.
    uint32_t length = data->m_nCapacity;
    if (n >= 0 && static_cast<uint32_t>(n) < length)
        length = static_cast<uint32_t>(n);
    if (n < 0) {
        // The caller's text may lack its NUL: the search stops at the capacity.
        const void* nul = std::memchr(m_pchData, '\0', data->m_nCapacity);
        if (nul != nullptr)
            length = static_cast<uint32_t>(static_cast<const char*>(nul) - m_pchData);
    }
    data->m_nLength = length;
    // The index is at most the capacity, which is the extra byte every buffer keeps for the NUL.
    m_pchData[length] = '\0';
}

bool CRefString::operator==(const CRefString& other) const {
    if (m_pchData == other.m_pchData)
        return true;
    // Texts compare only up to their first NUL, not over GetLength. The shared empty text and a
    // private empty buffer compare equal.
    return TextsEqual(m_pchData, other.m_pchData, std::strcmp);
}

bool CRefString::operator==(const char* text) const {
    if (text == m_pchData)
        return true;
    return TextsEqual(IsEmpty() ? nullptr : m_pchData, text, std::strcmp);
}

bool CRefString::EqualsNoCase(const CRefString& other) const {
    if (m_pchData == other.m_pchData)
        return true;
    return TextsEqual(m_pchData, other.m_pchData, CompareNoCase);
}

bool CRefString::EqualsNoCase(const char* text) const {
    if (text == m_pchData)
        return true;
    return TextsEqual(IsEmpty() ? nullptr : m_pchData, text, CompareNoCase);
}

bool CRefString::operator<(const CRefString& other) const {
    if (m_pchData == other.m_pchData || IsEmpty() || other.IsEmpty())
        return false;
    return std::strcmp(m_pchData, other.m_pchData) < 0;
}

bool CRefString::operator>(const CRefString& other) const {
    if (m_pchData == other.m_pchData || IsEmpty() || other.IsEmpty())
        return false;
    return std::strcmp(m_pchData, other.m_pchData) > 0;
}

uint32_t CRefString::GetHash() const {
    uint32_t hash = 0;
    uint32_t length = GetLength();
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t c = static_cast<unsigned char>(m_pchData[i]);
        // For "ab": 'a' gives 0x61, then (0x61 << 8) | (0 ^ 0x62) gives 0x6162.
        hash = (hash << 8) | (((hash >> 24) ^ c) & 0xFF);
    }
    return hash;
}

CRefString operator+(const CRefString& left, const CRefString& right) {
    CRefString result;
    result.AssignConcat(left, left.GetLength(), right, right.GetLength());
    return result;
}

CRefString operator+(const CRefString& left, const char* right) {
    CRefString result;
    result.AssignConcat(left, left.GetLength(), right, LengthOf(right));
    return result;
}

CRefString operator+(const char* left, const CRefString& right) {
    CRefString result;
    result.AssignConcat(left, LengthOf(left), right, right.GetLength());
    return result;
}

CRefString operator+(const CRefString& left, char right) {
    CRefString result;
    // The parameter's address serves as a one-byte piece; AssignConcat copies by count, so no NUL
    // is needed.
    result.AssignConcat(left, left.GetLength(), &right, 1);
    return result;
}

CRefString operator+(char left, const CRefString& right) {
    CRefString result;
    result.AssignConcat(&left, 1, right, right.GetLength());
    return result;
}

CRefString CRefString::Mid(int32_t first, int32_t count) const {
    uint32_t length = GetLength();
    // For "hello": Mid(3, 10) clamps take to 2 and gives "lo", Mid(-2, 2) starts at 0 and gives
    // "he", and Mid(6, 1) gives an empty string.
    uint32_t from = first < 0 ? 0 : static_cast<uint32_t>(first);
    if (from > length)
        return CRefString();
    uint32_t take = count < 0 ? 0 : static_cast<uint32_t>(count);
    if (take > length - from)
        take = length - from;
    return CRefString(m_pchData + from, take);
}

CRefString CRefString::Mid(int32_t first) const {
    uint32_t length = GetLength();
    uint32_t from = first < 0 ? 0 : static_cast<uint32_t>(first);
    if (from > length)
        return CRefString();
    return CRefString(m_pchData + from, length - from);
}

CRefString CRefString::Left(int32_t n) const {
    uint32_t length = GetLength();
    uint32_t take = n < 0 ? 0 : static_cast<uint32_t>(n);
    if (take > length)
        take = length;
    return CRefString(m_pchData, take);
}

CRefString CRefString::Right(int32_t n) const {
    uint32_t length = GetLength();
    uint32_t take = n < 0 ? 0 : static_cast<uint32_t>(n);
    if (take > length)
        take = length;
    // Takes the last take characters: for "hello", Right(3) starts at offset 2 and gives "llo".
    return CRefString(m_pchData + length - take, take);
}

CRefString& CRefString::operator+=(const char* text) {
    Append(text, LengthOf(text));
    return *this;
}

CRefString& CRefString::operator+=(char c) {
    Append(&c, 1);
    return *this;
}

CRefString& CRefString::operator+=(const CRefString& other) {
    Append(other.m_pchData, other.GetLength());
    return *this;
}

void CRefString::MakeUpper() {
    CopyBeforeWrite();
    // The loop runs to the first NUL, not to GetLength. On the shared empty text CopyBeforeWrite
    // does nothing and the loop stops at once.
    for (char* p = m_pchData; *p != '\0'; ++p)
        *p = FoldUpper(*p);
}

void CRefString::MakeLower() {
    CopyBeforeWrite();
    for (char* p = m_pchData; *p != '\0'; ++p)
        *p = FoldLower(*p);
}

void CRefString::MakeReverse() {
    CopyBeforeWrite();
    // Only the part before the first NUL is reversed: "abc" becomes "cba".
    size_t length = std::strlen(m_pchData);
    for (size_t i = 0; i < length / 2; ++i) {
        char c = m_pchData[i];
        m_pchData[i] = m_pchData[length - 1 - i];
        m_pchData[length - 1 - i] = c;
    }
}

bool CRefString::IsSharedEmpty() const { return m_pchData == EmptyText(); }

void CRefString::PointAtEmpty() { m_pchData = EmptyText(); }

void CRefString::Release() {
    if (IsSharedEmpty())
        return;
    CRefStringData* data = GetData();
    // fetch_sub returns the old count, so the buffer is freed when this was the last holder.
    // acq_rel makes the other holders' earlier accesses happen before the free.
    if (data->m_nRefs.fetch_sub(1, std::memory_order_acq_rel) - 1 < 1) {
        data->~CRefStringData();
        ::operator delete(data);
    }
    // The object is left pointing at the empty text, so it stays usable; Empty and the destructor
    // rely on this.
    PointAtEmpty();
}

void CRefString::CopyBeforeWrite() {
    // The shared empty representation's -1 is below 2, so it is never copied. A copy gets capacity
    // equal to its length, with no spare room.
    if (GetData()->m_nRefs.load(std::memory_order_acquire) < 2)
        return;
    AssignConcat(m_pchData, GetLength(), nullptr, 0);
}

void CRefString::AssignConcat(const char* first, uint32_t firstLength, const char* second, uint32_t secondLength) {
    // For example, a first length of UINT32_MAX - 2 and a second length of 5 would wrap, so this
    // throws instead.
    if (secondLength > UINT32_MAX - firstLength)
        throw std::bad_alloc();
    uint32_t length = firstLength + secondLength;
    char* text = AllocateBuffer(length);
    // A total of 0 leaves the shared empty text, into which nothing is written.
    if (length != 0) {
        if (firstLength != 0)
            std::memcpy(text, first, firstLength);
        if (secondLength != 0)
            std::memcpy(text + firstLength, second, secondLength);
        text[length] = '\0';
        DataOf(text)->m_nLength = length;
    }
    // The pieces may lie in the old buffer, so it goes only after the copy.
    Release();
    m_pchData = text;
}

void CRefString::Append(const char* text, uint32_t n) {
    if (n == 0)
        return;
    CRefStringData* data = GetData();
    uint32_t length = data->m_nLength;
    bool privateBuffer = data->m_nRefs.load(std::memory_order_acquire) < 2;
    // In place only when the buffer is private and has room: with capacity 10 and length 4,
    // appending 3 gives length 7 without allocating.
    if (privateBuffer && n <= data->m_nCapacity - length) {
        // memmove accepts a text that lies in this same buffer, as in s += s.
        std::memmove(m_pchData + length, text, n);
        data->m_nLength = length + n;
        m_pchData[length + n] = '\0';
        return;
    }
    // A shared or full buffer is replaced by one of exactly length + n characters, so the next
    // append copies again.
    AssignConcat(m_pchData, length, text, n);
}
