// A client's file-system view of the archive.
#include "updateserver/archive/ArchiveView.h"

#include <algorithm>

#include "updateserver/archive/DebugLog.h"

namespace archive {

namespace {

// Copies path and swaps every from character for to. The tree keeps '\' while clients use '/', so
// each path crosses this once on the way in and once on the way out.
std::string WithSeparator(std::string_view path, char from, char to) {
    std::string result(path);
    std::replace(result.begin(), result.end(), from, to);
    return result;
}

}  // namespace

// A view starts at the reader's root and keeps only a reference to the reader, so the reader must
// outlive every view made from it.
ArchiveView::ArchiveView(const FileArchiveReader& reader) : m_reader(reader), m_pCurrent(&reader.Root()) {}

size_t ArchiveView::EntryCount() const { return m_pCurrent->Children().size(); }

bool ArchiveView::GetFileInfo(size_t index, ArchiveFileInfo& info) const {
    const auto& children = m_pCurrent->Children();
    if (index >= children.size())
        return false;
    const ArchiveNode& node = *children[index];
    info.isDirectory = node.IsDirectory();
    // A directory reports size 0 whatever its zeroed entry holds.
    info.size = node.IsDirectory() ? 0 : node.Entry().size;
    info.lastWriteTime = node.Entry().lastWriteTime;
    info.name = WithSeparator(node.Name(), '\\', '/');
    return true;
}

bool ArchiveView::ChangeDir(std::string_view path) {
    // With wantDirectory true, a path naming a file fails, as "readme.txt" does in the tests.
    // m_pCurrent changes only after a walk succeeds.
    const ArchiveNode* target = m_reader.Walk(*m_pCurrent, WithSeparator(path, '/', '\\'), true);
    if (!target)
        return false;
    m_pCurrent = target;
    return true;
}

std::string ArchiveView::CurrentDir() const { return WithSeparator(m_pCurrent->FullPath(), '\\', '/'); }

const ArchiveNode* ArchiveView::Find(std::string_view path) const {
    // wantDirectory is false, so the node may be a file or a directory; OpenFile tells them apart.
    return m_reader.Walk(*m_pCurrent, WithSeparator(path, '/', '\\'), false);
}

std::unique_ptr<ArchiveEntryStream> ArchiveView::OpenFile(std::string_view path, NoFile* why) const {
    // The owned copy gives the debug lines a null-terminated string, which a string_view need not
    // be.
    const std::string text(path);
    const ArchiveNode* node = Find(path);
    const auto fail = [why](NoFile reason) -> std::unique_ptr<ArchiveEntryStream> {
        if (why)
            *why = reason;
        return nullptr;
    };
    if (!node) {
        ARCHIVE_DEBUG("OpenFile: Entry '%s' not found!\n", text.c_str());
        return fail(NoFile::NotFound);
    }
    if (node->IsDirectory()) {
        ARCHIVE_DEBUG("OpenFile: Entry '%s' is a directory!\n", text.c_str());
        return fail(NoFile::Directory);
    }
    // For a compressed entry this reads the whole entry through once before any stream is handed
    // out. Damage is then reported as Damaged up front rather than partway through the content.
    if (!m_reader.IsSound(*node))
        return fail(NoFile::Damaged);
    ARCHIVE_DEBUG("OpenFile: %s\n", node->Entry().IsCompressed() ? "COMPRESSED" : "UNCOMPRESSED");
    return m_reader.OpenEntry(*node);
}

}  // namespace archive
