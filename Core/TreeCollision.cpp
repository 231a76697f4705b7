#include "Core/TreeCollision.h"

#include "PXSys.h"
#include "PXThread.h"
#include "pmatrix.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace {
constexpr float kNearestStart = 5000.0f;
// How far below the base and above the top a path may enter a tree's
// cylinder and still be tested against its shapes.
constexpr float kCylinderSlack = 500.0f;
// Trees a thread without a mark slot remembers per query; past that a tree
// may be tested twice, which gives the same answer.
constexpr int kLocalMarks = 64;

bool Finite(const pvector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Mark slots: 0 is the main thread's; slot 1 belongs to one other thread at
// a time, handed on with its counter when that thread ends so that a new
// owner never meets its own numbers among old marks; other threads keep
// their marks locally.
std::atomic<bool> g_slotOneTaken{false};
std::atomic<int32_t> g_slotOneCounter{0};

struct tMarkSlot {
    int slot = -2;
    ~tMarkSlot()
    {
        if (slot == 1) {
            g_slotOneCounter.store(PXThread_GetData()->queryCounter, std::memory_order_relaxed);
            g_slotOneTaken.store(false, std::memory_order_release);
        }
    }
};
thread_local tMarkSlot t_markSlot;

int MarkSlot()
{
    if (PXThread_IsMainThread())
        return 0;
    if (t_markSlot.slot == -2) {
        bool expected = false;
        if (g_slotOneTaken.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
            t_markSlot.slot = 1;
            PXThread_GetData()->queryCounter = g_slotOneCounter.load(std::memory_order_relaxed);
        } else {
            t_markSlot.slot = -1;
        }
    }
    return t_markSlot.slot;
}

int32_t NextStamp()
{
    int32_t& counter = PXThread_GetData()->queryCounter;
    const int32_t stamp = counter;
    counter = int32_t(uint32_t(counter) + 1u);
    return stamp;
}

// The marks of one query: in the tree's slot, or in a short local list.
class tQueryMarks {
public:
    tQueryMarks() : m_slot(MarkSlot()), m_stamp(NextStamp()) {}
    bool Seen(const tTreeCollision::tTreeInstance* t) const
    {
        if (m_slot >= 0)
            return t->stamps[m_slot] == m_stamp;
        for (int i = 0; i < m_count; ++i)
            if (m_local[i] == t)
                return true;
        return false;
    }
    void Mark(const tTreeCollision::tTreeInstance* t)
    {
        if (m_slot >= 0)
            const_cast<tTreeCollision::tTreeInstance*>(t)->stamps[m_slot] = m_stamp;
        else if (m_count < kLocalMarks)
            m_local[m_count++] = t;
    }

private:
    int m_slot;
    int32_t m_stamp;
    int m_count = 0;
    const tTreeCollision::tTreeInstance* m_local[kLocalMarks];
};

// Entry distance along the ray o + v t into the sphere; 0 when o is inside,
// -1 when the ray misses it.
float SphereTest(const pvector& o, const pvector& v, const pvector& c, float r)
{
    const pvector w = c - o;
    const float ww = w.Dot(w);
    if (ww < r * r)
        return 0.0f;
    const float k = w.Dot(v);
    if (k < 0.0f)
        return -1.0f;
    const float d = r * r - ww + k * k;
    return d >= 0.0f ? k - std::sqrt(d) : -1.0f;
}

// Where the ray o + v t crosses the infinite cylinder (point c, unit axis a,
// radius r): inside it from t0 to t1. A ray parallel to the axis is inside
// all along (t0 = -inf, t1 = +inf) or never; false when it never is.
bool CylinderTest(const pvector& o, const pvector& v, const pvector& c, const pvector& a, float r, float& t0,
                  float& t1)
{
    const pvector w = o - c;
    pvector n = v.Cross(a);
    const float ln = n.Length();
    if (!(ln > 0.0f)) {
        const pvector radial = w - a * w.Dot(a);
        if (!(radial.LengthSq() < r * r))
            return false;
        t0 = -std::numeric_limits<float>::infinity();
        t1 = std::numeric_limits<float>::infinity();
        return true;
    }
    n = n * (1.0f / ln);
    const float dist = std::fabs(w.Dot(n));
    if (!(r > dist))
        return false;
    const float t = -(w.Cross(a).Dot(n)) / ln;
    pvector f = n.Cross(a);
    f.Normalize();
    const float s = std::fabs(std::sqrt(r * r - dist * dist) / v.Dot(f));
    t0 = t - s;
    t1 = t + s;
    return true;
}

// Where the path o + v t, 0 <= t <= length, first meets the capsule: its
// side, or the cap sphere at the end it comes in by. A path starting inside
// the capsule meets it at its start when it heads further in, and not at all
// when it heads out. The parameter in t and the point the contact normal
// points away from in centre; false when the path misses it.
bool CapsuleTest(const pvector& o, const pvector& v, const tTreeCollision::tShape& shape, float length, float& t,
                 pvector& centre)
{
    float c0, c1;
    if (!CylinderTest(o, v, shape.point, shape.direction, shape.radius, c0, c1) || !(c1 > 0.0f))
        return false;
    if (c0 >= 0.0f) {
        // Coming in from outside the cylinder: its side, or a cap beyond it.
        if (!(c0 < length))
            return false;
        const float h = shape.direction.Dot(o + v * c0 - shape.point);
        if (h >= 0.0f && h <= shape.length) {
            t = c0;
            centre = shape.point + shape.direction * h;
            return true;
        }
        centre = h < 0.0f ? shape.point : shape.point + shape.direction * shape.length;
    } else {
        // Starting inside the cylinder: inside the capsule's body, or
        // beyond one of its ends.
        const float h = shape.direction.Dot(o - shape.point);
        if (h >= 0.0f && h <= shape.length) {
            centre = shape.point + shape.direction * h;
            t = 0.0f;
            return v.Dot(o - centre) < 0.0f;
        }
        centre = h < 0.0f ? shape.point : shape.point + shape.direction * shape.length;
        const pvector w = o - centre;
        if (w.LengthSq() < shape.radius * shape.radius) {
            t = 0.0f;
            return v.Dot(w) < 0.0f;
        }
    }
    t = SphereTest(o, v, centre, shape.radius);
    return t > 0.0f && t <= length;
}
}  // namespace

