// The heap's debug options on arena heaps of the test's own: guard words,
// fills, constant blocks, claim order, integrity reports, and the claim
// lists by source position.

#include "PXLib/Src/VRMem/Shared/VRMemInternal.h"

#include "PXCrc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Top bit set with no other type bits names normal memory, the type the reports call "the Normal
// Memory". It serves both as the default claim flags and as the type argument of the statistics
// and break calls.
constexpr uint32_t kDebugNormal = 0x80000000u;

// Fixture around one raw buffer with the heap object built inside it. That is why the heap is
// destroyed by an explicit destructor call and the buffer freed afterwards. A test that calls Make
// more than once must do both steps itself and null both pointers before the next Make, or the old
// buffer leaks.
class HeapDebug : public ::testing::Test {
protected:
    // Options are set before the test claims anything, so the blocks it claims are built under
    // them. A failing ASSERT here returns from Make alone, not from the calling test.
    void Make(uint32_t options, bool threadCache = false)
    {
        // aligned_alloc wants a size that is a multiple of the alignment; 1 << 20 is a multiple of
        // 64.
        m_memory = std::aligned_alloc(64, kSize);
        m_heap = vrmem::CreateArenaHeapAt(m_memory, kSize, threadCache);
        ASSERT_NE(m_heap, nullptr);
        m_heap->SetOptions(options, 0x7FF, 0);
    }
    void TearDown() override
    {
        // Null here means the test has already destroyed its last heap. m_memory is null then too,
        // and free accepts that.
        if (m_heap)
            m_heap->~tVRMem_Heap();
        std::free(m_memory);
    }
    uint8_t* Claim(size_t n, uint32_t flags = kDebugNormal, const char* file = "test.cpp", int line = 1)
    {
        return static_cast<uint8_t*>(m_heap->Claim(n, flags, line, file));
    }
    static uint32_t Word(const void* p)
    {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    }
    bool ReportHas(const char* text) const { return std::string(m_heap->GetReport()).find(text) != std::string::npos; }

    static constexpr size_t kSize = 1 << 20;
    void* m_memory = nullptr;
    tVRMem_Heap* m_heap = nullptr;
};

// Header words as this heap lays them out: next, previous, data, owner. A
// block with debug words starts 128 bytes before its data.
constexpr size_t kDebugHeader = 128;
// Indices of 8-byte header words, counted from the start of the debug header. The owner word, for
// example, lies at -128 + 8 * 3 = -104 from the data.
enum { kNextWord = 0, kPrevWord = 1, kDataWord = 2, kTypeWord = 3 };

// One way to damage the middle block of three, with the text the report must then contain.
struct tOverwrite {
    const char* what;
    long offset;  // from the data; header words are below it
    bool word;     // write a whole 8-byte word of garbage instead of one byte
    const char* fault;
};
// The victim asks for 40 bytes and gets 48, so offsets 40 and 47 are the two ends of its slack.
// Both must be guarded, or a small overrun would pass unnoticed.
const tOverwrite kOverwrites[] = {
    {"byte past the requested size", 40, false, "Post cookie corrupt"},
    {"last byte of the block's slack", 47, false, "Post cookie corrupt"},
    {"byte before the data", -1, false, "Pre cookie corrupt"},
    {"next pointer", -static_cast<long>(kDebugHeader) + 8 * kNextWord, true, "Next pointer is an invalid address"},
    // The block before sees it first: its next block does not point back.
    {"previous pointer", -static_cast<long>(kDebugHeader) + 8 * kPrevWord, true,
     "-Next block's previous pointer does not point to this block"},
    {"data pointer", -static_cast<long>(kDebugHeader) + 8 * kDataWord, true, "Block is claimed and has an invalid data address"},
    {"owner", -static_cast<long>(kDebugHeader) + 8 * kTypeWord, true, "m_pMType Overwritten"},
};

