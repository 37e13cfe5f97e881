// CAPConsole: the console end of one connection to a hub's console service: it sends requests,
// collects the list items and the reply of each, and hands every notification that arrives on
// the way, or while it waits, to a handler.
#pragma once

#include "foundation/FramedChannel.h"
#include "foundation/TaggedRecord.h"
#include "objects/net/CAPConnStream.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SAPReply {
    // False when the connection failed before the reply came.
    bool received = false;
    int32_t code = 0;
    std::string text;
    // The list items and the show information that came before the reply.
    std::vector<CTaggedRecord> items;
    // The connect answer's "RET_", for a Connect.
    bool connected = false;
};

class CAPConsole {
public:
    using NotificationHandler = std::function<void(const CTaggedRecord& notification)>;

    explicit CAPConsole(int32_t session) : m_nSession(session) {}

    // Opens the connection; false when the hub cannot be reached.
    [[nodiscard]] bool Open(const char* host, uint16_t port);
    void SetNotificationHandler(NotificationHandler handler) { m_handler = std::move(handler); }

    // A new request of the id with this console's session number, for the caller to fill.
    CTaggedRecord MakeRequest(int32_t id) const;
    // Sends the request and reads up to its reply.
    SAPReply Ask(const CTaggedRecord& request);
    // Hands the notifications that arrive within the time to the handler; false when the
    // connection closed. A negative time waits without end.
    bool Listen(int milliseconds);

private:
    // Reads one message; false when the connection closed.
    bool Receive(CTaggedRecord& record);
    // True for the messages that answer a request rather than tell news.
    static bool IsAnswer(int32_t id);

    int32_t m_nSession;
    CAPConnStream m_stream;
    CFramedChannel m_channel;
    NotificationHandler m_handler;
};
