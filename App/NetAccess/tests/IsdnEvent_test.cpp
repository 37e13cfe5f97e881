// The event reader: the header and fields of known events, and every event
// the hub must refuse without reading past what the board sent.
#include "NetAccess/IsdnEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a full-size zeroed event with byte 0 = 1, which Read reports as LapdId 1, and the code in
// byte 1.
std::vector<std::uint8_t> Event(std::uint8_t code, std::size_t size = kIsdnMessageSize) {
    std::vector<std::uint8_t> bytes(size, 0);
    bytes[0] = 1;
    bytes[1] = code;
    return bytes;
}

// A SETUP_IND with these numbers, sized to end right after the called number.
std::vector<std::uint8_t> SetupEvent(const std::string& called, const std::string& calling) {
    // Sized to stop right after the last called digit, so dropping any byte puts the called number
    // past the end.
    std::vector<std::uint8_t> bytes = Event(isdn_event::kSetupInd, isdn_offset::kCalledNumber + called.size());
    WriteLe16(&bytes[isdn_offset::kL4Ref], 0x0102);
    WriteLe16(&bytes[isdn_offset::kCallRef], 0x0304);
    bytes[isdn_offset::kBchan] = 17;
    WriteLe16(&bytes[isdn_offset::kCallingLength], static_cast<std::uint32_t>(calling.size()));
    // The copy stops at the called-length field, so an overlong calling number can't overwrite it.
    // Its length field still declares the full size, for the reader to refuse.
    for (std::size_t i = 0; i < calling.size() && isdn_offset::kCallingNumber + i < isdn_offset::kCalledLength; ++i)
        bytes[isdn_offset::kCallingNumber + i] = static_cast<std::uint8_t>(calling[i]);
    WriteLe16(&bytes[isdn_offset::kCalledLength], static_cast<std::uint32_t>(called.size()));
    for (std::size_t i = 0; i < called.size(); ++i)
        bytes[isdn_offset::kCalledNumber + i] = static_cast<std::uint8_t>(called[i]);
    return bytes;
}

TEST(IsdnEventTest, ReadsTheHeaderAndTheFieldsOfItsCode) {
    // 19 bytes is the least a DISCONNECT can be: the cause sits at byte 18, and the 18-byte case
    // below is refused as short. Bytes 2-3 and 4-5 are read little-endian as L4Ref and CallRef,
    // byte 6 as Bchan and byte 16 as Status.
    std::vector<std::uint8_t> bytes = Event(isdn_event::kDisconnect, 19);
    WriteLe16(&bytes[2], 0xBEEF);
    WriteLe16(&bytes[4], 0x0203);
    bytes[6] = 30;
    bytes[16] = 2;
    bytes[18] = 17;
    IsdnEvent event;
    ASSERT_EQ(IsdnEventFault::kNone, event.Read(bytes.data(), bytes.size()));
    EXPECT_EQ(1, event.LapdId());
    EXPECT_EQ(isdn_event::kDisconnect, event.Code());
    EXPECT_EQ(0xBEEF, event.L4Ref());
    EXPECT_EQ(0x0203, event.CallRef());
    EXPECT_EQ(30, event.Bchan());
    EXPECT_EQ(2, event.Status());
    EXPECT_EQ(17, event.Cause());
    // Bytes past the received size, however far, read as 0.
    EXPECT_EQ(0, event.Byte(19));  // past what was sent
    EXPECT_EQ(0, event.Byte(100000));
}

TEST(IsdnEventTest, SetupNumbersUpToTheirFieldsAreRead) {
    const std::string calling(kMaxWireCallingDigits, '5');
    const std::string called(kMaxWireCalledDigits, '2');
    const std::vector<std::uint8_t> bytes = SetupEvent(called, calling);
    IsdnEvent event;
    ASSERT_EQ(IsdnEventFault::kNone, event.Read(bytes.data(), bytes.size()));
    EXPECT_EQ(calling, event.CallingNumber());
    EXPECT_EQ(called, event.CalledNumber());
    EXPECT_EQ(17, event.Bchan());

    // Reading into the same object again yields exactly the new, shorter numbers, with nothing
    // left of the longer ones.
    const std::vector<std::uint8_t> small = SetupEvent("201", "5551234");
    ASSERT_EQ(IsdnEventFault::kNone, event.Read(small.data(), small.size()));
    EXPECT_STREQ("5551234", event.CallingNumber());
    EXPECT_STREQ("201", event.CalledNumber());
}

