/*
 * Divides a rectangle of the x-y plane, centred on the origin, into cells and hashes each cell to
 * a bucket, a doubly linked list of entries naming an object and its cell. Entries come from a
 * pool sized once by allocation: insertion moves one from the free list to a bucket, removal moves
 * it back, and nothing is allocated in between. Model instances are filed under the cells their
 * bounding circle covers, and a ball sweep walks the cells along its path and tests the models
 * found there. Without a successful allocation the bucket count is zero, and insertions and
 * queries then do nothing.
 */
#include "Core/CollisionGrid.h"

#include "PXModelCollision.h"
#include "PXSys.h"
#include "pmatrix.h"

#include <cmath>
#include <limits>

namespace {
constexpr uint32_t kHashX = 0x8da6b343u;
constexpr uint32_t kHashY = 0xd8163841u;
// The most cells across or deep: a cell coordinate is a signed 16-bit value.
constexpr int32_t kMaxCells = 32767;

// NaN fails the comparison and infinity fails isfinite, so sizes that pass can be divided by.
bool Positive(float v) { return v > 0.0f && std::isfinite(v); }

bool Inside(int32_t index, int32_t count) { return index >= 0 && index < count; }

// Truncation towards zero, held to 0 .. count - 1 (NaN gives 0).
int16_t ClampCell(float f, int32_t count)
{
    // The negated test sends NaN and negatives to cell 0 along with the fractions below 1.
    if (!(f >= 1.0f) || count <= 0)
        return 0;
    // Compared as floats before the cast, since converting a float beyond the range of int16_t is
    // undefined; infinity ends in the last cell.
    if (f >= float(count - 1))
        return int16_t(count - 1);
    return int16_t(f);
}
}  // namespace

tObjectCollision& ObjectCollision_Get()
{
    // Built on the first call and shared by all callers.
    static tObjectCollision grid;
    return grid;
}

tCollisionGrid::~tCollisionGrid() { Free(); }

bool tCollisionGrid::Init(float width, float depth, int32_t cellsAcross, int32_t cellsDeep, int32_t entryCount,
                          int32_t bucketCount)
{
    if (cellsAcross <= 0 || cellsDeep <= 0 || cellsAcross > kMaxCells || cellsDeep > kMaxCells) {
        Free();
        PXSys_Print("CollisionGrid: %d x %d cells refused\n", cellsAcross, cellsDeep);
        return false;
    }
    // More buckets than entries or cells could never all be used, so the smallest of the three
    // wins: 64 buckets asked for with 100 entries and 4 x 4 cells become 16. A zero or negative
    // count passes through and is refused by Allocate.
    const int64_t cells = int64_t(cellsAcross) * cellsDeep;
    int64_t buckets = bucketCount;
    if (entryCount < buckets)
        buckets = entryCount;
    if (cells < buckets)
        buckets = cells;
    return Allocate(entryCount, width, depth, width / float(cellsAcross), depth / float(cellsDeep), int32_t(buckets));
}

bool tCollisionGrid::Allocate(int32_t entryCount, float width, float depth, float cellWidth, float cellDepth,
                              int32_t bucketCount)
{
    // Released before the checks, so a refused call leaves an empty grid and not the former one.
    Free();
    if (entryCount <= 0 || bucketCount <= 0 || !Positive(width) || !Positive(depth) || !Positive(cellWidth) ||
        !Positive(cellDepth)) {
        PXSys_Print("CollisionGrid: grid of %g x %g, cells %g x %g, %d entries, %d buckets refused\n", width, depth,
                    cellWidth, cellDepth, entryCount, bucketCount);
        return false;
    }
    // Rounded up so that a partial last cell still covers the edge: a width of 105 with cells of
    // 10 gives 11 across.
    const float across = std::ceil(width / cellWidth), deep = std::ceil(depth / cellDepth);
    // Tested before the casts below; a quotient that overflowed to infinity is refused here too.
    if (!(across <= float(kMaxCells)) || !(deep <= float(kMaxCells))) {
        PXSys_Print("CollisionGrid: cells of %g x %g leave too many cells\n", cellWidth, cellDepth);
        return false;
    }
    m_width = width;
    m_depth = depth;
    m_cellWidth = cellWidth;
    m_cellDepth = cellDepth;
    m_cellsAcross = int32_t(across);
    m_cellsDeep = int32_t(deep);
    m_bucketCount = bucketCount;
    m_buckets = new tEntry*[size_t(bucketCount)]();
    m_entryCount = entryCount;
    m_entries = new tEntry[size_t(entryCount)]();
    Clear();
    return true;
}