TEST_F(HeapDebug, OverwritesFailTheCheckWithTheFirstFaultAndNeverReadOutside)
{
    // Damage can't be undone, so a case builds a heap of its own and tears it down at the end of
    // the loop body.
    for (const tOverwrite& o : kOverwrites) {
        SCOPED_TRACE(o.what);
        Make(VRMEM_OPT_COOKIES | VRMEM_OPT_DESCRIPTOR | VRMEM_OPT_AUTO_CHECK | VRMEM_OPT_CLAIM_NUMBER);
        // Claimed neighbours on both sides give the victim a real previous and next block, which
        // the link checks compare with it.
        uint8_t* before = Claim(16);
        uint8_t* p = Claim(40);
        uint8_t* after = Claim(16);
        ASSERT_TRUE(before && p && after);
        // The passing check shows that the later failure comes from the overwrite alone. It is
        // also the "last known to be ok" point that the report must name further down.
        EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
        EXPECT_STREQ(m_heap->GetReport(), "");
        if (o.word) {
            // An address far outside the arena: the walk must not follow it.
            const uint64_t wild = 0x7FFFFFFF0000;  // above the arena, unmapped
            std::memcpy(p + o.offset, &wild, 8);
        } else {
            // XOR with a nonzero value changes the byte whatever it held, whereas storing a
            // constant could happen to match the guard pattern.
            p[o.offset] ^= 0x5A;
        }
        EXPECT_FALSE(m_heap->CheckIntegrity(false, 0));
        EXPECT_TRUE(ReportHas(o.fault)) << m_heap->GetReport();
        EXPECT_TRUE(ReportHas("MEMORY OVERWRITE DETECTED")) << m_heap->GetReport();
        EXPECT_TRUE(ReportHas("in the Normal Memory of Heap 0")) << m_heap->GetReport();
        EXPECT_TRUE(ReportHas("The heap was last known to be ok when you last called CheckIntegrity."));
        // The heap is destroyed with the damage still in place, so its destructor must cope with a
        // corrupt block list.
        m_heap->~tVRMem_Heap();
        m_heap = nullptr;
        std::free(m_memory);
        m_memory = nullptr;
    }
}

TEST_F(HeapDebug, ReportNamesTheLastClaimAndTheBlockBefore)
{
    Make(VRMEM_OPT_COOKIES | VRMEM_OPT_DESCRIPTOR | VRMEM_OPT_AUTO_CHECK | VRMEM_OPT_CLAIM_NUMBER);
    // Read before the two claims, so the first gets number counter + 1 and the second counter + 2,
    // the one the report must quote.
    const uint32_t counter = m_heap->GetStats(kDebugNormal).claimCounter->load();
    Claim(32, kDebugNormal, "dir/first.cpp", 11);
    uint8_t* p = Claim(40, kDebugNormal, "dir/second.cpp", 22);
    const std::string number = std::to_string(counter + 2);
    // Byte 40 is the first one past the request, inside the slack that pads the block to 48.
    p[40] = 0;
    EXPECT_FALSE(m_heap->CheckIntegrity(false, 0));
    const std::string report = m_heap->GetReport();
    EXPECT_NE(report.find("The block before it in the heap is at address"), std::string::npos) << report;
    EXPECT_NE(report.find(" -1  dir/first.cpp(11) :pData"), std::string::npos) << report;
    EXPECT_NE(report.find("at claim " + number + " which claimed the following block:\n"), std::string::npos) << report;
    EXPECT_NE(report.find("dir/second.cpp(22) :pData"), std::string::npos) << report;
    // Size is the padded size, 48, not the 40 bytes asked for.
    EXPECT_NE(report.find("Size = 48 ClaimNum = " + number + " Block = "), std::string::npos) << report;
}

