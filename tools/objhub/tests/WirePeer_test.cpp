// A peer hub written from the wire description alone, not from the hub's classes: raw UDP with
// advertisement, R/UDP and record bytes built by hand. It announces itself to an objhub, answers
// the hub's configuration request, and then writes, reads, finds and deletes a record through the
// hub's storage manager. A request naming a hub the hub does not know goes unanswered. Needs root
// to build the namespaces.
#include "HubProcess.h"

#include "testing/NetworkNamespaces.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using objhub_test::HubProcess;
using testing_support::NetworkNamespaces;

// The hub gets its id in decimal through --host-id. The peer's id travels in its advertisement and
// in every storage request, and the hub's log prints it in hex as 0A54000A. kStrangerId appears
// only in the last request and is never advertised.
constexpr uint32_t kHubId = 0x0A540001;
constexpr uint32_t kPeerId = 0x0A54000A;
constexpr uint32_t kStrangerId = 0x0A5400FF;
// kPeerPort is both the socket's bound port and the reply port that every outgoing packet names,
// so acknowledgements and replies come back to the one socket.
constexpr uint16_t kPeerPort = 7001;
// Advertisements go to this port at the broadcast address. Storage requests go to kStoragePort at
// the hub's own namespace address.
constexpr uint16_t kAdvertisePort = 8100;
constexpr uint16_t kStoragePort = 7006;
constexpr uint32_t kBroadcast = 0xFFFFFFFF;

// R/UDP header bytes.
constexpr uint8_t kLevel = 3;
// Every packet starts with kLevel, its kind, kRecordVersion and kProtocolVersion. Received
// datagrams whose fourth byte is not kProtocolVersion are ignored.
constexpr uint8_t kRecordVersion = 1;
constexpr uint8_t kProtocolVersion = 7;
// The kind sits in the second byte: 'R' for a request, 'T' for a reply, 'A' for an
// acknowledgement.
constexpr uint8_t kKindRequest = 'R';
constexpr uint8_t kKindReply = 'T';
constexpr uint8_t kAccepted = 'A';
// A data header holds those four bytes, then the transaction number (bytes 4..7), reply port
// (8..9), slot (10..11) and cookie (12..15), followed by the record. An acknowledgement is the
// first four bytes with 'A' as its kind, plus the transaction number.
constexpr size_t kHeaderSize = 16;
constexpr size_t kAckSize = 8;

// Record field types.
constexpr uint8_t kInt = 1;
// ParseRecord reads kInt, kByte and kWord as fixed widths of 4, 1 and 2 bytes with no count. Every
// other type carries a 16-bit count first.
constexpr uint8_t kText = 2;
constexpr uint8_t kWords = 4;
constexpr uint8_t kDwords = 5;
constexpr uint8_t kNested = 6;
constexpr uint8_t kByte = 7;
constexpr uint8_t kWord = 8;

// Big-endian: Put16(0x1234) appends 0x12 then 0x34. Put32 is two Put16 calls, high half first.
void Put16(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}

void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
    Put16(bytes, static_cast<uint16_t>(value >> 16));
    Put16(bytes, static_cast<uint16_t>(value));
}

// These read back what Put16 and Put32 write. The caller must ensure that 2 or 4 bytes are
// present.
uint16_t Get16(const uint8_t* bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }

uint32_t Get32(const uint8_t* bytes) { return (uint32_t{Get16(bytes)} << 16) | Get16(bytes + 2); }

