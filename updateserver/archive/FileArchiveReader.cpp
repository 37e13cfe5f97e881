// Opening an appended archive, reading its entries and extracting them.
#include "updateserver/archive/FileArchiveReader.h"

#include <cstring>
#include <filesystem>
#include <random>

#include "platform/FileTimes.h"
#include "updateserver/archive/DebugLog.h"

namespace archive {

namespace fs = std::filesystem;

FileArchiveReader::~FileArchiveReader() { Close(); }

// This also empties the tree, so after Close or a failed Open the root has no children and Files
// is empty.
void FileArchiveReader::Close() {
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_tree.Clear();
}

// Every Open failure passes through here. It keeps the reason for OpenError and closes the file,
// so no half-built tree stays behind.
bool FileArchiveReader::Fail(std::string reason) {
    m_openError = std::move(reason);
    Close();
    return false;
}

// A short read counts as failure, whether it comes from the end of the file or from an error.
bool FileArchiveReader::ReadExactly(void* buffer, size_t length) {
    return std::fread(buffer, 1, length, m_file) == length;
}

bool FileArchiveReader::Open(const std::string& path) {
    // Any previous archive is closed first, so a failed Open never leaves the old one readable.
    Close();
    m_openError.clear();
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file) {
        ARCHIVE_DEBUG("Open: Unable to open archive '%s'\n", path.c_str());
        return Fail("cannot open '" + path + "': " + std::strerror(errno));
    }
    if (fseeko(m_file, 0, SEEK_END) != 0)
        return Fail("cannot read '" + path + "'");
    const off_t end = ftello(m_file);
    // The archive sits at the file's end, so the trailer is its last kTrailerSize bytes and is
    // read first.
    if (end < static_cast<off_t>(kTrailerSize))
        return Fail("no archive: the file is shorter than a trailer");
    uint8_t trailerBytes[kTrailerSize];
    if (fseeko(m_file, end - static_cast<off_t>(kTrailerSize), SEEK_SET) != 0 ||
        !ReadExactly(trailerBytes, sizeof trailerBytes))
        return Fail("no archive: the trailer cannot be read");
    const ArchiveTrailer trailer = ArchiveTrailer::Decode(trailerBytes);
    // The tag is checked before the checksum. A plain program without an archive then gets "no
    // archive" rather than "damaged archive".
    if (trailer.tag != kTrailerTag)
        return Fail("no archive: the file ends without an archive trailer");
    if (!ArchiveTrailer::IsValid(trailerBytes))
        return Fail("damaged archive: the trailer's checksum is wrong");
    // end has passed the trailer-size check, so it is not negative and keeps its value when cast
    // to unsigned.
    return ReadDirectory(trailer, static_cast<uint64_t>(end));
}

bool FileArchiveReader::ReadDirectory(const ArchiveTrailer& trailer, uint64_t fileSize) {
    // The directory runs from directoryOffset up to the trailer. fileSize is at least kTrailerSize
    // here, so this subtraction cannot wrap.
    const uint64_t directoryEnd = fileSize - kTrailerSize;
    if (trailer.directoryOffset > directoryEnd)
        return Fail("damaged archive: the directory lies outside the file");
    const uint64_t directoryLength = directoryEnd - trailer.directoryOffset;
    // The product is widened to 64 bits so a huge count cannot wrap. A count of 0xFFFFFFFF times
    // kMinEntrySize far exceeds any directory length and is refused before any entry is read.
    if (static_cast<uint64_t>(trailer.entryCount) * kMinEntrySize > directoryLength)
        return Fail("damaged archive: " + std::to_string(trailer.entryCount) +
                    " entries cannot fit in a directory of " + std::to_string(directoryLength) + " bytes");
    if (fseeko(m_file, static_cast<off_t>(trailer.directoryOffset), SEEK_SET) != 0)
        return Fail("damaged archive: the directory cannot be reached");
    // position tracks how much of the directory has been consumed. Each read is checked against
    // directoryEnd before it happens, so an entry never takes bytes from the trailer.
    uint64_t position = trailer.directoryOffset;
    for (uint32_t index = 0; index < trailer.entryCount; ++index) {
        const std::string where = "damaged archive: directory entry " + std::to_string(index);
        uint8_t lengthBytes[2];
        if (position + sizeof lengthBytes > directoryEnd || !ReadExactly(lengthBytes, sizeof lengthBytes))
            return Fail(where + " is cut short");
        const uint16_t nameLength = ReadLittle16(lengthBytes);
        // The length is checked before the name buffer is sized, so names over kMaxNameLength are
        // refused with their length given in the reason.
        if (nameLength > kMaxNameLength)
            return Fail(where + " has a name of " + std::to_string(nameLength) + " bytes");
        std::string name(nameLength, '\0');
        uint8_t fixed[kEntryFixedSize];
        // position is advanced by the whole entry before it is read. For example, a name length of
        // 200 in a directory with room for only one more minimal entry pushes position past
        // directoryEnd, and the entry is reported cut short.
        position += sizeof lengthBytes + nameLength + kEntryFixedSize;
        if (position > directoryEnd || !ReadExactly(name.data(), nameLength) || !ReadExactly(fixed, sizeof fixed))
            return Fail(where + " is cut short");
        // The path is screened before it reaches the tree, so a name CheckEntryPath refuses fails
        // Open instead of being stored.
        if (const auto bad = CheckEntryPath(name))
            return Fail(where + " has a refused name (" + *bad + ")");
        EntryFixed entry;
        DecodeEntryFixed(fixed, entry);
        // The sum is taken in 64 bits, so an offset near the top of the 32-bit range cannot wrap.
        // An entry's data must end at or before the directory's start.
        if (static_cast<uint64_t>(entry.dataOffset) + entry.storedSize > trailer.directoryOffset)
            return Fail(where + " ('" + name + "') has its data outside the file");
        // Insert refuses a path that appears twice (compared without case) and a path that is both
        // a file and a directory. The entries inserted so far are then cleared by Fail.
        if (const auto bad = m_tree.Insert(name, entry))
            return Fail(where + ": " + *bad);
    }
    return true;
}