TEST_F(HeapDebug, ConstantBlocksFailOnlyTheConstantCheck)
{
    Make(VRMEM_OPT_CONSTANT);
    uint8_t* p = Claim(64);
    std::memset(p, 7, 64);
    m_heap->SetConstant(p, true);
    EXPECT_TRUE(m_heap->CheckIntegrity(true, 0));
    // The last byte of the block, so a checksum that stopped short of the end would miss the
    // change.
    p[63] = 8;
    EXPECT_FALSE(m_heap->CheckIntegrity(true, 0));
    EXPECT_TRUE(ReportHas("CONSTANT MEMORY BLOCK MODIFIED in the Normal Memory of Heap 0.")) << m_heap->GetReport();
    // The first argument turns the constant check on. Without it the changed contents are no
    // fault, because guards and links are intact.
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
    // Taking the mark off drops the old checksum from the check, so the changed contents pass.
    m_heap->SetConstant(p, false);
    EXPECT_TRUE(m_heap->CheckIntegrity(true, 0));
    // Not blocks: nothing happens.
    int local = 0;
    m_heap->SetConstant(&local, true);
    m_heap->SetConstant(p + 16, true);
    m_heap->SetConstant(nullptr, true);
    EXPECT_TRUE(m_heap->CheckIntegrity(true, 0));
}

// Four leading bytes that give length bytes (the rest zero) a CRC-32 of 0:
// the CRC of a fixed length is affine in the data, so solve over GF(2).
uint32_t ZeroCrcPrefix(size_t length)
{
    // length must be at least 4, since crcOf writes four bytes at the front. The bytes after them
    // stay zero throughout.
    std::vector<uint8_t> data(length, 0);
    auto crcOf = [&](uint32_t x) {
        std::memcpy(data.data(), &x, 4);
        return PXCrc32_Compute(data.data(), length);
    };
    // The constant part of the affine map. XORing it out leaves crcOf(x) ^ base linear in x, so a
    // CRC of 0 means the linear part equals base.
    const uint32_t base = crcOf(0);
    uint32_t rows[32];  // rows[i]: bit i of each column's crc, as a mask over x's bits
    for (int i = 0; i < 32; ++i) {
        rows[i] = 0;
        // Column j of the matrix is the effect of bit j of x alone. Its bit i goes into rows[i] at
        // position j, which stores the matrix by rows.
        for (int j = 0; j < 32; ++j)
            if ((crcOf(1u << j) ^ base) >> i & 1)
                rows[i] |= 1u << j;
    }
    uint32_t rhs = base;  // want A x = base
    int pivotOf[32];
    int rank = 0;
    // Gauss-Jordan elimination: rank counts the pivot rows found so far and is also the row where
    // the next pivot goes.
    for (int col = 0; col < 32 && rank < 32; ++col) {
        int r = rank;
        while (r < 32 && !(rows[r] >> col & 1))
            ++r;
        // No remaining row has this column, so its bit of x is free and stays 0 in the answer.
        if (r == 32)
            continue;
        std::swap(rows[r], rows[rank]);
        // Bits r and rank of the right side must swap along with the rows. When r equals rank,
        // both bits are the same and rhs comes out unchanged.
        const uint32_t br = rhs >> r & 1, bk = rhs >> rank & 1;
        rhs = (rhs & ~(1u << r) & ~(1u << rank)) | (bk << r) | (br << rank);
        // The column is cleared from the rows above the pivot as well as below, so no back
        // substitution is needed.
        for (int i = 0; i < 32; ++i)
            if (i != rank && (rows[i] >> col & 1)) {
                rows[i] ^= rows[rank];
                rhs ^= (rhs >> rank & 1) << i;
            }
        pivotOf[rank++] = col;
    }
    // With the free bits at 0, a pivot row reads "bit pivotOf[i] of x equals bit i of rhs". If rhs
    // bit 2 is set and pivotOf[2] is 5, x gets bit 5.
    uint32_t x = 0;
    for (int i = 0; i < rank; ++i)
        if (rhs >> i & 1)
            x |= 1u << pivotOf[i];
    return x;
}