// Packs four characters big-endian, first character highest, so Tag("PATH") goes on the wire as P,
// A, T, H. The array size of 5 admits only four-character literals.
uint32_t Tag(const char (&text)[5]) {
    return (uint32_t{static_cast<uint8_t>(text[0])} << 24) | (uint32_t{static_cast<uint8_t>(text[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(text[2])} << 8) | static_cast<uint8_t>(text[3]);
}

// The tag of index n in 7-bit groups with bit 7 set, low group first.
uint32_t IndexTag(uint32_t n) {
    // Example: n = 1 gives the groups 0x81, 0x80, 0x80, 0x80, which is 0x81808080, and n = 0 gives
    // 0x80808080. Only the low 28 bits of n fit.
    uint32_t tag = 0;
    for (int group = 0; group < 4; ++group)
        tag |= ((((n >> (7 * group)) & 0x7F) | 0x80) << (24 - 8 * group));
    return tag;
}

// A record in wire form: id, field count, then tag, type and value of each field.
class RecordBytes {
public:
    // Fields accumulate in m_fields while m_nCount counts them. The id and count are prepended
    // only in Bytes(). Each adder returns *this so that calls chain.
    explicit RecordBytes(uint32_t id) : m_nId(id) {}

    RecordBytes& Int(uint32_t tag, uint32_t value) {
        Head(tag, kInt);
        Put32(m_fields, value);
        return *this;
    }
    RecordBytes& Text(uint32_t tag, const std::string& text) {
        Head(tag, kText);
        // The length counts the trailing NUL, so "rec" is written as 00 04 'r' 'e' 'c' 00.
        Put16(m_fields, static_cast<uint16_t>(text.size() + 1));
        m_fields.insert(m_fields.end(), text.begin(), text.end());
        m_fields.push_back(0);
        return *this;
    }
    RecordBytes& Words(uint32_t tag, const std::vector<uint16_t>& words) {
        Head(tag, kWords);
        // Words and Dwords are prefixed with an element count, not a byte count. ParseRecord
        // multiplies that count by the type's width.
        Put16(m_fields, static_cast<uint16_t>(words.size()));
        for (uint16_t word : words)
            Put16(m_fields, word);
        return *this;
    }
    RecordBytes& Dwords(uint32_t tag, const std::vector<uint32_t>& dwords) {
        Head(tag, kDwords);
        Put16(m_fields, static_cast<uint16_t>(dwords.size()));
        for (uint32_t dword : dwords)
            Put32(m_fields, dword);
        return *this;
    }
    RecordBytes& Nested(uint32_t tag, const RecordBytes& record) {
        // The nested record is serialized at this call, so later changes to it are not seen here.
        // Its prefix is a byte count, which ParseRecord reads with width 1.
        const std::vector<uint8_t> nested = record.Bytes();
        Head(tag, kNested);
        Put16(m_fields, static_cast<uint16_t>(nested.size()));
        m_fields.insert(m_fields.end(), nested.begin(), nested.end());
        return *this;
    }

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> bytes;
        Put32(bytes, m_nId);
        Put16(bytes, m_nCount);
        bytes.insert(bytes.end(), m_fields.begin(), m_fields.end());
        return bytes;
    }

private:
    // Every field starts with a four-byte tag and a type byte. ParseRecord steps over these five
    // bytes before reading the value.
    void Head(uint32_t tag, uint8_t type) {
        Put32(m_fields, tag);
        m_fields.push_back(type);
        ++m_nCount;
    }

    uint32_t m_nId;
    uint16_t m_nCount = 0;
    std::vector<uint8_t> m_fields;
};

// A received record, read as far as these tests need.
struct Field {
    // Only the member matching the type is filled: value for kInt, text for kText, and the raw
    // bytes in nested for kNested.
    uint8_t type = 0;
    uint32_t value = 0;
    std::string text;
    std::vector<uint8_t> nested;
};

struct Record {
    uint32_t id = 0;
    // The map is keyed by tag, so a tag that appears twice keeps the later field.
    std::map<uint32_t, Field> fields;
};

// Returns none whenever a declared size would run past length. Bytes after the last counted field
// are ignored.
std::optional<Record> ParseRecord(const uint8_t* bytes, size_t length) {
    if (length < 6)
        return std::nullopt;
    Record record;
    record.id = Get32(bytes);
    const uint16_t count = Get16(bytes + 4);
    size_t at = 6;
    for (uint16_t i = 0; i < count; ++i) {
        if (at + 5 > length)
            return std::nullopt;
        const uint32_t tag = Get32(bytes + at);
        Field field;
        field.type = bytes[at + 4];
        at += 5;
        size_t size = 0;
        if (field.type == kInt || field.type == kByte || field.type == kWord) {
            size = field.type == kInt ? 4 : field.type == kWord ? 2 : 1;
        } else {
            if (at + 2 > length)
                return std::nullopt;
            const uint16_t elements = Get16(bytes + at);
            at += 2;
            // Widths are indexed by type code: kText and kNested count bytes, kWords counts 2-byte
            // units and kDwords 4-byte units. A type beyond the table gets size 0, so only its
            // count is skipped.
            const size_t widths[] = {0, 0, 1, 1, 2, 4, 1};
            size = field.type < std::size(widths) ? widths[field.type] * elements : 0;
        }
        if (at + size > length)
            return std::nullopt;
        if (field.type == kInt)
            field.value = Get32(bytes + at);
        if (field.type == kText)
            field.text.assign(reinterpret_cast<const char*>(bytes + at), size > 0 ? size - 1 : 0);
        if (field.type == kNested)
            field.nested.assign(bytes + at, bytes + at + size);
        at += size;
        record.fields[tag] = field;
    }
    return record;
}

struct Datagram {
    std::vector<uint8_t> bytes;
    uint32_t address = 0;
    uint16_t port = 0;
};

// The peer hub: one UDP socket in its own namespace.
class WirePeer {
public:
    // The socket is created inside the named namespace through RunInNamespace, so its traffic uses
    // that namespace's network. If opening fails, m_socket stays -1 and IsOpen reports false.
    explicit WirePeer(const std::string& space) { testing_support::RunInNamespace(space, &OpenSocket, this); }
    ~WirePeer() {
        if (m_socket >= 0)
            close(m_socket);
    }
    WirePeer(const WirePeer&) = delete;
    WirePeer& operator=(const WirePeer&) = delete;

    bool IsOpen() const { return m_socket >= 0; }

    // The advertisement as its table describes it.
    bool Advertise(uint32_t sequence, uint32_t configNumber) {
        // Fields in order: sequence, configuration number, 16-bit 65000 and 0, the peer id, 32-bit
        // 4300 and the peer port. The eight text bytes follow, then their sum modulo 256 and that
        // sum XORed with 0xA5.
        std::vector<uint8_t> bytes;
        Put32(bytes, sequence);
        Put32(bytes, configNumber);
        Put16(bytes, 65000);
        Put16(bytes, 0);
        Put32(bytes, kPeerId);
        Put32(bytes, 4300);
        Put16(bytes, kPeerPort);
        uint8_t sum = 0;
        for (char c : std::string("ADV-1040")) {
            bytes.push_back(static_cast<uint8_t>(c));
            sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
        }
        bytes.push_back(sum);
        bytes.push_back(static_cast<uint8_t>(sum ^ 0xA5));
        return SendTo(kBroadcast, kAdvertisePort, bytes);
    }

    // Waits for the hub's configuration request and answers it with this record.
    bool AnswerConfigurationRequest(const RecordBytes& configuration, std::chrono::milliseconds bound) {
        const std::optional<Datagram> request = ReceiveData(kKindRequest, bound);
        if (!request)
            return false;
        // ReceiveData has already acknowledged the request. The reply echoes the reply port, slot
        // and cookie from bytes 8, 10 and 12 of the request header.
        const std::vector<uint8_t> reply = Packet(kKindReply, Get16(request->bytes.data() + 8),
                                                  Get16(request->bytes.data() + 10), Get32(request->bytes.data() + 12),
                                                  configuration.Bytes());
        // The reply goes to the reply port named in the request, not to the datagram's source
        // port. Success also needs the hub to acknowledge the reply's transaction within one
        // second.
        return SendTo(request->address, Get16(request->bytes.data() + 8), reply) && AwaitAck(reply, 1s);
    }

    // Sends a request to the hub's service and returns its reply record; none when no reply comes.
    std::optional<Record> Request(uint32_t hub, uint16_t port, const RecordBytes& request,
                                  std::chrono::milliseconds bound) {
        // Each request takes a new slot and a cookie derived from it; the first call uses slot 1
        // and cookie 0xC0DE0001. A late reply to an earlier request therefore never matches.
        const uint16_t slot = ++m_nSlot;
        const uint32_t cookie = 0xC0DE0000u + slot;
        const std::vector<uint8_t> packet = Packet(kKindRequest, kPeerPort, slot, cookie, request.Bytes());
        // The code waits for a reply only after the hub acknowledges this packet's transaction
        // within one second.
        if (!SendTo(hub, port, packet) || !AwaitAck(packet, 1s))
            return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        // Replies with another slot or cookie are acknowledged by ReceiveData and discarded. The
        // wait then continues with whatever time remains.
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            const std::optional<Datagram> reply = ReceiveData(kKindReply, left);
            if (!reply)
                return std::nullopt;
            if (Get16(reply->bytes.data() + 10) == slot && Get32(reply->bytes.data() + 12) == cookie)
                return ParseRecord(reply->bytes.data() + kHeaderSize, reply->bytes.size() - kHeaderSize);
        }
        return std::nullopt;
    }

private:
    static void OpenSocket(void* context) {
        auto* peer = static_cast<WirePeer*>(context);
        // Binds kPeerPort on all local addresses and enables broadcast. On any failure the handle
        // is closed and the peer stays closed.
        const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(kPeerPort);
        if (handle < 0 || setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
            bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            if (handle >= 0)
                close(handle);
            return;
        }
        peer->m_socket = handle;
    }

    std::vector<uint8_t> Packet(uint8_t kind, uint16_t replyPort, uint16_t slot, uint32_t cookie,
                                const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> bytes = {kLevel, kind, kRecordVersion, kProtocolVersion};
        // Every packet, replies included, takes a new transaction number. The counter is
        // pre-incremented, so numbering starts at 0x5001. AwaitAck matches acknowledgements on
        // this number.
        Put32(bytes, ++m_nTransaction);
        Put16(bytes, replyPort);
        Put16(bytes, slot);
        Put32(bytes, cookie);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    }

    // Address and port are in host order. Returns true only if the whole datagram was sent.
    bool SendTo(uint32_t address, uint16_t port, const std::vector<uint8_t>& bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(address);
        to.sin_port = htons(port);
        return sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(bytes.size());
    }

    std::optional<Datagram> ReceiveAny(std::chrono::milliseconds bound) {
        pollfd ready{m_socket, POLLIN, 0};
        // A timeout and a poll error both give none. The bound goes to poll in milliseconds.
        if (poll(&ready, 1, static_cast<int>(bound.count())) <= 0)
            return std::nullopt;
        Datagram datagram;
        // 65536 bytes is larger than any UDP payload, so no datagram is cut short. The vector is
        // then shrunk to the received size.
        datagram.bytes.resize(65536);
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t count = recvfrom(m_socket, datagram.bytes.data(), datagram.bytes.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &size);
        if (count < 0)
            return std::nullopt;
        datagram.bytes.resize(static_cast<size_t>(count));
        datagram.address = ntohl(from.sin_addr.s_addr);
        datagram.port = ntohs(from.sin_port);
        return datagram;
    }

    // Waits for a data datagram of the kind, acknowledging every data datagram that arrives.
    std::optional<Datagram> ReceiveData(uint8_t kind, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            // The remaining time is recomputed on each pass, so datagrams of other kinds do not
            // extend the wait. duration_cast truncates, so less than one millisecond left ends the
            // wait.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            std::optional<Datagram> datagram = ReceiveAny(left);
            if (!datagram)
                return std::nullopt;
            // Short datagrams and datagrams of another protocol version are dropped without an
            // acknowledgement.
            if (datagram->bytes.size() < kHeaderSize || datagram->bytes[3] != kProtocolVersion)
                continue;
            // The acknowledgement copies the level, the record version and the transaction number
            // from bytes 4..7, which is the 8-byte form AwaitAck expects. It goes to the
            // datagram's source port.
            std::vector<uint8_t> ack = {datagram->bytes[0], kAccepted, datagram->bytes[2], kProtocolVersion};
            ack.insert(ack.end(), datagram->bytes.begin() + 4, datagram->bytes.begin() + 8);
            SendTo(datagram->address, datagram->port, ack);
            if (datagram->bytes[1] == kind)
                return datagram;
        }
    }

    // Waits for the acknowledgement of the packet's transaction.
    bool AwaitAck(const std::vector<uint8_t>& packet, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            const std::optional<Datagram> datagram = ReceiveAny(left);
            if (!datagram)
                return false;
            const std::vector<uint8_t>& bytes = datagram->bytes;
            // Only an 8-byte 'A' datagram carrying this packet's transaction number counts.
            // Anything else that arrives meanwhile, data datagrams included, is discarded without
            // an acknowledgement.
            if (bytes.size() == kAckSize && bytes[1] == kAccepted && bytes[3] == kProtocolVersion &&
                Get32(bytes.data() + 4) == Get32(packet.data() + 4))
                return true;
        }
    }

    int m_socket = -1;
    uint32_t m_nTransaction = 0x5000;
    uint16_t m_nSlot = 0;
};

