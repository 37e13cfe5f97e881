// The archive's directory tree.
#include "updateserver/archive/ArchiveTree.h"

#include "platform/Paths.h"

namespace archive {

// A node owns its children through unique_ptr and keeps a plain pointer to its parent, which is
// null only for the root.
ArchiveNode::ArchiveNode(std::string name, ArchiveNode* parent, bool isDirectory)
    : m_name(std::move(name)), m_pParent(parent), m_bIsDirectory(isDirectory) {}

// This is a linear search that ignores case, so "Readme" finds "README". The first match is
// returned.
const ArchiveNode* ArchiveNode::FindChild(std::string_view name) const {
    for (const auto& child : m_children) {
        if (platform::EqualIgnoringCase(child->m_name, name))
            return child.get();
    }
    return nullptr;
}

// The path is built from this node up to the root, putting "\name" in front at each step. A file b
// in directory a gives "\a\b", and the root gives "\".
std::string ArchiveNode::FullPath() const {
    if (!m_pParent)
        return "\\";
    std::string path;
    for (const ArchiveNode* node = this; node->m_pParent; node = node->m_pParent)
        path.insert(0, "\\" + node->m_name);
    return path;
}

ArchiveTree::ArchiveTree() : m_root(std::make_unique<ArchiveNode>("", nullptr, true)) {}

// m_files points into the old tree, so it is emptied along with the root it points into.
void ArchiveTree::Clear() {
    m_files.clear();
    m_root = std::make_unique<ArchiveNode>("", nullptr, true);
}

// Every component before the last names a directory, which is made when missing. Inserting "a"
// then "a\b" is refused as a file and a directory, and "a\b" then "a" is refused as appearing
// twice. The last name must be new in its directory, ignoring case, whether the node already there
// is a file or a directory. The path's components are not checked here.
std::optional<std::string> ArchiveTree::Insert(std::string_view path, const EntryFixed& entry) {
    if (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    ArchiveNode* directory = m_root.get();
    for (size_t separator = path.find('\\'); separator != std::string_view::npos; separator = path.find('\\')) {
        const std::string_view component = path.substr(0, separator);
        path.remove_prefix(separator + 1);
        // FindChild is const, but the nodes belong to this tree and are changed here.
        auto* child = const_cast<ArchiveNode*>(directory->FindChild(component));
        if (!child) {
            directory->m_children.push_back(std::make_unique<ArchiveNode>(std::string(component), directory, true));
            child = directory->m_children.back().get();
        }
        if (!child->m_bIsDirectory)
            return "'" + std::string(component) + "' is a file and a directory";
        directory = child;
    }
    if (directory->FindChild(path))
        return "'" + std::string(path) + "' appears twice in one directory";
    directory->m_children.push_back(std::make_unique<ArchiveNode>(std::string(path), directory, false));
    ArchiveNode* file = directory->m_children.back().get();
    file->m_entry = entry;
    // m_files keeps the file nodes in the order they were inserted.
    m_files.push_back(file);
    return std::nullopt;
}

// A leading '\' starts at the root, and otherwise the walk starts at start. Empty components are
// skipped, so "a\\b" and "a\" both reach b and a. ".." goes to the parent, while "." is just a
// name looked up among the children.
const ArchiveNode* ArchiveTree::Walk(const ArchiveNode& start, std::string_view path, bool wantDirectory) const {
    const ArchiveNode* node = &start;
    if (!path.empty() && path.front() == '\\')
        node = m_root.get();
    while (!path.empty()) {
        const size_t separator = path.find('\\');
        const std::string_view component = path.substr(0, separator);
        path.remove_prefix(separator == std::string_view::npos ? path.size() : separator + 1);
        if (component.empty())
            continue;
        // A component after a file cannot be followed, so the walk fails.
        if (!node->IsDirectory())
            return nullptr;
        node = component == ".." ? node->Parent() : node->FindChild(component);
        if (!node)
            return nullptr;
    }
    // An empty path gives start itself; wantDirectory refuses a file at the end.
    if (wantDirectory && !node->IsDirectory())
        return nullptr;
    return node;
}

}  // namespace archive
