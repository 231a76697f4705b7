/*
 * Keeps cubic Bezier splines as chunks of an asset, evaluates them by parameter, finds the curve
 * point nearest to a position and writes the model back to bytes. Queries pass from the model to a
 * spline and on to its segments; a nearest-point query first takes the position into model space,
 * and stored boxes reject what lies beyond the caller's limit. RecomputeBox therefore has to run
 * after knots change, before the next FindNearest or Save. The Load and Save code share one byte
 * layout and must change together.
 */
#include "HXSplineModel.h"

#include "PXChunkPayload.h"
#include "PXFont.h"
#include "PXGeom.h"
#include "MS3DCull.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kNewtonStop = 0.001f;
constexpr int32_t kNewtonSteps = 4;

pvector Vec(const float v[3]) { return pvector(v[0], v[1], v[2]); }

// Weighted from both ends, so that t = 0 gives a and t = 1 gives b exactly.
pvector Lerp(const pvector& a, const pvector& b, float t) { return a * (1.0f - t) + b * t; }

// de Casteljau: three levels of linear interpolation.
pvector Point(const pvector p[4], float t)
{
    const pvector a = Lerp(p[0], p[1], t), b = Lerp(p[1], p[2], t), c = Lerp(p[2], p[3], t);
    return Lerp(Lerp(a, b, t), Lerp(b, c, t), t);
}

// The cubic in powers of t, differentiated once. SecondDerivative differentiates the same form
// again, so a change to one has to be carried to the other.
pvector Derivative(const pvector p[4], float t)
{
    return (p[1] - p[0]) * 3.0f + (p[0] - p[1] * 2.0f + p[2]) * (6.0f * t) +
           (p[3] - p[2] * 3.0f + p[1] * 3.0f - p[0]) * (3.0f * t * t);
}

pvector SecondDerivative(const pvector p[4], float t)
{
    return (p[0] - p[1] * 2.0f + p[2]) * 6.0f + (p[3] - p[2] * 3.0f + p[1] * 3.0f - p[0]) * (6.0f * t);
}

struct tHit {
    pvector point;
    float t = 0.0f;
    float distSq = 0.0f;
};

// Halves the parameter range towards the chord nearer to the point, down to
// the depth limit; ties go to the second half.
tHit Bisect(const pvector p[4], const pvector& point, const pvector& s, const pvector& e, float a, float b,
            int32_t depth, int32_t limit)
{
    // s and e must be the curve points at a and b, since the chords s-m and m-e stand in for the
    // two halves of the curve.
    const float mid = (a + b) * 0.5f;
    const pvector m = Point(p, mid);
    tHit first, second;
    first.distSq = PXGeom_PointSegmentDistance(point, s, m, &first.point, &first.t, true);
    second.distSq = PXGeom_PointSegmentDistance(point, m, e, &second.point, &second.t, true);
    const bool firstWins = second.distSq > first.distSq;
    if (depth >= limit) {
        tHit h = firstWins ? first : second;
        // Maps the fraction along the winning chord back to the curve's parameter. With a = 0, b =
        // 1 and the second chord hit at 0.5, t is 0.5 + 0.5 * 0.5 = 0.75. This is only a starting
        // guess, because a chord's fraction and the curve's parameter differ on a bend.
        h.t = firstWins ? a + (mid - a) * first.t : mid + (b - mid) * second.t;
        return h;
    }
    return firstWins ? Bisect(p, point, s, m, a, mid, depth + 1, limit)
                     : Bisect(p, point, m, e, mid, b, depth + 1, limit);
}

// At most `steps` Newton steps on the squared distance from t.
tHit Refine(const pvector p[4], const pvector& point, float t, int32_t steps)
{
    tHit h;
    for (int32_t i = 0; i < steps; ++i) {
        const pvector at = Point(p, t);
        h.point = at;
        const pvector d1 = Derivative(p, t), d2 = SecondDerivative(p, t);
        const pvector rel = at - point;
        // g and hess are half the first and second derivatives of the squared distance; the halves
        // cancel in g / hess. A tiny g means the distance is already stationary, and a tiny hess
        // would throw t far away, so either one ends the loop.
        const float g = d1.Dot(rel), hess = d2.Dot(rel) + d1.Dot(d1);
        if (std::fabs(g) < kNewtonStop || std::fabs(hess) < kNewtonStop)
            break;
        t -= g / hess;
        // A step past an end stops at that end, whose point is the control point itself, so the
        // curve needn't be evaluated again.
        if (t < 0.0f) {
            t = 0.0f;
            h.point = p[0];
            break;
        }
        if (t > 1.0f) {
            t = 1.0f;
            h.point = p[3];
            break;
        }
    }
    // With no steps the loop never sets the point, so it is evaluated here.
    if (steps <= 0)
        h.point = Point(p, t);
    h.t = t;
    h.distSq = (h.point - point).LengthSq();
    return h;
}

