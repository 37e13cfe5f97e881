// Tests of how the client proxies read their replies and keep their caches: the requests a cache
// saves, replies that name other objects, the paged binding of a line manager, and replies that
// claim more than they carry.
#include "objects/directory/IndexedTag.h"
#include "objects/interfaces/AudioEndpointServices.h"
#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/interfaces/HStudioBase.h"
#include "objects/interfaces/LineManagerGroup.h"
#include "objects/proxies/tests/ProxyTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using proxy_test::FarHubTest;
using proxy_test::kFarHost;

// The fields of a reply, built in a line.
class Reply {
public:
    // Each setter returns the builder itself, so a whole reply is written as one chained
    // expression. The string forms go through MakeTag, and Text and Flag also take a tag that is
    // already built, such as the one from GetIndexedTag.
    Reply& Int(const char* tag, int32_t value) {
        m_record.SetInt(MakeTag(tag), value);
        return *this;
    }
    // The result of SetString is dropped, so a string that cannot be stored leaves the reply
    // without that field instead of failing the test here.
    Reply& Text(uint32_t tag, const char* text) {
        static_cast<void>(m_record.SetString(tag, text));
        return *this;
    }
    Reply& Text(const char* tag, const char* text) { return Text(MakeTag(tag), text); }
    // The flag is stored as the integer 1 or 0 through SetBoolFromInt.
    Reply& Flag(uint32_t tag, bool value) {
        m_record.SetBoolFromInt(tag, value ? 1 : 0);
        return *this;
    }
    // The count given to SetDwordArray is the vector's size and the data is read from the local
    // copy of the vector, so a braced list such as {kFarHost, 5, 7} becomes a three-dword field.
    Reply& Dwords(const char* tag, std::vector<uint32_t> values) {
        static_cast<void>(m_record.SetDwordArray(MakeTag(tag), values.size(), values.data()));
        return *this;
    }
    // The nested record is passed by address. This is how storage replies carry their "DATA"
    // field.
    Reply& Record(const char* tag, const CTaggedRecord& record) {
        static_cast<void>(m_record.SetRecord(MakeTag(tag), &record));
        return *this;
    }
    // Lets a Reply stand wherever a CTaggedRecord is taken, such as SetReply. It returns a
    // reference into this builder, not a copy.
    operator const CTaggedRecord&() const { return m_record; }

private:
    CTaggedRecord m_record;
};

// A line manager group that notes the numbers mapped to it.
class RecordingGroup : public CLineManagerGroup {
public:
    // Only proxies are noted. Any other kind of line manager that is mapped leaves no trace, so
    // every entry comes from the far hub's numbers.
    void MapLineManager(const CPhoneNumber& number, HLineManagerBase lineManager) override {
        if (lineManager.IsKindOf("CLineManagerProxy"))
            mapped.emplace_back(number);
    }
    void UnmapLineManager(HLineManagerBase) override {}

    std::vector<std::string> mapped;
};

// Audio endpoints that are only their addresses, as the audio layer would make them.
class FakeAudioEndpoints : public CAudioEndpointServices {
public:
    // The fake installs itself as the audio endpoint services for as long as it lives and removes
    // itself on destruction. The tests release their line before it goes out of scope.
    FakeAudioEndpoints() { SetAudioEndpointServices(this); }
    ~FakeAudioEndpoints() { SetAudioEndpointServices(nullptr); }

    // The fake allocates an Endpoint and hands it out as a Route64. Of turns it back, and
    // DeleteEndpoint deletes it as the Endpoint it was made as.
    Route64* CreateProxyEndpoint() override { return reinterpret_cast<Route64*>(new Endpoint); }
    void DeleteEndpoint(Route64* endpoint) override { delete Of(*endpoint); }
    // The const_cast is there only so that Of can be reused. The address is only read.
    NodeAddress GetNodeAddress(const Route64& endpoint) override { return Of(const_cast<Route64&>(endpoint))->address; }
    void SetNodeAddress(Route64& endpoint, const NodeAddress& address) override { Of(endpoint)->address = address; }
    void SetPcm(Route64& endpoint, int32_t pcm) override { Of(endpoint)->pcm = pcm; }
    void Disconnect(Route64& endpoint) override { ++Of(endpoint)->disconnects; }

