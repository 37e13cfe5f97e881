// Cutting device texts to what a console shows.
#include "directors/DeviceRequests.h"

#include "foundation/Message.h"
#include "foundation/RecordTag.h"

#include <cstring>

DeviceRequest ReadDeviceRequest(const CMessage& request) {
    DeviceRequest fields;
    fields.id = static_cast<int32_t>(request.GetId());
    fields.on = request.GetInt(MakeTag("ON__"));
    fields.line = request.GetInt(MakeTag("LINE"));
    fields.column = request.GetInt(MakeTag("COL_"));
    fields.state = request.GetInt(MakeTag("STAT"));
    fields.time = request.GetInt(MakeTag("TIME"));
    fields.key = request.GetInt(MakeTag("KEY_"));
    fields.textType = request.GetInt(MakeTag("TTYP"));
    fields.callerId = request.GetString(MakeTag("CLID"));
    fields.text = request.GetString(MakeTag("TEXT"));
    fields.oldShow = request.GetString(MakeTag("OLD_"));
    fields.newShow = request.GetString(MakeTag("NEW_"));
    return fields;
}

namespace device_fields {

CutText::CutText(const char* text, uint32_t most)
    : m_bNone(text == nullptr), m_text(text != nullptr ? std::string(text, strnlen(text, most)) : std::string()) {}

}  // namespace device_fields
