// The framed record channel of the director-console connections.
#include "foundation/FramedChannel.h"

#include <array>
#include <memory>

#include "foundation/TaggedRecord.h"
#include "platform/SocketByteOrder.h"

// Sends and receives tagged records as frames over an attached stream: an 8-byte big-endian header
// holds the length and its masked copy, then the record's wire bytes. Sends and receives take
// separate locks, so one send and one receive can run at once.
void CFramedChannel::AttachStream(CByteStream* stream) { m_pStream = stream; }

bool CFramedChannel::SendFrame(const CTaggedRecord& record) {
    CCritSectLock lock(&m_sendLock);
    if (m_pStream == nullptr)
        return false;
    const size_t length = record.GetWireSize();
    if (length > kMaxFrameLength)
        return false;
    // Most frames (notifications, replies, list items) fit the buffer on the stack.
    std::array<uint8_t, kSmallFrameSize> small;
    std::unique_ptr<uint8_t[]> large;
    uint8_t* frame = small.data();
    // A 300-byte record needs 308 bytes, more than 256, so its frame goes on the heap; a 200-byte
    // record fits the stack buffer.
    if (kHeaderSize + length > small.size()) {
        large.reset(new uint8_t[kHeaderSize + length]);
        frame = large.get();
    }
    // Serialize must fill exactly length bytes after the header, or the frame is refused.
    if (record.Serialize(frame + kHeaderSize, length) != length)
        return false;
    const auto word = static_cast<uint32_t>(length);
    platform::StoreBig32(frame, word);
    platform::StoreBig32(frame + 4, word ^ kLengthMask);
    // Header and body go out in a single Write, so the send lock keeps frames from interleaving.
    return m_pStream->Write(frame, kHeaderSize + length);
}

bool CFramedChannel::ReceiveFrame(CTaggedRecord& record) {
    CCritSectLock lock(&m_receiveLock);
    if (m_pStream == nullptr)
        return false;
    uint8_t word[4];
    if (!m_pStream->Read(word, sizeof word))
        return false;
    const uint32_t length = platform::LoadBig32(word);
    // Refused before the check word is read or anything is allocated.
    if (length > kMaxFrameLength)
        return false;
    if (!m_pStream->Read(word, sizeof word) || (platform::LoadBig32(word) ^ kLengthMask) != length)
        return false;
    if (length < kMinFrameLength)
        return false;
    std::unique_ptr<uint8_t[]> body(new uint8_t[length]);
    if (!m_pStream->Read(body.get(), length))
        return false;
    // The parse must use the whole body; leftover bytes fail the frame.
    return record.Parse(body.get(), length) == length;
}
