/*
 * Implements a doubly linked list in which the nodes carry their own links, either as an open
 * chain with null at both ends or as a ring that closes on itself. There is no list object:
 * functions that take a node p start from it and reach the others through the links. Lookups stop
 * at null or on coming back to the start, so one loop serves both shapes. Sorting and searching
 * see only what GetData returns. tPXDLList adds a data pointer that it may own or merely borrow.
 */
#include "PXDLList.h"

#include "VRMem.h"

// A deleted node closes the gap between its neighbours, so it need not be unlinked first. A ring
// of one has no neighbours to mend.
tPXPrevNext::~tPXPrevNext()
{
    if (m_next == this)
        return;
    if (m_prev)
        m_prev->m_next = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
}

// With only one neighbour given, the other is taken from it: Link(A, null) in the chain A, C puts
// this node between A and C. With neither, the node becomes a ring of one or stands alone. Links
// this node already had are overwritten without mending its old neighbours, so unlink it first.
tPXPrevNext* tPXPrevNext::Link(tPXPrevNext* prev, tPXPrevNext* next, bool makeRing)
{
    if (!next && prev)
        next = prev->m_next;
    if (!prev && next)
        prev = next->m_prev;
    if (!prev && !next) {
        if (makeRing)
            m_prev = m_next = this;
        else
            m_prev = m_next = nullptr;
        return m_next;
    }
    m_prev = prev;
    m_next = next;
    if (prev)
        prev->m_next = this;
    if (next)
        next->m_prev = this;
    return m_next;
}

// p must not be null and this node must not be in a list. The old successor is read before
// p->m_next changes; on a ring of one that successor is p itself, which makes a proper ring of
// two.
void tPXPrevNext::InsertAfter(tPXPrevNext* p)
{
    m_prev = p;
    m_next = p->m_next;
    if (m_next)
        m_next->m_prev = this;
    p->m_next = this;
}

void tPXPrevNext::InsertBefore(tPXPrevNext* p)
{
    m_next = p;
    m_prev = p->m_prev;
    if (m_prev)
        m_prev->m_next = this;
    p->m_prev = this;
}

// Returns the node that followed, or null when this was the last of a chain or alone in its ring.
// The cleared links keep a later destructor from touching the old neighbours.
tPXPrevNext* tPXPrevNext::Unlink()
{
    tPXPrevNext* next = m_next == this ? nullptr : m_next;
    if (m_next != this) {
        if (m_prev)
            m_prev->m_next = m_next;
        if (m_next)
            m_next->m_prev = m_prev;
    }
    m_next = m_prev = nullptr;
    return next;
}

tPXPrevNext* tPXPrevNext::UnlinkReturnPrev()
{
    // Read before Unlink, which clears both links.
    tPXPrevNext* prev = m_prev == this ? nullptr : m_prev;
    Unlink();
    return prev;
}

// The search begins behind this node and never compares its own data.
tPXPrevNext* tPXPrevNext::FindByData(void* value)
{
    for (tPXPrevNext* n = m_next; n && n != this; n = n->m_next)
        if (n->GetData() == value)
            return n;
    return nullptr;
}

tPXPrevNext* tPXPrevNext::FindByDataBackward(void* value)
{
    for (tPXPrevNext* n = m_prev; n && n != this; n = n->m_prev)
        if (n->GetData() == value)
            return n;
    return nullptr;
}

// A chain gives its first node. A ring has no natural start, so p itself counts as the head.
tPXPrevNext* tPXPrevNext::GetHead(tPXPrevNext* p)
{
    if (!p)
        return nullptr;
    tPXPrevNext* n = p;
    while (n->m_prev && n->m_prev != p)
        n = n->m_prev;
    return n->m_prev == p ? p : n;
}

tPXPrevNext* tPXPrevNext::GetTail(tPXPrevNext* p)
{
    if (!p)
        return nullptr;
    tPXPrevNext* n = p;
    while (n->m_next && n->m_next != p)
        n = n->m_next;
    return n->m_next == p ? p : n;
}