// Pointers and counts are reset together, so a second call is harmless. The objects named by
// entries belong to the caller and are not deleted.
void tCollisionGrid::Free()
{
    delete[] m_buckets;
    delete[] m_entries;
    m_buckets = nullptr;
    m_entries = nullptr;
    m_free = nullptr;
    m_bucketCount = 0;
    m_entryCount = 0;
    m_cellsAcross = 0;
    m_cellsDeep = 0;
    m_dropped = 0;
}

// Empties the buckets and threads the whole pool onto the free list, keeping the grid's
// dimensions. Each entry is pushed at the front, so the highest index is handed out first.
void tCollisionGrid::Clear()
{
    for (int32_t i = 0; i < m_bucketCount; ++i)
        m_buckets[i] = nullptr;
    m_free = nullptr;
    for (int32_t i = 0; i < m_entryCount; ++i) {
        tEntry& e = m_entries[i];
        e.object = nullptr;
        e.prev = nullptr;
        e.next = m_free;
        e.cell = {};
        m_free = &e;
    }
    m_dropped = 0;
}

// Walks the free list, so the cost grows with the number of unused entries.
int32_t tCollisionGrid::GetFreeCount() const
{
    int32_t n = 0;
    for (const tEntry* e = m_free; e; e = e->next)
        ++n;
    return n;
}

tCollisionCell tCollisionGrid::CellOf(float x, float y) const
{
    if (m_bucketCount == 0)
        return {};
    // Adding half the size moves the origin to the grid's corner. With a width of 100 and cells of
    // 10, x = 0 gives 50 / 10 = cell 5, while x = 70 gives 12 and is held to cell 9.
    return {ClampCell((m_width * 0.5f + x) / m_cellWidth, m_cellsAcross),
            ClampCell((m_depth * 0.5f + y) / m_cellDepth, m_cellsDeep)};
}

int32_t tCollisionGrid::Hash(tCollisionCell cell) const
{
    if (m_bucketCount <= 0)
        return 0;
    // Wrapping products in unsigned arithmetic, then read as signed.
    const uint32_t h = uint32_t(int32_t(cell.x)) * kHashX + uint32_t(int32_t(cell.y)) * kHashY;
    // The remainder takes the sign of h, so negative ones are shifted up: cell (1, 0) reads as
    // -1918454973, which with 10 buckets leaves -3 and becomes bucket 7.
    const int32_t r = int32_t(h) % m_bucketCount;
    return r < 0 ? r + m_bucketCount : r;
}

// Different cells can share a bucket, so a caller must compare each entry's cell with the one it
// asked for.
const tCollisionGrid::tEntry* tCollisionGrid::GetCellList(tCollisionCell cell) const
{
    if (!m_buckets)
        return nullptr;
    return m_buckets[Hash(cell)];
}

// Lists the cells row by row and stops at capacity, so a full result may be incomplete. A square
// beyond the grid yields border cells.
int32_t tCollisionGrid::CellsInSquare(const pvector& centre, float half, tCollisionCell* out, int32_t capacity) const
{
    if (!out || capacity <= 0 || m_bucketCount == 0)
        return 0;
    const tCollisionCell lo = CellOf(centre.x - half, centre.y - half);
    const tCollisionCell hi = CellOf(centre.x + half, centre.y + half);
    int32_t n = 0;
    for (int32_t y = lo.y; y <= hi.y; ++y)
        for (int32_t x = lo.x; x <= hi.x; ++x) {
            out[n++] = {int16_t(x), int16_t(y)};
            if (n == capacity)
                return n;
        }
    return n;
}

