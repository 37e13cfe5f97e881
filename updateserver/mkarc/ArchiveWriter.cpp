// Writing an appended archive.
#include "updateserver/mkarc/ArchiveWriter.h"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

namespace mkarc {

namespace fs = std::filesystem;
using archive::EntryFixed;

namespace {

// Offsets and sizes are stored in 32 bits, so 4 GiB - 1 (4294967295) is the largest position any
// byte of the archive may end at.
constexpr uint64_t kOffsetLimit = std::numeric_limits<uint32_t>::max();
// Both copy routines read and write in 64 KiB chunks.
constexpr size_t kChunk = 1 << 16;

// Lets File close its stream on scope exit; WriteArchive releases the stream first when it must
// check fclose's result itself.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The archive being written: the output file and its current length.
class Output {
public:
    explicit Output(std::FILE* file) : m_file(file) {}

    uint64_t Position() const { return m_position; }
    // The position advances even when the write is refused. After a failure, callers compare
    // Position() with kOffsetLimit to tell "too large" from an I/O error. A write whose end would
    // pass the limit never reaches the file.
    [[nodiscard]] bool Write(const void* bytes, size_t length) {
        m_position += length;
        return m_position <= kOffsetLimit && std::fwrite(bytes, 1, length, m_file) == length;
    }
    // Moves both the counter and the stream, so Position() keeps matching the real file offset. It
    // is used to start after the stub and to overwrite a compressed stream with a stored one.
    [[nodiscard]] bool Rewind(uint64_t position) {
        m_position = position;
        return fseeko(m_file, static_cast<off_t>(position), SEEK_SET) == 0;
    }

private:
    std::FILE* m_file;
    uint64_t m_position = 0;
};

// Returns 0 when the time cannot be read. The time is split into whole seconds, floored, so a time
// before the epoch still gets a nanosecond part in [0, 1e9) for archive::FileTimeFromUnix.
uint64_t FileTimeOf(const fs::path& path) {
    std::error_code error;
    const auto written = fs::last_write_time(path, error);
    if (error)
        return 0;
    const auto since = std::chrono::file_clock::to_sys(written).time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    return archive::FileTimeFromUnix(seconds.count(), static_cast<uint32_t>(nanoseconds.count()));
}

// written counts the bytes passed to out. Returns false on a write failure or a read error; end of
// file ends the loop normally.
bool CopyStored(std::FILE* source, Output& out, uint64_t& written) {
    std::vector<char> buffer(kChunk);
    written = 0;
    for (size_t count; (count = std::fread(buffer.data(), 1, buffer.size(), source)) > 0; written += count) {
        if (!out.Write(buffer.data(), count))
            return false;
    }
    return !std::ferror(source);
}

bool CopyDeflated(std::FILE* source, Output& out, uint64_t& written) {
    z_stream zlib{};
    if (deflateInit(&zlib, Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    std::vector<unsigned char> input(kChunk), output(kChunk);
    written = 0;
    bool ok = true;
    int result = Z_OK;
    while (ok && result != Z_STREAM_END) {
        const size_t count = std::fread(input.data(), 1, input.size(), source);
        ok = !std::ferror(source);
        // A short read means end of file, or an error that ok already caught, so the stream is
        // finished with this chunk. A file whose length is a multiple of 64 KiB finishes with an
        // empty final read.
        const int flush = count < input.size() ? Z_FINISH : Z_NO_FLUSH;
        zlib.next_in = input.data();
        zlib.avail_in = static_cast<uInt>(count);
        do {
            zlib.next_out = output.data();
            zlib.avail_out = static_cast<uInt>(output.size());
            result = deflate(&zlib, flush);
            const size_t produced = output.size() - zlib.avail_out;
            written += produced;
            ok = ok && result != Z_STREAM_ERROR && out.Write(output.data(), produced);
        } while (ok && zlib.avail_out == 0);
        // After Z_FINISH with the output drained, deflate must report the stream's end; anything
        // else leaves an incomplete stream.
        if (flush == Z_FINISH && result != Z_STREAM_END)
            ok = false;
    }
    deflateEnd(&zlib);
    return ok;
}

// Writes one entry's stream at the output's position and fills its fixed part.
bool WriteEntryData(const PackEntry& entry, Output& out, EntryFixed& fixed, std::string& why) {
    std::error_code error;
    const uint64_t size = fs::file_size(entry.sourcePath, error);
    if (error) {
        why = "cannot read '" + entry.sourcePath + "': " + error.message();
        return false;
    }
    if (size > kOffsetLimit) {
        why = "'" + entry.sourcePath + "' is larger than an archive entry can be (4 GiB - 1 bytes)";
        return false;
    }
    const File source(std::fopen(entry.sourcePath.c_str(), "rb"));
    if (!source) {
        why = "cannot read '" + entry.sourcePath + "': " + std::strerror(errno);
        return false;
    }
    // start is absolute in the file, stub included, and becomes the entry's dataOffset.
    const uint64_t start = out.Position();
    uint64_t stored = 0;
    bool compressed = entry.mode != StoreMode::Stored;
    bool ok = compressed ? CopyDeflated(source.get(), out, stored) : CopyStored(source.get(), out, stored);
    // Smallest falls back when compression does not shrink. The 14-byte text "firmware image" is
    // listed as stored, so it is rewritten as stored from the same start. An empty file always
    // falls back, since any zlib stream is longer than 0 bytes.
    if (ok && compressed && entry.mode == StoreMode::Smallest && stored >= size) {
        compressed = false;
        std::rewind(source.get());
        // Any bytes of the longer compressed stream left past the stored copy are overwritten by
        // the next entry or the directory, or cut off by the final resize in WriteArchive.
        ok = out.Rewind(start) && CopyStored(source.get(), out, stored);
    }
    if (ok && !compressed && stored != size)
        ok = false;  // the file changed while it was read
    if (!ok) {
        // The message follows Output::Write's rule: a position past the limit means the archive is
        // too large; anything else is an I/O failure.
        why = out.Position() > kOffsetLimit ? "the archive would pass the format's 4 GiB limit"
                                            : "cannot pack '" + entry.sourcePath + "'";
        return false;
    }
    const uint64_t time = FileTimeOf(entry.sourcePath);
    const fs::perms permissions = fs::status(entry.sourcePath, error).permissions();
    // All three times get the last write time. Every entry carries the archive attribute, and
    // read-only marks files the owner cannot write.
    fixed.creationTime = fixed.lastAccessTime = fixed.lastWriteTime = time;
    fixed.attributes = archive::kAttributeArchive;
    if ((permissions & fs::perms::owner_write) == fs::perms::none)
        fixed.attributes |= archive::kAttributeReadOnly;
    if (compressed)
        fixed.attributes |= archive::kAttributeCompressed;
    // The casts are lossless: size was checked above, and every successful write ended at or below
    // kOffsetLimit.
    fixed.size = static_cast<uint32_t>(size);
    fixed.storedSize = static_cast<uint32_t>(stored);
    fixed.dataOffset = static_cast<uint32_t>(start);
    return true;
}

// Each record is a 16-bit little-endian path length, the path bytes and the encoded fixed part.
// The trailer that follows gives the directory's offset and the entry count.
bool WriteDirectory(const std::vector<PackEntry>& entries, const std::vector<EntryFixed>& fixed, Output& out) {
    const uint64_t directoryOffset = out.Position();
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t length[2];
        uint8_t bytes[archive::kEntryFixedSize];
        // CheckEntries has already refused paths the archive cannot hold, 260 bytes and longer
        // among them, so the length fits 16 bits.
        archive::WriteLittle16(static_cast<uint16_t>(entries[i].entryPath.size()), length);
        archive::EncodeEntryFixed(fixed[i], bytes);
        if (!out.Write(length, sizeof length) || !out.Write(entries[i].entryPath.data(), entries[i].entryPath.size()) ||
            !out.Write(bytes, sizeof bytes))
            return false;
    }
    // With no entries nothing above was written, so only this check catches a stub that already
    // ends past the limit before the offset is cast.
    if (directoryOffset > kOffsetLimit)
        return false;
    uint8_t trailer[archive::kTrailerSize];
    archive::ArchiveTrailer::Encode(static_cast<uint32_t>(directoryOffset), static_cast<uint32_t>(entries.size()),
                                    trailer);
    return out.Write(trailer, sizeof trailer);
}

// Every path is checked before the stub is copied, so a refused entry leaves nothing on disk.
bool CheckEntries(const std::vector<PackEntry>& entries, std::string& why) {
    for (const PackEntry& entry : entries) {
        if (const auto bad = archive::CheckEntryPath(entry.entryPath)) {
            why = "cannot store '" + entry.entryPath + "': " + *bad;
            return false;
        }
    }
    // The trailer's entry count is 32 bits.
    if (entries.size() > std::numeric_limits<uint32_t>::max()) {
        why = "too many entries";
        return false;
    }
    return true;
}

// Copies the program to the temporary output; false, with what is wrong (the program or the
// place of the output), when it cannot.
bool CopyStub(const std::string& stub, const std::string& output, const fs::path& temporary, std::string& why) {
    std::error_code error;
    if (!fs::is_regular_file(stub, error)) {
        // Tells a missing program apart from one that exists but is a folder or other non-file.
        why = "the program '" + stub + "' " + (fs::exists(stub, error) ? "is not a file" : "does not exist");
        return false;
    }
    // The output's folder is checked before copying, so the message names that folder rather than
    // the temporary file.
    const fs::path folder = fs::path(output).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, error)) {
        why = "cannot write '" + output + "': the folder '" + folder.string() + "' does not exist";
        return false;
    }
    // overwrite_existing replaces a temporary left by an earlier run. The tests check that the
    // result has the stub's permissions.
    fs::copy_file(stub, temporary, fs::copy_options::overwrite_existing, error);
    if (!error)
        return true;
    // After a failed copy, whether the stub opens for reading decides which side the message
    // blames.
    std::ifstream readable(stub, std::ios::binary);
    why = readable ? "cannot write '" + temporary.string() + "': " + error.message()
                   : "cannot read the program '" + stub + "': " + error.message();
    return false;
}

}  // namespace

