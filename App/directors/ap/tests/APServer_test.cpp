// The console service over TCP on 127.0.0.1: log-in and answers, the connection limit, the
// log-in time, a console that stops reading while another keeps up, and a hub going away.
#include "directors/ap/APServer.h"

#include "directors/ap/APProtocol.h"
#include "directors/ap/APSettings.h"
#include "directors/ap/tests/APConsole.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ap;
using namespace ap_test;
using ::testing::_;

namespace {

class APServerTest : public APServerFixture {
public:
    // Captures the devices the studio is asked to attach.
    void CaptureAttachedDevices() {
        ON_CALL(*studio, Attach(_, _, _, _, _))
            .WillByDefault([this](bool, HDirDeviceBase device, const char*, const char*, bool) {
                devices.push_back(device);
                return directorHandle;
            });
    }

    std::vector<HDirDeviceBase> devices;
};

}  // namespace

TEST_F(APServerTest, RequestsBeforeLogInAreRefusedThenTheConsoleWorks) {
    Console console(port);
    // Each request is refused with its own first failure, never as a log-in that was not tried.
    EXPECT_EQ(console.Request(Request(REQ_ENUMERATE_SHOWS)), 2001);
    EXPECT_EQ(console.Join(), 5001);
    EXPECT_EQ(console.LogIn("alice", "wrong"), 1003);
    EXPECT_EQ(console.Request(Request(REQ_ENUMERATE_SHOWS)), 2001);
    EXPECT_EQ(console.LogIn("alice", "Secret"), 1);
    std::vector<CTaggedRecord> shows;
    EXPECT_EQ(console.Request(Request(REQ_ENUMERATE_SHOWS), &shows), 2);
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_STREQ(shows[0].GetString(tag::SHOW), "Morning");
    // An id out of range ends the connection without an answer.
    ASSERT_TRUE(console.Send(Request(22)));
    EXPECT_TRUE(console.IsClosedByPeer());
}

TEST_F(APServerTest, TheConnectionBeyondTheLimitIsToldTheServiceIsFullAndClosed) {
    std::vector<std::unique_ptr<Console>> consoles;
    for (int i = 0; i < 32; ++i) {
        consoles.push_back(std::make_unique<Console>(port));
        ASSERT_EQ(consoles.back()->LogIn(), 1) << "console " << i;
    }
    // Whether it waits for the service or speaks first, as a console does.
    Console silent(port);
    EXPECT_TRUE(silent.IsToldFull(32));
    Console refused(port);
    ASSERT_TRUE(refused.SendLogIn("guest", ""));
    EXPECT_TRUE(refused.IsToldFull(32));
    // The others are still served.
    EXPECT_EQ(consoles.front()->Request(Request(REQ_ENUMERATE_SHOWS)), 2);
    consoles.pop_back();
    // A place freed is taken again (the closed console's thread ends on its own).
    for (;;) {
        Console again(port);
        if (again.LogIn() == 1)
            break;
    }
}

TEST_F(APServerTest, AConnectionThatNeverLogsInIsClosed) {
    SAPClientOptions options;
    options.loginTimeoutMs = 200;
    StartServer(options, 32);
    Console idle(port);
    EXPECT_TRUE(idle.IsClosedByPeer());
    Console late(port);
    EXPECT_EQ(late.LogIn(), 1);
}

TEST_F(APServerTest, TwoConsolesOnOneStudioSeeTheSameChangesInOrder) {
    CaptureAttachedDevices();
    Console producer(port);
    Console talent(port);
    for (Console* console : {&producer, &talent}) {
        ASSERT_EQ(console->LogIn(), 1);
        ASSERT_EQ(console->Join(), 5);
        ASSERT_EQ(console->Request(Request(REQ_ATTACH_AS_TALENT)), 8);
    }
    ASSERT_EQ(devices.size(), 2u);
    constexpr int kChanges = 50;
    for (int i = 0; i < kChanges; ++i) {
        for (const HDirDeviceBase& device : devices)
            device.Notify(DeviceNotification::LineState(i % 12, 0, 0x0301, i));
    }
    for (Console* console : {&producer, &talent}) {
        for (int i = 0; i < kChanges; ++i) {
            CTaggedRecord record;
            ASSERT_TRUE(console->Receive(record));
            ASSERT_EQ(static_cast<int32_t>(record.GetId()), MSG_LINE_STATE);
            EXPECT_EQ(record.GetInt(tag::TIME), i);
            EXPECT_EQ(record.GetInt(tag::LINE), i % 12);
        }
    }
}