// Steps from cell to neighbouring cell, crossing whichever border comes first. Along x with cells
// of 10, a start 2 units from the corner and a length of 25 give tx = 8 / 25 = 0.32 and ux = 0.4:
// cell 1 is entered at 0.32, cell 2 at 0.72, where the end lies.
int32_t tCollisionGrid::CellsAlongSegment(const pvector& a, const pvector& b, tCollisionCell* out,
                                          int32_t capacity) const
{
    if (!out || capacity <= 0 || m_bucketCount == 0)
        return 0;
    const float inf = std::numeric_limits<float>::infinity();
    const int stepX = a.x < b.x ? 1 : (a.x > b.x ? -1 : 0);
    const int stepY = a.y < b.y ? 1 : (a.y > b.y ? -1 : 0);
    const float dx = std::fabs(b.x - a.x), dy = std::fabs(b.y - a.y);
    tCollisionCell cell = CellOf(a.x, a.y);
    const tCollisionCell end = CellOf(b.x, b.y);
    // Parameter of the first border between two cells crossed on each axis,
    // counted from the grid's corner. Beyond the grid a point is in the
    // border cell, so a segment coming from outside crosses no border until
    // it reaches the next cell, and one heading out crosses none.
    auto first = [&](float p, float size, int32_t index, int32_t count, int step, float d) {
        if (!(d > 0.0f) || step == 0 || !Inside(index + step, count))
            return inf;
        return step > 0 ? (float(index + 1) * size - p) / d : (p - float(index) * size) / d;
    };
    float tx = first(m_width * 0.5f + a.x, m_cellWidth, cell.x, m_cellsAcross, stepX, dx);
    float ty = first(m_depth * 0.5f + a.y, m_cellDepth, cell.y, m_cellsDeep, stepY, dy);
    const float ux = dx > 0.0f ? m_cellWidth / dx : inf;
    const float uy = dy > 0.0f ? m_cellDepth / dy : inf;
    int32_t n = 0;
    for (;;) {
        out[n++] = cell;
        if (n == capacity)
            break;
        // On a tie x moves first, so a path through a cell corner also lists the neighbour in x.
        // When neither axis has a border left, both values are infinite and this branch ends the
        // walk.
        if (ty >= tx) {
            if (cell.x == end.x)
                break;
            cell.x = int16_t(cell.x + stepX);
            tx = Inside(cell.x + stepX, m_cellsAcross) ? tx + ux : inf;
        } else {
            if (cell.y == end.y)
                break;
            cell.y = int16_t(cell.y + stepY);
            ty = Inside(cell.y + stepY, m_cellsDeep) ? ty + uy : inf;
        }
    }
    return n;
}

bool tCollisionGrid::InsertCircle(float x, float y, void* object, float radius)
{
    if (m_bucketCount == 0)
        return false;
    const tCollisionCell lo = CellOf(x - radius, y - radius);
    const tCollisionCell hi = CellOf(x + radius, y + radius);
    bool ok = true;
    // Insert stands before ok in the condition so that it still runs after a failure; the
    // remaining cells are tried even when one was dropped.
    for (int32_t cy = lo.y; cy <= hi.y; ++cy)
        for (int32_t cx = lo.x; cx <= hi.x; ++cx)
            ok = Insert(cx, cy, object) && ok;
    return ok;
}

bool tCollisionGrid::Insert(int32_t cellX, int32_t cellY, void* object)
{
    auto clamp = [](int32_t v, int32_t count) { return int16_t(v < 0 ? 0 : (v >= count ? count - 1 : v)); };
    return InsertAt({clamp(cellX, m_cellsAcross), clamp(cellY, m_cellsDeep)}, object);
}

bool tCollisionGrid::InsertAt(tCollisionCell cell, void* object)
{
    if (!m_buckets)
        return false;
    tEntry* e = m_free;
    if (!e) {
        // Only the first drop is printed; the count starts again with Clear or Free.
        if (m_dropped++ == 0)
            PXSys_Print("CollisionGrid: all %d entries are in use; insertions are dropped\n", m_entryCount);
        return false;
    }
    m_free = e->next;
    // A reference to the bucket slot, so assigning head below changes the list itself.
    tEntry*& head = m_buckets[Hash(cell)];
    e->object = object;
    e->cell = cell;
    e->prev = nullptr;
    e->next = head;
    if (head)
        head->prev = e;
    head = e;
    return true;
}

// Needs the position and radius used for the insertion; a moved object would otherwise leave
// entries in buckets not visited here.
void tCollisionGrid::RemoveCircle(float x, float y, void* object, float radius)
{
    if (m_bucketCount == 0)
        return;
    const tCollisionCell lo = CellOf(x - radius, y - radius);
    const tCollisionCell hi = CellOf(x + radius, y + radius);
    for (int32_t cy = lo.y; cy <= hi.y; ++cy)
        for (int32_t cx = lo.x; cx <= hi.x; ++cx)
            RemoveAt({int16_t(cx), int16_t(cy)}, object);
}

