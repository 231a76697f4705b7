#pragma once
// Intrusive doubly linked lists. A list has no head object: any node is a
// handle, and a list is linear (null at both ends) or a ring.

#include <cstdint>

class tPXPrevNext {
public:
    // Returns 0 for a match.
    using tPredicate = int (*)(void* userData, void* data);
    // Negative, zero or positive as a orders before, with or after b.
    using tCompare = int (*)(void* a, void* b);

    tPXPrevNext() = default;
    // Links after prev and before next; see Link.
    tPXPrevNext(tPXPrevNext* prev, tPXPrevNext* next, bool makeRing = false) { Link(prev, next, makeRing); }
    tPXPrevNext(const tPXPrevNext&) = delete;
    tPXPrevNext& operator=(const tPXPrevNext&) = delete;
    virtual void* GetData() { return nullptr; }
    // Joins the neighbours; the node's own links are left as they were.
    virtual ~tPXPrevNext();

    // A missing next is prev's next, a missing prev is next's previous; with
    // neither, a ring of one when makeRing, else unlinked. Returns the next node.
    tPXPrevNext* Link(tPXPrevNext* prev, tPXPrevNext* next, bool makeRing = false);
    void InsertAfter(tPXPrevNext* p);
    void InsertBefore(tPXPrevNext* p);
    // Returns the old next (null for a ring of one), or the old previous.
    tPXPrevNext* Unlink();
    tPXPrevNext* UnlinkReturnPrev();
    tPXPrevNext* FindByData(void* value);
    tPXPrevNext* FindByDataBackward(void* value);
    void SpliceAfter(tPXPrevNext* p);
    void SpliceBefore(tPXPrevNext* p);
    void InsertSorted(tPXPrevNext* p, tCompare compare);

    tPXPrevNext* GetNext() const { return m_next; }
    tPXPrevNext* GetPrev() const { return m_prev; }

    static tPXPrevNext* GetHead(tPXPrevNext* p);
    static tPXPrevNext* GetTail(tPXPrevNext* p);
    static int Count(tPXPrevNext* p);
    static tPXPrevNext* FindFirst(tPXPrevNext* p, tPredicate predicate, void* userData);
    static tPXPrevNext* DeleteAndNext(tPXPrevNext* p);
    static void MakeRing(tPXPrevNext* p);
    static tPXPrevNext* FindSorted(tPXPrevNext* p, tCompare compare, void* value);
    static tPXPrevNext* FindExact(tPXPrevNext* p, tCompare compare, void* value);
    static tPXPrevNext* Sort(tPXPrevNext* p, tCompare compare);
    static void DeleteAll(tPXPrevNext* p);

protected:
    tPXPrevNext* m_next = nullptr;
    tPXPrevNext* m_prev = nullptr;
};

// Base of a listable class T.
template <class T>
class tPXTypedPrevNext : public tPXPrevNext {
public:
    using tPXPrevNext::tPXPrevNext;
    T* Next() const { return static_cast<T*>(m_next); }
    T* Prev() const { return static_cast<T*>(m_prev); }
};

// A node holding one value of T.
template <class T>
class tPXTypedDLList : public tPXPrevNext {
public:
    tPXTypedDLList() = default;
    explicit tPXTypedDLList(const T& value, tPXPrevNext* prev = nullptr, tPXPrevNext* next = nullptr)
        : tPXPrevNext(prev, next), m_value(value)
    {
    }
    void* GetData() override { return &m_value; }
    T& Value() { return m_value; }

private:
    T m_value{};
};

// A node holding a data pointer, optionally owned (released through the
// engine heap when replaced or destroyed).
class tPXDLList : public tPXTypedPrevNext<tPXDLList> {
public:
    tPXDLList(tPXPrevNext* prev = nullptr, tPXPrevNext* next = nullptr, uint32_t dataSize = 0);
    ~tPXDLList() override;
    void* GetData() override { return m_data; }
    void* AllocData(uint32_t flags, uint32_t size);
    void SetData(void* data, bool owned);
    void FreeData();
    bool IsOwned() const { return m_owned != 0; }

private:
    void* m_data = nullptr;
    uint8_t m_owned = 0;
};