RecordBytes StorageRequest(uint32_t id, uint32_t sender) {
    RecordBytes request(id);
    // Every storage request carries the sender's hub id, OBJT 7, INDX 1 and PATH "wire/peer". The
    // test uses record id 6001 to write, 6000 to read, 6006 to list, 6002 to check existence and
    // 6003 to delete.
    request.Int(Tag("H_ID"), sender).Int(Tag("OBJT"), 7).Int(Tag("INDX"), 1).Text(Tag("PATH"), "wire/peer");
    return request;
}

uint32_t Result(const std::optional<Record>& reply) {
    // 0xFFFFFFFF means no reply and 0xFFFFFFFE means a reply without RES_. Both differ from the 0
    // and 1 the test expects.
    if (!reply)
        return 0xFFFFFFFF;
    const auto found = reply->fields.find(Tag("RES_"));
    return found == reply->fields.end() ? 0xFFFFFFFE : found->second.value;
}

std::optional<Record> Nested(const std::optional<Record>& reply, uint32_t tag) {
    // Gives none when there is no reply, no field under tag, or a field that is not nested.
    if (!reply || reply->fields.count(tag) == 0 || reply->fields.at(tag).type != kNested)
        return std::nullopt;
    const std::vector<uint8_t>& bytes = reply->fields.at(tag).nested;
    return ParseRecord(bytes.data(), bytes.size());
}

