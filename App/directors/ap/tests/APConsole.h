// A director console over TCP for the tests of the running console service, and the fixture that
// runs the service on a free port of 127.0.0.1.
#pragma once

#include "directors/ap/APClientThread.h"
#include "directors/ap/APProtocol.h"
#include "directors/ap/APServer.h"
#include "directors/ap/tests/APTestSupport.h"
#include "foundation/FramedChannel.h"
#include "objects/net/CAPConnStream.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ap_test {

// 127.0.0.1, the address consoles connect from unless a test gives another of 127.0.0.0/8.
inline constexpr uint32_t kLoopback = 0x7F000001;

// One console: a TCP connection with its framed channel; a receive buffer of the size given (bytes)
// when it is not 0.
class Console {
public:
    explicit Console(uint16_t port, uint32_t from = kLoopback, int receiveBuffer = 0) {
        const platform::SocketHandle socket = platform::OpenSocket(platform::SocketKind::Stream);
        if (receiveBuffer != 0) {
            EXPECT_EQ(platform::SetReceiveBufferSize(socket, receiveBuffer), 0);
        }
        EXPECT_EQ(platform::BindSocket(socket, platform::MakeSockAddrIn(from, 0)), 0);
        EXPECT_EQ(platform::ConnectSocket(socket, platform::MakeSockAddrIn(kLoopback, port)), 0);
        m_stream.Attach(socket);
        m_channel.AttachStream(&m_stream);
    }
    bool Send(const CTaggedRecord& record) { return m_channel.SendFrame(record); }
    // The next message; false when the connection closed.
    bool Receive(CTaggedRecord& record) { return m_channel.ReceiveFrame(record); }
    // Reads up to the reply of a request; the reply's code, or -1 when the connection closed.
    int32_t ReadReply(std::vector<CTaggedRecord>* items = nullptr) {
        for (CTaggedRecord record; Receive(record);) {
            if (static_cast<int32_t>(record.GetId()) == ap::MSG_REPLY)
                return record.GetInt(ap::tag::ENUM);
            if (items != nullptr)
                items->push_back(record);
        }
        return -1;
    }
    int32_t Request(const CTaggedRecord& record, std::vector<CTaggedRecord>* items = nullptr) {
        return Send(record) ? ReadReply(items) : -1;
    }
    bool SendLogIn(const char* user, const char* password, int32_t session = 0) {
        CTaggedRecord request = ap_test::Request(ap::REQ_CONNECT, session);
        EXPECT_TRUE(request.SetString(ap::tag::USER, user));
        EXPECT_TRUE(request.SetString(ap::tag::PASS, password));
        return Send(request);
    }
    int32_t LogIn(const char* user = "guest", const char* password = "", int32_t session = 0) {
        return SendLogIn(user, password, session) ? ReadReply() : -1;
    }
    int32_t Join(const char* show = "Morning", const char* host = "hubA") {
        CTaggedRecord request = ap_test::Request(ap::REQ_CONNECT_TO_SHOW);
        EXPECT_TRUE(request.SetString(ap::tag::SHOW, show));
        EXPECT_TRUE(request.SetString(ap::tag::PASS, "pw"));
        EXPECT_TRUE(request.SetString(ap::tag::HOST, host));
        return Request(request);
    }
    // Whether the next message is the refusal of a full service of that many places, with the
    // close after it (bounded by the test's watchdog).
    bool IsToldFull(uint32_t places) { return IsRefusedWith(RefusalText(ap::kServiceFullFormat, places)); }
    // The same for a refusal by the address's share of those places.
    bool IsToldItsAddressHoldsItsShare(uint32_t places) {
        return IsRefusedWith(RefusalText(ap::kAddressShareFormat, places / 2));
    }
    bool IsRefusedWith(const std::string& text) {
        CTaggedRecord record;
        if (!Receive(record))
            return false;
        EXPECT_EQ(static_cast<int32_t>(record.GetId()), ap::MSG_REPLY);
        EXPECT_EQ(record.GetInt(ap::tag::SSN), 0);
        EXPECT_STREQ(record.GetString(ap::tag::ETXT), text.c_str());
        return record.GetInt(ap::tag::ENUM) == ap::kServiceFullCode && IsClosedByPeer();
    }
    static std::string RefusalText(const char* format, uint32_t limit) {
        char text[64];
        std::snprintf(text, sizeof text, format, static_cast<unsigned>(limit));
        return text;
    }
    // Waits (bounded by the test's watchdog) for the peer to close.
    bool IsClosedByPeer() {
        CTaggedRecord record;
        while (Receive(record)) {
        }
        return true;
    }
    // Whether the peer closes within the time (real milliseconds); what it sends first is skipped.
    bool ClosedWithin(int milliseconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_stream.WaitForRead(static_cast<int>(left.count())) <= 0)
                return false;
            char byte = 0;
            if (platform::ReceiveBytes(m_stream.GetHandle(), &byte, 1) <= 0)
                return true;
        }
    }
    // Whether a whole message arrives within the time (real milliseconds).
    bool ReceiveWithin(int milliseconds, CTaggedRecord& record) {
        return m_stream.WaitForRead(milliseconds) > 0 && Receive(record);
    }
    CAPConnStream& Stream() { return m_stream; }

private:
    CAPConnStream m_stream;
    CFramedChannel m_channel;
};

// The console service on a free port; every console thread is ended at tear-down.
class APServerFixture : public DirectoryFixture {
public:
    void SetUp() override {
        destroyDirectory = false;
        DirectoryFixture::SetUp();
        StartServer(SAPClientOptions{}, 32);
    }
    void TearDown() override {
        server.reset();
        CAPClientThread::CloseAllAndWait();
        DirectoryFixture::TearDown();
    }
    void StartServer(const SAPClientOptions& options, uint32_t connections) {
        server.reset();
        server = std::make_unique<CAPServer>(options, connections);
        ASSERT_TRUE(server->Listen(0));
        port = server->GetPort();
        ASSERT_NE(port, 0);
        server->Start();
    }

    std::unique_ptr<CAPServer> server;
    uint16_t port = 0;
};

}  // namespace ap_test
