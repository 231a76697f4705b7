// The hashed collision grid: its sizes, cells and hash, the entry pool, the
// removal of a thing from a bucket, the cells along a segment against the
// cells a segment really crosses, and the object grid's instance capacity.

#include "Core/CollisionGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// The grid is centred on the origin and runs from -102400 to 102400 on both axes; cut into 32 by
// 32 cells that gives 204800 / 32 = 6400 per cell.
constexpr float kExtent = 204800.0f;
constexpr float kCell = 6400.0f;

// Sets up the caller's grid in place and hands it back. The failure is an EXPECT because ASSERT
// can only be used in a function returning void.
tCollisionGrid& CourseGrid(tCollisionGrid& g, int32_t entries = 1000, int32_t buckets = 512)
{
    EXPECT_TRUE(g.Init(kExtent, kExtent, 32, 32, entries, buckets));
    return g;
}

// Collects the cells under which the object is listed in one bucket. Cells that hash alike share a
// list, so the result can hold cells other than the one asked for.
std::vector<tCollisionCell> Cells(const tCollisionGrid::tEntry* e, const void* object)
{
    std::vector<tCollisionCell> out;
    for (; e; e = e->next)
        if (e->object == object)
            out.push_back(e->cell);
    return out;
}

// Every cell listing `object`, read the way queries read them.
int CountListed(const tCollisionGrid& g, const void* object)
{
    int n = 0;
    // Comparing the entry's cell matters here: without it an entry would be counted once for each
    // cell that shares its bucket.
    for (int16_t y = 0; y < g.GetCellsDeep(); ++y)
        for (int16_t x = 0; x < g.GetCellsAcross(); ++x)
            for (const tCollisionGrid::tEntry* e = g.GetCellList({x, y}); e; e = e->next)
                n += e->object == object && e->cell == tCollisionCell{x, y};
    return n;
}

TEST(CollisionGrid, InitTakesTheSmallestBucketCountAndCutsCells)
{
    // The bucket count is the smallest of the requested count, the entry count and the cell count:
    // 512 as asked, then 1000 entries, then 32 * 32 = 1024 cells.
    struct Case {
        int32_t entries, buckets, want;
    } cases[] = {{1000, 512, 512}, {1000, 2048, 1000}, {5000, 2048, 1024}};
    for (const Case& c : cases) {
        tCollisionGrid g;
        ASSERT_TRUE(g.Init(kExtent, kExtent, 32, 32, c.entries, c.buckets));
        EXPECT_EQ(g.GetBucketCount(), c.want) << c.entries << " " << c.buckets;
        EXPECT_EQ(g.GetCellWidth(), kCell);
        EXPECT_EQ(g.GetCellDepth(), kCell);
        EXPECT_EQ(g.GetFreeCount(), c.entries);
    }
}

TEST(CollisionGrid, ZeroOrBadSizesAndCountsAreRefused)
{
    // NaN is a case of its own because it makes each ordered comparison false, so a test like
    // "width <= 0" alone would let it through. 40000 cells across exceed the 32767 that a 16-bit
    // cell coordinate can hold.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float width, depth;
        int32_t across, deep, entries, buckets;
    } cases[] = {
        {kExtent, kExtent, 0, 32, 1000, 512},  {kExtent, kExtent, 32, 0, 1000, 512},
        {kExtent, kExtent, -4, 32, 1000, 512}, {kExtent, kExtent, 32, 32, 0, 512},
        {kExtent, kExtent, 32, 32, 1000, 0},   {0.0f, kExtent, 32, 32, 1000, 512},
        {kExtent, -5.0f, 32, 32, 1000, 512},   {nan, kExtent, 32, 32, 1000, 512},
        {kExtent, kExtent, 40000, 32, 1000, 512},
    };
    for (const Case& c : cases) {
        tCollisionGrid g;
        // The grid is made usable first, so a refused Init has to empty it and not just leave it
        // as it was.
        CourseGrid(g);
        EXPECT_FALSE(g.Init(c.width, c.depth, c.across, c.deep, c.entries, c.buckets)) << c.across << " " << c.entries;
        // The refused grid is empty: nothing is listed or found.
        EXPECT_EQ(g.GetBucketCount(), 0);
        EXPECT_EQ(g.GetCellList({0, 0}), nullptr);
        EXPECT_FALSE(g.InsertCircle(0, 0, &g, 10.0f));
        tCollisionCell out[4];
        EXPECT_EQ(g.CellsAlongSegment(pvector(0, 0, 0), pvector(9000, 0, 0), out, 4), 0);
    }
    tCollisionGrid g;
    // Allocate takes cell sizes where Init takes cell counts, so a zero here would be a division
    // by zero when the counts are derived.
    EXPECT_FALSE(g.Allocate(100, kExtent, kExtent, 0.0f, kCell, 16));
    EXPECT_FALSE(g.Allocate(100, kExtent, kExtent, kCell, 0.0f, 16));
    EXPECT_FALSE(g.Allocate(100, kExtent, kExtent, 0.001f, kCell, 16));  // too many cells for 16 bits
}