tHit NearestOnSegment(const pvector p[4], const pvector& point, int32_t depthLimit)
{
    const tHit start = Bisect(p, point, p[0], p[3], 0.0f, 1.0f, 0, depthLimit);
    tHit best = Refine(p, point, start.t, kNewtonSteps);
    // The chord search can settle in the wrong bend of a curved segment and
    // Newton then stops at a local minimum: a coarse scan along the curve
    // brackets the nearest bend, a golden-section search narrows it, and the
    // nearer answer wins (ties keep the first).
    constexpr int32_t kScan = 16;
    int32_t nearest = 0;
    float nearestSq = 3.4e38f;
    for (int32_t i = 0; i <= kScan; ++i) {
        // Samples both ends as well, 17 points in all. The comparison is strict, so the earliest
        // of equal samples is kept.
        const float d = (Point(p, float(i) / float(kScan)) - point).LengthSq();
        if (d < nearestSq) {
            nearestSq = d;
            nearest = i;
        }
    }
    // The bracket reaches one sample to either side and is clamped at the ends: nearest = 5 gives
    // 0.25 to 0.375, nearest = 0 gives 0 to 0.0625.
    float a = float(std::max(nearest - 1, 0)) / float(kScan), b = float(std::min(nearest + 1, kScan)) / float(kScan);
    constexpr float kGolden = 0.618034f;
    // c and e sit about 38% and 62% along the bracket. After a cut, the surviving inner point
    // falls on one of the two places again, so each round evaluates the curve only once. 24 rounds
    // shrink a bracket of 0.125 to about 0.0000012.
    float c = b - (b - a) * kGolden, e = a + (b - a) * kGolden;
    float dc = (Point(p, c) - point).LengthSq(), de = (Point(p, e) - point).LengthSq();
    for (int32_t i = 0; i < 24; ++i) {
        // When c is nearer, the minimum is taken to lie between a and e and the old c becomes the
        // new e; otherwise the part before c is dropped. The distances must move along with their
        // parameters.
        if (dc < de) {
            b = e;
            e = c;
            de = dc;
            c = b - (b - a) * kGolden;
            dc = (Point(p, c) - point).LengthSq();
        } else {
            a = c;
            c = e;
            dc = de;
            e = a + (b - a) * kGolden;
            de = (Point(p, e) - point).LengthSq();
        }
    }
    // Starts from the coarse sample, so the narrowed result is used only when it is strictly
    // nearer than that.
    tHit scan;
    scan.t = float(nearest) / float(kScan);
    scan.point = Point(p, scan.t);
    scan.distSq = nearestSq;
    const float mid = (a + b) * 0.5f;
    const pvector at = Point(p, mid);
    const float d = (at - point).LengthSq();
    if (d < scan.distSq) {
        scan.point = at;
        scan.t = mid;
        scan.distSq = d;
    }
    return scan.distSq < best.distSq ? scan : best;
}

// fmin and fmax return the other operand when one is NaN, so a NaN coordinate leaves that side of
// the box as it was. min and max must already hold a real point or box.
void Grow(pvector* min, pvector* max, const pvector& v)
{
    min->Set(std::fmin(min->x, v.x), std::fmin(min->y, v.y), std::fmin(min->z, v.z));
    max->Set(std::fmax(max->x, v.x), std::fmax(max->y, v.y), std::fmax(max->z, v.z));
}

// Little-endian words.
uint8_t* Put(uint8_t* at, uint32_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
    at[2] = uint8_t(v >> 16);
    at[3] = uint8_t(v >> 24);
    return at + 4;
}

uint8_t* PutF(uint8_t* at, float f)
{
    // The bit pattern is copied, not the value converted, so a negative zero or a NaN is written
    // as it stands.
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return Put(at, v);
}

uint8_t* PutXYZ(uint8_t* at, const pvector& v) { return PutF(PutF(PutF(at, v.x), v.y), v.z); }

