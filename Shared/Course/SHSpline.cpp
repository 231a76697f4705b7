/*
 * Models an outline of cubic Bézier segments and answers position, containment, distance and
 * push-out queries on the ground plane. SetPoints stores the control points and rebuilds what is
 * derived from them: linked segments with arc-length tables, then evenly spaced samples found
 * through those tables. Contains and DistanceTo cut the segments into chords afresh, while
 * NearestPoint walks the stored samples and PushOut combines it with Contains. Segments point into
 * the object's own m_points, so the points must change through SetPoints alone.
 */
#include "Shared/Course/SHSpline.h"

#include "Shared/Utilities/SHUtilities.h"

#include <cmath>

namespace {

// Starting value for squared distances; its root, 100000, is what DistanceTo returns when nothing
// is in reach.
constexpr float kSplineFarDistanceSq = 1e10f;

pvector2 SplineBezier(const pvector2* const p[4], float t)
{
    const float s = 1.0f - t;
    // The four weights add up to 1: t = 0 gives p[0], t = 1 gives p[3], and t = 0.5 weighs the
    // points 0.125, 0.375, 0.375 and 0.125.
    const float a = s * s * s, b = 3.0f * s * s * t, c = 3.0f * s * t * t, d = t * t * t;
    return pvector2(a * p[0]->x + b * p[1]->x + c * p[2]->x + d * p[3]->x,
                    a * p[0]->y + b * p[1]->y + c * p[2]->y + d * p[3]->y);
}

}  // namespace

tSHSpline& tSHSpline::operator=(const tSHSpline& other)
{
    // SetPoints would otherwise assign m_points from its own storage, which std::vector does not
    // allow.
    if (this == &other)
        return *this;
    surface = other.surface;
    kind = other.kind;
    holes = other.holes;
    type = other.type;
    centre = other.centre;
    axis1 = other.axis1;
    axis2 = other.axis2;
    size2 = other.size2;
    size1 = other.size1;
    ceiling = other.ceiling;
    height2 = other.height2;
    level = other.level;
    // Segments are rebuilt, not copied, because copied ones would still point into the other
    // spline's points and segments.
    SetPoints(other.m_points.data(), other.GetPointCount());
    return *this;
}

void tSHSpline::SetPoints(const pvector2* points, int32_t count)
{
    m_points.assign(points, points + (count > 0 ? count : 0));
    BuildSegments();
}

void tSHSpline::BuildSegments()
{
    const int32_t n = SegmentCount();
    // Sized once, so the next pointers set below stay valid.
    m_segments.assign(size_t(n), tSegment());
    m_totalLength = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        tSegment& s = m_segments[size_t(i)];
        // Neighbours share an end point: segment 0 uses points 0 to 3, segment 1 points 3 to 6.
        for (int k = 0; k < 4; ++k)
            s.points[k] = &m_points[size_t(3 * i + k)];
        if (i > 0)
            m_segments[size_t(i - 1)].next = &s;
        pvector2 prev;
        for (int32_t j = 0; j < kArcSamples; ++j) {
            const float t = float(j) / 100.0f;
            const pvector2 cur = SplineBezier(s.points, t);
            float step = 0.0f;
            if (j > 0) {
                const pvector2 d = cur - prev;
                step = std::sqrt(d.Dot(d));
                s.length += step;
            }
            // Each entry holds the length of the step that leads to it, so entry 0 has 0 and
            // FindSegment can add steps up as it goes.
            s.arc[size_t(j)] = {t, step};
            prev = cur;
        }
        m_totalLength += s.length;
    }
    m_samples.clear();
    if (n > 0) {
        // The fractions rise, so one search walks the curve once.
        m_samples.resize(size_t(kNearestSamples) + 1);
        tSearch search;
        for (int32_t i = 0; i <= kNearestSamples; ++i) {
            float t = 0.0f;
            const tSegment* seg = FindSegment(float(i) / float(kNearestSamples) * m_totalLength, &t, &search);
            const pvector p = EvaluateSegment(*seg, t);
            m_samples[size_t(i)].Set(p.x, p.y);
        }
    }
}

const tSHSpline::tSegment* tSHSpline::FindSegment(float distance, float* t) const
{
    tSearch search;
    return FindSegment(distance, t, &search);
}

