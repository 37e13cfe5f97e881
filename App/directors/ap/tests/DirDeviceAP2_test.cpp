// The console session's director device: the calls reach the console in the order they were
// made, a silenced device writes nothing, indicators a console lacks are dropped, and a console
// that stops taking its notifications is cut off instead of filling the hub's memory.
#include "directors/ap/DirDeviceAP2.h"

#include "directors/ap/APProtocol.h"
#include "directors/ap/HDirDeviceAP2.h"
#include "directors/ap/tests/APTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace ap;
using namespace ap_test;

namespace {

using Kind = DeviceNotificationKind;

// A writer whose writes wait until the test lets them go.
class BlockedWriter : public RecordingWriter {
public:
    void Release() { m_release.set_value(); }
    bool WaitUntilBlocked() {
        return m_blocked.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }

protected:
    bool WriteRecord(const CTaggedRecord& record) override {
        if (!m_bBlockedOnce.exchange(true)) {
            m_blocked.set_value();
            m_release.get_future().wait();
        }
        return RecordingWriter::WriteRecord(record);
    }

private:
    std::atomic<bool> m_bBlockedOnce{false};
    std::promise<void> m_blocked;
    std::promise<void> m_release;
};

HDirDeviceAP2 MakeDevice() {
    HDirDeviceAP2 device;
    device.Create();
    return device;
}

}  // namespace

// Two threads each post 200 line states, with the column set to the thread's index and TIME set to
// the call's index. The threads interleave freely, but within each column TIME must count 0, 1, …
// 199 with no gaps. Every record must also carry the session 9 given to Start.
TEST(DirDeviceAP2Test, CallsFromTwoThreadsArriveInOrderPerThread) {
    RecordingWriter writer;
    HDirDeviceAP2 device = MakeDevice();
    device.Start(&writer, 9);
    constexpr int kCalls = 200;
    auto caller = [&](int32_t column) {
        for (int32_t i = 0; i < kCalls; ++i)
            device.Notify(DeviceNotification::LineState(i % 24, column, 0x0100, i));
    };
    std::thread first(caller, 0);
    std::thread second(caller, 1);
    first.join();
    second.join();
    ASSERT_TRUE(writer.WaitFor(2 * kCalls));
    // next[c] is the TIME the next record of column c must carry; after the loop each entry must
    // have reached kCalls.
    int32_t next[2] = {0, 0};
    for (const CTaggedRecord& record : writer.Take()) {
        ASSERT_EQ(static_cast<int32_t>(record.GetId()), MSG_LINE_STATE);
        EXPECT_EQ(record.GetInt(tag::SSN), 9);
        const int32_t column = record.GetInt(tag::COL);
        ASSERT_TRUE(column == 0 || column == 1);
        EXPECT_EQ(record.GetInt(tag::TIME), next[column]++);
    }
    EXPECT_EQ(next[0], kCalls);
    EXPECT_EQ(next[1], kCalls);
}

// Start(nullptr, 0) silences the device, so the RingLine posted before the writer is attached must
// never appear. Of the five notifications after Start(&writer, 4), Flag4011 and Notify4019 must
// write nothing, leaving exactly Record, DialKey and ShowChange.
TEST(DirDeviceAP2Test, SilencedDeviceWritesNothingAndDroppedIndicatorsNeverArrive) {
    RecordingWriter writer;
    HDirDeviceAP2 device = MakeDevice();
    device.Start(nullptr, 0);
    device.Notify(DeviceNotification::Caller(Kind::RingLine, "555", 2));
    device.Start(&writer, 4);
    device.Notify(DeviceNotification::Indicator(Kind::Flag4011, true));
    device.Notify(DeviceNotification::Signal(Kind::Notify4019));
    device.Notify(DeviceNotification::Record(2));
    device.Notify(DeviceNotification::DialKey('#'));
    device.Notify(DeviceNotification::ShowChange("New", nullptr));
    ASSERT_TRUE(writer.WaitFor(3));
    const std::vector<CTaggedRecord> records = writer.Take();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(static_cast<int32_t>(records[0].GetId()), MSG_RECORD);
    EXPECT_EQ(records[0].GetInt(tag::ON), 2) << "the value as given";
    EXPECT_EQ(records[1].GetInt(tag::KEY), '#');
    EXPECT_STREQ(records[2].GetString(tag::NEWS), "New");
    // A null old show must either leave OLDS out or leave it no longer than one byte.
    EXPECT_FALSE(records[2].HasField(tag::OLDS) && records[2].GetFieldLength(tag::OLDS) > 1);
    EXPECT_EQ(device.GetRoute64(), nullptr);
    EXPECT_STREQ(device.GetName(), "AP2");
    EXPECT_TRUE(HNetObj(device).IsKindOf("CDirDevice"));
}