bool ReadXYZ(tPXChunkPayload& in, pvector* v)
{
    // Reads into a local first, so v stays unchanged when the payload runs out.
    float f[3];
    if (!in.F32(&f[0]) || !in.F32(&f[1]) || !in.F32(&f[2]))
        return false;
    v->Set(f[0], f[1], f[2]);
    return true;
}

// Length plus terminator, rounded up to a multiple of four: a name of 3 characters takes 4 bytes,
// one of 4 takes 8.
uint32_t NameField(const char* name) { return (uint32_t(std::strlen(name)) + 4u) & ~3u; }

// How many spline numbers a walk over the model visits: the stored count,
// but no further than the highest chunk key present. The count is the file's
// word and may name far more splines than there are chunks; the numbers past
// the last chunk have no spline, so stopping there changes no result.
int32_t SplinesToWalk(tHXSplineModel* model)
{
    // Keys start at 1, so the highest key is also the number of indices to visit. A stored count
    // of 1000000 with keys 1 and 3 walks indices 0 to 2, and GetSpline finds nothing for index 1.
    // The minimum is taken in 64 bits because a key may exceed the signed range.
    uint32_t top = 0;
    tPXChunkIterator it(model, kHXSplineChunk_Code);
    while (const tPXAsset::tChunk* c = it.Next())
        top = std::max(top, c->m_key);
    return int32_t(std::min<int64_t>(model->GetSplineCount(), top));
}

}  // namespace

// ---- Spline chunks ---------------------------------------------------------

tPXAsset::tChunk::tType* tHXSplineModel::tSpline::GetType()
{
    return HXSplineModel_GetType()->FindChunkType(kHXSplineChunk_Code);
}

bool tHXSplineModel::tSpline::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    // The rest after the header must be whole knots, and the count is compared with it below in 64
    // bits. A huge count can therefore neither wrap the product nor cause a large allocation.
    if (version > 1 || size < kChunkHeaderBytes || (size - kChunkHeaderBytes) % kKnotBytes != 0)
        return false;
    tPXChunkPayload in;
    uint32_t count = 0;
    if (!in.Read(reader, size) || !ReadXYZ(in, &m_boxMin) || !ReadXYZ(in, &m_boxMax) || !in.U32(&count) ||
        uint64_t(count) * kKnotBytes != size - kChunkHeaderBytes)
        return false;
    std::vector<tKnot> knots(count);
    // Single reads go untested because the length was matched against the count above. The order
    // is position, in, out, value, the same as in WritePayload.
    for (tKnot& k : knots) {
        float* f[9] = {&k.position[0], &k.position[1], &k.position[2], &k.in[0], &k.in[1],
                       &k.in[2],       &k.out[0],      &k.out[1],      &k.out[2]};
        for (float* v : f)
            in.F32(v);
        in.U32(&k.value);
    }
    // The knots are replaced only once they have been read, so a rejected chunk leaves the old
    // ones; the box may already have been overwritten.
    m_knots = std::move(knots);
    return true;
}

// Segment s runs from knot s to knot s + 1, so the caller must have checked the index. The in and
// out handles are used as positions, not as offsets from their knot.
void tHXSplineModel::tSpline::ControlPoints(int32_t segment, pvector p[4]) const
{
    const tKnot& a = m_knots[size_t(segment)];
    const tKnot& b = m_knots[size_t(segment) + 1];
    p[0] = Vec(a.position);
    p[1] = Vec(a.out);
    p[2] = Vec(b.in);
    p[3] = Vec(b.position);
}

// t is not limited to 0 to 1; outside it the cubic is extrapolated. On false, out is left alone.
bool tHXSplineModel::tSpline::EvaluateSegment(int32_t segment, float t, pvector* out) const
{
    if (segment < 0 || segment >= SegmentCount())
        return false;
    pvector p[4];
    ControlPoints(segment, p);
    out->SetXYZ(Point(p, t));
    return true;
}