// A checksum of 0 must still count as a recorded one: the untouched block passes and a changed
// byte is caught.
TEST_F(HeapDebug, ConstantBlockWhoseChecksumIsZeroStaysSound)
{
    Make(VRMEM_OPT_CONSTANT);
    uint8_t* p = Claim(16);
    // The solved prefix gives 0 for exactly 16 bytes, so the block must not have been padded to a
    // larger size.
    ASSERT_EQ(m_heap->GetSize(p), 16u);
    const uint32_t x = ZeroCrcPrefix(16);
    std::memset(p, 0, 16);
    std::memcpy(p, &x, 4);
    // Proves the solver's answer before the heap is tested with it; otherwise a wrong prefix would
    // make the test pass without its special case.
    ASSERT_EQ(PXCrc32_Compute(p, 16), 0u);
    m_heap->SetConstant(p, true);
    EXPECT_TRUE(m_heap->CheckIntegrity(true, 0)) << m_heap->GetReport();
    // Byte 5 lies behind the four solved bytes and was zero.
    p[5] = 1;
    EXPECT_FALSE(m_heap->CheckIntegrity(true, 0));
}

// Releasing the newest claim first keeps stack order and leaves no mark. Releasing the older of
// the two while the newer still lives sets it.
TEST_F(HeapDebug, ReleasesOutOfClaimOrderMarkFragmentation)
{
    struct tCase {
        int release;  // 0: the older claim, 1: the newer
        bool fragmented;
    };
    for (const tCase c : {tCase{0, true}, tCase{1, false}}) {
        Make(VRMEM_OPT_FRAGMENTATION);
        // A braced list is evaluated left to right, so index 0 is surely the older claim.
        uint8_t* blocks[2] = {Claim(32), Claim(48)};
        EXPECT_FALSE(m_heap->HasFragmented(0));
        m_heap->Release(blocks[c.release]);
        EXPECT_EQ(m_heap->HasFragmented(0), c.fragmented);
        // Type 0 and the normal type must agree, while the other type, which had no releases,
        // stays unmarked.
        EXPECT_EQ(m_heap->HasFragmented(kDebugNormal), c.fragmented);
        EXPECT_FALSE(m_heap->HasFragmented(0x81000000u));
        // The mark fails the check only when the first argument is true; the plain check looks at
        // the block structure, which is sound.
        EXPECT_EQ(m_heap->CheckIntegrity(true, 0), !c.fragmented);
        EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
        m_heap->~tVRMem_Heap();
        m_heap = nullptr;
        std::free(m_memory);
        m_memory = nullptr;
    }
}

TEST_F(HeapDebug, FillsOnClaimAndRelease)
{
    for (bool threadCache : {false, true}) {
        SCOPED_TRACE(threadCache);
        Make(VRMEM_OPT_CLEAR_CLAIM | VRMEM_OPT_CLEAR_RELEASE, threadCache);
        for (uint32_t type : {kDebugNormal, 0x81000000u}) {
            uint8_t* p = Claim(40, type);
            for (int i = 0; i < 40; i += 4)
                EXPECT_EQ(Word(p + i), VRMEM_CLAIM_FILL) << i;
            // The zero flag must win over the claim fill, although the option is on.
            uint8_t* z = Claim(40, type | VRMEM_ZERO);
            for (int i = 0; i < 40; ++i)
                EXPECT_EQ(z[i], 0) << i;
            m_heap->Release(z);
            m_heap->Release(p);
        }
        // Released between two claimed blocks, so nothing merges: its
        // bytes after the free header read the release fill, and each
        // release went to the heap, not to a cache.
        uint8_t* a = Claim(96);
        uint8_t* b = Claim(96);
        uint8_t* c = Claim(96);
        // Counter value before the release. A block kept back by a thread cache would leave it
        // unchanged.
        const int64_t released = m_heap->GetStats(kDebugNormal).releaseCounter->load();
        m_heap->Release(b);
        EXPECT_EQ(m_heap->GetStats(kDebugNormal).releaseCounter->load(), released + 1);
        for (int i = 0; i < 96; i += 4)
            EXPECT_EQ(Word(b + i), VRMEM_RELEASE_FILL) << i;
        // A released block is no block to the heap, so its size reads 0.
        EXPECT_EQ(m_heap->GetSize(b), 0u);
        EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
        m_heap->Release(a);
        m_heap->Release(c);
        m_heap->~tVRMem_Heap();
        m_heap = nullptr;
        std::free(m_memory);
        m_memory = nullptr;
    }
}

