/*
 * Exercises an intrusive doubly linked list in its two shapes, a linear chain ended by null and a
 * closed ring, through linking, searching, sorting, splicing and deleting. Nodes carry untyped
 * data pointers, so the callbacks here cast them back to int, and Values flattens either shape
 * into a vector for comparison. Nodes on the stack serve the tests that never call DeleteAll,
 * while lists passed to DeleteAll are built with new. The last test watches the heap's block count
 * to see when node data is freed.
 */
#include "PXDLList.h"
#include "VRMem.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tIntNode = tPXTypedDLList<int>;

// The sign of the difference gives the order. That holds for the small values used here; ints far
// apart would overflow the subtraction.
int CompareInts(void* a, void* b) { return *static_cast<int*>(a) - *static_cast<int*>(b); }

struct tVisit {
    std::vector<int> seen;
    int want;
};

// Records each value visited and returns 0 to stop the search at the wanted one, non-zero to go
// on. A want that is not in the list, such as 99, therefore records the whole walk.
int Visit(void* user, void* data)
{
    auto* v = static_cast<tVisit*>(user);
    v->seen.push_back(*static_cast<int*>(data));
    return *static_cast<int*>(data) == v->want ? 0 : 1;
}

// Ends at null for a linear list or on coming back to head for a ring, so both shapes give each
// value once.
std::vector<int> Values(tPXPrevNext* head)
{
    std::vector<int> out;
    for (tPXPrevNext* n = head; n; n = n->GetNext()) {
        out.push_back(*static_cast<int*>(n->GetData()));
        if (n->GetNext() == head)
            break;
    }
    return out;
}

TEST(PXDLList, RingOfOneAndLinearEnds)
{
    tIntNode ring;
    // With no neighbours, the ring flag links the node to itself. Unlinking it then returns null
    // because no other node remains.
    ring.Link(nullptr, nullptr, true);
    EXPECT_EQ(ring.GetNext(), &ring);
    EXPECT_EQ(ring.GetPrev(), &ring);
    EXPECT_EQ(ring.Unlink(), nullptr);

    tIntNode one(1);
    EXPECT_EQ(tPXPrevNext::GetHead(&one), &one);
    EXPECT_EQ(tPXPrevNext::GetTail(&one), &one);
    // The second constructor argument is the node to insert after.
    tIntNode two(2, &one);
    tIntNode three(3);
    three.InsertAfter(&two);  // after the tail: new tail
    EXPECT_EQ(three.GetNext(), nullptr);
    EXPECT_EQ(tPXPrevNext::GetTail(&one), &three);
    EXPECT_EQ(tPXPrevNext::Count(&one), 3);
    EXPECT_EQ(tPXPrevNext::Count(nullptr), 0);
}

TEST(PXDLList, RingCountAndFindFirst)
{
    tIntNode a(1), b(2, &a), c(3, &b);
    // Called on the middle node, so it has to find both ends itself before joining them.
    tPXPrevNext::MakeRing(&b);
    for (tPXPrevNext* start : {static_cast<tPXPrevNext*>(&a), static_cast<tPXPrevNext*>(&b),
                               static_cast<tPXPrevNext*>(&c)})
        EXPECT_EQ(tPXPrevNext::Count(start), 3);
    tVisit v{{}, 99};
    EXPECT_EQ(tPXPrevNext::FindFirst(&b, Visit, &v), nullptr);
    // Starts at b and wraps past c to a.
    EXPECT_EQ(v.seen, (std::vector<int>{2, 3, 1}));
    // A ring has no first node, so GetHead returns the node it was given.
    EXPECT_EQ(tPXPrevNext::GetHead(&b), &b);
}

TEST(PXDLList, FindFirstOnLinearListLooksBackToo)
{
    tIntNode a(1), b(2, &a), c(3, &b);
    tVisit v{{}, 1};
    EXPECT_EQ(tPXPrevNext::FindFirst(&b, Visit, &v), &a);
    // From b the search runs forward to the tail and only then turns to the nodes before the
    // start, hence 2, 3, 1 without a ring.
    EXPECT_EQ(v.seen, (std::vector<int>{2, 3, 1}));
}

