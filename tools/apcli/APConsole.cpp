// CAPConsole: requests and notifications on a console's connection.
#include "tools/apcli/APConsole.h"

#include "directors/ap/APProtocol.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

using namespace ap;

bool CAPConsole::Open(const char* host, uint16_t port) {
    if (m_stream.Connect(host, port) != 0)
        return false;
    // The no-delay result is ignored; the connection works either way.
    static_cast<void>(platform::SetNoDelay(m_stream.GetHandle(), true));
    // Open must succeed before Ask or Listen, since both go through this channel over the stream.
    m_channel.AttachStream(&m_stream);
    return true;
}

CTaggedRecord CAPConsole::MakeRequest(int32_t id) const {
    CTaggedRecord request;
    StartMessage(request, id, m_nSession);
    return request;
}

bool CAPConsole::IsAnswer(int32_t id) {
    // These ids end or fill a request's answer; every other id is treated as a notification.
    return id == MSG_CONNECT_ANSWER || id == MSG_SHOW_ITEM || id == MSG_HOST_ITEM || id == MSG_DIRECTOR_ITEM ||
           id == MSG_SHOW_INFO || id == MSG_REPLY || id == MSG_HOST_SHOW_ITEM;
}

bool CAPConsole::Receive(CTaggedRecord& record) { return m_channel.ReceiveFrame(record); }

SAPReply CAPConsole::Ask(const CTaggedRecord& request) {
    SAPReply reply;
    if (!m_channel.SendFrame(request))
        return reply;
    // Notifications that arrive while waiting go to the handler, the connect answer sets
    // connected, list items are kept in order, and MSG_REPLY ends the wait; if the connection
    // closes first, received stays false.
    for (CTaggedRecord record; Receive(record);) {
        const auto id = static_cast<int32_t>(record.GetId());
        if (!IsAnswer(id)) {
            if (m_handler)
                m_handler(record);
            continue;
        }
        if (id == MSG_CONNECT_ANSWER) {
            reply.connected = record.GetInt(tag::RET) == 1;
            continue;
        }
        if (id != MSG_REPLY) {
            reply.items.push_back(record);
            continue;
        }
        reply.received = true;
        reply.code = record.GetInt(tag::ENUM);
        const char* text = record.GetString(tag::ETXT);
        // A reply without ETXT gives empty text.
        reply.text = text != nullptr ? text : "";
        return reply;
    }
    return reply;
}

bool CAPConsole::Listen(int milliseconds) {
    // A negative time is clamped to 0 before the cast; the deadline is not used in that case
    // anyway.
    const uint64_t end = platform::MonotonicMs() + static_cast<uint64_t>(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        // With a negative time there is no wait, and Receive blocks until a message comes or the
        // connection closes.
        if (milliseconds >= 0) {
            const uint64_t now = platform::MonotonicMs();
            if (now >= end)
                return true;
            // Waits only for what is left: Listen(50) called 30 ms in waits at most 20. A timeout
            // loops back and returns true at the deadline check.
            const int ready = m_stream.WaitForRead(static_cast<int>(end - now));
            if (ready < 0)
                return false;
            if (ready == 0)
                continue;
        }
        CTaggedRecord record;
        if (!Receive(record))
            return false;
        if (m_handler)
            m_handler(record);
    }
}
