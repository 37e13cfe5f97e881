// The one dictionary of a script run: names to values, case-sensitive, kept
// as a character tree. Entries are never removed, and an entry's value stays
// at the same address for the dictionary's life, so references may link to it.
#pragma once

#include "installer/script/Value.h"

#include <cstdint>
#include <deque>
#include <string_view>

namespace ryq {

class Dictionary {
public:
    // The value entered under name, or null when there is none.
    Value* Find(std::string_view name);
    const Value* Find(std::string_view name) const;
    // Enters value under name, replacing an earlier value. An empty name is refused.
    bool Define(std::string_view name, Value value);

private:
    static constexpr std::int32_t kNone = -1;

    // One character of a name: its siblings in ascending order of character
    // code, its first child, and the value of the name that ends here.
    struct Node {
        char character = '\0';
        std::int32_t nextSibling = kNone;
        std::int32_t firstChild = kNone;
        bool holdsValue = false;
        Value value;
    };

    std::int32_t FindNode(std::string_view name) const;
    // The child of parent (kNone: the top level) for character, made when missing.
    std::int32_t ChildFor(std::int32_t parent, char character);

    std::int32_t m_first = kNone;  // the first node of the top level
    std::deque<Node> m_nodes;      // a deque keeps every node where it is
};

}  // namespace ryq