TEST_F(APServerTest, AStalledConsoleIsCutOffWhileTheOtherKeepsItsNews) {
    CaptureAttachedDevices();
    Console reader(port);
    Console stalled(port);
    for (Console* console : {&reader, &stalled}) {
        ASSERT_EQ(console->LogIn(), 1);
        ASSERT_EQ(console->Join(), 5);
        ASSERT_EQ(console->Request(Request(REQ_ATTACH_AS_TALENT)), 8);
    }
    ASSERT_EQ(devices.size(), 2u);
    const std::string text(8000, 'x');
    // The stalled console's socket buffers fill, then its device's queue: it is cut off and its
    // thread ends. Each change reaches the reading console meanwhile, one by one.
    ASSERT_EQ(CAPClientThread::CountLiving(), 2u);
    for (int i = 0; CAPClientThread::CountLiving() == 2; ++i) {
        devices[1].Notify(DeviceNotification::Text(1, text.c_str(), -1));
        devices[0].Notify(DeviceNotification::LineState(1, 0, 0x0100, i));
        CTaggedRecord record;
        ASSERT_TRUE(reader.Receive(record));
        ASSERT_EQ(record.GetInt(tag::TIME), i);
    }
    EXPECT_TRUE(stalled.IsClosedByPeer());
}

