// The trie of console commands.
#include "shell/CommandList.h"

#include <algorithm>
#include <cctype>
#include <mutex>

// One trie node per character: pSibling chains the alternatives at one depth in ascending
// character order, pChild leads to the next character, and a node without a record is only a
// prefix of longer names; on the free list pSibling links the free nodes instead.
struct CCommandList::Node {
    char character = 0;  // folded in a case-insensitive list
    Node* pSibling = nullptr;
    Node* pChild = nullptr;
    CConsoleCommand* pRecord = nullptr;  // set where a name ends
};

// A function-local static is built on the first call, so the built-in commands' static
// constructors in other files can insert into it whatever order the files initialise in.
CCommandList& HubCommandList() {
    static CCommandList list(false);
    return list;
}

CCommandList::CCommandList(bool caseSensitive) : m_caseSensitive(caseSensitive) {}

CCommandList::~CCommandList() = default;

char CCommandList::Fold(char c) const {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127; a case-sensitive
    // list stores characters unchanged.
    return m_caseSensitive ? c : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

CCommandList::Node* CCommandList::NewNode(char c) {
    // An empty free list gets a fresh block of kNodesPerBlock nodes, each pushed onto the free
    // list through pSibling, so the block's last node is handed out first.
    if (m_pFree == nullptr) {
        m_blocks.push_back(std::make_unique<Node[]>(kNodesPerBlock));
        Node* block = m_blocks.back().get();
        for (uint32_t i = 0; i < kNodesPerBlock; ++i) {
            block[i].pSibling = m_pFree;
            m_pFree = &block[i];
        }
    }
    Node* node = m_pFree;
    m_pFree = node->pSibling;
    *node = Node{};
    node->character = c;
    ++m_nodeCount;
    return node;
}

bool CCommandList::Insert(const char* name, CConsoleCommand* record) {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    return InsertLocked(name, record);
}

bool CCommandList::InsertLocked(const char* name, CConsoleCommand* record) {
    if (name == nullptr || *name == '\0')
        return false;
    // link holds the address of the pointer that leads to the current sibling, so a new node is
    // spliced in front of the first larger character without a separate previous pointer; with
    // "time" present, inserting "tick" follows t and i, then places c before m.
    Node** link = &m_pFirst;
    Node* node = nullptr;
    for (const char* p = name; *p != '\0'; ++p) {
        const char c = Fold(*p);
        while (*link != nullptr && (*link)->character < c)
            link = &(*link)->pSibling;
        if (*link == nullptr || (*link)->character != c) {
            Node* created = NewNode(c);
            created->pSibling = *link;
            *link = created;
        }
        node = *link;
        link = &node->pChild;
    }
    // A name already present just gets the new record, so a second insert under the same folded
    // name replaces the first.
    node->pRecord = record;
    return true;
}

CCommandList::Node* CCommandList::FindNodeLocked(const char* name) const {
    if (name == nullptr || *name == '\0')
        return nullptr;
    Node* node = nullptr;
    Node* level = m_pFirst;
    for (const char* p = name; *p != '\0'; ++p) {
        const char c = Fold(*p);
        // The node where the name ends is returned even when it holds no record, so "ti" finds the
        // inner node on the way to "time"; callers check pRecord themselves.
        node = level;
        while (node != nullptr && node->character != c)
            node = node->pSibling;
        if (node == nullptr)
            return nullptr;
        level = node->pChild;
    }
    return node;
}

CConsoleCommand* CCommandList::Find(const char* name) const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    const Node* node = FindNodeLocked(name);
    return node != nullptr ? node->pRecord : nullptr;
}

bool CCommandList::Remove(const char* name) {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    return RemoveLocked(name);
}