TEST(CollisionGrid, CellOfTruncatesTowardsZeroAndNeverLeavesTheGrid)
{
    tCollisionGrid g;
    CourseGrid(g);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A cell is (x + 102400) / 6400, truncated and held within 0 to 31. For 6399 that is 108799 /
    // 6400 = 16.99, so 16; for -1 it is 15.99, so 15; for 102400 it is 32, pulled back to 31.
    struct Case {
        float x, y;
        int16_t cx, cy;
    } cases[] = {
        {0, 0, 16, 16},
        {-102400, -102400, 0, 0},
        {-102401, 0, 0, 16},  // truncation towards zero keeps it in cell 0
        {6399, -1, 16, 15},
        {102399, 102399, 31, 31},
        {102400, 0, 31, 16},  // the far border belongs to the last cell
        {1e9f, -1e9f, 31, 0},
        {5e6f, 3e6f, 31, 31},  // would wrap a 16-bit coordinate
        {nan, 0, 0, 16},
    };
    for (const Case& c : cases) {
        const tCollisionCell cell = g.CellOf(c.x, c.y);
        EXPECT_EQ(cell.x, c.cx) << c.x << ", " << c.y;
        EXPECT_EQ(cell.y, c.cy) << c.x << ", " << c.y;
    }
}

TEST(CollisionGrid, HashWrapsLikeSignedArithmeticAndKeepsAPositiveRemainder)
{
    tCollisionGrid g;
    // 509 is not a power of two on purpose. With 512 buckets the remainder would depend on the low
    // bits alone, and a hash that failed to wrap at 32 bits would give the same answers.
    CourseGrid(g, 1000, 509);
    ASSERT_EQ(g.GetBucketCount(), 509);
    const int16_t values[] = {0, 1, -1, 16, 31, 1000, -1000, 32767, -32768};
    for (int16_t x : values)
        for (int16_t y : values) {
            // The product and sum as 64-bit values reduced to 32 bits.
            const int64_t wide = int64_t(x) * int64_t(int32_t(0x8da6b343u)) + int64_t(y) * int64_t(int32_t(0xd8163841u));
            // Going through unsigned types keeps the low 32 bits without signed overflow, which is
            // undefined. The 64-bit sum itself cannot overflow: two products below 2^47 are far
            // inside its range.
            const int32_t h = int32_t(uint32_t(uint64_t(wide)));
            int32_t want = h % 509;
            // In C++ the remainder takes the sign of the dividend, so -1 % 509 is -1; adding 509
            // gives bucket 508, a valid index.
            if (want < 0)
                want += 509;
            EXPECT_EQ(g.Hash({x, y}), want) << x << ", " << y;
            EXPECT_GE(g.Hash({x, y}), 0);
        }
    // The world origin lies in the middle of the grid, in cell 16, 16, and BucketOf has to agree
    // with hashing that cell.
    EXPECT_EQ(g.BucketOf(0, 0), g.Hash({16, 16}));
}

TEST(CollisionGrid, CirclesFillTheirSquareBoundedByTheGrid)
{
    tCollisionGrid g;
    CourseGrid(g, 20000, 1024);
    int a = 0, b = 0, c = 0;
    // A radius of 0 still lists the thing in the one cell that holds its centre.
    EXPECT_TRUE(g.InsertCircle(100, 100, &a, 0.0f));
    EXPECT_EQ(CountListed(g, &a), 1);
    EXPECT_TRUE(g.InsertCircle(0, 0, &b, 10.0f));  // on a corner of four cells
    // The square from -10 to 10 reaches cells 15 and 16 on both axes, hence four entries.
    EXPECT_EQ(CountListed(g, &b), 4);
    // A huge circle lists every cell once, not billions.
    EXPECT_TRUE(g.InsertCircle(0, 0, &c, 1e12f));
    EXPECT_EQ(CountListed(g, &c), 32 * 32);
    // Removal is given the same centre and radius as the insertion, as it has to visit the same
    // cells to find the entries.
    g.RemoveCircle(0, 0, &c, 1e12f);
    EXPECT_EQ(CountListed(g, &c), 0);
    // The entries of the large circle are back in the pool; one for a and four for b remain in
    // use.
    EXPECT_EQ(g.GetFreeCount(), 20000 - 5);
}