TEST_F(APServerTest, RefreshesAskedForByOneConsoleCostNoOtherConsoleItsConnection) {
    constexpr int32_t kRefreshedLines = 16;
    constexpr int kReadFlood = 20000;
    constexpr int kSlowLineBuffer = 4096;
    SAPClientOptions options;
    options.writeTimeoutMs = 1000;
    StartServer(options, 32);
    CaptureAttachedDevices();
    std::atomic<int> refreshes{0};
    // The director's refresh sends every line to every device attached to it.
    ON_CALL(*director, UpdateAll()).WillByDefault([this, &refreshes] {
        for (const HDirDeviceBase& device : devices) {
            for (int32_t line = 0; line < kRefreshedLines; ++line)
                device.Notify(DeviceNotification::LineState(line, 0, 0x0100, line));
        }
        ++refreshes;
    });
    // What follows the last state a flood made the service send, on a line no refresh sends.
    const DeviceNotification mark = DeviceNotification::LineState(kRefreshedLines, 0, 0x0100, kRefreshedLines);
    auto isMark = [](const CTaggedRecord& record) {
        return static_cast<int32_t>(record.GetId()) == MSG_LINE_STATE && record.GetInt(tag::LINE) == kRefreshedLines;
    };
    // A flooder that reads what comes to it keeps its place; one that does not is cut off. Each
    // refresh's states may replace those still queued for it, so the one that reads nothing floods
    // until its connection is cut (within a watchdog's time), however little the queue lets through.
    for (const bool flooderReads : {true, false}) {
        SCOPED_TRACE(flooderReads ? "the flooder reads" : "the flooder reads nothing");
        devices.clear();
        refreshes = 0;
        // The consoles are on slower lines: each reads everything, a little at a time, and its small
        // receive buffer lets the service see each little it takes (a large one opens its window,
        // which is all the service sees, only once tens of kilobytes have been taken).
        auto reader = std::make_unique<Console>(port, kLoopback, kSlowLineBuffer);
        auto flooder = std::make_unique<Console>(port, kLoopback, kSlowLineBuffer);
        for (Console* console : {reader.get(), flooder.get()}) {
            ASSERT_EQ(console->LogIn(), 1);
            ASSERT_EQ(console->Join(), 5);
            ASSERT_EQ(console->Request(Request(REQ_ATTACH_AS_TALENT)), 8);
        }
        ASSERT_EQ(devices.size(), 2u);
        std::atomic<bool> cut{false};
        std::thread flood([&] {
            const auto watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (int i = 0; (!flooderReads || i < kReadFlood) && std::chrono::steady_clock::now() < watchdog; ++i) {
                if (!flooder->Send(Request(REQ_UPDATE_ALL))) {
                    cut = true;
                    break;
                }
            }
        });
        // Every refresh the flood asked for was made: all it asked of the flooder that reads, and
        // none after the one that reads nothing was cut off.
        auto served = [&] {
            return flooderReads ? refreshes == kReadFlood : cut && CAPClientThread::CountLiving() == 1;
        };
        // A console reads until the mark after the last state the flood made the service send it
        // (within a watchdog's time); false when its connection closed first.
        auto readToTheMark = [&](Console& console) {
            const auto watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(90);
            CTaggedRecord record;
            for (int read = 1; std::chrono::steady_clock::now() < watchdog; ++read) {
                if (console.Stream().WaitForRead(10) > 0) {
                    if (!console.Receive(record))
                        return false;
                    if (isMark(record))
                        return true;
                }
                if (read % 50 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return false;
        };
        // Once served, each console that reads is sent the mark behind what the flood queued for it.
        std::thread marker([&] {
            const auto watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!served() && std::chrono::steady_clock::now() < watchdog)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (const HDirDeviceBase& device : devices)
                device.Notify(mark);
        });
        std::atomic<bool> flooderReadAll{false};
        std::thread drain([&] { flooderReadAll = flooderReads && readToTheMark(*flooder); });
        EXPECT_TRUE(readToTheMark(*reader)) << "the reader read all the flood made the service send it";
        marker.join();
        flood.join();
        drain.join();
        EXPECT_EQ(reader->Request(Request(REQ_ENUMERATE_SHOWS)), 2) << "the reader keeps its connection";
        EXPECT_EQ(cut, !flooderReads) << "only the flooder that reads nothing is cut off";
        EXPECT_EQ(flooderReadAll, flooderReads) << "the flooder that reads read all the flood made the service send it";
        EXPECT_EQ(CAPClientThread::CountLiving(), flooderReads ? 2u : 1u)
            << "the flooder that reads nothing is cut off";
        reader.reset();
        flooder.reset();
        for (int i = 0; i < 1000 && CAPClientThread::CountLiving() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(APServerTest, AHubGoingAwayTellsTheConsolesOfItsShows) {
    auto* far = new ::testing::NiceMock<interface_mocks::MockStudio>();
    far->SetHostId(7);
    HStudioBase farHandle = interface_mocks::Adopt<HStudioBase>(far);
    ON_CALL(*far, GetName()).WillByDefault([] { return CRefString("Late"); });
    ON_CALL(*far, CheckPassword(_)).WillByDefault(::testing::Return(true));
    CGlobalObjDirectory::GetInstance()->SetHostName(7, "hubB");
    Register(HNetObj(farHandle), 7);
    Console onFar(port);
    Console onLocal(port);
    ASSERT_EQ(onFar.LogIn(), 1);
    ASSERT_EQ(onFar.Join("Late", "hubB"), 5);
    ASSERT_EQ(onLocal.LogIn(), 1);
    ASSERT_EQ(onLocal.Join(), 5);
    CGlobalObjDirectory::GetInstance()->UnregisterHost(7);
    farHandle.Release();
    CTaggedRecord news;
    ASSERT_TRUE(onFar.Receive(news));
    EXPECT_EQ(static_cast<int32_t>(news.GetId()), MSG_SHOW_CHANGE);
    EXPECT_STREQ(news.GetString(tag::NEWS), "<show_disconnected>");
    EXPECT_STREQ(news.GetString(tag::OLDS), "Late");
    // The other console heard nothing: its next message is the answer to its next request.
    std::vector<CTaggedRecord> items;
    EXPECT_EQ(onLocal.Request(Request(REQ_ENUMERATE_DIRECTORS), &items), 6);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(items[0].GetId()), MSG_DIRECTOR_ITEM);
}

TEST_F(APServerTest, APortTakenIsRefusedWithThePortAndTheReason) {
    CAPServer second(SAPClientOptions{}, 32);
    ASSERT_FALSE(second.Listen(port));
    EXPECT_EQ(second.GetListenFailure(), "port " + std::to_string(port) + ": Address already in use (error " +
                                             std::to_string(platform::kErrAddressInUse) + ")");
    ASSERT_TRUE(second.Listen(0));
    EXPECT_EQ(second.GetListenFailure(), "");
}

TEST(APSettingsTest, PortZeroMeansNoServiceAndAPortBeyondRangeKeepsTheDefault) {
    EXPECT_EQ(StartAPServer(0), nullptr);
    struct {
        uint32_t given;
        uint16_t used;
    } const cases[] = {{0, 0}, {1234, 1234}, {65535, 65535}, {65536, 9998}, {0xFFFFFFFF, 9998}};
    for (const auto& c : cases)
        EXPECT_EQ(MakeAPSettings(c.given, 32, 512, "brascot").port, c.used) << c.given;
    EXPECT_EQ(MakeAPSettings(1, 32, 512, nullptr).masterUserPrefix, "brascot");
}
