// The character tree of names.
#include "installer/script/Dictionary.h"

namespace ryq {

// Walks down one level per character, scanning each sorted sibling list and giving up once it
// passes the wanted code. It returns the last character's node even when that node holds no value:
// with "add" entered, "ad" finds the 'd' node.
std::int32_t Dictionary::FindNode(std::string_view name) const {
    if (name.empty())
        return kNone;
    std::int32_t node = m_first;
    for (std::size_t i = 0;; ++i) {
        // Codes are compared as unsigned, the same order ChildFor keeps, so bytes above 127 sort
        // after ASCII.
        const unsigned char wanted = static_cast<unsigned char>(name[i]);
        while (node != kNone && static_cast<unsigned char>(m_nodes[node].character) < wanted)
            node = m_nodes[node].nextSibling;
        if (node == kNone || static_cast<unsigned char>(m_nodes[node].character) != wanted)
            return kNone;
        if (i + 1 == name.size())
            return node;
        node = m_nodes[node].firstChild;
    }
}

// A node reached only as the prefix of a longer name holds no value and gives null.
Value* Dictionary::Find(std::string_view name) {
    const std::int32_t node = FindNode(name);
    return node != kNone && m_nodes[node].holdsValue ? &m_nodes[node].value : nullptr;
}

const Value* Dictionary::Find(std::string_view name) const {
    const std::int32_t node = FindNode(name);
    return node != kNone && m_nodes[node].holdsValue ? &m_nodes[node].value : nullptr;
}

// Keeps a pointer to the link that should lead to the node, whether that is m_first, a firstChild
// or a nextSibling. Inserting into the sorted list is then one store.
std::int32_t Dictionary::ChildFor(std::int32_t parent, char character) {
    std::int32_t* link = parent == kNone ? &m_first : &m_nodes[parent].firstChild;
    const unsigned char wanted = static_cast<unsigned char>(character);
    while (*link != kNone && static_cast<unsigned char>(m_nodes[*link].character) < wanted)
        link = &m_nodes[*link].nextSibling;
    if (*link != kNone && m_nodes[*link].character == character)
        return *link;
    Node node;
    node.character = character;
    node.nextSibling = *link;
    m_nodes.push_back(std::move(node));
    // The link may point into a node; the deque's growth leaves nodes in place.
    *link = static_cast<std::int32_t>(m_nodes.size() - 1);
    return *link;
}

// Missing nodes along the path are made; an existing name is overwritten in the same node, so
// values that refer to it see the new value.
bool Dictionary::Define(std::string_view name, Value value) {
    if (name.empty())
        return false;
    std::int32_t node = kNone;
    for (char c : name)
        node = ChildFor(node, c);
    m_nodes[node].holdsValue = true;
    m_nodes[node].value = std::move(value);
    return true;
}

}  // namespace ryq
