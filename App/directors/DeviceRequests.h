// The remote requests of director devices (4000 to 4021): their ids, and the sizes of the fields
// a device accepts from another hub and shows on a console.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

enum DirDeviceRequestId : int32_t {
    kDeviceGetName = 4000,
    kDeviceGetRoute64 = 4001,
    kDeviceSetMode = 4002,
    kDeviceSetSpeaker = 4003,
    kDeviceSetRecord = 4004,
    kDeviceSetBusyAll = 4005,
    kDeviceSetTransfer = 4006,
    kDeviceSetMute = 4007,
    kDeviceSetRingMute = 4008,
    kDeviceSetDelayDump = 4009,
    kDeviceSetHandset = 4010,
    kDeviceSetFlag4011 = 4011,
    kDeviceLineState = 4012,
    kDeviceSeizeLine = 4013,
    kDeviceRingLine = 4014,
    kDeviceDropLine = 4015,
    kDeviceAnswerLine = 4016,
    kDeviceSelectLine = 4017,
    kDeviceDialKey = 4018,
    kDeviceNotify4019 = 4019,
    kDeviceShowChange = 4020,
    kDeviceText = 4021,
};

class CMessage;

// The fields of one device request, each read once from the record, so that what is checked is
// what is carried out even when a record repeats a tag. A missing integer reads as 0, a missing
// text as none.
struct DeviceRequest {
    int32_t id = 0;
    int32_t on = 0;                  // "ON__"
    int32_t line = 0;                // "LINE"
    int32_t column = 0;              // "COL_"
    int32_t state = 0;               // "STAT"
    int32_t time = 0;                // "TIME"
    int32_t key = 0;                 // "KEY_"
    int32_t textType = 0;            // "TTYP"
    const char* callerId = nullptr;  // "CLID"
    const char* text = nullptr;      // "TEXT"
    const char* oldShow = nullptr;   // "OLD_"
    const char* newShow = nullptr;   // "NEW_"
};

// Reads the request's fields; the texts point into the record.
DeviceRequest ReadDeviceRequest(const CMessage& request);

// What a console shows: line positions as a studio numbers them on its buttons (two columns of
// twelve rows), the columns of a director position, and the longest texts of each kind.
namespace device_fields {

inline constexpr int32_t kLinePositions = 24;
inline constexpr int32_t kColumns = 4;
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