    struct Endpoint {
        NodeAddress address;
        // The pcm stays -1 until SetPcm is called, and disconnects counts the calls to Disconnect.
        // The audio tests read both directly.
        int32_t pcm = -1;
        int disconnects = 0;
    };
    // Valid only for Route64 pointers that CreateProxyEndpoint handed out.
    static Endpoint* Of(Route64& endpoint) { return reinterpret_cast<Endpoint*>(&endpoint); }
};

class ProxyReplyTest : public FarHubTest {
protected:
    // Line and Studio wrap the same objects in their base handles. That is how the tests reach
    // calls such as ClearCachedInfo and the cache setters.
    HPhoneLineBase Line() { return HPhoneLineBase(HNetObj(m_line)); }
    HStudioBase Studio() { return HStudioBase(HNetObj(m_studio)); }

    // How many requests of the id the far studio served since the last call, all those sent
    // before included.
    int NewlyServedByStudio(uint32_t id) {
        // Each served request of the studio is counted once when its id matches, so calls that
        // send nothing add nothing to the total.
        int count = 0;
        for (const proxy_test::Served& served : TakeServedInOrder(OT_STUDIO))
            count += served.id == id ? 1 : 0;
        return count;
    }
};

// An empty caller id is not kept, so both of the first two calls ask. "0171" is asked once and
// then kept, which makes 3 requests. Clearing the cache brings the fourth, and a value set into
// the cache answers with no request at all.
TEST_F(ProxyReplyTest, TheCallerIdIsAskedForUntilItIsKnown) {
    Far(OT_PHONE_LINE).SetReply(3003, Reply().Text("C_ID", ""));
    EXPECT_STREQ(m_line.GetCallerId(), "");
    EXPECT_STREQ(m_line.GetCallerId(), "");
    Far(OT_PHONE_LINE).SetReply(3003, Reply().Text("C_ID", "0171"));
    EXPECT_STREQ(m_line.GetCallerId(), "0171");
    EXPECT_STREQ(m_line.GetCallerId(), "0171");
    EXPECT_EQ(Far(OT_PHONE_LINE).Count(3003), 3);

    Line().ClearCachedInfo();
    EXPECT_STREQ(m_line.GetCallerId(), "0171");
    EXPECT_EQ(Far(OT_PHONE_LINE).Count(3003), 4);
    Line().SetCachedCallerId("999");
    EXPECT_STREQ(m_line.GetCallerId(), "999");
    EXPECT_EQ(Far(OT_PHONE_LINE).Count(3003), 4);
}

// The reply carries the number in its stored form: "4321" reads back as "4321", and its plain form
// is "1234". One request fills the cache, and a number set into the cache replaces it without
// asking.
TEST_F(ProxyReplyTest, TheCalledNumberIsKeptInItsStoredForm) {
    Far(OT_PHONE_LINE).SetReply(3004, Reply().Text("CNUM", "4321"));
    EXPECT_STREQ(m_line.GetCalledNumber(), "4321");
    EXPECT_STREQ(m_line.GetCalledNumber().GetPlain(), "1234");
    EXPECT_EQ(Far(OT_PHONE_LINE).Count(3004), 1);
    Line().SetCachedCalledNumber(CPhoneNumber("555"));
    EXPECT_STREQ(m_line.GetCalledNumber(), "555");
    EXPECT_EQ(Far(OT_PHONE_LINE).Count(3004), 1);
}