TEST(CollisionGrid, AFullPoolReportsTheDroppedInsertion)
{
    tCollisionGrid g;
    CourseGrid(g, 3, 4);
    int a = 0, b = 0;
    EXPECT_TRUE(g.InsertCircle(0, 0, &a, 0.0f));
    // The insertion is not undone when the pool runs dry: b keeps the two entries it got, and the
    // two cells that found no entry are counted as dropped.
    EXPECT_TRUE(g.InsertCircle(0, 0, &b, 10.0f) == false);  // four cells, two entries left
    EXPECT_EQ(g.GetDroppedCount(), 2);
    EXPECT_EQ(g.GetFreeCount(), 0);
    EXPECT_EQ(CountListed(g, &b), 2);
    // Clear returns the listed entries to the pool and also resets the dropped count, so the grid
    // starts over with its three entries.
    g.Clear();
    EXPECT_EQ(g.GetDroppedCount(), 0);
    EXPECT_EQ(g.GetFreeCount(), 3);
}

TEST(CollisionGrid, RemoveAtFreesEveryEntryOfTheThingInTheBucket)
{
    tCollisionGrid g;
    // With 8 buckets for 1024 cells, many cells share a bucket, so a partner for the first cell is
    // easy to find.
    CourseGrid(g, 100, 8);
    // Two cells of one bucket.
    const tCollisionCell first{3, 4};
    // The default cell stands for "none found yet". That is why the outer loop tests it, and why
    // cell 0, 0 is checked further down to lie in another bucket.
    tCollisionCell second{};
    for (int16_t x = 0; x < 32 && second == tCollisionCell{}; ++x)
        for (int16_t y = 0; y < 32; ++y)
            if (!(tCollisionCell{x, y} == first) && g.Hash({x, y}) == g.Hash(first)) {
                second = {x, y};
                break;
            }
    ASSERT_FALSE(second == tCollisionCell{});
    int a = 0, b = 0;
    ASSERT_TRUE(g.InsertAt(first, &a));
    ASSERT_TRUE(g.InsertAt(second, &a));
    ASSERT_TRUE(g.InsertAt(first, &b));
    ASSERT_TRUE(g.InsertAt({0, 0}, &a));  // another bucket
    ASSERT_NE(g.Hash({0, 0}), g.Hash(first));
    // Names the first cell but also frees a's entry for the second one, since both sit in the same
    // bucket. The entry of b there and a's entry in the other bucket must stay.
    g.RemoveAt(first, &a);
    EXPECT_TRUE(Cells(g.GetCellList(first), &a).empty());
    EXPECT_EQ(Cells(g.GetCellList(first), &b).size(), 1u);
    EXPECT_EQ(Cells(g.GetCellList({0, 0}), &a).size(), 1u);
    // Four of the 100 entries were taken and two came back: 100 - 4 + 2 = 98.
    EXPECT_EQ(g.GetFreeCount(), 98);
    // The freed entries serve again.
    for (int i = 0; i < 98; ++i)
        EXPECT_TRUE(g.InsertAt({1, 1}, &b));
    // Listing the same thing in the same cell repeatedly is allowed and costs an entry each time,
    // so the pool is now empty and one more is refused.
    EXPECT_FALSE(g.InsertAt({1, 1}, &b));
}

TEST(CollisionGrid, CellsInSquareGoRowByRowUpToTheCapacity)
{
    tCollisionGrid g;
    CourseGrid(g);
    tCollisionCell out[9];
    ASSERT_EQ(g.CellsInSquare(pvector(0, 0, 0), 100.0f, out, 9), 4);
    // The x coordinate runs fastest, so a row is finished before the next y begins.
    const tCollisionCell want[] = {{15, 15}, {16, 15}, {15, 16}, {16, 16}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], want[i]) << i;
    // From -7000 to 7000 the square spans cells 14 to 17 on both axes, 16 in all, and is cut at
    // the nine that fit.
    EXPECT_EQ(g.CellsInSquare(pvector(0, 0, 0), 7000.0f, out, 9), 9);
    EXPECT_EQ(out[8], (tCollisionCell{14, 16}));  // 4 x 4 cells, the third row
}