// Finds the segment at an arc distance from the start and the curve parameter there. The search
// remembers the segment and sample it reached and only moves forward, so calls that share one must
// not pass falling distances.
const tSHSpline::tSegment* tSHSpline::FindSegment(float distance, float* t, tSearch* search) const
{
    *t = 0.0f;
    if (m_segments.empty())
        return nullptr;
    const int32_t count = SegmentCount();
    if (!search->seg)
        *search = tSearch{&m_segments[0], 0.0f, 0, 0, 0.0f};
    const tSegment* seg = search->seg;
    float b = search->segmentStart;
    int32_t passed = search->passed;
    // A distance beyond the total length stays in the last segment, which has no next.
    while (seg->next && passed < count && distance > b + seg->length) {
        b += seg->length;
        seg = seg->next;
        ++passed;
    }
    // On a new segment the sample walk restarts at entry 0; otherwise it carries on where the last
    // call stopped.
    if (seg != search->seg)
        *search = tSearch{seg, b, passed, 0, b};
    // A segment of no length (all its points alike) sits at its start.
    if (!(seg->length > 0.0f))
        return seg;
    int32_t i = search->sample;
    b = search->sampleStart;
    while (i < kArcSamples - 1 && distance > b + seg->arc[size_t(i)].stepLength) {
        b += seg->arc[size_t(i)].stepLength;
        ++i;
    }
    search->sample = i;
    search->sampleStart = b;
    float r = 0.0f;
    // Here b is the distance at sample i - 1. With steps 0, 2, 2 and distance 3 the walk stops at
    // i = 2 with b = 2, so t lies halfway from 0.01 to 0.02, at 0.015. Past the last sample the
    // line runs on, hence the limit of 1.
    if (i > 0) {
        const tArcEntry& lo = seg->arc[size_t(i - 1)];
        const tArcEntry& hi = seg->arc[size_t(i)];
        // A step of no length adds nothing: the sample before it.
        r = hi.stepLength > 0.0f ? lo.t + (hi.t - lo.t) * (distance - b) / hi.stepLength : lo.t;
    }
    *t = r > 1.0f ? 1.0f : r;
    return seg;
}

const tSHSpline::tSegment* tSHSpline::FindSegmentAtFraction(float* u) const
{
    // u carries the fraction of the whole curve in and the parameter within the segment out.
    return FindSegment(*u * m_totalLength, u);
}

pvector tSHSpline::EvaluateSegment(const tSegment& segment, float t)
{
    const pvector2 p = SplineBezier(segment.points, t);
    return pvector(p.x, p.y, 0.0f);
}

pvector tSHSpline::EvaluateAtFraction(float u) const
{
    const tSegment* seg = FindSegmentAtFraction(&u);
    // Too few points for a segment: the first point stands for the curve, or the origin if there
    // is none.
    if (!seg)
        return m_points.empty() ? pvector() : pvector(m_points[0].x, m_points[0].y, 0.0f);
    return EvaluateSegment(*seg, u);
}

bool tSHSpline::BoxContains(float x, float y, float margin) const
{
    const pvector2 d(x - centre.x, y - centre.y);
    // Projects the offset from the centre on both axes; the comparison with half the sizes holds
    // only for axes of unit length.
    return std::fabs(d.Dot(axis1)) <= size1 * 0.5f + margin && std::fabs(d.Dot(axis2)) <= size2 * 0.5f + margin;
}

// Even-odd test: counts the chords crossed by a ray from the point towards negative x, ten chords
// to a segment. An odd count means inside.
bool tSHSpline::Contains(float x, float y) const
{
    if (!BoxContains(x, y, 0.0f))
        return false;
    bool inside = false;
    for (const tSegment& seg : m_segments) {
        float t = 0.0f;
        pvector2 a = SplineBezier(seg.points, t);
        for (int k = 0; k < 10; ++k) {
            t += 0.1f;
            const pvector2 b = SplineBezier(seg.points, t);
            // A chord counts when the point's height lies within it, its
            // lower end included and its upper end not, so that a height
            // where two chords meet counts once; a horizontal chord never.
            const float lo = a.y < b.y ? a.y : b.y, hi = a.y < b.y ? b.y : a.y;
            if (y >= lo && y < hi) {
                // The half-open test above rules out equal heights, so this cannot divide by zero.
                // For a chord from (0, 0) to (4, 8) and y = 2, d is 0.25 and the crossing is at x
                // = 1, which counts for a point at x = 3.
                const float d = (y - a.y) / (b.y - a.y);
                if (a.x + (b.x - a.x) * d <= x)
                    inside = !inside;
            }
            a = b;
        }
    }
    return inside;
}