tTreeCollision& TreeCollision_Get()
{
    static tTreeCollision grid;
    return grid;
}

tTreeCollision::tTreeType::~tTreeType() { delete[] shapes; }

bool tTreeCollision::tTreeType::AllocShapes(int32_t n)
{
    delete[] shapes;
    shapes = nullptr;
    shapeCount = 0;
    if (n < 0)
        return false;
    if (n > 0)
        shapes = new tShape[size_t(n)]();
    shapeCount = n;
    return true;
}

bool tTreeCollision::tTreeType::SetShape(int32_t index, int32_t kind, const pvector& p, float d0, float d1,
                                         const pvector& angles)
{
    if (index < 0 || index >= shapeCount || kind < kShapeSphere || kind > kShapeBox || !Finite(p) ||
        !std::isfinite(d0) || !std::isfinite(d1) || !Finite(angles)) {
        PXSys_Print("TreeCollision: shape %d of kind %d refused\n", index, kind);
        return false;
    }
    tShape& s = shapes[index];
    s.radius = std::fabs(d0);
    s.length = d1;
    s.point = p;
    s.kind = kind;
    float shapeReach, top;
    if (kind == kShapeCapsule) {
        pvector a(0.0f, 0.0f, d1);
        a.Normalize();
        msmatrix m;
        PXMatrix_RotationXYZ(&m, int(angles.x * 1024.0f / 90.0f), int(angles.y * 1024.0f / 90.0f),
                             int(angles.z * 1024.0f / 90.0f));
        PXMath_Vec3TransformNormal(&s.direction, &a, &m);
        s.direction.w = 0.0f;
        const pvector e = p + s.direction * d1;
        shapeReach = std::sqrt(e.x * e.x + e.y * e.y) + s.radius;
        top = e.z + s.radius;
        if (s.length < 0.0f) {
            s.point = s.point + s.direction * s.length;
            s.length = -s.length;
        }
    } else {
        shapeReach = std::sqrt(p.x * p.x + p.y * p.y) + d0;
        top = d0 + p.z;
        s.length = 0.0f;
        s.direction = pvector(0.0f, 0.0f, 1.0f);
    }
    if (shapeReach > reach)
        reach = shapeReach;
    if (top > height)
        height = top;
    return true;
}

void tTreeCollision::tTreeInstance::Set(tTreeType* t, const pvector& p, float s, float a)
{
    position = p;
    angle = a;
    scale = s;
    invScale = 1.0f / s;
    reach = t ? s * t->reach : 0.0f;
    height = t ? s * t->height : 0.0f;
    type = t;
}

tTreeCollision::~tTreeCollision() { FreeAll(); }

bool tTreeCollision::AllocTreeTypes(int32_t n)
{
    FreeAll();
    if (n < 0)
        return false;
    if (n > 0)
        m_types = new tTreeType[size_t(n)];
    m_typeCount = n;
    return true;
}

