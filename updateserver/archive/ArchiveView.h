// ArchiveView: one client's view of an archive as a file system, with its own
// current directory. Paths come in with '/' separators (absolute when they
// begin with '/', ".." for the parent) and go out with '/' as well.
//
// Threading: a view belongs to one thread; many views may share one reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "updateserver/archive/FileArchiveReader.h"

namespace archive {

// What a listing shows of one entry.
struct ArchiveFileInfo {
    bool isDirectory = false;
    uint32_t size = 0;  // 0 for a directory
    uint64_t lastWriteTime = 0;
    std::string name;
};

class ArchiveView {
public:
    // A view at the archive's root.
    explicit ArchiveView(const FileArchiveReader& reader);

    // The number of entries in the current directory.
    size_t EntryCount() const;
    // Entry index of the current directory, in directory order; false past the end.
    [[nodiscard]] bool GetFileInfo(size_t index, ArchiveFileInfo& info) const;
    // Changes the current directory; an empty path leaves it, "/" goes to
    // the root. False, leaving it unchanged, when path names no directory.
    [[nodiscard]] bool ChangeDir(std::string_view path);
    // "/" at the root, else "/" and the components joined by '/'.
    std::string CurrentDir() const;
    // The node a path names from the current directory; null when none.
    const ArchiveNode* Find(std::string_view path) const;
    // Why OpenFile gave no stream.
    enum class NoFile { NotFound, Directory, Damaged };
    // A stream over the file a path names; null for a directory, nothing, or
    // an entry that is not sound (FileArchiveReader::IsSound), with the
    // reason in why when given.
    std::unique_ptr<ArchiveEntryStream> OpenFile(std::string_view path, NoFile* why = nullptr) const;

private:
    const FileArchiveReader& m_reader;
    const ArchiveNode* m_pCurrent;
};

}  // namespace archive