TEST(PXDLList, SortIsStableAndInsertSortedKeepsOrder)
{
    // Heap nodes so DeleteAll can destroy them.
    const int values[] = {5, 1, 4, 1, 3};
    tIntNode* head = new tIntNode(values[0]);
    tIntNode* tail = head;
    std::vector<tIntNode*> nodes{head};
    for (int i = 1; i < 5; ++i) {
        tail = new tIntNode(values[i], tail);
        nodes.push_back(tail);
    }
    // Sort is handed the tail and still orders the whole list, returning the new head.
    tPXPrevNext* sorted = tPXPrevNext::Sort(tail, CompareInts);
    EXPECT_EQ(Values(sorted), (std::vector<int>{1, 1, 3, 4, 5}));
    // The two 1s keep their order: the first 1 is nodes[1].
    EXPECT_EQ(sorted, nodes[1]);
    auto* extra = new tIntNode(3);
    extra->InsertSorted(sorted, CompareInts);
    // Compares data pointers, not values, so it proves that the new 3 follows that very node;
    // equal keys go in after existing ones.
    EXPECT_EQ(extra->GetPrev()->GetData(), nodes[4]->GetData());  // after the existing 3
    auto* first = new tIntNode(0);
    // A new smallest value goes in front, so sorted is no longer the head from here on.
    first->InsertSorted(sorted, CompareInts);
    EXPECT_EQ(tPXPrevNext::GetHead(extra), first);
    EXPECT_EQ(tPXPrevNext::FindExact(first, CompareInts, &nodes[2]->Value()), nodes[2]);
    tPXPrevNext::DeleteAll(extra);
}

TEST(PXDLList, SortReturnsOnRingsOfEverySize)
{
    // Rings of 0, 1, 2 and several nodes, filled in descending order.
    for (int size : {0, 1, 2, 5}) {
        SCOPED_TRACE(size);
        std::vector<tIntNode*> nodes;
        for (int i = 0; i < size; ++i) {
            // Size 5 is filled as 5, 4, 3, 2, 1. The first node is closed into a ring of one
            // before the others go in after it, so the ring stays closed throughout.
            nodes.push_back(new tIntNode(size - i, nodes.empty() ? nullptr : nodes.back()));
            if (i == 0)
                nodes[0]->Link(nullptr, nullptr, true);
        }
        tPXPrevNext* sorted = tPXPrevNext::Sort(nodes.empty() ? nullptr : nodes.back(), CompareInts);
        if (size == 0) {
            EXPECT_EQ(sorted, nullptr);
            continue;
        }
        std::vector<int> want;
        for (int i = 1; i <= size; ++i)
            want.push_back(i);
        EXPECT_EQ(Values(sorted), want);
        // Still a closed ring.
        EXPECT_EQ(tPXPrevNext::Count(sorted), size);
        EXPECT_EQ(sorted->GetPrev()->GetNext(), sorted);
        // The first node made holds the largest value, so after sorting it sits just before the
        // smallest, across the ring's seam.
        EXPECT_EQ(sorted->GetPrev(), nodes.front());
        tPXPrevNext::DeleteAll(sorted);
    }
}

TEST(PXDLList, DeleteAllOnRingAndSplice)
{
    auto* a = new tIntNode(1);
    a->Link(nullptr, nullptr, true);
    new tIntNode(2, a);
    new tIntNode(3, a->GetNext());
    tPXPrevNext::DeleteAll(a->GetNext());  // ring: all three go

    tIntNode x(10), y(11, &x);
    tIntNode p(1), q(2, &p);
    // Given q, the tail of its chain, the splice still brings p along and puts both between x and
    // y.
    x.SpliceAfter(&q);
    EXPECT_EQ(Values(&x), (std::vector<int>{10, 1, 2, 11}));
    EXPECT_EQ(y.GetPrev(), &q);
}

TEST(PXDLList, OwnedDataReleasedOnce)
{
    const int64_t before = VRMem_GetHeap()->GetBlockCount(0, true);
    {
        tPXDLList node(nullptr, nullptr, 64);
        ASSERT_NE(node.GetData(), nullptr);
        EXPECT_TRUE(node.IsOwned());
        EXPECT_EQ(VRMem_GetHeap()->GetBlockCount(0, true), before + 1);
        void* unowned = VRMem_Alloc(32, 0x80000000, __LINE__, __FILE__);
        node.SetData(unowned, false);  // releases the owned block
        // One block was freed and one allocated since the last check, so the total is unchanged.
        EXPECT_EQ(VRMem_GetHeap()->GetBlockCount(0, true), before + 1);
        node.SetData(nullptr, false);  // unowned: not released
        EXPECT_TRUE(VRMem_GetHeap()->IsBlock(unowned));
        VRMem_Free(unowned);
        // This block is owned by the node, so the node's destructor frees it at the end of the
        // scope and the count returns to its starting value.
        node.AllocData(0x80000000, 16);
    }
    EXPECT_EQ(VRMem_GetHeap()->GetBlockCount(0, true), before);
}

}  // namespace