tTreeCollision::tTreeType* tTreeCollision::GetTreeType(int32_t index) const
{
    return index >= 0 && index < m_typeCount ? &m_types[index] : nullptr;
}

bool tTreeCollision::InitGrid(float width, float depth, int32_t cellsAcross, int32_t cellsDeep, int32_t bucketCount)
{
    if (cellsAcross <= 0 || cellsDeep <= 0) {
        Free();
        PXSys_Print("TreeCollision: %d x %d cells refused\n", cellsAcross, cellsDeep);
        return false;
    }
    return Allocate(kGridEntries, width, depth, width / float(cellsAcross), depth / float(cellsDeep), bucketCount);
}

bool tTreeCollision::AllocInstances(int32_t n)
{
    FreeInstances();
    m_listMode = 0;
    if (n < 0)
        return false;
    if (n > 0)
        m_instances = new tTreeInstance[size_t(n)];
    m_instanceCount = n;
    return true;
}

tTreeCollision::tTreeInstance* tTreeCollision::GetInstance(int32_t index) const
{
    return !m_listMode && index >= 0 && index < m_instanceCount ? &m_instances[index] : nullptr;
}

bool tTreeCollision::AddInstance(tTreeInstance* t)
{
    if (!t)
        return false;
    if (m_listMode) {
        t->prev = nullptr;
        t->next = m_instances;
        if (m_instances)
            m_instances->prev = t;
        m_instances = t;
        ++m_instanceCount;
    }
    if (GetBucketCount() == 0)
        return true;
    return InsertCircle(t->position.x, t->position.y, t, t->reach);
}

void tTreeCollision::RemoveInstance(tTreeInstance* t)
{
    if (!t)
        return;
    if (m_listMode) {
        if (t->prev)
            t->prev->next = t->next;
        else if (m_instances == t)
            m_instances = t->next;
        if (t->next)
            t->next->prev = t->prev;
        t->prev = t->next = nullptr;
    }
    if (GetBucketCount() != 0)
        RemoveCircle(t->position.x, t->position.y, t, t->reach);
    if (m_listMode) {
        delete t;
        --m_instanceCount;
    }
}

void tTreeCollision::FreeInstances()
{
    if (m_listMode) {
        while (m_instances) {
            tTreeInstance* next = m_instances->next;
            delete m_instances;
            m_instances = next;
        }
    } else {
        delete[] m_instances;
        m_instances = nullptr;
    }
    m_instanceCount = 0;
    Clear();
}

void tTreeCollision::FreeAll()
{
    delete[] m_types;
    m_types = nullptr;
    m_typeCount = 0;
    FreeInstances();
    Free();
}

bool tTreeCollision::SweepBall(tContact& contact, const pvector& s, const pvector& e) const
{
    if (contact.countdown > 0.0f)
        contact.countdown -= kCanopyCountdownStep;
    pvector d = e - s;
    const float length = d.Normalize();
    float nearest = kNearestStart;
    contact.kind = kContactNone;
    contact.tree = nullptr;
    tQueryMarks marks;
    tCollisionCell cells[kSweepCells];
    const int32_t n = CellsAlongSegment(s, e, cells, kSweepCells);
    for (int32_t i = 0; i < n; ++i)
        for (const tEntry* entry = GetCellList(cells[i]); entry; entry = entry->next) {
            const auto* tree = static_cast<const tTreeInstance*>(entry->object);
            if (!tree || marks.Seen(tree) || !(entry->cell == cells[i]))
                continue;
            if (TestTree(contact, tree, s, d, length, nearest))
                return true;
            marks.Mark(tree);
        }
    return false;
}

