// Stored and inflated entry streams.
#include "updateserver/archive/ArchiveEntryStream.h"

#include <algorithm>
#include <limits>

#include "updateserver/archive/FileArchiveReader.h"

namespace archive {

// Only an uncompressed entry must have a stored size equal to its size. A mismatch makes Failed()
// true before any read.
StoredEntryStream::StoredEntryStream(const FileArchiveReader& reader, const EntryFixed& entry)
    : m_reader(reader), m_entry(entry) {
    // A stored entry is its own content: a stream of another length is damaged.
    m_bFailed = !entry.IsCompressed() && entry.storedSize != entry.size;
}

size_t StoredEntryStream::Read(void* buffer, size_t length) {
    // For example, with a stored size of 100, 90 consumed and 64 asked for, 10 are read.
    const size_t wanted = std::min<size_t>(length, Remaining());
    if (wanted == 0 || m_bFailed)
        return 0;
    const size_t count = m_reader.ReadAt(static_cast<uint64_t>(m_entry.dataOffset) + m_consumed, buffer, wanted);
    // A short read means the archive file ended before the stream did. What was read is still
    // counted, and later calls return 0 because the stream has failed.
    if (count < wanted)
        m_bFailed = true;
    m_consumed += static_cast<uint32_t>(count);
    return count;
}

int StoredEntryStream::SendTo(platform::SocketHandle socket) {
    if (Remaining() == 0 || m_bFailed)
        return 0;
    // A negative result, a socket failure, neither fails the stream nor advances it. This lets the
    // caller see the -1 and the bytes stay unsent.
    const int sent = m_reader.SendAt(socket, static_cast<uint64_t>(m_entry.dataOffset) + m_consumed, Remaining());
    if (sent == 0)
        m_bFailed = true;
    if (sent > 0)
        m_consumed += static_cast<uint32_t>(sent);
    return sent;
}

// For example, a stored size of 10 allows a claim of at most 10320 bytes, and a claim of 10321
// fails at once. The product is computed in 64 bits.
InflateEntryStream::InflateEntryStream(std::unique_ptr<StoredEntryStream> source, uint32_t size)
    : m_pSource(std::move(source)), m_size(size), m_input(kInputBufferSize) {
    m_bInitialised = inflateInit(&m_zlib) == Z_OK;
    // A claimed size that no stream of the stored size can inflate to is refused before any read,
    // so that nobody makes room for it.
    m_bFailed = !m_bInitialised || !m_pSource ||
                static_cast<uint64_t>(size) > m_pSource->Remaining() * kMostInflatedPerStoredByte;
}

// inflateEnd is called only after inflateInit succeeded.
InflateEntryStream::~InflateEntryStream() {
    if (m_bInitialised)
        inflateEnd(&m_zlib);
}

size_t InflateEntryStream::Fail() {
    m_bFailed = true;
    return 0;
}

size_t InflateEntryStream::Read(void* buffer, size_t length) {
    if (m_bFailed || m_bEnded || length == 0)
        return 0;
    // zlib counts in uInt, so the request is cut to fit avail_out.
    length = std::min<size_t>(length, std::numeric_limits<uInt>::max());
    m_zlib.next_out = static_cast<Bytef*>(buffer);
    m_zlib.avail_out = static_cast<uInt>(length);
    while (m_zlib.avail_out > 0) {
        // New input is read only after zlib has used up the whole buffer.
        if (m_zlib.avail_in == 0) {
            const size_t count = m_pSource->Read(m_input.data(), m_input.size());
            if (count == 0)
                return Fail();  // the stream ended before zlib's end mark
            m_zlib.next_in = m_input.data();
            m_zlib.avail_in = static_cast<uInt>(count);
        }
        // Z_STREAM_END comes only after zlib has checked the stream's Adler-32. Any other result
        // but Z_OK, Z_BUF_ERROR included, fails the stream.
        const int result = inflate(&m_zlib, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            m_bEnded = true;
            break;
        }
        if (result != Z_OK)
            return Fail();
    }
    const size_t produced = length - m_zlib.avail_out;
    // m_produced never exceeds m_size, so the subtraction cannot wrap. For example, with a size of
    // 1000 and 900 already produced, a read giving 200 fails.
    if (produced > m_size - m_produced)
        return Fail();
    m_produced += static_cast<uint32_t>(produced);
    // Content that ends short also fails, for example a size of 1000 with a stream that ends after
    // 900 bytes.
    if (m_bEnded && m_produced != m_size)
        return Fail();
    return produced;
}

}  // namespace archive
