// The content of one archive entry as a stream: the stored bytes read from the
// archive file, or their inflated form for a compressed entry. A stream never
// gives more than the entry's size and tells, once it has ended, whether the
// content came out whole: a damaged or truncated compressed stream (its
// Adler-32 check included) or a stored stream of the wrong length is a
// failure, so that callers never pass damaged content on as good.
//
// Threading: one stream belongs to one thread; any number of streams may read
// the same archive at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <zlib.h>

#include "platform/Socket.h"
#include "updateserver/archive/ArchiveFormat.h"

namespace archive {

class FileArchiveReader;
class StoredEntryStream;

class ArchiveEntryStream {
public:
    virtual ~ArchiveEntryStream() = default;

    // Up to length bytes of content; 0 at the end and after a failure.
    [[nodiscard]] virtual size_t Read(void* buffer, size_t length) = 0;
    // True when the content ended short, ran long or was damaged; true from the start when the
    // size the directory claims is more than the stored stream can hold, so that a caller can
    // check a claim before making room for it.
    virtual bool Failed() const = 0;
    // The content's length as the directory gives it.
    virtual uint32_t Size() const = 0;
    // The stream of an entry stored as it is, whose bytes can go to a socket
    // straight from the archive file; null when the content is inflated.
    virtual StoredEntryStream* AsStored() { return nullptr; }
};

// The stored bytes of an entry, read from the archive file at their offset.
class StoredEntryStream final : public ArchiveEntryStream {
public:
    StoredEntryStream(const FileArchiveReader& reader, const EntryFixed& entry);

    size_t Read(void* buffer, size_t length) override;
    bool Failed() const override { return m_bFailed; }
    uint32_t Size() const override { return m_entry.size; }
    StoredEntryStream* AsStored() override { return m_entry.IsCompressed() ? nullptr : this; }

    // Sends the stream bytes not yet read, or as many of them as one send
    // takes, straight from the archive file to a stream socket, and counts
    // them as read: the count sent, 0 at the end (or after a failure), -1
    // when the socket failed. An archive file that ends before the stream
    // does fails the stream.
    [[nodiscard]] int SendTo(platform::SocketHandle socket);

    // The stream bytes not yet read.
    uint32_t Remaining() const { return m_entry.storedSize - m_consumed; }

private:
    const FileArchiveReader& m_reader;
    const EntryFixed m_entry;
    uint32_t m_consumed = 0;
    bool m_bFailed = false;
};

// The inflated content of a zlib stream read from a source stream.
class InflateEntryStream final : public ArchiveEntryStream {
public:
    static constexpr size_t kInputBufferSize = 4096;

    InflateEntryStream(std::unique_ptr<StoredEntryStream> source, uint32_t size);
    ~InflateEntryStream() override;
    InflateEntryStream(const InflateEntryStream&) = delete;
    InflateEntryStream& operator=(const InflateEntryStream&) = delete;

    size_t Read(void* buffer, size_t length) override;
    bool Failed() const override { return m_bFailed; }
    uint32_t Size() const override { return m_size; }

private:
    size_t Fail();

    std::unique_ptr<StoredEntryStream> m_pSource;
    const uint32_t m_size;
    uint32_t m_produced = 0;
    z_stream m_zlib{};
    bool m_bInitialised = false;
    bool m_bEnded = false;
    bool m_bFailed = false;
    std::vector<uint8_t> m_input;
};

}  // namespace archive