bool tHXSplineModel::tSpline::FindNearest(const pvector& point, pvector* out, int32_t* outSegment, float* outT,
                                          float* inOutDistSq) const
{
    // inOutDistSq is a limit on entry and the best result on exit. Seeded with 25, only points
    // nearer than 5 units count; a hit at 9 lowers the limit, and later segments must beat 9. The
    // outputs stay untouched when nothing does. The box can reject early because it holds the
    // control points, and with them the curve.
    if (PXGeom_PointBoxDistance(point, m_boxMin, m_boxMax, true) > *inOutDistSq)
        return false;
    bool found = false;
    for (int32_t s = 0; s < SegmentCount(); ++s) {
        pvector p[4];
        ControlPoints(s, p);
        const tHit h = NearestOnSegment(p, point, 0);
        if (h.distSq < *inOutDistSq) {
            out->SetXYZ(h.point);
            *outSegment = s;
            *outT = h.t;
            *inOutDistSq = h.distSq;
            found = true;
        }
    }
    return found;
}

bool tHXSplineModel::tSpline::FindNearestOnSegment(const pvector& point, pvector* out, int32_t segment, float* outT,
                                                   float* outDistSq) const
{
    if (segment < 0 || segment >= SegmentCount())
        return false;
    pvector p[4];
    ControlPoints(segment, p);
    // No limit applies here, so a valid segment always fills the outputs. Depth 1 starts Newton
    // from a chord over a quarter of the range, where FindNearest uses halves.
    const tHit h = NearestOnSegment(p, point, 1);
    out->SetXYZ(h.point);
    *outT = h.t;
    *outDistSq = h.distSq;
    return true;
}

void tHXSplineModel::tSpline::RecomputeBox()
{
    // From the first point, so boxes far from the origin come out right.
    if (m_knots.empty()) {
        m_boxMin.Set(0, 0, 0);
        m_boxMax.Set(0, 0, 0);
        return;
    }
    // The handles are included because a Bezier curve stays within the hull of its four control
    // points. The box may be larger than the curve, but is never too small for it.
    m_boxMin = m_boxMax = Vec(m_knots[0].position);
    for (const tKnot& k : m_knots)
        for (const float* v : {k.position, k.in, k.out})
            Grow(&m_boxMin, &m_boxMax, Vec(v));
}

// out must have room for PayloadSize() bytes; nothing is checked here.
uint32_t tHXSplineModel::tSpline::WritePayload(uint8_t* out) const
{
    uint8_t* at = PutXYZ(PutXYZ(out, m_boxMin), m_boxMax);
    at = Put(at, uint32_t(m_knots.size()));
    for (const tKnot& k : m_knots) {
        for (const float* v : {k.position, k.in, k.out})
            at = PutF(PutF(PutF(at, v[0]), v[1]), v[2]);
        at = Put(at, k.value);
    }
    return uint32_t(at - out);
}

// ---- The model -------------------------------------------------------------

tHXSplineModel::tType::tType() : tPXAsset::tType(kHXSplineModel_Code, "SplineModel")
{
    AddChunkType(new tPXChunkTypeOf<tSpline>(kHXSplineChunk_Code, "SplineChunk"));
}

tPXAsset::tType* HXSplineModel_GetType()
{
    // Built on first use and never deleted, so the pointer stays valid through static destruction.
    static tHXSplineModel::tType* type = new tHXSplineModel::tType;
    return type;
}

void HXSplineModel_Startup()
{
    // The initialiser runs once, so repeated startup calls register the type a single time.
    static const bool registered = [] {
        PXAssetPool_RegisterType(HXSplineModel_GetType());
        return true;
    }();
    (void)registered;
}

tHXSplineModel::tHXSplineModel(const char* name) : tPXAsset(name)
{
    PXMatrix_Copy(&m_node, PXMatrix_GetIdentity());
}

tPXAsset::tType* tHXSplineModel::GetType()
{
    return HXSplineModel_GetType();
}

void tHXSplineModel::DebugDump(int32_t x, int32_t y)
{
    PXFont_Printf(float(x), float(y), "Num Splines:\t\t%d", m_splineCount);
}

bool tHXSplineModel::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    (void)version;
    tPXChunkPayload in;
    uint32_t count = 0;
    // Longer payloads are accepted and only the leading fields read. A count above INT32_MAX is
    // refused because it is kept as a signed number.
    if (size < kPayloadBytes || !in.Read(reader, size) || !in.U32(&m_value) || !ReadXYZ(in, &m_vectorA) ||
        !ReadXYZ(in, &m_vectorB) || !ReadXYZ(in, &m_boxMin) || !ReadXYZ(in, &m_boxMax) || !in.U32(&count) ||
        count > INT32_MAX)
        return false;
    m_splineCount = int32_t(count);
    return true;
}