const ArchiveNode* FileArchiveReader::Find(std::string_view path) const {
    return m_tree.Walk(m_tree.Root(), path, false);
}

const ArchiveNode* FileArchiveReader::Walk(const ArchiveNode& start, std::string_view path, bool wantDirectory) const {
    return m_tree.Walk(start, path, wantDirectory);
}

size_t FileArchiveReader::ReadAt(uint64_t offset, void* buffer, size_t length) const {
    // The seek and the read happen under one lock. Streams on different threads can share m_file
    // without one moving the position between the other's two steps.
    std::lock_guard lock(m_fileMutex);
    // A closed reader or a failed seek reads as 0 bytes.
    if (!m_file || fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0)
        return 0;
    return std::fread(buffer, 1, length, m_file);
}

int FileArchiveReader::SendAt(platform::SocketHandle socket, uint64_t offset, size_t length) const {
    // m_fileMutex is not taken here; the send is given its own offset rather than using m_file's
    // position.
    return platform::SendFileBytes(socket, m_file, offset, length);
}

std::unique_ptr<ArchiveEntryStream> FileArchiveReader::OpenEntry(const ArchiveNode& file) const {
    if (file.IsDirectory())
        return nullptr;
    // This stream reads the entry's stored bytes. For a compressed entry it is wrapped in an
    // inflating stream, which is told the content size it must produce.
    auto stored = std::make_unique<StoredEntryStream>(*this, file.Entry());
    if (!file.Entry().IsCompressed())
        return stored;
    return std::make_unique<InflateEntryStream>(std::move(stored), file.Entry().size);
}

bool FileArchiveReader::IsSound(const ArchiveNode& file) const {
    if (file.IsDirectory())
        return false;
    // A stored entry is judged by its lengths alone: the stored bytes and the content must be the
    // same size. Its bytes are not read here.
    if (!file.Entry().IsCompressed())
        return file.Entry().storedSize == file.Entry().size;
    // A verdict already kept is reused, so once an entry has been checked it is not inflated
    // again.
    if (file.LastCheck() != ArchiveNode::Check::NotYet)
        return file.LastCheck() == ArchiveNode::Check::Sound;
    auto stream = OpenEntry(file);
    char piece[16384];
    // The content is discarded; only the stream's state at its end is wanted.
    while (stream->Read(piece, sizeof piece) > 0) {
    }
    const bool sound = !stream->Failed();
    // NoteCheck is const and atomic, so the verdict can be kept through a const reader shared by
    // threads.
    file.NoteCheck(sound ? ArchiveNode::Check::Sound : ArchiveNode::Check::Damaged);
    if (!sound)
        ARCHIVE_DEBUG("IsSound: Entry '%s' is damaged!\n", file.FullPath().c_str());
    return sound;
}

