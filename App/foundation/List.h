// TList: the hub's doubly linked list, used as a list, a FIFO queue and a LIFO stack.
//
// Threading: no operation locks; an owner that shares a list between threads
// guards every call with its own lock. Absent elements and null positions
// answer false or null and change nothing.
#pragma once

#include <cstdint>

template <typename T>
class TList {
public:
    // One element; the list allocates it when the element is added and frees it when removed.
    struct Node {
        Node* m_pPrev = nullptr;
        Node* m_pNext = nullptr;
        T m_value;
    };
    // An iteration cursor: the node of the current element, null before the
    // first element and past either end.
    using Position = Node*;

    TList() = default;
    TList(const TList& source) { AppendAll(source); }
    TList(TList&& source) noexcept { TakeNodes(source); }
    TList& operator=(const TList& source) {
        if (this == &source)
            return *this;
        RemoveAll();
        AppendAll(source);
        return *this;
    }
    TList& operator=(TList&& source) noexcept {
        if (this == &source)
            return *this;
        RemoveAll();
        TakeNodes(source);
        return *this;
    }
    ~TList() { RemoveAll(); }

    uint32_t GetCount() const { return m_nCount; }

    void AddHead(const T& value) {
        Node* node = new Node{nullptr, nullptr, value};
        InsertBetween(nullptr, node, m_pHead);
        ++m_nCount;
    }

    void AddTail(const T& value) {
        Node* node = new Node{nullptr, nullptr, value};
        InsertBetween(m_pTail, node, nullptr);
        ++m_nCount;
    }

    // Appends the value unless an equal element is present; false when it was.
    bool AddTailUnique(const T& value) {
        if (Contains(value))
            return false;
        AddTail(value);
        return true;
    }

    // Takes the head element out into value; false when the list is empty.
    bool RemoveHead(T& value) {
        if (m_pHead == nullptr)
            return false;
        value = m_pHead->m_value;
        Position position = m_pHead;
        return RemoveAt(position);
    }

    // Removes the element at the position, copying it into value when given;
    // the position moves on to the element that followed (null after the tail).
    bool RemoveAt(Position& position, T* value = nullptr) {
        if (position == nullptr)
            return false;
        Node* node = position;
        LinkNodes(node->m_pPrev, node->m_pNext);
        position = node->m_pNext;
        if (value != nullptr)
            *value = node->m_value;
        delete node;
        --m_nCount;
        return true;
    }

    void RemoveAll() {
        while (m_pHead != nullptr) {
            Position position = m_pHead;
            RemoveAt(position);
        }
    }

    // Removes every element equal to value, keeping the others in order;
    // true when at least one was removed.
    bool RemoveValue(const T& value) {
        // A copy, since value may be one of the elements about to be freed.
        const T target = value;
        Position position = nullptr;
        if (!Find(position, target))
            return false;
        while (position != nullptr) {
            if (position->m_value == target) {
                RemoveAt(position);
                continue;
            }
            position = position->m_pNext;
        }
        return true;
    }

    bool Contains(const T& value) const {
        Position position = nullptr;
        return Find(position, value);
    }

    // Sets position to the first element equal to value; null and false when none is.
    bool Find(Position& position, const T& value) const {
        position = FirstMatchFrom(m_pHead, value);
        return position != nullptr;
    }

    // Searches the elements after the position; a null position gives false.
    bool FindNext(Position& position, const T& value) const {
        if (position == nullptr)
            return false;
        position = FirstMatchFrom(position->m_pNext, value);
        return position != nullptr;
    }

    bool GetFirst(Position& position, T& value) const { return CopyAt(position = m_pHead, value); }
    bool GetLast(Position& position, T& value) const { return CopyAt(position = m_pTail, value); }

    // Moves to the next element and copies it out; a null position stays null and answers false.
    bool GetNext(Position& position, T& value) const {
        if (position == nullptr)
            return false;
        return CopyAt(position = position->m_pNext, value);
    }

    bool GetPrev(Position& position, T& value) const {
        if (position == nullptr)
            return false;
        return CopyAt(position = position->m_pPrev, value);
    }

    // As GetFirst and GetNext, but the result points at the stored element (null at the end).
    T* GetFirstPtr(Position& position) {
        position = m_pHead;
        return ValueAt(position);
    }

    T* GetNextPtr(Position& position) {
        if (position == nullptr)
            return nullptr;
        position = position->m_pNext;
        return ValueAt(position);
    }

    // The index-th element from the head; false when the index is not below the count.
    bool GetAt(uint32_t index, T& value) const {
        if (index >= m_nCount)
            return false;
        Position position = m_pHead;
        for (uint32_t i = 0; i < index; ++i)
            position = position->m_pNext;
        value = position->m_value;
        return true;
    }

    // True for the tail's position; a null position answers true only on an empty list.
    bool IsLast(Position position) const { return position == m_pTail; }

private:
    static bool CopyAt(Position position, T& value) {
        if (position == nullptr)
            return false;
        value = position->m_value;
        return true;
    }

    static T* ValueAt(Position position) { return position == nullptr ? nullptr : &position->m_value; }

    static Position FirstMatchFrom(Position position, const T& value) {
        while (position != nullptr && !(position->m_value == value))
            position = position->m_pNext;
        return position;
    }

    void InsertBetween(Node* previous, Node* node, Node* next) {
        LinkNodes(previous, node);
        LinkNodes(node, next);
    }

    // Makes b follow a; a null a makes b the head, a null b makes a the tail.
    void LinkNodes(Node* a, Node* b) {
        if (a != nullptr) {
            a->m_pNext = b;
        } else {
            m_pHead = b;
        }
        if (b != nullptr) {
            b->m_pPrev = a;
        } else {
            m_pTail = a;
        }
    }

    void AppendAll(const TList& source) {
        for (Position position = source.m_pHead; position != nullptr; position = position->m_pNext) {
            AddTail(position->m_value);
        }
    }

    void TakeNodes(TList& source) {
        m_pHead = source.m_pHead;
        m_pTail = source.m_pTail;
        m_nCount = source.m_nCount;
        source.m_pHead = nullptr;
        source.m_pTail = nullptr;
        source.m_nCount = 0;
    }

    Node* m_pHead = nullptr;
    Node* m_pTail = nullptr;
    uint32_t m_nCount = 0;
};