bool CCommandList::RemoveLocked(const char* name) {
    if (name == nullptr || *name == '\0')
        return false;
    Node** link = &m_pFirst;
    Node* node = nullptr;
    // The loop breaks on the last character before advancing link, so link still addresses the
    // pointer to the found node and can unlink it below.
    for (const char* p = name;;) {
        const char c = Fold(*p);
        while (*link != nullptr && (*link)->character != c)
            link = &(*link)->pSibling;
        if (*link == nullptr)
            return false;
        node = *link;
        if (*++p == '\0')
            break;
        link = &node->pChild;
    }
    // A name that is only a prefix, such as "ti" beside "time", holds no record and removes
    // nothing.
    if (node->pRecord == nullptr)
        return false;
    node->pRecord = nullptr;
    // A node with children still leads to longer names, so only its record is cleared.
    if (node->pChild != nullptr)
        return true;
    // A leaf leaves the trie; the nodes above it stay.
    *link = node->pSibling;
    // The unlinked leaf goes onto the free list for NewNode to reuse.
    node->pSibling = m_pFree;
    m_pFree = node;
    --m_nodeCount;
    return true;
}

// Pre-order: a node's record comes before its children and they before its later siblings, so
// "time" precedes "timer" and both precede "version"; recursion goes as deep as the longest name.
bool CCommandList::Walk(const Node* node, EnumerateCallback callback, void* user) {
    for (; node != nullptr; node = node->pSibling) {
        if (node->pRecord != nullptr && !callback(*node->pRecord, user))
            return false;
        if (!Walk(node->pChild, callback, user))
            return false;
    }
    return true;
}

void CCommandList::Enumerate(EnumerateCallback callback, void* user) const {
    // The shared lock is held across every callback, so a callback must not call Insert, Remove or
    // the alias methods of the same list, since std::shared_mutex is not recursive.
    std::shared_lock<std::shared_mutex> guard(m_lock);
    (void)Walk(m_pFirst, callback, user);
}

namespace {

// The CRefString texts become std::string copies, which stay usable after the record itself is
// deleted.
SCommandCopy CopyOf(const CConsoleCommand& record) {
    return SCommandCopy{record.Handler(), static_cast<const char*>(record.Name()),
                        static_cast<const char*>(record.Usage()), static_cast<const char*>(record.Help())};
}

}  // namespace

std::optional<SCommandCopy> CCommandList::Lookup(const char* name) const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    const Node* node = FindNodeLocked(name);
    if (node == nullptr || node->pRecord == nullptr)
        return std::nullopt;
    return CopyOf(*node->pRecord);
}

std::vector<SCommandCopy> CCommandList::List() const {
    std::vector<SCommandCopy> commands;
    // A captureless lambda converts to the plain function pointer EnumerateCallback; the vector
    // travels through the user pointer.
    Enumerate(
        [](const CConsoleCommand& record, void* user) {
            static_cast<std::vector<SCommandCopy>*>(user)->push_back(CopyOf(record));
            return true;
        },
        &commands);
    return commands;
}

CCommandList::AliasChange CCommandList::DefineAlias(const char* name, const char* expansion) {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    const Node* node = FindNodeLocked(name);
    CConsoleCommand* existing = node != nullptr ? node->pRecord : nullptr;
    // A built-in command of the same name is neither replaced nor changed.
    if (existing != nullptr && !existing->IsAlias())
        return AliasChange::BuiltIn;
    if (existing != nullptr) {
        existing->SetExpansion(expansion);
        return AliasChange::Updated;
    }
    // The private alias constructor does not insert itself, because Insert would take m_lock again
    // while this thread holds it; InsertLocked is used instead, and m_aliases then owns the
    // record.
    std::unique_ptr<CConsoleCommand> alias(new CConsoleCommand(*this, name, expansion));
    (void)InsertLocked(name, alias.get());
    m_aliases.push_back(std::move(alias));
    return AliasChange::Defined;
}

CCommandList::AliasChange CCommandList::RemoveAlias(const char* name, SCommandCopy* removed) {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    const Node* node = FindNodeLocked(name);
    CConsoleCommand* record = node != nullptr ? node->pRecord : nullptr;
    if (record == nullptr)
        return AliasChange::NotFound;
    if (!record->IsAlias())
        return AliasChange::BuiltIn;
    // The copy is taken before erase_if deletes the record, so the caller keeps its name and
    // expansion.
    if (removed != nullptr)
        *removed = CopyOf(*record);
    (void)RemoveLocked(name);
    std::erase_if(m_aliases, [record](const std::unique_ptr<CConsoleCommand>& alias) { return alias.get() == record; });
    return AliasChange::Removed;
}

uint32_t CCommandList::GetNodeCount() const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return m_nodeCount;
}
