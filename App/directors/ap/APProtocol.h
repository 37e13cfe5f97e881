// The director-console protocol: request and message ids, field tags, result codes and texts, and
// the records a console and the hub exchange over the framed channel.
#pragma once

#include <cstdint>

class CTaggedRecord;

namespace ap {

// The requests of a console; the record's id is the request's number.
enum RequestId : int32_t {
    REQ_CONNECT = 0,
    REQ_ENUMERATE_SHOWS = 1,
    REQ_ENUMERATE_HOSTS_FOR_SHOW = 2,
    REQ_CHANGE_SHOW = 3,
    REQ_CONNECT_TO_SHOW = 4,
    REQ_ENUMERATE_DIRECTORS = 5,
    REQ_ATTACH_TO_DIRECTOR = 6,
    REQ_ATTACH_AS_TALENT = 7,
    REQ_BUSY_ALL_BUTTON = 8,
    REQ_DELAY_DUMP_BUTTON = 9,
    REQ_DIAL_KEY = 10,
    REQ_DROP_BUTTON = 11,
    REQ_HOLD_BUTTON = 12,
    REQ_LINE_BUTTON = 13,
    REQ_MUTE_BUTTON = 14,
    REQ_NEXT_BUTTON = 15,
    REQ_RECORD_BUTTON = 16,
    REQ_SPEAKER_BUTTON = 17,
    REQ_POST_TEXT = 18,
    REQ_TRANSFER_BUTTON = 19,
    REQ_UPDATE_ALL = 20,
    REQ_ENUMERATE_SHOWS_FOR_HOST = 21,
};

inline constexpr int32_t kRequestCount = 22;
// A request id that is skipped without an answer.
inline constexpr int32_t kIgnoredRequestId = -1;

// The messages of the hub, by record id.
enum MessageId : int32_t {
    MSG_CONNECT_ANSWER = -1,
    MSG_SHOW_ITEM = 0,
    MSG_HOST_ITEM = 1,
    MSG_DIRECTOR_ITEM = 2,
    MSG_SHOW_INFO = 3,
    MSG_MODE = 4,
    MSG_SHOW_CHANGE = 5,
    MSG_RECORD = 6,
    MSG_BUSY_ALL = 7,
    MSG_TRANSFER = 8,
    MSG_MUTE = 9,
    MSG_RING_MUTE = 10,
    MSG_DELAY_DUMP = 11,
    MSG_HANDSET = 12,
    MSG_SPEAKER = 13,
    MSG_LINE_STATE = 14,
    MSG_SEIZE_LINE = 15,
    MSG_RING_LINE = 16,
    MSG_DROP_LINE = 17,
    MSG_ANSWER_LINE = 18,
    MSG_SELECT_LINE = 19,
    MSG_DIAL_KEY = 20,
    MSG_TEXT = 21,
    MSG_REPLY = 22,
    MSG_HOST_SHOW_ITEM = 23,
};

// Session numbers run from 0 to kSessionSlots - 1 within one connection.
inline constexpr int32_t kSessionSlots = 128;

// Result codes that are not the success or failure of one request.
inline constexpr int32_t kBadSessionCode = 99001;
inline constexpr const char* kBadSessionText = "Bad session id!";
// The reply, with "SSN_" 0, that a connection the service refuses reads before it is closed. Its
// text names the limit that refused it: the service's places, every one taken with none giving
// way to it ("Connection limit reached! (max=32)"), or its address's share of them
// ("Connection limit per address reached! (max=16)").
inline constexpr int32_t kServiceFullCode = 99002;
inline constexpr const char* kServiceFullFormat = "Connection limit reached! (max=%u)";
inline constexpr const char* kAddressShareFormat = "Connection limit per address reached! (max=%u)";

// The show name a session is told when the hub that ran its show went away.
inline constexpr const char* kShowDisconnected = "<show_disconnected>";

// Field tags.
namespace tag {
extern const uint32_t SSN;
extern const uint32_t USER;
extern const uint32_t PASS;
extern const uint32_t SHOW;
extern const uint32_t HOST;
extern const uint32_t DNAM;
extern const uint32_t DOWN;
extern const uint32_t KEY;
extern const uint32_t COL;
extern const uint32_t LINE;
extern const uint32_t TTYP;
extern const uint32_t TEXT;
extern const uint32_t RET;
extern const uint32_t ACTV;
extern const uint32_t LAST;
extern const uint32_t TLNT;
extern const uint32_t FREE;
extern const uint32_t NLIN;
extern const uint32_t NHYB;
extern const uint32_t NEWS;
extern const uint32_t OLDS;
extern const uint32_t ON;
extern const uint32_t STAT;
extern const uint32_t TIME;
extern const uint32_t CLID;
extern const uint32_t ENUM;
extern const uint32_t ETXT;
}  // namespace tag

// The name a request's handler traces under ("Connect", "PostLineButton"), or null outside 0..21.
const char* RequestName(int32_t request);
// The success code of a request (its id plus 1) and its n-th failure code (1 or 2).
constexpr int32_t SuccessCode(int32_t request) { return request + 1; }
constexpr int32_t FailureCode(int32_t request, int32_t n) { return (request + 1) * 1000 + n; }
// The text of a result code, or null for a code no request gives.
const char* ResultText(int32_t code);

// The character a dial-key value stands for: 0 to 11 are the keys of "0123456789*#", any other
// value is the character code itself (its low 8 bits).
char DialKeyChar(int32_t value);

// The line and hybrid counts of a studio's show information: 12 and 4 for a three-column studio,
// 24 and 2 otherwise.
struct ShowInfo {
    int32_t lines;
    int32_t hybrids;
};
ShowInfo ShowInfoFor(bool threeColumn);

// Builds a fresh record with the id and the fields in protocol order. False when a text cannot
// be stored (too long).
[[nodiscard]] bool MakeReply(CTaggedRecord& record, int32_t session, int32_t code, const char* text);
[[nodiscard]] bool MakeConnectAnswer(CTaggedRecord& record, bool success);
// A record with the id and the session number only, for the caller to add the fields.
void StartMessage(CTaggedRecord& record, int32_t id, int32_t session);

}  // namespace ap