// An empty list is not kept. The first request finds NNUM 0 and the second finds the two numbers,
// which makes 2 requests. GetNextPhoneNumber asks for nothing, and the kept list is the same
// object even after the caches are cleared.
TEST_F(ProxyReplyTest, TheNumberListIsAskedForUntilItHasNumbersAndThenKept) {
    HPhoneLineProxy::NumberPosition position = nullptr;
    Far(OT_PHONE_LINE).SetReply(3006, Reply().Int("NNUM", 0));
    EXPECT_EQ(m_line.GetFirstPhoneNumber(position), nullptr);
    EXPECT_EQ(m_line.GetNextPhoneNumber(position), nullptr);
    Far(OT_PHONE_LINE)
        .SetReply(3006, Reply().Int("NNUM", 2).Text(GetIndexedTag(0), "111").Text(GetIndexedTag(1), "222"));
    const CPhoneNumber* first = m_line.GetFirstPhoneNumber(position);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(*first, "111");
    const CPhoneNumber* second = m_line.GetNextPhoneNumber(position);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(*second, "222");
    EXPECT_EQ(m_line.GetNextPhoneNumber(position), nullptr);

    Line().ClearCachedInfo();
    EXPECT_EQ(m_line.GetFirstPhoneNumber(position), first) << "the list outlives the cleared caches";
    EXPECT_EQ(Far(OT_PHONE_LINE).Count(3006), 2);
}

// The count claims 2147483647 numbers but only index 0 is present. The loop must end, and the test
// allows either one or two entries rather than billions.
TEST_F(ProxyReplyTest, ANumberCountBeyondTheReplysFieldsIsCut) {
    Far(OT_PHONE_LINE).SetReply(3006, Reply().Int("NNUM", 0x7FFFFFFF).Text(GetIndexedTag(0), "111"));
    HPhoneLineProxy::NumberPosition position = nullptr;
    int numbers = 0;
    for (const CPhoneNumber* number = m_line.GetFirstPhoneNumber(position); number != nullptr;
         number = m_line.GetNextPhoneNumber(position))
        ++numbers;
    EXPECT_GE(numbers, 1);
    EXPECT_LE(numbers, 2) << "no more numbers than the reply has fields";
}

// A new proxy of the far hub's phone line; its endpoint is made by the audio services in use.
HPhoneLineProxy FarLineProxy() {
    // The proxy is made on this hub and then given the far hub's host and index, so its requests
    // reach the far phone-line fake.
    HPhoneLineProxy line;
    line.Create();
    HNetObj(line).SetHostId(kFarHost);
    HNetObj(line).SetIndex(proxy_test::kFarIndex);
    return line;
}

// The first GetRoute64 gets a reply without "RRFT". It still makes an endpoint, but leaves its
// address unset and asks again next time. The second call fills that same endpoint, and the third
// asks nothing, which makes 2 requests.
TEST_F(ProxyReplyTest, TheLinesAudioAddressIsAskedForUntilTheFarSideGivesOne) {
    FakeAudioEndpoints audio;
    HPhoneLineProxy line = FarLineProxy();

    Route64* endpoint = line.GetRoute64();
    ASSERT_NE(endpoint, nullptr) << "the far side answered, without an address";
    EXPECT_FALSE(audio.GetNodeAddress(*endpoint).IsSet());
    Far(OT_PHONE_LINE).SetReply(3010, Reply().Dwords("RRFT", {kFarHost, 5, 7}));
    EXPECT_EQ(line.GetRoute64(), endpoint);
    EXPECT_TRUE(audio.GetNodeAddress(*endpoint).Matches(HostId(kFarHost), 5, 7));
    EXPECT_EQ(line.GetRoute64(), endpoint);
    EXPECT_EQ(Far(OT_PHONE_LINE).Count(3010), 2);

    line.DisconnectAudio();
    EXPECT_EQ(FakeAudioEndpoints::Of(*endpoint)->disconnects, 1);
    line.Release();
}

// Setting the address here also sets the pcm value 0x10000004 on the endpoint, and no 3010 request
// is ever sent.
TEST_F(ProxyReplyTest, AnAudioAddressSetOnThisHubSavesTheRequest) {
    FakeAudioEndpoints audio;
    HPhoneLineProxy line = FarLineProxy();
    line.SetRoute64Address(kFarHost, 2, 3, 0x10000004);
    Route64* endpoint = line.GetRoute64();
    ASSERT_NE(endpoint, nullptr);
    EXPECT_TRUE(audio.GetNodeAddress(*endpoint).Matches(HostId(kFarHost), 2, 3));
    EXPECT_EQ(FakeAudioEndpoints::Of(*endpoint)->pcm, 0x10000004);
    EXPECT_EQ(Far(OT_PHONE_LINE).Count(3010), 0);
    line.Release();
}

