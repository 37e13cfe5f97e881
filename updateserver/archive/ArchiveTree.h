// The directory tree of an opened archive: directory nodes made by the
// components of the entry paths, file nodes holding their entry's fixed part,
// and the flat list of files in directory order. Names compare without regard
// to case; children stay in the order of their first appearance.
//
// Threading: built once by the reader's Open and only read afterwards, by any
// number of threads; a file node's kept check alone changes, atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updateserver/archive/ArchiveFormat.h"

namespace archive {

class ArchiveNode {
public:
    // What reading a file entry's content through found (FileArchiveReader::IsSound).
    enum class Check : uint8_t { NotYet, Sound, Damaged };

    ArchiveNode(std::string name, ArchiveNode* parent, bool isDirectory);
    ArchiveNode(const ArchiveNode&) = delete;
    ArchiveNode& operator=(const ArchiveNode&) = delete;

    const std::string& Name() const { return m_name; }
    bool IsDirectory() const { return m_bIsDirectory; }
    const ArchiveNode* Parent() const { return m_pParent; }
    // The entry's fixed part; all zero for a directory.
    const EntryFixed& Entry() const { return m_entry; }
    const std::vector<std::unique_ptr<ArchiveNode>>& Children() const { return m_children; }

    // The child of that name compared without case, or null.
    const ArchiveNode* FindChild(std::string_view name) const;
    // "\" for the root, else '\' and the components joined by '\'.
    std::string FullPath() const;

    // The verdict kept for the entry's content; any thread may read and set it.
    Check LastCheck() const { return m_check.load(); }
    void NoteCheck(Check check) const { m_check.store(check); }

private:
    friend class ArchiveTree;

    std::string m_name;
    ArchiveNode* m_pParent;
    bool m_bIsDirectory;
    EntryFixed m_entry;
    std::vector<std::unique_ptr<ArchiveNode>> m_children;
    mutable std::atomic<Check> m_check{Check::NotYet};
};

class ArchiveTree {
public:
    ArchiveTree();

    const ArchiveNode& Root() const { return *m_root; }
    const std::vector<const ArchiveNode*>& Files() const { return m_files; }

    // Adds one entry; the reason when its path runs through a file or names
    // a file or directory that is already there.
    std::optional<std::string> Insert(std::string_view path, const EntryFixed& entry);
    void Clear();

    // Walks '\'-separated path from start (from the root when it begins with
    // '\'): ".." is the parent (failing at the root), every other component a
    // child by name without case; empty components are skipped. With
    // wantDirectory the end must be a directory. Null when the walk fails.
    const ArchiveNode* Walk(const ArchiveNode& start, std::string_view path, bool wantDirectory) const;

private:
    std::unique_ptr<ArchiveNode> m_root;
    std::vector<const ArchiveNode*> m_files;
};

}  // namespace archive