// The first Mute write blocks in the writer. A second Mute is queued behind it, and silencing then
// races the release. The old writer must end up holding the blocked ON=1 write and, at most,
// further Mute records. Nothing posted after the silence may reach it.
TEST(DirDeviceAP2Test, StartWaitsForTheCallInFlightSoTheOldListenerIsNeverCalledAgain) {
    BlockedWriter writer;
    HDirDeviceAP2 device = MakeDevice();
    device.Start(&writer, 1);
    device.Notify(DeviceNotification::Indicator(Kind::Mute, true));
    ASSERT_TRUE(writer.WaitUntilBlocked());
    device.Notify(DeviceNotification::Indicator(Kind::Mute, false));
    // Start runs on its own thread because it waits for the write in flight, and only this thread
    // can release that write.
    std::thread silence([&] { device.Start(nullptr, 0); });
    // The silence cannot complete while the write is in flight; whatever it finds queued is dropped.
    writer.Release();
    silence.join();
    device.Notify(DeviceNotification::Indicator(Kind::Mute, false));
    RecordingWriter other;
    device.Start(&other, 2);
    device.Notify(DeviceNotification::Indicator(Kind::BusyAll, true));
    ASSERT_TRUE(other.WaitFor(1));
    EXPECT_EQ(static_cast<int32_t>(other.Take()[0].GetId()), MSG_BUSY_ALL);
    // The call in flight went out; nothing reached the old listener after it.
    const std::vector<CTaggedRecord> records = writer.Take();
    // At least one record, because the queued Mute off may or may not have been written before the
    // silence dropped the queue.
    ASSERT_GE(records.size(), 1u);
    EXPECT_EQ(records[0].GetInt(tag::ON), 1);
    for (const CTaggedRecord& record : records)
        EXPECT_EQ(static_cast<int32_t>(record.GetId()), MSG_MUTE);
}

// The Speaker write blocks, and kMaxQueuedCalls key presses fill the queue exactly without a
// failure. One more press finds the queue full: the writer's failure count rises to 1, and the
// queue stays at its bound.
TEST(DirDeviceAP2Test, AFullQueueCutsTheConsoleOffAndAFailedWriteToo) {
    BlockedWriter writer;
    HDirDeviceAP2 device = MakeDevice();
    device.Start(&writer, 1);
    device.Notify(DeviceNotification::Indicator(Kind::Speaker, true));
    ASSERT_TRUE(writer.WaitUntilBlocked());
    // Key presses are events: each one is kept.
    for (size_t i = 0; i < CDirDeviceAP2::kMaxQueuedCalls; ++i)
        device.Notify(DeviceNotification::DialKey('1'));
    EXPECT_EQ(device->GetQueuedCount(), CDirDeviceAP2::kMaxQueuedCalls);
    EXPECT_EQ(writer.Failures(), 0);
    device.Notify(DeviceNotification::DialKey('2'));
    EXPECT_EQ(writer.Failures(), 1);
    EXPECT_EQ(device->GetQueuedCount(), CDirDeviceAP2::kMaxQueuedCalls);
    // With writes failing, the released Speaker write fails, and WaitForFailure sees that failure.
    writer.FailWrites(true);
    writer.Release();
    ASSERT_TRUE(writer.WaitForFailure());
    // Detaching the writer here means the device holds no listener when the test's locals are
    // destroyed.
    device.Start(nullptr, 0);
}

// The Speaker write blocks, and kReplaceStatesFrom key presses then bring the queue to the point
// where states are replaced. Each of the 1000 × (12 + 1) = 13000 later state notifications must
// take the place of the queued entry for the same line or indicator. It must not be added after
// it.
TEST(DirDeviceAP2Test, AHalfFullQueueKeepsOnlyTheNewestStateOfEachLineAndIndicator) {
    BlockedWriter writer;
    HDirDeviceAP2 device = MakeDevice();
    device.Start(&writer, 1);
    device.Notify(DeviceNotification::Indicator(Kind::Speaker, true));
    ASSERT_TRUE(writer.WaitUntilBlocked());
    for (size_t i = 0; i < CDirDeviceAP2::kReplaceStatesFrom; ++i)
        device.Notify(DeviceNotification::DialKey('1'));
    // Refresh upon refresh while the console does not read: every line and the mute again.
    constexpr int32_t kLines = 12;
    constexpr int32_t kRefreshes = 1000;
    for (int32_t refresh = 0; refresh < kRefreshes; ++refresh) {
        for (int32_t line = 0; line < kLines; ++line)
            device.Notify(DeviceNotification::LineState(line, 0, 0x0100, refresh));
        device.Notify(DeviceNotification::Indicator(Kind::Mute, refresh % 2 == 0));
    }
    // Key presses are kept one by one, while states collapse to one entry per line plus one for
    // the mute.
    EXPECT_EQ(device->GetQueuedCount(), CDirDeviceAP2::kReplaceStatesFrom + kLines + 1);
    EXPECT_EQ(writer.Failures(), 0);
    writer.Release();
    // The leading 1 is the Speaker record, which was in flight before the queue filled.
    const size_t expected = 1 + CDirDeviceAP2::kReplaceStatesFrom + kLines + 1;
    ASSERT_TRUE(writer.WaitFor(expected));
    const std::vector<CTaggedRecord> records = writer.Take();
    ASSERT_EQ(records.size(), expected);
    // After the key presses, the newest state of each line and of the mute.
    const size_t first = 1 + CDirDeviceAP2::kReplaceStatesFrom;
    for (int32_t line = 0; line < kLines; ++line) {
        const CTaggedRecord& record = records[first + static_cast<size_t>(line)];
        ASSERT_EQ(static_cast<int32_t>(record.GetId()), MSG_LINE_STATE);
        EXPECT_EQ(record.GetInt(tag::LINE), line);
        // Only refresh 999, the newest, survives for each line.
        EXPECT_EQ(record.GetInt(tag::TIME), kRefreshes - 1);
    }
    EXPECT_EQ(static_cast<int32_t>(records.back().GetId()), MSG_MUTE);
    // Refresh 999 is odd, so the last Mute posted was false and arrives as ON 0.
    EXPECT_EQ(records.back().GetInt(tag::ON), 0);
    device.Start(nullptr, 0);
}