// A line of the far hub that is seized or dialled names that hub's tones with host 0 ("this hub"),
// when it answers for its address or reports its audio ready: here they are the far hub's.
TEST_F(ProxyReplyTest, HostZeroInTheLinesAddressNamesTheLinesHub) {
    // Host 0 is replaced by kFarHost in both paths: in the reply's "RRFT" {0, 254, 2} and in
    // SetRoute64Address(0, 254, 3, 0).
    FakeAudioEndpoints audio;
    HPhoneLineProxy line = FarLineProxy();
    Far(OT_PHONE_LINE).SetReply(3010, Reply().Dwords("RRFT", {0, 254, 2}));
    Route64* endpoint = line.GetRoute64();
    ASSERT_NE(endpoint, nullptr);
    EXPECT_TRUE(audio.GetNodeAddress(*endpoint).Matches(HostId(kFarHost), 254, 2));
    line.SetRoute64Address(0, 254, 3, 0);
    EXPECT_TRUE(audio.GetNodeAddress(*endpoint).Matches(HostId(kFarHost), 254, 3));
    line.Release();
}

// The address set on the line travels in "RRFT" after the line and its position. POS_ is -1
// because no position was set on this line.
TEST_F(ProxyReplyTest, AudioReadyCarriesTheLinesAddressWhenItHasOne) {
    FakeAudioEndpoints audio;
    HPhoneLineProxy line = FarLineProxy();
    line.SetRoute64Address(kFarHost, 2, 3, 0);
    m_studio.LMAudioReady(HPhoneLineBase(HNetObj(line)));
    const std::vector<proxy_test::Served> served = TakeServedInOrder(OT_STUDIO);
    ASSERT_EQ(served.size(), 1u);
    // kFarHost is cast to int32_t because the served text prints dwords as signed integers.
    EXPECT_EQ(served[0].fields,
              "PLN:5=0,4,3 POS_:1=-1 RRFT:5=" + std::to_string(static_cast<int32_t>(kFarHost)) + ",2,3");
    line.Release();
}

// With RES_ 1 the reply's "PLN" {kFarHost, OT_PHONE_LINE, 9} becomes a phone-line proxy with that
// host and index. With RES_ 0 the same PLN gives an invalid handle.
TEST_F(ProxyReplyTest, ASeizedLineIsTheFarLineOnlyWhenTheSeizeSucceeded) {
    const std::vector<uint32_t> farLine = {kFarHost, OT_PHONE_LINE, 9};
    Far(OT_LINE_MANAGER).SetReply(1001, Reply().Int("RES_", 1).Dwords("PLN", farLine));
    const HPhoneLineBase seized = m_lineManager.RequestSeizeLine(CPhoneNumber("1"), HStudioBase(), false, 0);
    ASSERT_TRUE(seized.IsValid());
    EXPECT_TRUE(seized.IsKindOf("CPhoneLineProxy"));
    EXPECT_EQ(HNetObj(seized).GetHost(), kFarHost);
    EXPECT_EQ(HNetObj(seized).GetIndex(), 9);

    Far(OT_LINE_MANAGER).SetReply(1001, Reply().Int("RES_", 0).Dwords("PLN", farLine));
    EXPECT_FALSE(m_lineManager.RequestSeizeLine(CPhoneNumber("1"), HStudioBase(), false, 0).IsValid());
}

// Answers request 1000 with up to two of the numbers from "STIX" on, and the index of the next
// page, or 0 after the last.
CTaggedRecord PageOfNumbers(const CMessage& request) {
    // A request with no "STIX" starts at 0. Start 0 gives "a","b" and STIX 2; start 2 gives
    // "c","d" and STIX 4; start 4 gives "e" with a count of 1, and because 5 is not below 5 the
    // STIX is 0, which ends the paging.
    static const char* const numbers[] = {"a", "b", "c", "d", "e"};
    const int32_t start = request.GetInt(MakeTag("STIX"));
    Reply reply;
    int32_t count = 0;
    for (int32_t i = start; i < 5 && count < 2; ++i, ++count)
        reply.Text(GetIndexedTag(count), numbers[i]);
    reply.Int("NNUM", count).Int("STIX", start + count < 5 ? start + count : 0);
    return reply;
}