bool tTreeCollision::TestTree(tContact& contact, const tTreeInstance* tree, const pvector& s, const pvector& d,
                              float length, float& nearest)
{
    if (!tree || tree->HasFlags(kFlagNoTest) || !tree->type)
        return false;
    const float half = length * 0.5f;
    const pvector m = s + d * half;
    const float limit = half + tree->reach;
    if (!((m - tree->position).LengthSqXY() < limit * limit))
        return false;
    // The part of this step inside the tree's reach must come within the
    // height band around the tree, however steeply the step runs.
    float t0, t1;
    if (!CylinderTest(s, d, tree->position, pvector(0.0f, 0.0f, 1.0f), tree->reach, t0, t1))
        return false;
    const float enter = PXMath_Max(t0, 0.0f), leave = PXMath_Min(t1, length);
    if (!(enter <= leave))
        return false;
    const float z0 = s.z + d.z * enter, z1 = s.z + d.z * leave;
    if (!(PXMath_Max(z0, z1) >= tree->position.z - kCylinderSlack &&
          PXMath_Min(z0, z1) <= tree->position.z + tree->height + kCylinderSlack))
        return false;

    // The path in the tree's own frame.
    pvector o = s - tree->position;
    o.RotateAboutZ(tree->angle);
    o = o * tree->invScale;
    pvector v = d;
    v.RotateAboutZ(tree->angle);
    const float lo = length * tree->invScale;

    bool hit = false;
    pvector point, normal;
    auto take = [&](float t, const pvector& centre) {
        point = o + v * t;
        normal = point - centre;
        normal.Normalize();
        nearest = t;
        hit = true;
    };
    const tTreeType& type = *tree->type;
    for (int32_t i = 0; i < type.shapeCount; ++i) {
        const tShape& shape = type.shapes[i];
        if (shape.kind == kShapeSphere) {
            if (contact.countdown > 0.0f)
                continue;
            // A sphere beyond the end of this step's path is not reached yet.
            const float t = SphereTest(o, v, shape.point, shape.radius);
            if (t > 0.0f && t < nearest && t <= lo) {
                take(t, shape.point);
                contact.kind = kContactSphere;
                contact.countdown = kCanopyCountdown;
            }
        } else if (shape.kind == kShapeCapsule) {
            float t;
            pvector centre;
            if (CapsuleTest(o, v, shape, lo, t, centre) && t < nearest) {
                take(t, centre);
                contact.kind = kContactCapsule;
            }
        }
    }
    if (!hit)
        return false;
    normal.RotateAboutZ(-tree->angle);
    point.RotateAboutZ(-tree->angle);
    contact.normal = normal;
    contact.point = point * tree->scale + tree->position;
    contact.tree = const_cast<tTreeInstance*>(tree);
    return true;
}

int32_t tTreeCollision::CollectTreesNearPath(const tTreeInstance** out, int32_t capacity, const pvector* points,
                                             int32_t segments, float margin) const
{
    if (!out || !points || capacity <= 0)
        return 0;
    tQueryMarks marks;
    int32_t count = 0;
    tCollisionCell cells[kSweepCells];
    for (int32_t j = 0; j < segments; ++j) {
        const pvector& a = points[j];
        const pvector& b = points[j + 1];
        const pvector m = (a + b) * 0.5f;
        const float half = (b - a).Length() * 0.5f;
        const int32_t n = CellsAlongSegment(a, b, cells, kSweepCells);
        for (int32_t i = 0; i < n; ++i)
            for (const tEntry* entry = GetCellList(cells[i]); entry; entry = entry->next) {
                const auto* tree = static_cast<const tTreeInstance*>(entry->object);
                if (!tree || marks.Seen(tree) || !(entry->cell == cells[i]))
                    continue;
                // A tree is marked once listed: one too far from this
                // segment may still be near a later one.
                const float limit = half + tree->reach + margin;
                if (!((m - tree->position).LengthSqXY() < limit * limit))
                    continue;
                bool listed = false;
                for (int32_t k = 0; k < count && !listed; ++k)
                    listed = out[k] == tree;
                if (listed)
                    continue;
                if (count == capacity)
                    return count;
                out[count++] = tree;
                marks.Mark(tree);
            }
    }
    return count;
}

bool tTreeCollision::TreeClearance(float& out, const tTreeInstance* tree, const pvector& s, const pvector& d,
                                   float length, float margin)
{
    if (!tree)
        return false;
    const float half = length * 0.5f;
    const pvector m = s + d * half;
    const float limit = half + tree->reach + margin;
    if (!((m - tree->position).LengthSqXY() < limit * limit))
        return false;
    out = SegmentToTreeAxisDistance(s, s + d * length, tree->position, tree->position.z + tree->height) - tree->reach;
    return true;
}

float tTreeCollision::SegmentToTreeAxisDistance(const pvector& a, const pvector& b, const pvector& base, float top)
{
    const pvector r(b.x - a.x, b.y - a.y, 0.0f);
    const pvector q(base.x - a.x, base.y - a.y, 0.0f);
    const float f = q.Dot(r);
    const float rr = r.Dot(r);
    pvector p;
    if (f <= 0.0f)
        p = a;
    else if (rr <= f)
        p = b;
    else
        p = a + (b - a) * (f / rr);
    if (base.z > p.z)
        return (p - base).Length();
    if (p.z > top)
        return (p - pvector(base.x, base.y, top)).Length();
    return (p - base).LengthXY();
}