// The cells a segment crosses, from its crossings of the cell borders
// worked out in double precision; false when two crossings (or an end and
// a border) come too close to call. Beyond the grid a segment runs through
// the border cells: only the borders between cells are crossed.
bool CrossedCells(const pvector& a, const pvector& b, std::vector<tCollisionCell>& out)
{
    // Shifts the grid to start at 0, so a border lies at each multiple of 6400 and the cell is the
    // floor of the quotient.
    const double half = kExtent / 2.0;
    const double ax = a.x + half, ay = a.y + half, bx = b.x + half, by = b.y + half;
    std::vector<std::pair<double, int>> crossings;  // parameter, axis
    // Records where the segment meets the borders of one axis, as a fraction of its length. From
    // 3000 to 16000 the borders are 6400 and 12800, at (6400 - 3000) / 13000 = 0.26 and 0.75.
    auto borders = [&](double p, double q, int axis) {
        const double lo = std::min(p, q), hi = std::max(p, q);
        // Starting at border 1 and ending at border 31 leaves out the outer edge of the grid,
        // since passing it does not change the cell.
        const double first = std::max(std::ceil(lo / kCell), 1.0), last = kExtent / kCell - 1.0;
        for (double k = first; k <= last && k * kCell <= hi; k += 1.0) {
            const double border = k * kCell;
            if (std::fabs(border - p) < 0.5 || std::fabs(border - q) < 0.5)
                return false;
            crossings.push_back({(border - p) / (q - p), axis});
        }
        return true;
    };
    for (double p : {ax, ay, bx, by}) {
        const double r = std::fmod(p, double(kCell));
        if (r < 0.5 || r > kCell - 0.5)
            return false;
    }
    if (!borders(ax, bx, 0) || !borders(ay, by, 1))
        return false;
    // The crossings were gathered axis by axis; sorting by the fraction puts them in the order of
    // travel, which the walk below follows.
    std::sort(crossings.begin(), crossings.end());
    for (size_t i = 1; i < crossings.size(); ++i)
        if (crossings[i].first - crossings[i - 1].first < 1e-4)
            return false;
    const double cells = kExtent / kCell - 1.0;
    // A start beyond the grid is placed in the nearest border cell, the same cell CellOf gives for
    // such a point.
    tCollisionCell c{int16_t(std::clamp(std::floor(ax / kCell), 0.0, cells)),
                     int16_t(std::clamp(std::floor(ay / kCell), 0.0, cells))};
    out = {c};
    for (const auto& [t, axis] : crossings) {
        (void)t;
        // A crossing moves one cell along its own axis, in the direction the segment runs, so
        // neighbouring cells in the list share a side.
        if (axis == 0)
            c.x = int16_t(c.x + (bx > ax ? 1 : -1));
        else
            c.y = int16_t(c.y + (by > ay ? 1 : -1));
        out.push_back(c);
    }
    return true;
}

std::vector<tCollisionCell> Walk(const tCollisionGrid& g, const pvector& a, const pvector& b, int32_t capacity)
{
    // The buffer is sized to the capacity first and then cut to the number of cells written, so it
    // compares directly with an expected list.
    std::vector<tCollisionCell> out(static_cast<size_t>(capacity));
    out.resize(size_t(g.CellsAlongSegment(a, b, out.data(), capacity)));
    return out;
}

// The walk along a segment against the cells it crosses, both cut at
// `capacity`; true without counting when the segment is too close to call.
bool WalkMatches(const tCollisionGrid& g, const pvector& a, const pvector& b, int32_t capacity, int& compared,
                 int& clipped)
{
    std::vector<tCollisionCell> want;
    // A skipped segment counts as a match, so the callers also check how many were compared;
    // otherwise a test that skipped them all would pass.
    if (!CrossedCells(a, b, want))
        return true;
    ++compared;
    // The expected list is cut to its first cells, which demands that the walk fills its buffer
    // from the start of the segment and stops when it is full.
    if (want.size() > size_t(capacity)) {
        want.resize(size_t(capacity));
        ++clipped;
    }
    return Walk(g, a, b, capacity) == want;
}

struct tWalkCase {
    pvector a, b;
    std::vector<tCollisionCell> want;
};

void ExpectWalks(const tCollisionGrid& g, const std::vector<tWalkCase>& cases)
{
    // 64 is more than the longest list written out by hand, so an extra cell at the end would show
    // up.
    for (const tWalkCase& c : cases)
        EXPECT_EQ(Walk(g, c.a, c.b, 64), c.want) << c.a.x << " " << c.a.y << " to " << c.b.x << " " << c.b.y;
}