// The break handler is a plain function pointer and can carry no state, so the count is a global.
int g_debugBreaks = 0;
void CountDebugBreak() { ++g_debugBreaks; }

TEST_F(HeapDebug, BreakOnClaimFiresAtThatClaimWithOptionsOn)
{
    Make(VRMEM_OPT_COOKIES, true);
    const vrmem::tBreakHandler old = vrmem::SetBreakHandler(&CountDebugBreak);
    g_debugBreaks = 0;
    // The return value is the number of claims made so far, which makes the next claim now + 1.
    const uint32_t now = m_heap->SetBreakOnClaim(0, kDebugNormal);
    // now + 3 is the third claim of the loop, i == 2, so the expected count is 0 for the first two
    // rounds and 1 from then on.
    m_heap->SetBreakOnClaim(now + 3, kDebugNormal);
    // The expected total stays at 1, so this release number must not add a break during the loop.
    m_heap->SetBreakOnRelease(now, kDebugNormal);
    for (int i = 0; i < 5; ++i) {
        m_heap->Release(Claim(24));
        EXPECT_EQ(g_debugBreaks, i < 2 ? 0 : 1) << "claim " << i;
    }
    // The handler is set through a free function and outlives this heap, so the old one goes back.
    vrmem::SetBreakHandler(old);
}

// Finds the entry for (file, line) under node.
const tVRMem_SourceNode* FindEntry(const tVRMem_SourceNode* node, const char* file, int line)
{
    // Depth-first search: a child is tested before its own subtree is entered.
    for (const tVRMem_SourceNode* c = node->firstChild; c; c = c->nextSibling) {
        // Inner nodes carry file text too, so IsEntry keeps a shared prefix from being taken for a
        // claim position.
        if (c->IsEntry() && c->line == line && std::strcmp(c->file, file) == 0)
            return c;
        if (const tVRMem_SourceNode* found = FindEntry(c, file, line))
            return found;
    }
    return nullptr;
}

// Children of every node must be in key order: character at the parent's
// prefix end, or line where the file text ends.
void ExpectSorted(const tVRMem_SourceNode* node)
{
    // Three cases: text goes on past the prefix, text ends exactly there (key 0, before any
    // character), or the prefix end lies beyond the text and the line decides. "src/game/x.cpp"
    // has 14 characters, so under a parent with prefixEnd 15 its entries sort by line: 3, 10, 20.
    // The unsigned cast puts bytes above 0x7F after ASCII.
    auto key = [&](const tVRMem_SourceNode* c) -> long long {
        const int len = static_cast<int>(std::strlen(c->file));
        return node->prefixEnd < len ? static_cast<uint8_t>(c->file[node->prefixEnd])
                                     : node->prefixEnd == len ? 0 : c->line;
    };
    int64_t total = 0, count = 0;
    for (const tVRMem_SourceNode* c = node->firstChild; c; c = c->nextSibling) {
        if (c->nextSibling) {
            // Strictly less, so two siblings with the same key fail as well; they should have been
            // one node.
            EXPECT_LT(key(c), key(c->nextSibling)) << c->file << " " << c->nextSibling->file;
        }
        total += c->total;
        count += c->count;
        ExpectSorted(c);
    }
    // A parent holds exactly the sums of its children. Leaves are left out, since their totals
    // come from blocks.
    if (node->firstChild) {
        EXPECT_EQ(total, node->total);
        EXPECT_EQ(count, node->count);
    }
}