TEST(WirePeerTest, APeerBuiltFromTheWireDescriptionUsesTheStorageManagerOfAHub) {
    // The test skips, rather than fails, when namespaces cannot be built or the hub program is
    // missing.
    const std::string reason = NetworkNamespaces::WhyUnavailable();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    if (access(objhub_test::ObjhubProgram().c_str(), X_OK) != 0)
        GTEST_SKIP() << "the objhub program has not been built";
    NetworkNamespaces spaces(2, 84);
    ASSERT_TRUE(spaces.IsReady()) << "cannot build the network namespaces";
    testing_support::TempRoot root;
    char hubId[16];
    // The hub takes its id in decimal. Sixteen bytes hold the ten digits of any uint32_t plus the
    // NUL.
    std::snprintf(hubId, sizeof hubId, "%u", kHubId);
    HubProcess hub(spaces.Name(0), {"--host-id", hubId, "--root", (root.Path() / "hub").string(), "--name", "hubA"});
    // An empty result means the ready line did not appear within 10 seconds.
    ASSERT_FALSE(hub.WaitForLineStartingWith("ready host=", 10s).empty());
    WirePeer peer(spaces.Name(1));
    ASSERT_TRUE(peer.IsOpen());

    // The peer serves only its configuration service, on its one port, and lists no objects.
    RecordBytes configuration(0);
    configuration.Dwords(IndexTag(1), {})
        .Dwords(Tag("TLST"), {1})
        .Words(Tag("OBJS"), {0})
        .Words(Tag("SVCP"), {kPeerPort})
        .Text(Tag("HNAM"), "wirepeer");
    ASSERT_TRUE(peer.Advertise(1, 5));
    // This waits up to 10 seconds for the hub's configuration request after the advertisement.
    ASSERT_TRUE(peer.AnswerConfigurationRequest(configuration, 10s));
    // The expected line has the peer id in hex, the HNAM text as the name, and an empty objects=
    // list.
    ASSERT_EQ(hub.WaitForLineStartingWith("up host=0A54000A", 5s), "up host=0A54000A name=wirepeer objects=")
        << hub.Transcript();
    ASSERT_TRUE(peer.Advertise(2, 5));

    const uint32_t hubAddress = spaces.Address(0);
    RecordBytes data(0);
    // The written DATA is a nested record with VAL_ 42 and TEXT "hello". The read below expects
    // both back under DATA.
    data.Int(Tag("VAL_"), 42).Text(Tag("TEXT"), "hello");
    RecordBytes write = StorageRequest(6001, kPeerId);
    write.Text(Tag("NAME"), "rec").Nested(Tag("DATA"), data);
    EXPECT_EQ(Result(peer.Request(hubAddress, kStoragePort, write, 3s)), 1u);

    RecordBytes read = StorageRequest(6000, kPeerId);
    read.Text(Tag("NAME"), "rec");
    const std::optional<Record> readReply = peer.Request(hubAddress, kStoragePort, read, 3s);
    EXPECT_EQ(Result(readReply), 1u);
    const std::optional<Record> stored = Nested(readReply, Tag("DATA"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->fields.at(Tag("VAL_")).value, 42u);
    EXPECT_EQ(stored->fields.at(Tag("TEXT")).text, "hello");

    // Request 6006 carries no NAME. The DATA record in its reply has its id checked as 1, and its
    // IndexTag(0) text is "rec".
    const std::optional<Record> names = Nested(
        peer.Request(hubAddress, kStoragePort, StorageRequest(6006, kPeerId), 3s), Tag("DATA"));
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(names->id, 1u);
    EXPECT_EQ(names->fields.at(IndexTag(0)).text, "rec");

    RecordBytes exists = StorageRequest(6002, kPeerId);
    exists.Text(Tag("NAME"), "rec");
    EXPECT_EQ(Result(peer.Request(hubAddress, kStoragePort, exists, 3s)), 1u);
    RecordBytes remove = StorageRequest(6003, kPeerId);
    remove.Text(Tag("NAME"), "rec");
    EXPECT_EQ(Result(peer.Request(hubAddress, kStoragePort, remove, 3s)), 1u);
    // The same existence request is sent again after the delete, and RES_ drops from 1 to 0.
    EXPECT_EQ(Result(peer.Request(hubAddress, kStoragePort, exists, 3s)), 0u);

    // A request in the name of a hub the hub has not heard of is taken in and dropped.
    RecordBytes stranger = StorageRequest(6002, kStrangerId);
    stranger.Text(Tag("NAME"), "rec");
    // Request returns none whether the acknowledgement or the reply is missing, so either one
    // satisfies this check.
    EXPECT_FALSE(peer.Request(hubAddress, kStoragePort, stranger, 1500ms).has_value());

    // The hub must exit with status 0 within 10 seconds. The transcript is printed on failure.
    EXPECT_EQ(hub.Terminate(10s), 0) << hub.Transcript();
}

}  // namespace
