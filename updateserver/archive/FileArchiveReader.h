// FileArchiveReader: opens the archive appended to a file (a program's own
// file, normally), checks its trailer and directory against the file, builds
// the directory tree, and gives the content of its entries as streams or
// extracted to disk.
//
// An archive is outside input: every offset, length and count is checked
// against the file before use, entry paths that could name a place outside
// their folder are refused, and a damaged entry is never passed on as good.
//
// Threading: Open and Close belong to one thread, before and after any other
// use. In between the tree is only read, and any number of threads may open
// streams, make views and extract files at once: each read of the shared file
// is one seek and read under the reader's lock, and a send straight from the
// file names its own offset, leaving the file's position alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "updateserver/archive/ArchiveEntryStream.h"
#include "updateserver/archive/ArchiveTree.h"

namespace archive {

class FileArchiveReader {
public:
    FileArchiveReader() = default;
    ~FileArchiveReader();
    FileArchiveReader(const FileArchiveReader&) = delete;
    FileArchiveReader& operator=(const FileArchiveReader&) = delete;

    // Closes any archive that is open, then opens the archive at the end of
    // path. False, with the reason in OpenError, when the file cannot be read
    // or holds no sound archive; the tree is then empty.
    [[nodiscard]] bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    // Why the last Open failed.
    const std::string& OpenError() const { return m_openError; }

    const ArchiveNode& Root() const { return m_tree.Root(); }
    // Every file entry in directory order.
    const std::vector<const ArchiveNode*>& Files() const { return m_tree.Files(); }

    // The node at a '\'-separated path from the root (a leading '\' is
    // allowed), file or directory; null when there is none.
    const ArchiveNode* Find(std::string_view path) const;
    // The node at a path walked from start (see ArchiveTree::Walk).
    const ArchiveNode* Walk(const ArchiveNode& start, std::string_view path, bool wantDirectory) const;

    // A stream over a file node's content; null for a directory. The stream
    // tells at its end whether the content came out whole.
    std::unique_ptr<ArchiveEntryStream> OpenEntry(const ArchiveNode& file) const;
    // Whether a file entry checks out against what the directory keeps for
    // it, before any byte of it goes anywhere: a stored stream as long as the
    // content; a compressed one that inflates to exactly the content's size
    // with the right Adler-32, for which it is read through once and the
    // verdict kept. False for a directory.
    [[nodiscard]] bool IsSound(const ArchiveNode& file) const;

    // Extracts the file entry at entryPath ('\' separators, from the root) to
    // destination: written under a temporary name beside it, given the
    // entry's times and attributes (without the compressed bit), then renamed
    // into place, so that a failure leaves no partial file. False, with the
    // reason in why when given, when the entry is missing or damaged or the
    // destination cannot be written.
    [[nodiscard]] bool Copy(std::string_view entryPath, const std::string& destination,
                            std::string* why = nullptr) const;

    // Reads up to length bytes at offset of the archive file; the count read.
    size_t ReadAt(uint64_t offset, void* buffer, size_t length) const;
    // Sends up to length bytes at offset of the archive file to a stream
    // socket, as platform::SendFileBytes does.
    [[nodiscard]] int SendAt(platform::SocketHandle socket, uint64_t offset, size_t length) const;

private:
    [[nodiscard]] bool Fail(std::string reason);
    // Reads the directory the trailer points at into the tree.
    [[nodiscard]] bool ReadDirectory(const ArchiveTrailer& trailer, uint64_t fileSize);
    [[nodiscard]] bool ReadExactly(void* buffer, size_t length);

    std::string m_openError;
    ArchiveTree m_tree;
    mutable std::mutex m_fileMutex;
    std::FILE* m_file = nullptr;  // reads guarded by m_fileMutex
};

}  // namespace archive
