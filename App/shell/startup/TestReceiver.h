// CTestReceiver: takes line-manager messages from an outside test program over UDP and plays
// them into the configured desk consoles (console buttons) and configured phone lines (line
// events). It takes anything sent to it without authentication, so it runs only when the hub is
// started with --test-receiver, and listens on 127.0.0.1 alone.
//
// A datagram is a tagged record: "DEST" names the hub (others are ignored), "TYPE" 0 is a console
// message for the desk "DIR", "TYPE" 4 a message for the configured phone line "PLID"; the
// record id is the message id.
//
// Threading and lifetime: its own thread "TestReceiver", started after the desks exist and stopped
// and joined first at teardown; console presses go to the director through the device's upcalls,
// line events are posted to the "CApplication" pump.
#pragma once

#include "foundation/AppThread.h"
#include "objects/net/InetSocket.h"

#include <cstdint>

class CHubConfiguration;
class CMessage;

class CTestReceiver final : public CAppThread {
public:
    static constexpr uint16_t kDefaultPort = 10234;
    static constexpr size_t kDatagramSize = 512;

    explicit CTestReceiver(const CHubConfiguration& configuration);
    ~CTestReceiver() override;

    // Binds 127.0.0.1 on the port (0 takes a free one) and starts the thread; false (traced) when
    // the socket cannot be had.
    [[nodiscard]] bool Open(uint16_t port);
    // Ends the thread and closes the socket.
    void Shutdown();

    // Handles one record; false stops the receiver.
    bool ProcessLMMessage(const CMessage& record);

    uint32_t Run() override;

private:
    bool ProcessConsoleMessage(const CMessage& record);
    bool ProcessLineMessage(const CMessage& record);

    const CHubConfiguration& m_configuration;
    InetSocket m_socket;
};