// Copies the model's own fields only; the spline chunks and m_node are not touched.
void tHXSplineModel::CopyFrom(const tHXSplineModel& source)
{
    m_value = source.m_value;
    m_vectorA = source.m_vectorA;
    m_vectorB = source.m_vectorB;
    m_boxMin = source.m_boxMin;
    m_boxMax = source.m_boxMax;
    m_splineCount = source.m_splineCount;
}

// Reports the model as culled whatever the camera, and Render draws nothing: the splines are data
// to query.
int32_t tHXSplineModel::Cull(int32_t parentState, const pxcamera* camera)
{
    (void)parentState, (void)camera;
    return PXCULL_CULLED;
}

int32_t tHXSplineModel::Render(const pxcamera* camera, int32_t cullState)
{
    (void)camera, (void)cullState;
    return 0;
}

tHXSplineModel::tSpline* tHXSplineModel::GetSpline(int32_t index)
{
    if (index < 0 || index >= m_splineCount)
        return nullptr;
    // Indices start at 0 and chunk keys at 1. A gap in the keys gives null even for an index below
    // the count, so callers test the result.
    return static_cast<tSpline*>(FindChunk(uint32_t(index) + 1, kHXSplineChunk_Code, false));
}

bool tHXSplineModel::IsPlaced(msmatrix* inverse) const
{
    const auto& m = m_node.m;
    // A rotation other than identity has at least one diagonal entry below 1, so for rotation and
    // translation the off-diagonal entries needn't be read. inverse is written only when the
    // result is true.
    if (m[0][0] == 1.0f && m[1][1] == 1.0f && m[2][2] == 1.0f && m[3][0] == 0.0f && m[3][1] == 0.0f &&
        m[3][2] == 0.0f)
        return false;
    PXMatrix_Inverse(inverse, &m_node);
    return true;
}

int32_t tHXSplineModel::GetKnotCount()
{
    int32_t count = 0;
    for (int32_t i = 0, walk = SplinesToWalk(this); i < walk; ++i)
        if (const tSpline* s = GetSpline(i))
            count += int32_t(s->m_knots.size());
    return count;
}

// The point is in model space: m_node is not applied, whereas the nearest-point queries return
// theirs with it applied.
bool tHXSplineModel::EvaluateSegment(int32_t spline, int32_t segment, float t, pvector* out)
{
    const tSpline* s = GetSpline(spline);
    return s && s->EvaluateSegment(segment, t, out);
}

bool tHXSplineModel::Evaluate(float x, pvector* out)
{
    // Written as a negation so that NaN is refused too.
    if (!(x >= 0.0f))
        return false;
    const float whole = std::floor(x);
    // INT32_MAX rounds up to 2147483648 as a float, so this stops infinity and the values the cast
    // below could not hold.
    if (whole >= float(INT32_MAX))
        return false;
    int32_t left = int32_t(whole);
    // The whole part of x counts segments across the splines and the fraction is t. With splines
    // of 3 and 2 segments, x = 4.25 leaves 4 - 3 = 1, so segment 1 of the second spline at 0.25. x
    // = 5 is past the end and gives false.
    for (int32_t i = 0, walk = SplinesToWalk(this); i < walk; ++i) {
        const tSpline* s = GetSpline(i);
        const int32_t segments = s ? s->SegmentCount() : 0;
        if (segments > left)
            return s->EvaluateSegment(left, x - whole, out);
        left -= segments;
    }
    return false;
}

bool tHXSplineModel::FindNearest(const pvector& point, pvector* out, int32_t* outSpline, int32_t* outSegment,
                                 float* outT, float* inOutDistSq)
{
    msmatrix inverse;
    const bool placed = IsPlaced(&inverse);
    pvector local = point;
    if (placed)
        PXMath_Vec3Transform(&local, &point, &inverse);
    // The limit and the returned squared distance are measured in model space, also when m_node
    // places the model elsewhere.
    if (PXGeom_PointBoxDistance(local, m_boxMin, m_boxMax, true) > *inOutDistSq)
        return false;
    bool found = false;
    for (int32_t i = 0, walk = SplinesToWalk(this); i < walk; ++i) {
        const tSpline* s = GetSpline(i);
        // A success has lowered the limit, so a later spline replaces the answer only by being
        // strictly nearer.
        if (s && s->FindNearest(local, out, outSegment, outT, inOutDistSq)) {
            *outSpline = i;
            found = true;
        }
    }
    if (found && placed) {
        // The transform reads from a copy, so it doesn't overwrite its own input; w is cleared
        // afterwards to keep the result a plain point.
        const pvector modelSpace = *out;
        PXMath_Vec3Transform(out, &modelSpace, &m_node);
        out->w = 0.0f;
    }
    return found;
}

