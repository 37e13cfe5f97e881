// The director-console protocol's tags, result texts and message records.
#include "directors/ap/APProtocol.h"

#include "foundation/RecordTag.h"
#include "foundation/TaggedRecord.h"

#include <array>

namespace ap {

namespace tag {
// Every tag is made from four characters, and shorter names are padded with underscores.
const uint32_t SSN = MakeTag("SSN_");
const uint32_t USER = MakeTag("USER");
const uint32_t PASS = MakeTag("PASS");
const uint32_t SHOW = MakeTag("SHOW");
const uint32_t HOST = MakeTag("HOST");
const uint32_t DNAM = MakeTag("DNAM");
const uint32_t DOWN = MakeTag("DOWN");
const uint32_t KEY = MakeTag("KEY_");
const uint32_t COL = MakeTag("COL_");
const uint32_t LINE = MakeTag("LINE");
const uint32_t TTYP = MakeTag("TTYP");
const uint32_t TEXT = MakeTag("TEXT");
const uint32_t RET = MakeTag("RET_");
const uint32_t ACTV = MakeTag("ACTV");
const uint32_t LAST = MakeTag("LAST");
const uint32_t TLNT = MakeTag("TLNT");
const uint32_t FREE = MakeTag("FREE");
const uint32_t NLIN = MakeTag("NLIN");
const uint32_t NHYB = MakeTag("NHYB");
const uint32_t NEWS = MakeTag("NEWS");
const uint32_t OLDS = MakeTag("OLDS");
const uint32_t ON = MakeTag("ON__");
const uint32_t STAT = MakeTag("STAT");
const uint32_t TIME = MakeTag("TIME");
const uint32_t CLID = MakeTag("CLID");
const uint32_t ENUM = MakeTag("ENUM");
const uint32_t ETXT = MakeTag("ETXT");
}  // namespace tag

namespace {

// Per request: its name and the texts of its success and of its first and second failure.
struct RequestTexts {
    const char* name;
    const char* success;
    const char* failure1;
    const char* failure2;
};

// The table is indexed by request id, so its order must follow RequestId exactly: ChangeShow is 3
// and ConnectToShow 4, and EnumerateShowsForHost comes last at 21. A null failure2 marks a request
// that has only one failure.
constexpr std::array<RequestTexts, kRequestCount> kRequests{{
    {"Connect", "Connect: Success!", "Connect: No storage manager found!",
     "Connect: Unable to read user info from storage manager!"},
    {"EnumerateShows", "EnumerateShows: Success!", "EnumerateShows: No storage manager found!", nullptr},
    {"EnumerateHostsForShow", "EnumerateHostsForShow: Success!", "EnumerateHostsForShow: No storage manager found!",
     nullptr},
    {"ChangeShow", "ChangeShow: Success!", "ChangeShow: Not connected to a show!", "ChangeShow: Failed!"},
    {"ConnectToShow", "ConnectToShow: Success!", "ConnectToShow: Unable to find active show!",
     "ConnectToShow: Invalid show password!"},
    {"EnumerateDirectors", "EnumerateDirectors: Success!", "EnumerateDirectors: Not connected to a show!", nullptr},
    {"AttachToDirector", "AttachToDirector: Success!", "AttachToDirector: Not connected to a show!",
     "AttachToDirector: Attach failed!"},
    {"AttachAsTalent", "AttachAsTalent: Success!", "AttachAsTalent: Not connected to a show!",
     "AttachAsTalent: Attach failed!"},
    {"PostBusyAllButton", "PostBusyAllButton: Success!", "PostBusyAllButton: Not attached to show!", nullptr},
    {"PostDelayDumpButton", "PostDelayDumpButton: Success!", "PostDelayDumpButton: Not attached to show!", nullptr},
    {"PostDialKey", "PostDialKey: Success!", "PostDialKey: Not attached to show!", nullptr},
    {"PostDropButton", "PostDropButton: Success!", "PostDropButton: Not attached to show!", nullptr},
    {"PostHoldButton", "PostHoldButton: Success!", "PostHoldButton: Not attached to show!", nullptr},
    {"PostLineButton", "PostLineButton: Success!", "PostLineButton: Not attached to show!", nullptr},
    {"PostMuteButton", "PostMuteButton: Success!", "PostMuteButton: Not attached to show!", nullptr},
    {"PostNextButton", "PostNextButton: Success!", "PostNextButton: Not attached to show!", nullptr},
    {"PostRecordButton", "PostRecordButton: Success!", "PostRecordButton: Not attached to show!", nullptr},
    {"PostSpeakerButton", "PostSpeakerButton: Success!", "PostSpeakerButton: Not attached to show!", nullptr},
    {"PostText", "PostText: Success!", "PostText: Not attached to show!", nullptr},
    {"PostTransferButton", "PostTransferButton: Success!", "PostTransferButton: Not attached to show!", nullptr},
    {"PostUpdateAll", "PostUpdateAll: Success!", "PostUpdateAll: Not attached to show!", nullptr},
    {"EnumerateShowsForHost", "EnumerateShowsForHost: Success!", "EnumerateShowsForHost: No storage manager found!",
     nullptr},
}};

// The invalid-password failure of Connect is its third.
constexpr int32_t kInvalidPasswordCode = 1003;
// Connect's code 1003 is FailureCode(REQ_CONNECT, 3), which the two failure columns of the table
// cannot hold.
constexpr const char* kInvalidPasswordText = "Connect: Invalid password!";

}  // namespace

const char* RequestName(int32_t request) {
    if (request < 0 || request >= kRequestCount)
        return nullptr;
    return kRequests[static_cast<size_t>(request)].name;
}

// The special codes are tested first, then the success codes 1 to 22, then failure codes of the
// form (request + 1) * 1000 + n. For example, 5 gives "ConnectToShow: Success!" and 7002 gives
// "AttachToDirector: Attach failed!". Code 14002 gives null, because PostLineButton has no second
// failure.
const char* ResultText(int32_t code) {
    if (code == kBadSessionCode)
        return kBadSessionText;
    if (code == kInvalidPasswordCode)
        return kInvalidPasswordText;
    if (code >= 1 && code <= kRequestCount)
        return kRequests[static_cast<size_t>(code - 1)].success;
    // Codes from 23 to 999 give request -1 and so null, as do codes whose thousands part is beyond
    // 22.
    const int32_t request = code / 1000 - 1;
    if (request < 0 || request >= kRequestCount)
        return nullptr;
    const RequestTexts& texts = kRequests[static_cast<size_t>(request)];
    switch (code % 1000) {
    case 1:
        return texts.failure1;
    case 2:
        return texts.failure2;
    default:
        return nullptr;
    }
}

char DialKeyChar(int32_t value) {
    // The string holds 12 keys plus its terminator, and the range check keeps the index at 11 or
    // below. So 10 gives '*' and 11 gives '#'.
    static constexpr char kKeys[] = "0123456789*#";
    if (value >= 0 && value <= 11)
        return kKeys[value];
    // Outside 0 to 11 the low byte is used, so 65 gives 'A' and 300 gives 300 & 0xFF = 44, which
    // is ','.
    return static_cast<char>(static_cast<uint8_t>(value & 0xFF));
}

ShowInfo ShowInfoFor(bool threeColumn) { return threeColumn ? ShowInfo{12, 4} : ShowInfo{24, 2}; }

// StartMessage clears the record first. Only the outcome of storing the text is reported, and the
// result of setting the code is not checked.
bool MakeReply(CTaggedRecord& record, int32_t session, int32_t code, const char* text) {
    StartMessage(record, MSG_REPLY, session);
    record.SetInt(tag::ENUM, code);
    return record.SetString(tag::ETXT, text);
}

// Unlike the other messages, this answer carries no "SSN_" field, only the id and "RET_".
bool MakeConnectAnswer(CTaggedRecord& record, bool success) {
    record.RemoveAll();
    record.SetId(static_cast<uint32_t>(MSG_CONNECT_ANSWER));
    return record.SetInt(tag::RET, success ? 1 : 0);
}

void StartMessage(CTaggedRecord& record, int32_t id, int32_t session) {
    record.RemoveAll();
    record.SetId(static_cast<uint32_t>(id));
    // The record is emptied first, so a reused record keeps nothing from an earlier message.
    record.SetInt(tag::SSN, session);
}

}  // namespace ap