TEST(CollisionGrid, CellsAlongSegmentListExactlyTheCellsCrossedInOrder)
{
    tCollisionGrid g;
    CourseGrid(g);
    tCollisionCell out[20];
    // Inside one cell; along x across three cells.
    ASSERT_EQ(g.CellsAlongSegment(pvector(100, 100, 0), pvector(6000, 6000, 50), out, 20), 1);
    EXPECT_EQ(out[0], (tCollisionCell{16, 16}));
    // From -3000 to 10000 the cell runs from 99400 / 6400 = 15.5 to 112400 / 6400 = 17.6, so cells
    // 15, 16 and 17.
    ASSERT_EQ(g.CellsAlongSegment(pvector(-3000, 100, 0), pvector(10000, 100, 0), out, 20), 3);
    EXPECT_EQ(out[0], (tCollisionCell{15, 16}));
    EXPECT_EQ(out[1], (tCollisionCell{16, 16}));
    EXPECT_EQ(out[2], (tCollisionCell{17, 16}));

    // A constant seed repeats the same generator sequence on each run, so a failing segment number
    // can be looked up again.
    std::mt19937 random(27);
    std::uniform_real_distribution<float> where(-102000.0f, 102000.0f), length(0.0f, 150000.0f), turn(0.0f, 6.2831853f);
    int compared = 0, clipped = 0;
    for (int i = 0; i < 10000; ++i) {
        const pvector a(where(random), where(random), 0.0f);
        const float l = length(random), r = turn(random);
        pvector b(a.x + l * std::cos(r), a.y + l * std::sin(r), 100.0f);
        // Keeps the end inside the grid, 400 short of its border; segments reaching beyond it have
        // a test of their own.
        b.x = std::clamp(b.x, -102000.0f, 102000.0f);
        b.y = std::clamp(b.y, -102000.0f, 102000.0f);
        ASSERT_TRUE(WalkMatches(g, a, b, 20, compared, clipped)) << "segment " << i;
    }
    EXPECT_GT(compared, 9500);
    // Makes sure that some paths were longer than the 20 cells of the buffer, so the cut was
    // really tried.
    EXPECT_GT(clipped, 0);
}

TEST(CollisionGrid, ASegmentFromBeyondTheGridListsTheCellsItCrosses)
{
    tCollisionGrid g;
    CourseGrid(g);
    ExpectWalks(g, {
        // From 9600 beyond the west border, slanting in: the border cell
        // until the path reaches the next one.
        {{-112000, 100, 0}, {-83000, 7000, 0}, {{0, 16}, {1, 16}, {2, 16}, {2, 17}, {3, 17}}},
        // Heading further out west while crossing rows.
        {{-110000, 100, 0}, {-130000, 20000, 0}, {{0, 16}, {0, 17}, {0, 18}, {0, 19}}},
        // Leaving by the east border, then crossing rows beyond it.
        {{96000, 100, 0}, {130000, -12000, 0}, {{31, 16}, {31, 15}, {31, 14}}},
        // Out beyond the east border and further out: the last cell only.
        {{110000, 100, 0}, {130000, 3000, 0}, {{31, 16}}},
    });

    std::mt19937 random(124);
    std::uniform_real_distribution<float> beyond(-160000.0f, 160000.0f), length(0.0f, 60000.0f),
        turn(0.0f, 6.2831853f);
    int compared = 0, clipped = 0;
    for (int i = 0; i < 10000; ++i) {
        const pvector a(beyond(random), beyond(random), 0.0f);
        const float l = length(random), r = turn(random);
        const pvector b(a.x + l * std::cos(r), a.y + l * std::sin(r), 0.0f);
        // Segments that start inside are passed over here; the end may lie on either side of the
        // border.
        if (std::fabs(a.x) > kExtent / 2 || std::fabs(a.y) > kExtent / 2) {
            ASSERT_TRUE(WalkMatches(g, a, b, 64, compared, clipped)) << "segment " << i;
        }
    }
    EXPECT_GT(compared, 2000);
}