TEST_F(HeapDebug, SourceTreeAndClaimListGroupByFileAndLine)
{
    Make(0);
    Claim(80, kDebugNormal, "old.cpp", 5);  // no descriptor
    m_heap->SetOptions(VRMEM_OPT_DESCRIPTOR, 0x7FF, kDebugNormal);
    Claim(32, kDebugNormal, "src/game/x.cpp", 10);
    Claim(64, kDebugNormal, "src/game/x.cpp", 10);
    Claim(16, kDebugNormal, "src/game/x.cpp", 20);
    Claim(48, kDebugNormal, "src/game/y.cpp", 10);
    Claim(16, kDebugNormal, "src/golf.cpp", 7);
    Claim(16, kDebugNormal, "src/game/x.cpp", 3);
    uint8_t* marked = Claim(16, kDebugNormal, "marked.cpp", 1);
    m_heap->MarkBlock(marked, true);

    // true leaves out marked blocks, so 7 of the 8 claims are counted.
    const tVRMem_SourceNode* root = m_heap->BuildSourceTree(true);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->count, 7);
    EXPECT_STREQ(root->file, "");
    ExpectSorted(root);
    struct tWant {
        const char* file;
        int line;
        int count;
        int64_t total;
        int64_t largest;
    };
    for (const tWant& w : {tWant{"src/game/x.cpp", 10, 2, 96, 64}, tWant{"src/game/x.cpp", 20, 1, 16, 16},
                           tWant{"src/game/x.cpp", 3, 1, 16, 16}, tWant{"src/game/y.cpp", 10, 1, 48, 48},
                           tWant{"src/golf.cpp", 7, 1, 16, 16}, tWant{"UnK", 0, 1, 80, 80}}) {
        SCOPED_TRACE(std::string(w.file) + ":" + std::to_string(w.line));
        const tVRMem_SourceNode* e = FindEntry(root, w.file, w.line);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->count, w.count);
        EXPECT_EQ(e->total, w.total);
        EXPECT_EQ(e->largest, w.largest);
    }
    EXPECT_EQ(FindEntry(root, "marked.cpp", 1), nullptr);
    // With the marked block the count is 8, so the nodes of the first tree were not counted as
    // claims of the program.
    EXPECT_EQ(m_heap->BuildSourceTree(false)->count, 8) << "a new tree replaces the old one";

    // The tree's own nodes are claims too, and listed.
    char text[1024];
    // One line for a source position: five positions with descriptors, "UnK", and the tree nodes
    // make 7. The marked block's position makes 8 in the later call.
    EXPECT_EQ(m_heap->DumpClaimList(true, text, sizeof text), 7);
    const std::string lines = text;
    for (const char* want : {"\"src/game/x.cpp\",10,2,96,48\n", "\"src/game/x.cpp\",20,1,16,16\n",
                             "\"src/game/y.cpp\",10,1,48,48\n", "\"UnK\",-1,1,80,80\n", "\"tVRMem_SourceNode\",-2,"}) {
        EXPECT_NE(lines.find(want), std::string::npos) << want << " in\n" << lines;
    }
    EXPECT_EQ(lines.find("marked.cpp"), std::string::npos);
    EXPECT_EQ(m_heap->DumpClaimList(false, text, sizeof text), 8);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
}

TEST_F(HeapDebug, BudgetsChargeDescriptorBlocks)
{
    Make(VRMEM_OPT_DESCRIPTOR);
    vrmem::SetBudget(3, "Sound", 1000);
    const int64_t before = vrmem::GetBudgetUsed(3);
    ASSERT_TRUE(vrmem::PushBudget(3, 9, "banks"));
    // Claimed while budget 3 is pushed, so its 64 bytes are charged there; the descriptor in front
    // of the data is not.
    uint8_t* p = Claim(64);
    vrmem::PopBudget();
    // Claimed after the pop, so budget 3 must not grow.
    uint8_t* q = Claim(64);
    EXPECT_EQ(vrmem::GetBudgetUsed(3), before + 64);
    // Budget 3 is no longer pushed, yet the release must give the bytes back to it: the charge
    // follows the block, not the budget in force.
    m_heap->Release(p);
    m_heap->Release(q);
    EXPECT_EQ(vrmem::GetBudgetUsed(3), before);
    vrmem::PopBudget();  // never below empty
    EXPECT_FALSE(vrmem::PushBudget(64, 0, nullptr));
}

}  // namespace
