// The report text buffer.
#include "reporter/ReportText.h"

#include "reporter/SafeFormat.h"

#include <cstdarg>

namespace quibb {

// The size passed includes the NUL slot, so at length 31990 it is 11.
void ReportText::Append(const char* format, ...) {
    if (IsFull())
        return;
    va_list args;
    va_start(args, format);
    m_length += SafeFormatV(m_buffer + m_length, kCapacity + 1 - m_length, format, args);
    va_end(args);
}

}  // namespace quibb