// Counts p and what follows it. On a chain, nodes in front of p are left out, so pass the head for
// the full length.
int tPXPrevNext::Count(tPXPrevNext* p)
{
    if (!p)
        return 0;
    int count = 1;
    for (tPXPrevNext* n = p->m_next; n && n != p; n = n->m_next)
        ++count;
    return count;
}

// The predicate reports a match with 0. The search runs from p forward and then, on a chain, from
// p back to the head, so a match behind p is found before one in front of it.
tPXPrevNext* tPXPrevNext::FindFirst(tPXPrevNext* p, tPredicate predicate, void* userData)
{
    if (!p)
        return nullptr;
    tPXPrevNext* n = p;
    do {
        if (predicate(userData, n->GetData()) == 0)
            return n;
        n = n->m_next;
    } while (n && n != p);
    if (n)  // a ring: every node was seen
        return nullptr;
    for (n = p->m_prev; n; n = n->m_prev)
        if (predicate(userData, n->GetData()) == 0)
            return n;
    return nullptr;
}

tPXPrevNext* tPXPrevNext::DeleteAndNext(tPXPrevNext* p)
{
    // Fetched before the delete; the destructor then joins the neighbours. Null means p was last
    // in its chain or alone in its ring.
    tPXPrevNext* next = p->m_next == p ? nullptr : p->m_next;
    delete p;
    return next;
}

void tPXPrevNext::MakeRing(tPXPrevNext* p)
{
    tPXPrevNext* head = GetHead(p);
    tPXPrevNext* tail = GetTail(p);
    tail->m_next = head;
    head->m_prev = tail;
}

// Moves the whole chain that p belongs to in behind this node; p may be any node of it. This node
// must not be part of that chain.
void tPXPrevNext::SpliceAfter(tPXPrevNext* p)
{
    tPXPrevNext* head = GetHead(p);
    tPXPrevNext* tail = GetTail(p);
    if (head->m_prev == tail) {  // open a ring before moving it
        head->m_prev = nullptr;
        tail->m_next = nullptr;
    }
    tPXPrevNext* after = m_next;
    m_next = head;
    head->m_prev = this;
    tail->m_next = after;
    if (after)
        after->m_prev = tail;
}

void tPXPrevNext::SpliceBefore(tPXPrevNext* p)
{
    tPXPrevNext* head = GetHead(p);
    tPXPrevNext* tail = GetTail(p);
    if (head->m_prev == tail) {
        head->m_prev = nullptr;
        tail->m_next = nullptr;
    }
    tPXPrevNext* before = m_prev;
    head->m_prev = before;
    if (before)
        before->m_next = head;
    tail->m_next = this;
    m_prev = tail;
}

// On a sorted chain this finds the last node not greater than value, the place to insert behind.
// In 1, 3, 3, 5 the value 3 gives the second 3, and 0 gives null because no node is small enough.
// The first comparison decides whether to walk back or forward from p.
tPXPrevNext* tPXPrevNext::FindSorted(tPXPrevNext* p, tCompare compare, void* value)
{
    if (!p)
        return nullptr;
    if (compare(p->GetData(), value) > 0) {
        for (tPXPrevNext* n = p->m_prev; n && n != p; n = n->m_prev)
            if (compare(n->GetData(), value) < 1)
                return n;
        return nullptr;
    }
    tPXPrevNext* last = p;
    for (tPXPrevNext* n = p->m_next; n && n != p; n = n->m_next) {
        if (compare(n->GetData(), value) > 0)
            break;
        last = n;
    }
    return last;
}

tPXPrevNext* tPXPrevNext::FindExact(tPXPrevNext* p, tCompare compare, void* value)
{
    tPXPrevNext* n = FindSorted(p, compare, value);
    return (n && compare(n->GetData(), value) == 0) ? n : nullptr;
}

// p must not be null. Equal data goes behind what is already there; data smaller than all of the
// chain goes in front of its head.
void tPXPrevNext::InsertSorted(tPXPrevNext* p, tCompare compare)
{
    tPXPrevNext* at = FindSorted(p, compare, GetData());
    if (at)
        InsertAfter(at);
    else
        InsertBefore(GetHead(p));
}