bool tHXSplineModel::FindNearestOnSegment(const pvector& point, pvector* out, int32_t spline, int32_t segment,
                                          float* outT, float* outDistSq)
{
    const tSpline* s = GetSpline(spline);
    if (!s)
        return false;
    msmatrix inverse;
    const bool placed = IsPlaced(&inverse);
    pvector local = point;
    if (placed)
        PXMath_Vec3Transform(&local, &point, &inverse);
    if (!s->FindNearestOnSegment(local, out, segment, outT, outDistSq))
        return false;
    if (placed) {
        const pvector modelSpace = *out;
        PXMath_Vec3Transform(out, &modelSpace, &m_node);
        out->w = 0.0f;
    }
    return true;
}

void tHXSplineModel::RecomputeBox()
{
    bool first = true;
    m_boxMin.Set(0, 0, 0);
    m_boxMax.Set(0, 0, 0);
    for (int32_t i = 0, walk = SplinesToWalk(this); i < walk; ++i) {
        tSpline* s = GetSpline(i);
        if (!s)
            continue;
        s->RecomputeBox();
        // A spline without knots has a zero box, which would pull the model's box to the origin.
        if (s->m_knots.empty())
            continue;
        if (first) {
            m_boxMin = s->m_boxMin;
            m_boxMax = s->m_boxMax;
            first = false;
        }
        Grow(&m_boxMin, &m_boxMax, s->m_boxMin);
        Grow(&m_boxMin, &m_boxMax, s->m_boxMax);
    }
}

// 72 is four header words (16 bytes) plus the model payload: a value, four vectors and the count
// (4 + 48 + 4). Each chunk adds four words of its own. The sum is made in 64 bits, and a total
// that doesn't fit in 32 gives 0, which Save treats as failure.
uint32_t tHXSplineModel::GetSaveSize()
{
    uint64_t chunks = 0;
    tPXChunkIterator it(this, kHXSplineChunk_Code);
    while (tChunk* c = it.Next())
        chunks += static_cast<tSpline*>(c)->PayloadSize() + 16u;
    const uint64_t total = NameField(GetName()) + 72u + chunks;
    return total > UINT32_MAX ? 0 : uint32_t(total);
}

uint32_t tHXSplineModel::Save(uint8_t* out, uint32_t capacity)
{
    const uint32_t size = GetSaveSize();
    if (!out || size == 0 || capacity < size)
        return 0;
    const uint32_t nameField = NameField(GetName());
    uint8_t* at = Put(out, kHXSplineModel_Code);
    at = Put(at, 0xFF000001u);
    at = Put(at, kPayloadBytes);
    // The fourth header word is the length of the chunk records alone, without name and payload.
    at = Put(at, size - nameField - 72u);
    // Clearing the whole field first supplies the terminator and the padding.
    std::memset(at, 0, nameField);
    std::memcpy(at, GetName(), std::strlen(GetName()));
    at += nameField;
    at = Put(at, m_value);
    at = PutXYZ(PutXYZ(PutXYZ(PutXYZ(at, m_vectorA), m_vectorB), m_boxMin), m_boxMax);
    at = Put(at, uint32_t(m_splineCount));
    tPXChunkIterator it(this, kHXSplineChunk_Code);
    while (tChunk* c = it.Next()) {
        const auto* s = static_cast<const tSpline*>(c);
        // The innermost Put runs first, so the words come out as code, version 1, key, payload
        // size. Spline Load accepts that version.
        at = Put(Put(Put(Put(at, kHXSplineChunk_Code), 1u), s->m_key), s->PayloadSize());
        at += s->WritePayload(at);
    }
    return uint32_t(at - out);
}

std::vector<uint8_t> tHXSplineModel::Save()
{
    std::vector<uint8_t> bytes(GetSaveSize());
    // A failed save returns 0, so the vector comes back empty.
    bytes.resize(Save(bytes.data(), uint32_t(bytes.size())));
    return bytes;
}