TEST(IsdnEventTest, BadEventsAreRefusedAndLeaveNothing) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        IsdnEventFault fault;
    };
    // Dropping the last byte leaves the called length claiming one more digit than was sent.
    std::vector<std::uint8_t> calledPastEnd = SetupEvent("201", "1");
    calledPastEnd.pop_back();
    const Case cases[] = {
        {"nothing", {}, IsdnEventFault::kShort},
        {"header cut", {1, isdn_event::kConnect, 0, 0, 0, 0}, IsdnEventFault::kShort},
        {"disconnect without its cause", Event(isdn_event::kDisconnect, 18), IsdnEventFault::kShort},
        {"line status without port 1's alarms", Event(isdn_event::kLineStatus, 23), IsdnEventFault::kShort},
        {"code 0", Event(0), IsdnEventFault::kUnknownCode},
        {"code 9", Event(9), IsdnEventFault::kUnknownCode},
        {"code 65", Event(65), IsdnEventFault::kUnknownCode},
        {"code 0xFF", Event(0xFF), IsdnEventFault::kUnknownCode},
        {"calling one byte longer", SetupEvent("201", std::string(kMaxWireCallingDigits + 1, '5')),
         IsdnEventFault::kCallingTooLong},
        {"called one byte longer", SetupEvent(std::string(kMaxWireCalledDigits + 1, '2'), "1"),
         IsdnEventFault::kCalledTooLong},
        {"called number past the end", calledPastEnd, IsdnEventFault::kShort},
    };
    // Each case first reads a good event, so the checks below show that a refused read clears the
    // code and both numbers instead of keeping the earlier ones.
    for (const Case& c : cases) {
        IsdnEvent event;
        const std::vector<std::uint8_t> good = SetupEvent("9", "8");
        ASSERT_EQ(IsdnEventFault::kNone, event.Read(good.data(), good.size()));
        EXPECT_EQ(c.fault, event.Read(c.bytes.data(), c.bytes.size())) << c.name;
        EXPECT_EQ(0, event.Code()) << c.name;
        EXPECT_STREQ("", event.CalledNumber()) << c.name;
        EXPECT_STREQ("", event.CallingNumber()) << c.name;
    }
}

TEST(IsdnEventTest, EveryEventTheHubKnowsHasASize) {
    // The codes whose minimum size must be nonzero; every other value of the byte must report 0.
    const std::uint8_t known[] = {1,  2,  3,  4,  5,  6,  7,  10, 11, 13, 16, 17, 18, 19, 20, 21,
                                  22, 23, 32, 33, 34, 35, 36, 50, 51, 52, 53, 58, 59, 61, 62, 64};
    int count = 0;
    // Uses an int counter, since a uint8_t one would wrap at 255 and never end.
    for (int code = 0; code < 256; ++code) {
        const bool isKnown = std::find(std::begin(known), std::end(known), code) != std::end(known);
        EXPECT_EQ(isKnown, IsdnEventMinimumSize(static_cast<std::uint8_t>(code)) != 0) << code;
        count += isKnown;
        if (!isKnown)
            continue;
        // Each known code must be readable from a full-size, all-zero event.
        const std::vector<std::uint8_t> bytes = Event(static_cast<std::uint8_t>(code));
        IsdnEvent event;
        EXPECT_EQ(IsdnEventFault::kNone, event.Read(bytes.data(), bytes.size())) << code;
    }
    // Counting matches over 0-255 also checks that the list itself holds 32 distinct codes.
    EXPECT_EQ(32, count);
}

}  // namespace