// Distance to the outline, so a point well inside also gets a positive value. Outside the box
// widened by margin the curve is not examined.
float tSHSpline::DistanceTo(float x, float y, float margin, bool coarse) const
{
    float best = kSplineFarDistanceSq;
    if (!BoxContains(x, y, margin))
        return std::sqrt(best);
    const int chords = coarse ? 4 : 10;
    const pvector2 p(x, y);
    for (const tSegment& seg : m_segments) {
        pvector2 a = SplineBezier(seg.points, 0.0f);
        for (int k = 1; k <= chords; ++k) {
            const pvector2 b = SplineBezier(seg.points, float(k) / float(chords));
            const float d = SH_DistanceToSegment2D(a, b, p);
            if (d < best)
                best = d;
            a = b;
        }
    }
    return std::sqrt(best);
}

float tSHSpline::NearestPoint(const pvector& p, pvector* nearest, pvector* normal) const
{
    if (m_segments.empty())
        return -1.0f;
    float best = kSplineFarDistanceSq;
    bool found = false;
    pvector bestPoint, bestNormal;
    pvector prev(m_samples[0].x, m_samples[0].y, 0.0f);
    for (int32_t i = 1; i <= kNearestSamples; ++i) {
        const pvector cur(m_samples[size_t(i)].x, m_samples[size_t(i)].y, 0.0f);
        pvector dir(cur.x - prev.x, cur.y - prev.y, 0.0f);
        const float len = dir.Length();
        if (len > 0.0f)
            dir *= 1.0f / len;
        // The chord direction turned a quarter to the left: (1, 0) gives (0, 1). PushOut moves
        // against it.
        const pvector left(-dir.y, dir.x, 0.0f);
        const pvector rel(p.x - prev.x, p.y - prev.y, 0.0f);
        const float d2 = rel.LengthSqXY();
        // The sample points are tried as well as the chords, because at a corner the nearest spot
        // may project onto neither neighbour.
        if (d2 < best) {
            best = d2;
            bestPoint = prev;
            bestNormal = left;
            found = true;
        }
        const float g = rel.Dot(dir);
        // dir has unit length, so g is the distance along the chord, and its foot lies on the
        // chord only from 0 to len.
        if (len > 0.0f && g >= 0.0f && g <= len) {
            const float q = rel.Dot(left) * rel.Dot(left);
            if (q < best) {
                best = q;
                bestPoint = prev + dir * g;
                bestNormal = left;
                found = true;
            }
        }
        prev = cur;
    }
    if (!found)
        return -1.0f;
    if (nearest)
        *nearest = bestPoint;
    if (normal)
        *normal = bestNormal;
    return best > 0.0f ? std::sqrt(best) : 0.0f;
}

// Moves the point until it is outside and, where possible, margin away from the curve; true means
// it did not have to move. Going against the left normal leads outwards only if the interior lies
// left of the direction of travel. For an outline running along +x at y = 0 with its inside above,
// margin 2 puts the point at y = -2.
bool tSHSpline::PushOut(pvector* point, float margin, pvector* nearest) const
{
    pvector closest(point->x, point->y, 0.0f);
    bool ok = true;
    // A push from one stretch can land inside another, so it is repeated, up to kMaxPushPasses
    // times. After the last pass the point is not tested again.
    for (int32_t pass = 0; pass < kMaxPushPasses; ++pass) {
        pvector normal;
        const float c = NearestPoint(*point, &closest, &normal);
        // The first test keeps out the -1 that NearestPoint returns when it finds nothing.
        if (c >= 0.0f && margin > c) {
            ok = false;
            point->Set(closest.x - normal.x * margin, closest.y - normal.y * margin, 0.0f);
        }
        if (!Contains(point->x, point->y))
            break;
        // Also reached by a point deeper inside than margin, which the distance test above leaves
        // alone.
        ok = false;
        point->Set(closest.x - normal.x * margin, closest.y - normal.y * margin, 0.0f);
    }
    if (nearest)
        nearest->Set(closest.x, closest.y, 0.0f);
    return ok;
}
