/*
 * Grows a tree by recursion and writes its mesh along the way. Each branch lays out a chain of
 * vertices, emits rings or frond spine points for them, and then places children or leaves along
 * its length, handing down position, wind weights and selectors. Settings, random table cursors,
 * leaf lists and limits live in one shared object that has to be prepared before the root is
 * computed. Normals need neighbouring rings and are written in a second pass, and index strips are
 * built from the stored ring sizes afterwards.
 */
#include "Arbor/SourceCode/Branch.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Arbor/SourceCode/FrondEngine.h"
#include "Arbor/SourceCode/IndexedGeometry.h"
#include "Arbor/SourceCode/LightingEngine.h"

namespace arbor {

namespace {
// Number of CBranch objects alive; the destructor uses it to tell when the shared lists are no
// longer needed.
int g_live = 0;
constexpr float kPi = 3.14159265f;
const Vec3 kAxis{1, 0, 0};
const Vec3 kDown{0, 0, -1};
const Vec3 kUp{0, 0, 1};

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
}  // namespace

// One object serves the whole program, so its pointers, levels and counters must be right for the
// tree at hand before growth starts.
BranchStatics& Statics()
{
    static BranchStatics s;
    return s;
}

float BranchStatics::NextTable(int& cursor)
{
    // The double remainder keeps the index in 0..999 even for a negative cursor: -1 reads entry
    // 999.
    float v = RandomTable()[((cursor % 1000) + 1000) % 1000];
    ++cursor;
    return v;
}

CBranch::CBranch(CBranch* p) : parent(p) { ++g_live; }

CBranch::~CBranch()
{
    // Children are destroyed after this body has run, so in a whole tree the count reaches 0 at
    // the last descendant, not at the root. shrink_to_fit asks for the memory back, since clear
    // alone keeps the capacity.
    if (--g_live == 0) {
        BranchStatics& st = Statics();
        st.specialCandidates.clear(), st.specialCandidates.shrink_to_fit();
        st.ordinaryCandidates.clear(), st.ordinaryCandidates.shrink_to_fit();
        st.levels.clear(), st.levels.shrink_to_fit();
        st.staticLeaves.clear(), st.staticLeaves.shrink_to_fit();
    }
}

int CBranch::LiveCount() { return g_live; }

// Sums (r1 + r2) times length for each segment, the side area of a cut cone without the factor pi.
// Radii 2 and 1 at distance 3 add 9. That is enough for comparing branches.
void CBranch::ComputeArea()
{
    area = 0;
    for (size_t i = 0; i + 1 < vertices.size(); ++i)
        area += (vertices[i].radius + vertices[i + 1].radius) *
                QuickDistance(vertices[i].position, vertices[i + 1].position);
}

void CBranch::CollectBranches(ArbVector<CBranch*>& list)
{
    list.push_back(this);
    for (auto& c : children) c.branch->CollectBranches(list);
}

// The sort is stable, so branches of equal importance keep the order they had, parents first if
// the list came from CollectBranches.
void SortBranchesByImportance(ArbVector<CBranch*>& list)
{
    std::stable_sort(list.begin(), list.end(), [](CBranch* a, CBranch* b) { return a->importance > b->importance; });
}

// Compares a position with the threshold, whose sign picks the direction. With 0.3, x >= 0.3 gives
// kindA; with -0.3, x < 0.3 does. x is the position on the parent, or the percent of a branch
// ancestorLevels steps up, stopping at the root. Without active fronds the answer is 1, a ring
// branch.
int CBranch::ChooseGeometryKind(float pc) const
{
    CFrondEngine* fe = Statics().frondEngine;
    if (!fe || !fe->enabled) return 1;
    float x = pc;
    if (fe->ancestorLevels != 0) {
        const CBranch* b = this;
        for (int k = 0; k < fe->ancestorLevels && b->parent; ++k) b = b->parent;
        x = b->percent;
    }
    float a = fe->threshold;
    if (a >= 0) return x >= a ? fe->kindA : fe->kindB;
    return x < -a ? fe->kindA : fe->kindB;
}

// w1 and w2 arrive holding the weights inherited from the parent and are changed in place. Up to
// the wind level they are reset; one level further only w2 is replaced, so w1 stays as it was at
// the attachment point. With flex 0.4, halfway along, the weight is 1 - 0.4 * 0.5 = 0.8.
void CBranch::ComputeWindWeights(float& w1, float& w2, int level, float t, float flex) const
{
    const BranchStatics& st = Statics();
    if (level < st.windLevel) {
        w1 = 1, w2 = 1;
    } else if (level == st.windLevel) {
        w1 = 1 - flex * t, w2 = 1;
    } else if (level == st.windLevel + 1) {
        w2 = 1 - flex * t;
    } else if (st.windFalloff) {
        w2 = w2 * (1 - flex);
    }
}

void CBranch::GravityBend(SBranchVertex& v, const SArbBranchInfo& info, float t, float strength) const
{
    Vec3 dir = v.orientation.Row(0);
    float a = AngleBetween(dir, kDown) * 57.29578f;
    // Strongest for a horizontal direction and zero for one pointing straight up or down: at 45
    // degrees it is 1 - 45 / 90 = 0.5.
    float factor = 1 - std::fabs(90 - a) / 90;
    Vec3 axis = Normalized(Cross(dir, kDown));
    // A curve value of 0.5 means no bend; 1 gives -1 and 0 gives 1, so the curve can bend either
    // way.
    float amount = (info.curves[kGravityAlong].EvaluateWithVariance(t, false) - 0.5f) * 2 * -1;
    v.orientation = v.orientation * RotAxis(axis, amount * strength * a * factor);
}

// Grows this branch and everything below it, and returns the geometry kind so that the parent can
// decide whether to keep the object. Kind 1 makes rings, kind 0 sends a spine to the frond engine,
// and other kinds return before anything is grown. The order of the random draws shapes the tree,
// so moving a draw changes the result even when the formulas stay the same.
int CBranch::Compute(int seed, float size, int level, const Vec3& position, float pc, const Mat3& orientation,
                     const Vec3& parentAxis, CIndexedGeometry* g, LeafList& leaves, float w1, float w2, int s1,
                     int s2, float parentRadius, bool rootSupport)
{
    BranchStatics& st = Statics();
    CArbRandom rnd;
    st.leafTwistCursor = 0;
    CFrondEngine* fe = st.frondEngine;
    int frondLevel = fe ? fe->frondLevel : 1;
    int kind = level < frondLevel ? 1 : ChooseGeometryKind(pc);
    if (kind == 0 && rootSupport) kind = 1;
    if (kind != 0 && kind != 1) return kind == 2 ? 2 : kind;
    if (kind == 0 && !fe) kind = 1;

    // Selectors count up from the seed; only their low byte is used, so they wrap.
    if (level == st.windLevel) s1 = int(st.nextWindMatrix++);
    // A branch at one of the two wind levels takes the next number from a shared counter and
    // passes it down, so its descendants carry the same selector.
    if (level == st.windLevel + 1) s2 = int(st.nextWindMatrix++);
    // The root prepares the leaf candidate lists once for the whole tree, before any leaf can be
    // placed.
    if (level == 0) BuildLeafCandidates();
    if (!rootSupport && (level < 0 || size_t(level) >= st.levels.size())) return kind;
    const SArbBranchInfo& info = rootSupport ? *st.rootSupport : *st.levels[size_t(level)];
    // Levels below the geometry level are computed but not drawn; they still carry their children.
    bool rings = kind == 1 && level >= st.geometryLevel && g;
    // Noted before the first ring is written; the normal pass and the strips address this branch's
    // vertices from here.
    if (rings) firstVertex = g->VertexCursor();
    percent = pc;
    if (kind == 1) ComputeFlares(info);

    float length = info.curves[kLength].EvaluateWithVariance(pc, false) * size;
    float startRotation = rnd.uniform(-180.0f, 180.0f);
    float startAngle = info.curves[kStartAngle].EvaluateWithVariance(pc, false);
    float gravityStrength = info.curves[kGravityStrength].EvaluateWithVariance(pc, false);
    float radius = std::fabs(info.curves[kRadius].EvaluateWithVariance(pc, false) * size);
    float flexibility = info.curves[kFlexibility].EvaluateWithVariance(pc, false);
    int sidesI = info.sides;
    float phase = (startRotation + 180.0f) / 360.0f + pc;
    float maxRadius = info.curves[kRadius].End() * size;
    // A drawn child may be at most 85 percent as thick as its parent at the joint: a parent radius
    // of 2 caps it at 1.7.
    if (level > st.geometryLevel && parentRadius > 0 && maxRadius > 0.85f * parentRadius) maxRadius = 0.85f * parentRadius;
    radius = std::min(radius, maxRadius);
    float baseRadius = info.curves[kRadiusAlong].EvaluateWithVariance(0, false) * radius;
    int n = info.segments + 1;

    if (kind == 0 && fe->overrideOn) {
        n = fe->overrideSegments + 1;
    } else {
        float r = info.segmentReduction;
        float lo = info.curves[kLength].Start() * size, hi = info.curves[kLength].End() * size;
        if (r != 1 && lo < hi) {
            float f = Clamp01((length - lo) / (hi - lo));
            // Shorter branches get fewer vertices, on a line from r * n at the shortest length to
            // n at the longest. With r = 0.5 and n = 9 that is int(4.5) = 4 up to 9, and never
            // under 2. Sides are reduced the same way by radius, never under 3.
            n = std::max(2, int(r * float(n) + (float(n) - r * float(n)) * f));
        }
        r = info.sideReduction;
        lo = info.curves[kRadius].Start() * size, hi = info.curves[kRadius].End() * size;
        if (r != 1 && lo < hi) {
            float f = Clamp01((radius - lo) / (hi - lo));
            sidesI = std::max(3, int(r * float(sidesI) + (float(sidesI) - r * float(sidesI)) * f));
        }
    }
    sides = uint16_t(sidesI);
    // One vertex makes no segment, so there is nothing to draw or to attach children to. Returning
    // here also keeps n - 1 from being zero below.
    if (n < 2) {
        vertexCount = n;
        return kind;
    }
    vertexCount = n;
    vertices.assign(size_t(n), SBranchVertex());

    bool twistFlipped = false;  // decided at vertex 0, used by the rings' texture twist
    auto sideCount = [&](float t) {
        // Tapers from the full number of sides down to a triangle: with 11 sides and a curve value
        // of 0.5, 8 * 0.5 + 3 = 7.
        return int(float(sidesI - 3) * Clamp01(info.curves[kSideTaper].Evaluate(t)) + 3.0f);
    };
    // Sends a finished vertex on as a ring or a frond spine point. A ring branch that is not drawn
    // passes through without output.
    auto emit = [&](SBranchVertex& v, float t, int sc) {
        if (rings) {
            ComputeCrossSection(v, t, sc, g, info, v.windWeight1, v.windWeight2, s1, s2, phase, maxRadius, size,
                                vertices[0].radius, length, twistFlipped);
        } else if (kind == 0) {
            SFrondSpinePoint sp;
            sp.position = v.position;
            sp.orientation = v.orientation;
            sp.windWeight1 = v.windWeight1, sp.windWeight2 = v.windWeight2;
            sp.selector1 = s1, sp.selector2 = s2;
            fe->AddSpinePoint(sp);
        }
    };

    // Vertex 0.
    SBranchVertex& v0 = vertices[0];
    v0.position = position;
    // A branch that starts under the floor is left alone until it has risen above it.
    bool aboveFloor = st.floorHeight <= position.z;
    float d1 = info.curves[kDisturbance].VarianceOnly(0);
    float d2 = info.curves[kDisturbance].VarianceOnly(0);
    Mat3 M = orientation;
    Vec3 axis = M.Times(parentAxis);
    M = RotAxis(axis, startRotation) * M;
    M = RotYZ(startAngle + d2, d1) * M;
    v0.orientation = M;
    v0.radius = info.curves[kRadiusAlong].EvaluateWithVariance(0, true) * radius;
    float flex = info.curves[kFlexibilityAlong].EvaluateWithVariance(0, false) * flexibility;
    GravityBend(v0, info, 0, gravityStrength);
    // The whole-degree part of the random turn decides: 38.2 is even and flips, 37.6 is odd and
    // does not. This way no extra random number is drawn.
    twistFlipped = !info.fixedTwistSign && (int(startRotation) % 2 == 0);
    {
        float ang = info.curves[kTwist].Evaluate(0) * info.twistScale;
        if (twistFlipped) ang = -ang;
        v0.orientation = v0.orientation * RotZ(ang);
    }
    v0.direction = v0.orientation.Row(0);
    v0.childCount = 0;
    v0.windWeight1 = w1, v0.windWeight2 = w2;
    ComputeWindWeights(v0.windWeight1, v0.windWeight2, level, 0, flex);
    v0.sides = sideCount(0);
    // The frond must be opened before emit adds its first point, and it is closed after the last
    // one.
    if (kind == 0) fe->BeginFrond(n);
    emit(v0, 0, v0.sides);
    v0.distance = 0;

    float distSoFar = 0;
    for (int i = 1; i < n; ++i) {
        SBranchVertex& prev = vertices[size_t(i - 1)];
        SBranchVertex& v = vertices[size_t(i)];
        // The exponent shifts vertices along the branch. With 5 vertices and exponent 2, vertex 2
        // sits at 0.5 squared, 0.25, so they crowd near the base.
        float t = std::pow(float(i) / float(n - 1), info.segmentExponent);
        // t * length is the distance from the base, so what has been covered already is taken off
        // to get this segment's length.
        float step = t * length - distSoFar;
        v.sides = sideCount(t);
        v.radius = info.curves[kRadiusAlong].EvaluateWithVariance(t, true) * radius;
        flex = info.curves[kFlexibilityAlong].EvaluateWithVariance(t, false) * flexibility;
        v.orientation = prev.orientation;
        GravityBend(v, info, t, gravityStrength);
        d1 = info.curves[kDisturbance].VarianceOnly(t);
        d2 = info.curves[kDisturbance].VarianceOnly(t);
        v.orientation = RotYZ(d2, d1) * v.orientation;
        float ang = info.curves[kTwist].Evaluate(t) * info.twistScale;
        if (twistFlipped) ang = -ang;
        v.orientation = v.orientation * RotZ(ang);
        v.direction = v.orientation.Row(0);
        // The step follows the previous vertex's direction, so a bend made here shows only in the
        // next segment.
        v.position = prev.position + prev.direction * step;
        if (st.floorEnabled && aboveFloor && level >= st.firstFloorLevel && prev.position.z >= v.position.z) {
            // Depth under the floor is scaled rather than cut off, and only while the branch is
            // not rising. With the floor at 0, z at -4, scale 0.5 and p = 0.5, the vertex ends at
            // -1.
            float p = std::pow(float(i) / float(n - 1), st.floorExponent);
            if (v.position.z < st.floorHeight)
                v.position.z = st.floorHeight + (v.position.z - st.floorHeight) * st.floorScale * p;
        }
        if (st.floorHeight <= v.position.z) aboveFloor = true;
        v.childCount = 0;
        v.windWeight1 = w1, v.windWeight2 = w2;
        ComputeWindWeights(v.windWeight1, v.windWeight2, level, t, flex);
        emit(v, t, v.sides);
        distSoFar += step;
        v.distance = distSoFar;
    }

    if (kind == 0) {
        fe->EndFrond(baseRadius);
    } else if (rings) {
        if (g->VertexCount() > kMaxTreeVertices) throw std::runtime_error("the tree grows too many vertices");
        // The cursor goes back to this branch's first vertex so that the second pass adds normals
        // or colors to the vertices already written. ComputeNormals advances once per vertex and
        // so ends where the rings ended.
        g->SetVertexCursor(firstVertex);
        ComputeNormals(g, info.curves[kNormalSmoothingAlong], info.curves[kNormalSmoothingParent].Evaluate(pc));
    }

    // Children.
    int childLevel = level + 1;
    // The last level record describes leaves: with 4 records, children at level 3 are leaves, not
    // branches.
    bool leafLevel = childLevel >= int(st.levels.size()) - 1;
    float first = info.firstPosition, last = info.lastPosition;
    auto childCount = [&](float frequency) {
        // The frequency is relative to the tree size: frequency 20, size 10 and length 5 give 10
        // children. The test comes before the cast because converting NaN or a too large float to
        // int is undefined.
        float n = frequency / size * length;
        if (std::isnan(n) || std::fabs(n) >= float(kMaxChildrenPerBranch))
            throw std::runtime_error("a branch asks for too many children");
        return int(n);
    };
    int regular = size > 0 ? childCount(info.frequency) : 0;
    int total = regular;
    const SArbBranchInfo& rs = *st.rootSupport;
    // Root support branches come after the regular children in the same loop, at w >= regular.
    // They have no children of their own.
    if (childLevel == rs.level && size > 0) total += childCount(rs.rootFrequency);
    if (rootSupport) total = 0;
    if (regular < 0) regular = 0;
    if (total < 0) total = 0;
    if (leafLevel && !st.leavesWanted) total = 0;
    int curSeed = seed;
    for (int w = 0; w < total; ++w) {
        // Counts attempts over the whole tree, including those rejected further down, so growth
        // stays bounded even when few children are kept.
        if (++st.childTries > kMaxTreeChildren) throw std::runtime_error("the tree grows too many branches or leaves");
        bool extra = w >= regular;
        if (w == regular) {
            rnd.reseed(seed);
        } else if (!leafLevel && w < regular) {
            // Each regular branch child has its own seed, so seed 100 gives 103, 106, 109. The sum
            // is done unsigned because signed overflow is undefined. Leaves go on with the running
            // sequence.
            curSeed = int(uint32_t(curSeed) + 3u);
            rnd.reseed(curSeed);
        }
        float p;
        // The first child of a drawn branch is put near the end of the range: from 0.2 to 1.0 it
        // lands between 0.88 and 0.96.
        if (!leafLevel && w == 0 && childLevel > st.geometryLevel && !extra)
            p = rnd.uniform(first + (last - first) * 0.85f, first + (last - first) * 0.95f);
        else if (extra)
            p = rnd.uniform(rs.lowest, rs.highest);
        else
            p = rnd.uniform(first, last);
        if (!extra) {
            float u = last != first ? Clamp01((p - first) / (last - first)) : 0.0f;
            float d = info.curves[kDensity].Evaluate(u);
            // A density of 1 keeps the child without using up a table value, so the cursor moves
            // only when a choice is made.
            if (d != 1.0f && st.NextTable(st.densityCursor) > d) continue;
        }
        if (!extra && !leafLevel && info.snapEnabled) {
            if (rnd.uniform(0, 1) <= info.snapProbability) {
                p = SnapToVertex(p, length, info.snapAngle, info.snapLimit);
                if (p < first || p > last) continue;
            }
        }
        if (AncestorRejects(p, info.ancestorLevels, info.ancestorThreshold)) continue;
        int s;
        float f;
        FindSegment(p * length, s, f);
        const SBranchVertex& a = vertices[size_t(s)];
        const SBranchVertex& b = vertices[size_t(s + 1)];
        float cw1 = a.windWeight1 + (b.windWeight1 - a.windWeight1) * f;
        float cw2 = a.windWeight2 + (b.windWeight2 - a.windWeight2) * f;
        if (!leafLevel && !extra) {
            // Brings the generator to a state that depends on curSeed alone, however many draws
            // the position took.
            rnd.reseed(curSeed);
            rnd.uniform(0, 100);
        }
        Vec3 cpos = Lerp(a.position, b.position, f);
        float lo = extra ? rs.lowest : first, hi = extra ? rs.highest : last;
        // The position is rescaled to the allowed range, so children see 0 to 1 even if only part
        // of the branch bears them; an empty range gives 1.
        float cpc = hi != lo ? (p - lo) / (hi - lo) : 1.0f;
        if (leafLevel) {
            PlaceLeaf(size, childLevel, cpos, cpc, a.orientation, a.direction, leaves, cw1, cw2, s1, s2);
        } else {
            float cr = a.radius + (b.radius - a.radius) * f;
            auto child = MakeTreePtr<CBranch>("CBranch::Compute, m_vChildren", this);
            int ck;
            // The first drawn level starts from a default orientation and the up axis, so bends of
            // the undrawn levels before it do not carry over.
            if (childLevel == st.geometryLevel)
                ck = child->Compute(curSeed, size, childLevel, cpos, cpc, Mat3(), kUp, g, leaves, cw1, cw2, s1, s2,
                                    cr, false);
            else
                ck = child->Compute(curSeed, size, childLevel, cpos, cpc, a.orientation, a.direction, g, leaves,
                                    cw1, cw2, s1, s2, cr, extra);
            bool frondsOn = fe && fe->enabled;
            // With fronds active, only ring branches stay in the tree. A frond child is destroyed
            // at the end of this pass, after its spine points have gone to the frond engine.
            if (!(frondsOn && ck != 1)) children.push_back({s, f, std::move(child)});
        }
    }
    // This list holds the leaves of one branch, for the spacing test of mode 1, so it must be
    // empty before the next branch starts.
    if (leafLevel) st.staticLeaves.clear();
    ComputeArea();
    return kind;
}

// Finds the segment holding distance d, given in length units and not as a fraction, and how far
// into it d lies. With distances 0, 2, 5 and d = 3, s is 1 and f is 1/3. Needs at least two
// vertices.
void CBranch::FindSegment(float d, int& s, float& f) const
{
    int n = int(vertices.size());
    s = -1;
    for (int i = 1; i < n; ++i)
        if (vertices[size_t(i)].distance > d) {
            s = i - 1;
            break;
        }
    if (s < 0) s = n - 2;  // at or past the tip: the last segment
    float span = vertices[size_t(s + 1)].distance - vertices[size_t(s)].distance;
    f = span > 0 ? Clamp01((d - vertices[size_t(s)].distance) / span) : 0.0f;
}

// Moves a child to the nearest vertex and returns its position as a fraction, or -1 if there is no
// usable one. The tip is never used: with distances 0, 2, 5 and a wanted 4, the nearest vertex is
// the last, so the result is -1. childCount limits how many children may share a vertex.
float CBranch::SnapToVertex(float p, float length, float snapAngle, int snapLimit)
{
    int n = int(vertices.size());
    if (n < 2 || length == 0) return -1;
    float d = p * length;
    int i = 0;
    for (int k = 1; k < n; ++k)
        if (vertices[size_t(k)].distance > d) {
            i = k - 1;
            break;
        }
    if (i + 1 < n && vertices[size_t(i + 1)].distance - d < d - vertices[size_t(i)].distance) ++i;
    if (i >= n - 1 || vertices[size_t(i)].childCount >= snapLimit) return -1;
    vertices[size_t(i)].childCount++;
    // The base has no earlier direction to compare with, so it counts as a bend of 180 degrees.
    float bend = i == 0 ? 180.0f : AngleBetween(vertices[size_t(i)].direction, vertices[size_t(i - 1)].direction) * 57.29578f;
    return snapAngle <= bend ? vertices[size_t(i)].distance / length : -1.0f;
}

// k picks whose position is tested: 0 the child's own, 1 this branch's percent, 2 its parent's,
// stopping at the root. A threshold of 0.3 rejects values under 0.3, and -0.3 rejects values over
// 0.3.
bool CBranch::AncestorRejects(float p, int k, float a) const
{
    float x = p;
    if (k != 0) {
        const CBranch* b = this;
        for (int steps = 0; b->parent && steps < k - 1; ++steps) b = b->parent;
        x = b->percent;
    }
    return a >= 0 ? x < a : x > -a;
}

// ---- mesh ----

void CBranch::ComputeFlares(const SArbBranchInfo& info)
{
    flares.clear();
    int count = info.flareCount;
    if (count <= 0) return;
    // Flares draw from ArbCrtRand, unlike the CArbRandom objects used for the rest of the branch.
    // Dividing by 32767 maps the numbers 0 to 32767 onto a to b.
    auto rnd = [](float a, float b) { return a + (float(ArbCrtRand::rand()) / 32767.0f) * (b - a); };
    float start = rnd(0, 2 * kPi);
    float step = 2 * kPi / float(count);
    flares.assign(size_t(count), SBranchFlare{0, 0, 1, 0, 1, 0});
    for (int k = 0; k < count; ++k) {
        SBranchFlare& f = flares[size_t(k)];
        // With a spacing of 1 the flares are evenly spread: four of them stand 90 degrees apart
        // from a random start. A smaller spacing lets flare k fall short of its even place.
        f.angle = rnd(info.flareAngleSpacing * step, step) * float(k) + start;
        if (f.angle > 2 * kPi) f.angle -= 2 * kPi;
        f.radialExponent = info.flareRadialExponent;
        f.lengthExponent = info.flareLengthExponent;
        // Widths are given in degrees and stored in radians, to compare with the ring angles.
        f.halfWidth = rnd(info.flareWidth - info.flareWidthVariance, info.flareWidth + info.flareWidthVariance) / 57.29578f;
        f.length = rnd(info.flareLength - info.flareLengthVariance, info.flareLength + info.flareLengthVariance);
        f.strength = rnd(info.flareStrength - info.flareStrengthVariance, info.flareStrength + info.flareStrengthVariance);
    }
}

// Gives what a flare adds to the radius factor at one angle and height. It is the full strength at
// the flare's centre on the base, and falls to 0 at halfWidth to the side and at length upward.
float CBranch::FlareFactor(const SBranchFlare& f, float angle, float t) const
{
    float a = angle, b = f.angle;
    // Takes the short way round the circle: for 0.1 and 6.2 the smaller becomes about 6.38, so the
    // distance is about 0.18 and not 6.1.
    if (std::fabs(a - b) > kPi) (a < b ? a : b) += 2 * kPi;
    float d = std::fabs(a - b);
    if (d >= f.halfWidth || f.length - t <= 0 || f.length <= 0) return 0;
    return f.strength * std::pow(1 - d / f.halfWidth, f.radialExponent) *
           std::pow((f.length - t) / f.length, f.lengthExponent);
}

void CBranch::ComputeTexCoords(const SArbTexCoordControl& c, float s, float t, float phase, float firstRadius,
                               float relLength, bool flipped, float& u, float& v) const
{
    float twist = flipped ? -c.twist : c.twist;
    float vRep = c.vAbsolute ? c.vTiling : c.vTiling * relLength;
    // Unless absolute, u tiling is per unit of circumference, so thick branches repeat the texture
    // more often.
    float uRep = c.uAbsolute ? c.uTiling : c.uTiling * firstRadius * 2 * kPi;
    if (!c.uWindow) {
        u = s * uRep + c.uOffset + twist * t;
    } else {
        float start = std::max(0.0f, c.uOffset * 90.0f);
        for (int guard = 0; start > 360.0f && guard < 64; ++guard) start -= 360.0f;
        if (start > 360.0f) start = std::fmod(start, 360.0f);
        float span = uRep != 0 ? 360.0f / uRep : 0.0f;
        float end = start + span;
        // A window running past 360 degrees is moved back to end there. An offset of 3 starts at
        // 270 and a tiling of 2 spans 180, so it becomes 180 to 360, and s = 0.75 lands in its
        // middle.
        if (end > 360.0f) end = 360.0f, start = 360.0f - span;
        // The limits are ordered first because a negative tiling makes the span negative, and
        // std::clamp needs low <= high.
        float a = std::clamp(s * 360.0f, std::min(start, end), std::max(start, end));
        u = span != 0 ? c.uMin + (c.uMax - c.uMin) * (a - start) / span : c.uMin;
    }
    v = vRep * (t + (c.vRandomOffset ? phase : 0.0f)) - c.vOffset;
    if (c.vClamp) v = c.vMin + (c.vMax - c.vMin) * Clamp01(v);
}

void CBranch::ComputeCrossSection(SBranchVertex& vx, float t, int sc, CIndexedGeometry* g, const SArbBranchInfo& info,
                                  float w1, float w2, int s1, int s2, float phase, float maxRadius, float size,
                                  float firstRadius, float length, bool flipped)
{
    BranchStatics& st = Statics();
    vx.sides = sc;
    float rp = info.curves[kRoughnessAlong].Evaluate(t);
    Vec3 row1 = vx.orientation.Row(1), row2 = vx.orientation.Row(2);
    Vec3 saved;
    float relLength = size != 0 ? length / size : 0.0f;
    // Writes sc + 1 vertices for sc sides: the last repeats the first position, but with s = 1
    // instead of 0, so the texture does not run backwards over the closing side.
    for (int k = 0; k <= sc; ++k) {
        float s = float(k) / float(sc);
        float angle = 2 * kPi * s;
        for (int layer = 0; layer < 7; ++layer) {
            float u, v;
            ComputeTexCoords(info.layers[layer], s, t, phase, firstRadius, relLength, flipped, u, v);
            g->AddTexCoord(layer, u, v, -1);
        }
        Vec3 radial = row1 * std::cos(angle) + row2 * std::sin(angle);
        Vec3 tangent = row1 * std::cos(angle + kPi / 2) + row2 * std::sin(angle + kPi / 2);
        g->AddTangent(tangent);
        g->AddBinormal(Cross(radial, tangent));
        Vec3 pos;
        if (k == sc) {
            pos = saved;
        } else {
            float F = 1;
            for (const SBranchFlare& f : flares) F += FlareFactor(f, angle, t);
            float ratio = maxRadius != 0 ? vx.radius / maxRadius : 0.0f;
            float R = vx.radius + std::cos(angle * info.roughnessFreqAround) * size * ratio * info.roughness * rp *
                                      std::sin(t * info.roughnessFreqAlong) * std::sin(t * info.roughnessFreqAround);
            // The cap applies to the regular roughness only; random roughness and flares come
            // after it and may go beyond maxRadius.
            R = std::min(R, maxRadius);
            R += (st.NextTable(st.roughnessCursor) - 0.5f) * 2 * info.randomRoughness * size * ratio * rp;
            pos = vx.position + radial * (R * F);
            // Reusing the first position closes the ring exactly, which a fresh random roughness
            // value would not.
            if (k == 0) saved = pos;
        }
        g->AddVertex(pos);
        if (g->windData) {
            g->AddWind1(w1, s1);
            g->AddWind2(w2, s2);
        }
        g->AdvanceCursor();
    }
}

// Works out a normal from the neighbours around the ring and along the branch, then blends it with
// the branch direction. All rings must be written already, and the cursor must stand at
// firstVertex.
void CBranch::ComputeNormals(CIndexedGeometry* g, const stBezierSpline& along, float A)
{
    const ArbVector<Vec3>& P = g->m_positions;
    int n = int(vertices.size());
    int total = 0;
    for (const auto& v : vertices) total += v.sides + 1;
    auto at = [&](int j) {
        // The first and last rings lack a neighbour on one side; clamping keeps lookups inside
        // this branch's vertices.
        j = std::clamp(j, 0, total - 1);
        return P[size_t(firstVertex + j)];
    };
    CLightingEngine* light = Statics().lighting;
    int r = 0;
    for (int i = 0; i < n; ++i) {
        int c = vertices[size_t(i)].sides;
        Vec3 dir = vertices[size_t(i)].direction;
        for (int k = 0; k <= c; ++k) {
            // Vertex c of a ring lies at the same place as vertex 0, so the neighbours at the seam
            // skip over it; otherwise the difference could be zero.
            int prev = k == 0 ? r + c - 1 : r + k - 1;
            int next = k == c ? r + 1 : r + k + 1;
            Vec3 around = Normalized(at(next) - at(prev));
            float gk = float(k) / float(c);
            int pr = r + k, nr = r + k;
            if (i > 0) {
                int h = vertices[size_t(i - 1)].sides;
                // Picks the vertex at the same fraction of the previous ring, which may have
                // another number of sides. With h = 8 and gk = 0.5 it is r - 9 + 4 = r - 5.
                pr = r + int(float(h) * gk) - h - 1;
            }
            if (i < n - 1) {
                int h = vertices[size_t(i + 1)].sides;
                nr = r + c + int(float(h) * gk) + 1;
            }
            Vec3 alongV = Normalized(at(nr) - at(pr));
            Vec3 N = Cross(around, alongV);
            if (N.x == 0 && N.y == 0 && N.z == 0) N = dir;
            float u = n > 1 ? float(i) / float(n - 1) : 0.0f;
            // The smoothing weight rises from A at the base to 1 at the tip before the curve
            // scales it: A = 0.2 and u = 0.25 give 0.2 + 0.5 * 0.8 = 0.6. A weight of 0 leaves
            // just the branch direction.
            float w = (A + std::sqrt(u) * (1 - A)) * along.Evaluate(u);
            N = Normalized(dir + (N - dir) * w);
            // With method 1 the light is worked out now and stored as a color, in place of a
            // normal.
            if (light && light->branchMethod == 1) {
                Vec3 col = light->VertexColor(at(r), N, 0);
                g->AddColor(col.x, col.y, col.z);
            } else {
                g->AddNormal(N);
            }
            g->AdvanceCursor();
        }
        r += c + 1;
    }
}

void CBranch::ComputeLodStrips(int lod, CIndexedGeometry* g)
{
    // A branch without rings keeps firstVertex at -1 and has nothing to index.
    if (sides < 2 || firstVertex == -1 || vertices.size() < 2) return;
    ArbVector<int32_t> idx;
    idx.reserve(200);
    int offset = 0;
    for (size_t i = 0; i + 1 < vertices.size(); ++i) {
        // Both rings are walked in as many steps as the larger one has vertices. The smaller one
        // repeats some indexes, which gives zero-area triangles where the side counts differ.
        int a = vertices[i].sides + 1, b = vertices[i + 1].sides + 1, m = std::max(a, b);
        for (int j = 0; j < m; ++j) {
            float x = m > 1 ? float(j) / float(m - 1) : 0.0f;
            int ia = int(float(a - 1) * x + 0.5f), ib = int(float(b - 1) * x + 0.5f);
            idx.push_back(firstVertex + offset + a + ib);
            idx.push_back(firstVertex + offset + ia);
        }
        // Repeating the upper ring's last index adds zero-area triangles that carry the single
        // strip on to the next pair of rings.
        int32_t dup = idx[idx.size() - 2];
        idx.push_back(dup);
        idx.push_back(dup);
        offset += a;
    }
    g->AddStrip(lod, idx.data(), int(idx.size()));
    // With 4 levels of detail the values are 0.75, 0.5, 0.25 and, for the last, -1.
    float value = lod == g->LodCount() - 1 ? -1.0f : 1.0f - float(lod + 1) / float(g->LodCount());
    for (int32_t i : idx) g->SetLodValue(i, value);
}

// ---- leaves ----

void CBranch::BuildLeafCandidates()
{
    BranchStatics& st = Statics();
    st.specialCandidates.clear();
    st.ordinaryCandidates.clear();
    if (!st.leafInfo) return;
    for (size_t i = 0; i < st.leafInfo->textures.size(); ++i) {
        auto& list = st.leafInfo->textures[i].special ? st.specialCandidates : st.ordinaryCandidates;
        // Each texture takes two entries, so texture 3 is listed as 6 and 7. AddLeaf gets the
        // texture back by halving the entry.
        list.push_back(int(2 * i));
        list.push_back(int(2 * i + 1));
    }
}

void CBranch::PlaceLeaf(float size, int level, const Vec3& pos, float pc, const Mat3& orientation,
                        const Vec3& parentAxis, LeafList& leaves, float w1, float w2, int s1, int s2)
{
    BranchStatics& st = Statics();
    // A tree of one level has no leaf level record to read.
    if (level < 0 || size_t(level) >= st.levels.size()) return;
    const SArbBranchInfo& info = *st.levels[size_t(level)];
    CArbRandom rnd;
    // A leaf's stalk is one segment long, with 0 segments counted as 1 to avoid a division by
    // zero.
    float stalk = info.curves[kLength].EvaluateWithVariance(pc, false) * size /
                  float(info.segments != 0 ? info.segments : 1);
    float turn = rnd.uniform(-180, 180);
    Mat3 M = orientation;
    M = RotAxis(M.Times(parentAxis), turn) * M;
    M = RotY(60) * M;
    Vec3 d0 = M.Row(0);
    Vec3 p1 = pos + d0 * stalk;
    Vec3 direction = Normalized(p1 - pos);
    Vec3 up = direction;
    if (!vertices.empty()) {
        // Chooses the second direction for the leaf normal. At 0 it is the branch direction near
        // pc; otherwise it points from the start of an ancestor to the leaf, where 1 means this
        // branch.
        int k = st.leafInfo->ancestorLevels;
        if (k > 0) {
            const CBranch* b = this;
            int steps = 0;
            while (steps < k - 1 && b) b = b->parent, ++steps;
            // If the walk runs past the root, b is null and this branch's own start is used.
            Vec3 p = (b && !b->vertices.empty()) ? b->vertices[0].position : vertices[0].position;
            up = p1 - p;
        } else {
            int vi = int(pc * float(vertices.size() - 1));
            vi = std::clamp(vi, 0, int(vertices.size()) - 1);
            up = vertices[size_t(vi)].direction;
        }
    }
    up = Normalized(up);
    AddLeaf(p1, pc, direction, up, leaves, w1, w2, s1, s2);
}

// Decides whether a special texture may be used here. The position must lie strictly beyond the
// threshold, on the side its sign selects, and only then is a random number drawn against the
// probability.
bool CBranch::LeafAllowed(float pc)
{
    const SArbLeafInfo& li = *Statics().leafInfo;
    float x = pc;
    if (li.specialLevels != 0) {
        const CBranch* b = this;
        for (int steps = 0; b->parent && steps < li.specialLevels - 1; ++steps) b = b->parent;
        x = b->percent;
    }
    float a = li.specialThreshold;
    if (a >= 0 && x <= a) return false;
    if (a < 0 && x >= -a) return false;
    CArbRandom rnd;
    return rnd.uniform(0, 1) <= li.specialProbability;
}

// Tests a cube around the new leaf against the positions in the list. A 2 by 3 leaf with factor
// 0.5 is refused only if another is closer than 1.5 on all three axes. The scan is linear, so its
// cost grows with the list.
bool CBranch::LeafHasRoom(const Vec3& pos, int texture, const LeafList& list)
{
    const SArbLeafInfo& li = *Statics().leafInfo;
    const Vec3& dim = li.textures[size_t(texture)].dimensions;
    float size = (dim.x > dim.y ? dim.x : dim.y) * li.spacingFactor;
    for (size_t i = list.size(); i-- > 0;) {
        const Vec3& q = list[i].position;
        if (std::fabs(q.x - pos.x) < size && std::fabs(q.y - pos.y) < size && std::fabs(q.z - pos.z) < size)
            return false;
    }
    return true;
}

// Picks a texture entry, checks the spacing, and builds brightness, wind data, corner frames and
// color before storing the leaf. An early return leaves the leaf out without an error.
void CBranch::AddLeaf(const Vec3& pos, float pc, const Vec3& dir, const Vec3& up, LeafList& leaves, float w1,
                      float w2, int s1, int s2)
{
    BranchStatics& st = Statics();
    const SArbLeafInfo& li = *st.leafInfo;
    if (li.textures.empty()) return;
    CArbRandom rnd;
    int entry;
    if (!st.specialCandidates.empty() && LeafAllowed(pc)) {
        const auto& l = st.specialCandidates;
        entry = l.size() >= 2 ? l[size_t(int64_t(rnd.uniform(0, 100000)) % int64_t(l.size()))] : l[0];
    } else {
        const auto& l = st.ordinaryCandidates;
        if (l.empty()) return;
        entry = l.size() == 1 ? l[0] : l[size_t(int64_t(rnd.uniform(0, 1000000)) % int64_t(l.size()))];
    }
    int tex = entry / 2;
    if (size_t(tex) >= li.textures.size()) return;
    const SArbLeafTexture& T = li.textures[size_t(tex)];
    // Mode 1 compares with leaves of the same branch only, mode 2 with those of the whole tree.
    if (li.spacingMode == 1 && !LeafHasRoom(pos, tex, st.staticLeaves)) return;
    if (li.spacingMode == 2 && !LeafHasRoom(pos, tex, leaves)) return;
    float factor = 1;
    if (li.dimming) {
        float product = pc;
        const CBranch* b = this;
        for (int k = 0; k < li.ancestorLevels && b; ++k) {
            product *= b->percent;
            b = b->parent;
        }
        // dimmingShare sets how much the position counts: a product of 0.25 and a share of 0.6
        // give 0.25 + 0.75 * 0.4 = 0.55. A share of 0 gives full brightness.
        factor = product + (1 - product) * (1 - li.dimmingShare);
    }
    int groups = li.rockingGroups > 0 ? li.rockingGroups : 1;
    float brightF = std::clamp(factor * 255.0f, 0.0f, 255.0f);
    CBillboardLeaf leaf(pos, uint8_t(int(brightF)), uint8_t(int64_t(rnd.uniform(0, 10000)) % groups), w1, w2, s1, s2);
    leaf.textureEntry = uint8_t(entry & 0xFF);

    Vec3 N = dir;
    if (QuickLength(up) >= 0.0001f) N = dir + (up - dir) * T.colorVariance;
    N = Normalized(N);
    Vec3 N0 = N;
    CLightingEngine* light = st.lighting;
    if (light && light->leafMethod == 0 && T.meshLeaf) N = Normalized(N + (kUp - N) * T.verticalBias);
    Vec3 side = Normalized(Cross(N, kUp));
    Vec3 top = Normalized(Cross(side, N));
    // For a normal close to vertical the cross product with up vanishes and gives no side axis, so
    // top is taken from the horizontal part of the unbiased normal instead.
    if (QuickLength(side) < 0.5f) {
        top = Normalized(Vec3(-N0.x, -N0.y, 0));
        side = Normalized(Cross(N, top));
    }
    if (T.meshLeaf && T.rotationRange != 0) {
        Mat3 basis = Mat3::Rows(side, top, N);
        // Maps a table value onto plus or minus the range: 0.75 with range 30 gives 15.
        float angle = st.NextTable(st.leafTwistCursor) * 2 * T.rotationRange - T.rotationRange;
        basis = RotZ(angle) * basis;
        side = basis.Row(0), top = basis.Row(1), N = basis.Row(2);
    }
    if (!li.cupping || T.meshLeaf) {
        for (int k = 0; k < 4; ++k) leaf.normals[k] = N, leaf.sides[k] = side, leaf.tops[k] = top;
    } else {
        float c = li.cupAngle;
        // Cupping gives each corner its own normal: leaned to one side or the other by the angle,
        // then pulled up for corners 0 and 1 and down for 2 and 3. An angle of 40 pulls by 0.4.
        const float angles[4] = {-c, c, c, -c};
        const Vec3 targets[4] = {kUp, kUp, kDown, kDown};
        for (int k = 0; k < 4; ++k) {
            float s = std::sin(angles[k] * kDegToRad), co = std::cos(angles[k] * kDegToRad);
            Vec3 Nk = side * s + N * co;
            Nk = Normalized(Nk + (targets[k] - Nk) * (c / 100.0f));
            leaf.normals[k] = Nk;
            leaf.sides[k] = Normalized(Cross(Nk, kUp));
            leaf.tops[k] = Normalized(Cross(leaf.sides[k], Nk));
        }
    }
    // One offset for all three channels, so leaves vary in brightness rather than in tint.
    float v = rnd.uniform(-T.colorVariance, T.colorVariance);
    Vec3 col = T.color + Vec3(v, v, v);
    for (int k = 0; k < 4; ++k) leaf.SetColor(col, k, true);
    if (leaves.size() >= kMaxTreeLeaves) throw std::runtime_error("the tree grows too many branches or leaves");
    leaves.push_back(leaf);
    if (li.spacingMode == 1) st.staticLeaves.push_back(leaf);
}

}  // namespace arbor