bool WriteArchive(const std::string& output, const std::string& stub, const std::vector<PackEntry>& entries,
                  std::string& why, const PackProgress& progress) {
    if (!CheckEntries(entries, why))
        return false;
    // The temporary lies beside output, so the final rename stays within one folder.
    const fs::path temporary = output + ".mkarc~";
    if (!CopyStub(stub, output, temporary, why))
        return false;
    std::error_code error;
    // Every failure after the copy removes the temporary before returning the reason.
    auto discard = [&](std::string reason) {
        fs::remove(temporary, error);
        why = std::move(reason);
        return false;
    };
    // "r+b" opens the copied stub for update without truncating it.
    File file(std::fopen(temporary.c_str(), "r+b"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return discard("cannot write '" + temporary.string() + "'");
    Output out(file.get());
    // Starts the counter at the stub's length, so every offset in the archive counts from the
    // start of the whole file.
    if (!out.Rewind(fs::file_size(temporary, error)) || error)
        return discard("cannot write '" + temporary.string() + "'");
    std::vector<EntryFixed> fixed(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string reason;
        if (!WriteEntryData(entries[i], out, fixed[i], reason))
            return discard(reason);
        // progress runs after each entry, when its sizes are already known.
        if (progress)
            progress(entries[i], fixed[i]);
    }
    if (!WriteDirectory(entries, fixed, out))
        return discard(out.Position() > kOffsetLimit ? "the archive would pass the format's 4 GiB limit"
                                                     : "cannot write '" + temporary.string() + "'");
    const uint64_t length = out.Position();
    // release() hands the stream to fclose, so a failed flush is reported and the File does not
    // close it a second time.
    if (std::fclose(file.release()) != 0)
        return discard("cannot write '" + temporary.string() + "'");
    // Cuts any bytes past the trailer, which a stored rewrite of the last entry can leave behind.
    fs::resize_file(temporary, length, error);
    if (error)
        return discard("cannot write '" + temporary.string() + "'");
    // Output is replaced only here, after the archive is complete.
    fs::rename(temporary, output, error);
    if (error)
        return discard("cannot write '" + output + "': " + error.message());
    return true;
}

}  // namespace mkarc