// Swaps neighbouring nodes until a pass changes nothing. Only links move, so pointers to nodes
// stay good, but p may no longer be first: go on with the returned head. 3, 1, 2 becomes 1, 3, 2
// and then 1, 2, 3 in one pass, and a second pass confirms it.
tPXPrevNext* tPXPrevNext::Sort(tPXPrevNext* p, tCompare compare)
{
    tPXPrevNext* head = GetHead(p);
    if (!head)
        return nullptr;
    // On a ring the head is p itself and its previous node the tail: the
    // ring (of one node too) is opened for the passes and closed again.
    const bool ring = head->m_prev != nullptr;
    tPXPrevNext* tail = ring ? head->m_prev : nullptr;
    if (ring) {
        head->m_prev = nullptr;
        tail->m_next = nullptr;
    }
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (tPXPrevNext* a = head; a && a->m_next;) {
            tPXPrevNext* b = a->m_next;
            // Equal nodes must not be swapped: they would trade places in every pass and the loop
            // would not end.
            if (compare(a->GetData(), b->GetData()) >= 1) {
                // Relink a and b as b, a.
                tPXPrevNext* before = a->m_prev;
                tPXPrevNext* after = b->m_next;
                if (before)
                    before->m_next = b;
                else
                    head = b;
                b->m_prev = before;
                b->m_next = a;
                a->m_prev = b;
                a->m_next = after;
                if (after)
                    after->m_prev = a;
                // a is not advanced here, since the swap has already moved it one place on and it
                // now meets its next neighbour.
                swapped = true;
            } else {
                a = b;
            }
        }
    }
    if (ring) {
        // The passes may have moved another node to the end, so the tail is looked up again while
        // the chain is still open.
        tail = GetTail(head);
        tail->m_next = head;
        head->m_prev = tail;
    }
    return head;
}

// Deletes the whole list, whichever node is passed, so every node must come from new. On a chain,
// the part in front of p is cut off and deleted backward in a second walk.
void tPXPrevNext::DeleteAll(tPXPrevNext* p)
{
    if (!p)
        return;
    tPXPrevNext* before = nullptr;
    // The head of a chain is its own head too; only a previous node shows that this is a ring.
    if (GetHead(p) == p && p->m_prev) {
        // A ring: open it in front of p so one forward walk covers it.
        p->m_prev->m_next = nullptr;
        p->m_prev = nullptr;
    } else {
        before = p->m_prev;
        if (before)
            before->m_next = nullptr;
        p->m_prev = nullptr;
    }
    // Nodes are detached before deletion so their destructors touch nothing.
    for (tPXPrevNext* n = p; n;) {
        tPXPrevNext* next = n->m_next;
        n->m_next = n->m_prev = nullptr;
        if (next)
            next->m_prev = nullptr;
        delete n;
        n = next;
    }
    for (tPXPrevNext* n = before; n;) {
        tPXPrevNext* prev = n->m_prev;
        n->m_next = n->m_prev = nullptr;
        if (prev)
            prev->m_next = nullptr;
        delete n;
        n = prev;
    }
}

tPXDLList::tPXDLList(tPXPrevNext* prev, tPXPrevNext* next, uint32_t dataSize)
{
    if (prev || next)
        Link(prev, next, false);
    if (dataSize)
        AllocData(0x80000000, dataSize);
}

tPXDLList::~tPXDLList() { FreeData(); }

// The old data goes first, whatever the outcome. Size 0 or a failed allocation leaves a null
// pointer that is not owned.
void* tPXDLList::AllocData(uint32_t flags, uint32_t size)
{
    FreeData();
    if (size) {
        m_data = VRMem_Alloc(size, flags, __LINE__, "PXDllist");
        m_owned = m_data ? 1 : 0;
    }
    return m_data;
}

// Setting the pointer already held does not free it and changes only the ownership. Owned data is
// later released with VRMem_Free, so it must come from the matching allocator.
void tPXDLList::SetData(void* data, bool owned)
{
    if (m_owned && m_data != data)
        VRMem_Free(m_data);
    m_data = data;
    m_owned = owned ? 1 : 0;
}

// Borrowed data is only forgotten, not released.
void tPXDLList::FreeData()
{
    if (m_owned)
        VRMem_Free(m_data);
    m_data = nullptr;
    m_owned = 0;
}