namespace {

// A name beside destination that no other extraction uses.
fs::path TemporaryNameBeside(const fs::path& destination) {
    // Each thread has one generator, seeded once from random_device. Concurrent extractions
    // therefore need no lock for it.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[24];
    // A 64-bit draw is written as 16 hex digits between '.' and '~', so "out" becomes "out."
    // followed by those 16 digits and "~".
    std::snprintf(suffix, sizeof suffix, ".%016llx~", static_cast<unsigned long long>(random()));
    fs::path temporary = destination;
    temporary += suffix;
    return temporary;
}

// Applies the entry's times and its read-only bit to a written file.
bool ApplyEntryMetadata(const fs::path& file, const EntryFixed& entry) {
    int64_t accessSeconds = 0, writeSeconds = 0;
    uint32_t accessNanoseconds = 0, writeNanoseconds = 0;
    // The entry's times are converted to Unix seconds and nanoseconds for platform::SetFileTimes.
    UnixFromFileTime(entry.lastAccessTime, accessSeconds, accessNanoseconds);
    UnixFromFileTime(entry.lastWriteTime, writeSeconds, writeNanoseconds);
    if (!platform::SetFileTimes(file.string(), {accessSeconds, accessNanoseconds}, {writeSeconds, writeNanoseconds}))
        return false;
    // Without the read-only attribute, the file keeps the permissions it was created with.
    if (!(entry.attributes & kAttributeReadOnly))
        return true;
    std::error_code error;
    // Read-only is expressed by removing the owner, group and others write bits; read and execute
    // bits stay as they were.
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, error);
    return !error;
}

}  // namespace

bool FileArchiveReader::Copy(std::string_view entryPath, const std::string& destination, std::string* why) const {
    const std::string entryText(entryPath);
    auto fail = [&](std::string reason) {
        if (why)
            *why = std::move(reason);
        return false;
    };
    ARCHIVE_DEBUG("Copy: '%s' -> '%s'!\n", entryText.c_str(), destination.c_str());
    // entryPath is looked up from the root. A leading '\' is allowed, as the tests' "\locked"
    // shows.
    const ArchiveNode* node = Find(entryPath);
    if (!node) {
        ARCHIVE_DEBUG("E: Copy: File not found '%s'!\n", entryText.c_str());
        return fail("no entry '" + entryText + "' in the archive");
    }
    if (node->IsDirectory()) {
        ARCHIVE_DEBUG("E: Copy: FileInfo is null for '%s'!\n", entryText.c_str());
        return fail("'" + entryText + "' is a directory");
    }
    // The stream is not null: node is a file here, and OpenEntry returns null only for a
    // directory.
    auto stream = OpenEntry(*node);
    const fs::path temporary = TemporaryNameBeside(destination);
    // The "x" mode makes fopen fail when the name already exists, so a clashing temporary name is
    // reported instead of overwriting a file.
    std::FILE* out = std::fopen(temporary.c_str(), "wbx");
    if (!out) {
        ARCHIVE_DEBUG("Copy: Unable to open destination file '%s'!\n", destination.c_str());
        return fail("cannot create '" + temporary.string() + "': " + std::strerror(errno));
    }
    char buffer[4096];
    bool written = true;
    // The loop stops at the first short write or when the stream gives no more bytes.
    for (size_t count; written && (count = stream->Read(buffer, sizeof buffer)) > 0;)
        written = std::fwrite(buffer, 1, count, out) == count;
    // fclose is always called and its result counts, because buffered bytes are written at that
    // point and can fail.
    written = std::fclose(out) == 0 && written;
    std::error_code ignored;
    // Damage is checked only after the whole stream has been read, since a compressed entry's
    // damage may show only at its end. The temporary file is removed so nothing partial remains.
    if (stream->Failed()) {
        fs::remove(temporary, ignored);
        ARCHIVE_DEBUG("E: Copy: Entry '%s' is damaged!\n", entryText.c_str());
        return fail("entry '" + entryText + "' is damaged (bad checksum or length); nothing written");
    }
    // Times and the read-only bit go onto the temporary file, so the destination name only ever
    // appears on a finished file.
    if (!written || !ApplyEntryMetadata(temporary, node->Entry())) {
        fs::remove(temporary, ignored);
        return fail("cannot write '" + destination + "'");
    }
    std::error_code renameError;
    // The file takes the destination name only after every other step has succeeded.
    fs::rename(temporary, destination, renameError);
    if (renameError) {
        fs::remove(temporary, ignored);
        return fail("cannot put '" + destination + "' in place: " + renameError.message());
    }
    ARCHIVE_DEBUG("Copy: '%s' OK!\n", destination.c_str());
    return true;
}

}  // namespace archive
