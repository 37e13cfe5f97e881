// The maintenance console's trace dispatcher.
#include "TelnetServer/maintenance/TelnetDispatcher.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/Trace.h"

void CTraceTextMsg::SetText(const char* text, std::size_t length) {
    // Longer text is cut, so 300 bytes keep their first 256.
    m_length = std::min(length, kTextSize);
    std::memcpy(m_text, text, m_length);
}

CTelnetDispatcher::CTelnetDispatcher(BroadcastFunction broadcast)
    : CMessagePump(100, 5000, 0, "TelnetDispatcher"), m_broadcast(broadcast) {}

CTelnetDispatcher::~CTelnetDispatcher() {
    StopAndWait();
    // Queued messages are returned only after the pump's thread has stopped, so no Dispatch runs
    // while they go back to the pool.
    ReturnQueued();
}

void CTelnetDispatcher::SendText(const char* text, std::size_t length) {
    if (text == nullptr || length == 0)
        return;
    // At 1024 waiting messages the text is counted instead of posted, so the writer never waits.
    if (GetQueuedCount() >= kMaxQueued) {
        m_dropped.fetch_add(1);
        return;
    }
    CTraceTextMsg* message = m_pool.Get();
    message->Set(0, this);
    message->SetText(text, length);
    (void)Post(message);
}

void CTelnetDispatcher::FatalErr(const char* format, ...) {
    char text[CTraceTextMsg::kTextSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    char line[CTraceTextMsg::kTextSize + 32];
    const int length = std::snprintf(line, sizeof line, "===>OOPS: ERROR%s\r", text);
    // snprintf returns the length it wanted, which can exceed the buffer. Taking the minimum with
    // strlen sends only what was written. For "x", the line is "===>OOPS: ERRORx\r", 17 bytes.
    SendText(line, std::min(static_cast<std::size_t>(std::max(length, 0)), std::strlen(line)));
    TRACE_ERROR("FatalErr  %s \n", line);
}

bool CTelnetDispatcher::Dispatch(CAppMsg* message) {
    // Messages of any other type are not handled here, which the false return reports.
    if (message == nullptr || message->GetType() != CTraceTextMsg::kType)
        return false;
    const auto* text = static_cast<const CTraceTextMsg*>(message);
    m_broadcast(text->GetText(), text->GetLength());
    return true;
}
