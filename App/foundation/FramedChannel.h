// The framed record channel of the director-console connections: each tagged
// record travels in its wire form inside a frame that carries its length
// twice, the second time masked, so that a receiver can tell a frame start
// from stray bytes and refuse absurd lengths before allocating.
//
// Frame (big-endian): L (u32), L XOR 0xA5A55A5A (u32), then the L bytes of
// the record. L is at least 6 (the smallest record) and at most 8192.
//
// Threading: one thread may SendFrame while another ReceiveFrames on the same
// channel; two senders (or two receivers) are serialised, so frames never
// interleave on the stream. The stream must take a read and a write at the
// same time. The channel does not own its stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/CritSect.h"

class CTaggedRecord;

// A stream of bytes in both directions.
class CByteStream {
public:
    // True only when exactly count bytes were read.
    [[nodiscard]] virtual bool Read(void* buffer, size_t count) = 0;
    // True only when all count bytes were written.
    [[nodiscard]] virtual bool Write(const void* buffer, size_t count) = 0;
    // True when bytes can be read at once.
    [[nodiscard]] virtual bool Poll() = 0;

protected:
    ~CByteStream() = default;
};

// Whole records over a byte stream.
class CRecordChannel {
public:
    virtual void AttachStream(CByteStream* stream) = 0;
    [[nodiscard]] virtual bool SendFrame(const CTaggedRecord& record) = 0;
    [[nodiscard]] virtual bool ReceiveFrame(CTaggedRecord& record) = 0;

protected:
    ~CRecordChannel() = default;
};

class CFramedChannel : public CRecordChannel {
public:
    // The largest record a frame carries.
    static constexpr uint32_t kMaxFrameLength = 0x2000;
    // The smallest record: its id and field count.
    static constexpr uint32_t kMinFrameLength = 6;
    static constexpr uint32_t kLengthMask = 0xA5A55A5A;
    static constexpr size_t kHeaderSize = 8;
    // A frame up to this size, header included, is built on the sender's stack, a larger one on
    // the heap.
    static constexpr size_t kSmallFrameSize = 256;

    CFramedChannel() = default;
    virtual ~CFramedChannel() = default;
    CFramedChannel(const CFramedChannel&) = delete;
    CFramedChannel& operator=(const CFramedChannel&) = delete;

    // Stores the stream (the channel never deletes it).
    void AttachStream(CByteStream* stream) override;
    // Writes the record as one frame, header and body in a single write.
    // False without a stream, for a record that cannot be serialised or is
    // larger than kMaxFrameLength, or when the write fails.
    [[nodiscard]] bool SendFrame(const CTaggedRecord& record) override;
    // Reads one frame into the record. False without a stream, on a short
    // read, for a length outside kMinFrameLength..kMaxFrameLength or a check
    // word that does not match (both refused before any allocation), and for
    // a body that does not parse to exactly its length. A failed parse
    // empties the record; earlier failures leave it untouched. After a
    // failure the stream stays wherever the failing read stopped.
    [[nodiscard]] bool ReceiveFrame(CTaggedRecord& record) override;

private:
    CCritSect m_sendLock;
    CCritSect m_receiveLock;
    CByteStream* m_pStream = nullptr;
};
