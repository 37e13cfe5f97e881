// Cutting device texts to what a console shows.
#include "directors/DeviceRequests.h"

#include <cstring>

namespace device_fields {

CutText::CutText(const char* text, uint32_t most)
    : m_bNone(text == nullptr), m_text(text != nullptr ? std::string(text, strnlen(text, most)) : std::string()) {}

}  // namespace device_fields
