// CCommandList: the console commands by name, in a character trie whose
// siblings are sorted, so that commands enumerate in the order of their
// (folded) names. The hub's list ignores case: "VERSION" finds "version".
//
// The list also owns the aliases that the "alias" command defines and
// removes.
//
// Threading: built-in commands are inserted by static initialisers; after
// that, alias changes may come from any session while others look commands
// up, so every operation takes the list's lock (shared for lookups). A
// record found with Find stays valid only while no alias is removed; the
// interpreter therefore works from the copies that Lookup returns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "shell/ConsoleCommand.h"

// A command as it stood when looked up.
struct SCommandCopy {
    CommandHandler handler = nullptr;  // null for an alias
    std::string name;                  // as registered
    std::string usage;                 // an alias's expansion
    std::string help;
};

class CCommandList {
public:
    static constexpr uint32_t kNodesPerBlock = 16;

    enum class AliasChange : uint8_t { BuiltIn, Defined, Updated, Removed, NotFound };

    explicit CCommandList(bool caseSensitive);
    ~CCommandList();
    CCommandList(const CCommandList&) = delete;
    CCommandList& operator=(const CCommandList&) = delete;

    // Stores the record under the name; false for an empty name.
    [[nodiscard]] bool Insert(const char* name, CConsoleCommand* record);
    // The record of exactly that name (without regard to case in a
    // case-insensitive list), or null.
    [[nodiscard]] CConsoleCommand* Find(const char* name) const;
    // True when a record was removed.
    [[nodiscard]] bool Remove(const char* name);
    // Calls back for each record in ascending order of the folded names, until
    // the callback answers false.
    using EnumerateCallback = bool (*)(const CConsoleCommand& record, void* user);
    void Enumerate(EnumerateCallback callback, void* user) const;

    // A copy of the command of that name, or nothing.
    [[nodiscard]] std::optional<SCommandCopy> Lookup(const char* name) const;
    // Copies of every command in enumeration order.
    [[nodiscard]] std::vector<SCommandCopy> List() const;
    // Defines the alias, or gives an existing alias the new expansion; a
    // built-in command of that name is left alone.
    [[nodiscard]] AliasChange DefineAlias(const char* name, const char* expansion);
    // Removes and deletes the alias; its last state goes to `removed`.
    [[nodiscard]] AliasChange RemoveAlias(const char* name, SCommandCopy* removed);

    [[nodiscard]] uint32_t GetNodeCount() const;

private:
    struct Node;

    [[nodiscard]] char Fold(char c) const;
    [[nodiscard]] Node* NewNode(char c);
    [[nodiscard]] Node* FindNodeLocked(const char* name) const;
    [[nodiscard]] bool InsertLocked(const char* name, CConsoleCommand* record);
    [[nodiscard]] bool RemoveLocked(const char* name);
    // Pre-order walk of a sibling chain; false once the callback stopped it.
    static bool Walk(const Node* node, EnumerateCallback callback, void* user);

    const bool m_caseSensitive;
    mutable std::shared_mutex m_lock;
    // Everything below is guarded by m_lock.
    Node* m_pFirst = nullptr;
    Node* m_pFree = nullptr;
    std::vector<std::unique_ptr<Node[]>> m_blocks;
    uint32_t m_nodeCount = 0;
    std::vector<std::unique_ptr<CConsoleCommand>> m_aliases;
};

// The hub's one command list; the built-in commands join it at static
// initialisation.
CCommandList& HubCommandList();
