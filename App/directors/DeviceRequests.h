// The remote requests of director devices: the ids of the queries, and the sizes of the fields a
// device accepts from another hub and shows on a console.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// The queries of a device's name and route; the requests 4002 to 4021 carry notifications and
// are numbered in their table (DeviceNotifications.h).
enum DirDeviceRequestId : int32_t {
    kDeviceGetName = 4000,
    kDeviceGetRoute64 = 4001,
};

// What a console shows: line positions as a studio numbers them on its buttons (two columns of
// twelve rows), the columns of a director position, and the longest texts of each kind.
namespace device_fields {

inline constexpr int32_t kLinePositions = 24;
inline constexpr int32_t kColumns = 4;
// The column of a hold or drop that names none (every line: a producer's ready hold).
inline constexpr int32_t kNoColumn = -1;
inline constexpr int32_t kMostLineState = 0xFFFF;
inline constexpr uint32_t kCallerIdChars = 64;
inline constexpr uint32_t kShowNameChars = 64;
inline constexpr uint32_t kTextChars = 256;

inline bool IsLine(int32_t line) { return line >= 0 && line < kLinePositions; }
inline bool IsColumn(int32_t column) { return column >= 0 && column < kColumns; }
// None fits any field.
inline bool TextFits(const char* text, uint32_t most) { return text == nullptr || std::strlen(text) <= most; }

}  // namespace device_fields

namespace device_fields {

// The text cut to at most `most` characters, so that a console's field is never overrun; none
// stays none.
class CutText {
public:
    CutText(const char* text, uint32_t most);
    operator const char*() const { return m_bNone ? nullptr : m_text.c_str(); }

private:
    bool m_bNone;
    std::string m_text;
};

}  // namespace device_fields