// The first request carries no fields, and each later one carries the STIX that the previous page
// returned.
TEST_F(ProxyReplyTest, BindMapsEveryPageOfTheFarLineManagersNumbers) {
    Far(OT_LINE_MANAGER).SetResponder(1000, &PageOfNumbers);
    RecordingGroup group;
    m_lineManager.Bind(&group);
    EXPECT_EQ(group.mapped, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    std::vector<std::string> requests;
    for (const proxy_test::Served& served : Far(OT_LINE_MANAGER).TakeServed())
        requests.push_back(served.fields);
    EXPECT_EQ(requests, (std::vector<std::string>{"", "STIX:1=2", "STIX:1=4"}));
}

// Every reply names STIX 3. The second page returns the same STIX again, so binding stops there: 2
// requests, and "a" is mapped twice.
TEST_F(ProxyReplyTest, BindStopsWhenTheFarSideDoesNotMoveOn) {
    Far(OT_LINE_MANAGER).SetReply(1000, Reply().Int("NNUM", 1).Text(GetIndexedTag(0), "a").Int("STIX", 3));
    RecordingGroup group;
    m_lineManager.Bind(&group);
    EXPECT_EQ(group.mapped, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(Far(OT_LINE_MANAGER).Count(1000), 2);
}

// An empty name is not kept, but "Studio A" is kept after one request, which makes 2. ClearCache
// forces the third.
TEST_F(ProxyReplyTest, TheStudioNameIsAskedForUntilItIsKnown) {
    Far(OT_STUDIO).SetReply(2006, Reply().Text("NAME", ""));
    EXPECT_STREQ(m_studio.GetName(), "");
    Far(OT_STUDIO).SetReply(2006, Reply().Text("NAME", "Studio A"));
    EXPECT_STREQ(m_studio.GetName(), "Studio A");
    EXPECT_STREQ(m_studio.GetName(), "Studio A");
    EXPECT_EQ(Far(OT_STUDIO).Count(2006), 2);
    m_studio.ClearCache();
    EXPECT_STREQ(m_studio.GetName(), "Studio A");
    EXPECT_EQ(Far(OT_STUDIO).Count(2006), 3);
}

// Numbers are read only from what the last count left. The call before any reply sends no 2007
// request, as the single request counted later shows.
TEST_F(ProxyReplyTest, StudioNumbersAreReadFromTheLastCount) {
    CPhoneNumber number("9");
    bool hotline = true;
    EXPECT_FALSE(m_studio.GetPhoneNumber(0, number, &hotline)) << "nothing before the first count";
    // The "P" fields hold the numbers and the "H" fields hold the hotline flags. Number 1 has no
    // "H", so its flag reads false.
    Far(OT_STUDIO).SetReply(2007, Reply()
                                      .Int("NNUM", 2)
                                      .Text(GetIndexedTag(0, "P"), "4321")
                                      .Flag(GetIndexedTag(0, "H"), true)
                                      .Text(GetIndexedTag(1, "P"), "8765"));
    EXPECT_EQ(m_studio.GetPhoneNumberCount(), 2);
    ASSERT_TRUE(m_studio.GetPhoneNumber(0, number, &hotline));
    EXPECT_STREQ(number, "4321");
    EXPECT_TRUE(hotline);
    ASSERT_TRUE(m_studio.GetPhoneNumber(1, number, nullptr));
    EXPECT_STREQ(number, "8765");
    ASSERT_TRUE(m_studio.GetPhoneNumber(1, number, &hotline));
    EXPECT_FALSE(hotline);

    // An index past the count returns false and leaves both outputs as the previous call set them.
    EXPECT_FALSE(m_studio.GetPhoneNumber(2, number, &hotline));
    EXPECT_STREQ(number, "8765");
    EXPECT_FALSE(hotline);
    EXPECT_EQ(Far(OT_STUDIO).Count(2007), 1);

    // The count of 1000 with one field comes after the count is already held. The expected count
    // is still 2, and after ClearCache there is nothing to read from.
    Far(OT_STUDIO).SetReply(2007, Reply().Int("NNUM", 1000).Text(GetIndexedTag(0, "P"), "1"));
    EXPECT_EQ(m_studio.GetPhoneNumberCount(), 2) << "a count is cut to the reply's fields";
    m_studio.ClearCache();
    EXPECT_FALSE(m_studio.GetPhoneNumber(0, number, &hotline));
}

// No pair is sent when it equals the pair last reported for that number, and an unknown pair
// equals one never reported. So only (2,1) goes out in the first group. In the second group (1,2)
// goes out for "100", and again for "200", because pairs are kept per number.
TEST_F(ProxyReplyTest, AnAvailabilityIsSentOnlyWhenItChanged) {
    const CPhoneNumber number("100");
    m_studio.LMNotifyAvailableLineChange(number, CStudioProxy::kUnknownLines, CStudioProxy::kUnknownLines);
    m_studio.LMNotifyAvailableLineChange(number, 2, 1);
    EXPECT_EQ(NewlyServedByStudio(2005), 1) << "an unknown pair equals what was never reported";
    m_studio.LMNotifyAvailableLineChange(number, 2, 1);
    m_studio.LMNotifyAvailableLineChange(number, 1, 2);
    m_studio.LMNotifyAvailableLineChange(CPhoneNumber("200"), 1, 2);
    EXPECT_EQ(NewlyServedByStudio(2005), 2);

    // The send made while the hub is mostly dead fails, but it still records (5,5). The next send
    // of (5,5) is skipped, and only the one after ClearCache goes out.
    SetFarHostMostlyDead(true);
    m_studio.LMNotifyAvailableLineChange(number, 5, 5);
    SetFarHostMostlyDead(false);
    m_studio.LMNotifyAvailableLineChange(number, 5, 5);
    m_studio.ClearCache();
    m_studio.LMNotifyAvailableLineChange(number, 5, 5);
    EXPECT_EQ(NewlyServedByStudio(2005), 1)
        << "a failed send still keeps the pair, and a cleared cache reports it again";
}

TEST_F(ProxyReplyTest, DirectorNamesAreAskedForAtEveryCall) {
    // CTaggedRecord(...) copies the built record, so the responder returns its own value and not a
    // reference into the temporary Reply.
    Far(OT_STUDIO).SetResponder(2011, [](const CMessage& request) {
        return CTaggedRecord(Reply().Text("DNAM", request.GetInt(MakeTag("DNDX")) == 0 ? "Anna" : "Bo"));
    });
    // Names are not cached: three calls make three requests, and each request carries the asked
    // DNDX.
    EXPECT_STREQ(m_studio.GetDirectorName(0), "Anna");
    EXPECT_STREQ(m_studio.GetDirectorName(1), "Bo");
    EXPECT_STREQ(m_studio.GetDirectorName(0), "Anna");
    EXPECT_EQ(Far(OT_STUDIO).Count(2011), 3);
}

// IsActive and InUse get no reply fields, and a missing result reads as 0. IsIdle is true for RES_
// 7 because any value that is not 0 counts.
TEST_F(ProxyReplyTest, ResultFieldsAreReadAsTheyCome) {
    Far(OT_STUDIO).SetReply(2000, Reply().Int("RES_", 3));
    Far(OT_STUDIO).SetReply(2010, Reply().Int("NDIR", 4));
    Far(OT_STUDIO).SetReply(2013, Reply().Int("PASS", 1));
    Far(OT_STUDIO).SetReply(2019, Reply().Int("NHYB", 2));
    Far(OT_PHONE_LINE).SetReply(3008, Reply().Int("RES_", 7));
    EXPECT_EQ(m_studio.LMRingLine(HPhoneLineBase()), 3);
    EXPECT_EQ(m_studio.GetDirectorCount(), 4);
    EXPECT_TRUE(m_studio.HasPassword());
    EXPECT_FALSE(m_studio.IsActive()) << "a missing result field reads as 0";
    EXPECT_EQ(m_studio.GetHybridCount(), 2);
    EXPECT_TRUE(m_line.IsIdle());
    EXPECT_FALSE(m_line.InUse());
}

TEST_F(ProxyReplyTest, AStoredRecordReplacesTheOneReadOnlyWhenTheReplyCarriesIt) {
    CTaggedRecord stored;
    stored.SetId(42);
    stored.SetInt(MakeTag("ID__"), 5);
    CTaggedRecord record;
    record.SetInt(MakeTag("OLD_"), 1);

    // RES_ 1 without "DATA", and "DATA" with RES_ 0, are both refused, and the caller's record
    // keeps its OLD_ field.
    Far(OT_STORAGE_MANAGER).SetReply(6000, Reply().Int("RES_", 1));
    EXPECT_FALSE(m_storage.Read("p", "r", &record)) << "success without the record is refused";
    EXPECT_EQ(record.GetInt(MakeTag("OLD_")), 1);
    Far(OT_STORAGE_MANAGER).SetReply(6000, Reply().Int("RES_", 0).Record("DATA", stored));
    EXPECT_FALSE(m_storage.Read("p", "r", &record));
    EXPECT_EQ(record.GetInt(MakeTag("OLD_")), 1);

    // Only a successful reply that carries the record replaces the caller's record whole: its id
    // becomes 42, ID__ becomes 5, and OLD_ is gone.
    Far(OT_STORAGE_MANAGER).SetReply(6000, Reply().Int("RES_", 1).Record("DATA", stored));
    ASSERT_TRUE(m_storage.Read("p", "r", &record));
    EXPECT_EQ(record.GetId(), 42u);
    EXPECT_EQ(record.GetInt(MakeTag("ID__")), 5);
    EXPECT_FALSE(record.HasField(MakeTag("OLD_")));
}

// The list is taken even with RES_ 0. Its record id is the name count, so an id of 1 with one name
// is taken, and an id of 1000 with one name is refused.
TEST_F(ProxyReplyTest, ANameListIsTakenWhateverTheResultButOnlyWhenItHoldsWhatItCounts) {
    CTaggedRecord list;
    static_cast<void>(list.SetString(GetIndexedTag(0), "alpha"));
    list.SetId(1);
    Far(OT_STORAGE_MANAGER).SetReply(6006, Reply().Int("RES_", 0).Record("DATA", list));
    const CStorageRecordHolder names = m_storage.EnumNestedNames("p");
    ASSERT_TRUE(names.HasRecord());
    EXPECT_EQ(names.GetCount(), 1u);
    EXPECT_STREQ(names.GetName(0), "alpha");

    list.SetId(1000);
    Far(OT_STORAGE_MANAGER).SetReply(6006, Reply().Int("RES_", 1).Record("DATA", list));
    EXPECT_FALSE(m_storage.EnumNestedNames("p").HasRecord()) << "a count beyond the names is refused";
    // A successful result without "DATA" gives no record.
    Far(OT_STORAGE_MANAGER).SetReply(6005, Reply().Int("RES_", 1));
    EXPECT_FALSE(m_storage.EnumSubPaths("p").HasRecord());
}

TEST_F(ProxyReplyTest, WritingAndQueryingTheStoreFollowTheResult) {
    // Write gets 1, Exists gets 0 and Delete gets -1. Only the first reads as success.
    Far(OT_STORAGE_MANAGER).SetReply(6001, Reply().Int("RES_", 1));
    Far(OT_STORAGE_MANAGER).SetReply(6002, Reply().Int("RES_", 0));
    Far(OT_STORAGE_MANAGER).SetReply(6003, Reply().Int("RES_", -1));
    EXPECT_TRUE(m_storage.Write("p", "r", CTaggedRecord()));
    EXPECT_FALSE(m_storage.Exists("p", "r"));
    EXPECT_FALSE(m_storage.Delete("p", "r")) << "only a result above 0 is success";
}

}  // namespace