// Takes out every entry of the object in the cell's bucket, duplicates included, whichever cell it
// was filed under.
void tCollisionGrid::RemoveAt(tCollisionCell cell, void* object)
{
    if (!m_buckets)
        return;
    tEntry*& head = m_buckets[Hash(cell)];
    tEntry* e = head;
    while (e) {
        // Saved first, because e->next is overwritten when the entry joins the free list.
        tEntry* next = e->next;
        if (e->object == object) {
            if (e->prev)
                e->prev->next = next;
            else
                head = next;
            if (next)
                next->prev = e->prev;
            e->object = nullptr;
            e->prev = nullptr;
            e->next = m_free;
            m_free = e;
        }
        e = next;
    }
}

// FreeAll already releases the grid; the Free in the base destructor then finds null pointers.
tObjectCollision::~tObjectCollision() { FreeAll(); }

// Replaces the array and forgets all instances. Its size is fixed afterwards because grid entries
// hold the addresses of its elements. Zero is a valid capacity, a negative one is refused with the
// array left empty.
bool tObjectCollision::AllocInstances(int32_t capacity)
{
    delete[] m_instances;
    m_instances = nullptr;
    m_capacity = 0;
    m_instanceCount = 0;
    if (capacity < 0)
        return false;
    if (capacity > 0)
        m_instances = new tInstance[size_t(capacity)]();
    m_capacity = capacity;
    return true;
}

bool tObjectCollision::AddModelInstance(tPXModel* model, void* renderItem)
{
    if (m_instanceCount >= m_capacity) {
        PXSys_Print("ObjectCollision: all %d object instances are in use; object refused\n", m_capacity);
        return false;
    }
    const msmatrix* nodes = model ? model->GetNodeMatrices() : nullptr;
    const tPXModel::tBounds* bounds = model ? model->GetBounds() : nullptr;
    if (!nodes || !bounds) {
        PXSys_Print("ObjectCollision: an object without a model, nodes or bounds refused\n");
        return false;
    }
    // Row 3 of the first node's matrix holds the translation; height plays no part in the grid.
    const float x = nodes[0].m[3][0], y = nodes[0].m[3][1], r = bounds->sphere.radius;
    // Checked before a slot is taken: CellOf would turn NaN into cell 0, and an infinite radius
    // would cover every cell.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r)) {
        PXSys_Print("ObjectCollision: an object at a position or radius that is not a number refused\n");
        return false;
    }
    tInstance& instance = m_instances[m_instanceCount++];
    instance.model = model;
    instance.renderItem = renderItem;
    return InsertCircle(x, y, &instance, r);
}

void tObjectCollision::FreeAll()
{
    AllocInstances(0);
    Free();
}

const tObjectCollision::tInstance* tObjectCollision::GetInstance(int32_t index) const
{
    return index >= 0 && index < m_instanceCount ? &m_instances[index] : nullptr;
}

// Cells are visited from start to end and the first model reporting a hit ends the search. Paths
// longer than kSweepCells cells are searched only that far. An instance covering several cells can
// be tested more than once.
const tObjectCollision::tInstance* tObjectCollision::SweepBall(const pvector& start, const pvector& end, float radius,
                                                               tPXModel::tCollisionHit* hit) const
{
    tCollisionCell cells[kSweepCells];
    const int32_t count = CellsAlongSegment(start, end, cells, kSweepCells);
    for (int32_t i = 0; i < count; ++i)
        for (const tEntry* e = GetCellList(cells[i]); e; e = e->next) {
            const auto* instance = static_cast<const tInstance*>(e->object);
            // The cell comparison skips entries that merely share the bucket; models without the
            // kCollisionLoad flag are passed over.
            if (!(e->cell == cells[i]) || !instance || !instance->model ||
                !(instance->model->GetFlags() & tPXModel::kCollisionLoad))
                continue;
            // Clears what a previous model may have written, so each test starts afresh. After a
            // null return the record holds no hit to rely on.
            hit->Reset();
            if (instance->model->SweepSphere(start, end, hit, radius))
                return instance;
        }
    return nullptr;
}