TEST(CollisionGrid, ASegmentThroughCellCornersStepsAcrossBeforeUp)
{
    tCollisionGrid g;
    CourseGrid(g);
    // At a corner the step in x is taken before the step in y, whichever way the segment runs. The
    // same diagonal therefore lists 17, 16 on the way out but 17, 18 on the way back.
    ExpectWalks(g, {
        // Diagonals through the corners at (6400, 6400) and (12800, 12800).
        {{3200, 3200, 0}, {16000, 16000, 0}, {{16, 16}, {17, 16}, {17, 17}, {18, 17}, {18, 18}}},
        {{16000, 16000, 0}, {3200, 3200, 0}, {{18, 18}, {17, 18}, {17, 17}, {16, 17}, {16, 16}}},
        {{3200, 9600, 0}, {9600, 3200, 0}, {{16, 17}, {17, 17}, {17, 16}}},
        // Along a border line between two rows: the row above it.
        {{-3200, 6400, 0}, {9600, 6400, 0}, {{15, 17}, {16, 17}, {17, 17}}},
    });
}

TEST(CollisionGrid, EveryThingWhoseFootprintMeetsASegmentIsInItsCells)
{
    tCollisionGrid g;
    // 300 things with a radius below 3000 span less than 6000, so at most two cells per axis and
    // four each: 1200 entries at the most, well within the pool.
    CourseGrid(g, 20000, 1024);
    struct tThing {
        float x, y, r;
    };
    std::mt19937 random(5);
    std::uniform_real_distribution<float> where(-60000.0f, 60000.0f), size(0.0f, 3000.0f);
    // The grid stores the addresses of these elements, so the vector gets its full size now and
    // must not grow afterwards.
    std::vector<tThing> things(300);
    for (tThing& t : things) {
        t = {where(random), where(random), size(random)};
        ASSERT_TRUE(g.InsertCircle(t.x, t.y, &t, t.r));
    }
    // A step of up to 8000 crosses at most two borders per axis, so a segment lists five cells or
    // fewer and the 20 below are not a limit.
    std::uniform_real_distribution<float> step(-8000.0f, 8000.0f);
    tCollisionCell cells[20];
    for (int i = 0; i < 10000; ++i) {
        const pvector a(where(random), where(random), 0.0f);
        const pvector b(a.x + step(random), a.y + step(random), 0.0f);
        std::vector<const tThing*> seen;
        const int32_t n = g.CellsAlongSegment(a, b, cells, 20);
        // Reads the cells as a query does: entries of another cell in the same bucket are passed
        // over, so a thing must be listed under the very cell the walk returned.
        for (int32_t k = 0; k < n; ++k)
            for (const tCollisionGrid::tEntry* e = g.GetCellList(cells[k]); e; e = e->next)
                if (e->cell == cells[k])
                    seen.push_back(static_cast<const tThing*>(e->object));
        for (const tThing& t : things) {
            // Distance from the centre to the segment in the plane.
            const float dx = b.x - a.x, dy = b.y - a.y;
            const float ll = dx * dx + dy * dy;
            // The position of the nearest point as a fraction of the segment, with a guard for
            // zero length. From 0, 0 to 8000, 0 a centre at 4000, 1000 gives 0.5 and a distance of
            // 1000.
            float s = ll > 0.0f ? ((t.x - a.x) * dx + (t.y - a.y) * dy) / ll : 0.0f;
            s = std::clamp(s, 0.0f, 1.0f);
            const float ex = a.x + dx * s - t.x, ey = a.y + dy * s - t.y;
            // Squared distances save the root, and the factor 0.999 leaves out things that are
            // barely touched, where rounding could go either way.
            if (ex * ex + ey * ey < t.r * t.r * 0.999f) {
                ASSERT_NE(std::find(seen.begin(), seen.end(), &t), seen.end()) << "segment " << i;
            }
        }
    }
}

TEST(ObjectCollision, InstancesBeyondTheCapacityOrWithoutAModelAreRefused)
{
    tObjectCollision g;
    ASSERT_TRUE(g.Init(kExtent, kExtent, 32, 32, 1000, 512));
    // A capacity of 0 is a valid request and succeeds, while the negative one further down is
    // refused.
    ASSERT_TRUE(g.AllocInstances(0));
    EXPECT_FALSE(g.AddModelInstance(nullptr, nullptr));
    EXPECT_EQ(g.GetInstanceCount(), 0);
    EXPECT_FALSE(g.AllocInstances(-1));
    // Releases the grid together with the instances, so the bucket count as well as the capacity
    // must be back at 0.
    g.FreeAll();
    EXPECT_EQ(g.GetBucketCount(), 0);
    EXPECT_EQ(g.GetInstanceCapacity(), 0);
}

}  // namespace
