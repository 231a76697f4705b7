/*
 * Turns recorded spines into frond meshes with several levels of detail. A spine is fed in by
 * BeginFrond, then AddSpinePoint for its points, then EndFrond, which derives length, width,
 * texture and size; textures must be loaded before EndFrond for it to pick one. Compute then ranks
 * the fronds by size, builds vertices once for those in level 0, and adds index strips per level
 * that reuse these vertices. Two shapes exist: flat crossed blades (type 0) and an extruded
 * profile curve (type 1). The geometry and lighting pointers given to Compute are kept in members
 * that the build helpers read.
 */
#include "Arbor/SourceCode/FrondEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Arbor/SourceCode/ArbRandom.h"
#include "Arbor/SourceCode/IndexedGeometry.h"
#include "Arbor/SourceCode/LightingEngine.h"
#include "Arbor/SourceCode/TreeEngine.h"

namespace arbor {

namespace {
constexpr float kHalfPi = 1.5707963f;
}

// Loads a default curve so that an extrusion has a profile even when the tree file gives no token
// 13005.
CFrondEngine::CFrondEngine() { profile.Parse(kDefaultFrondProfile); }

// Opens a new frond at the back of the list, where the next two methods work. The count is the
// most points it will accept; a negative one becomes 0, so the frond stays empty.
void CFrondEngine::BeginFrond(int count)
{
    SFrond f;
    f.count = count > 0 ? count : 0;
    f.points.reserve(size_t(f.count));
    fronds.push_back(std::move(f));
}

// Points beyond the announced count are dropped silently, as is a point that arrives before any
// BeginFrond.
void CFrondEngine::AddSpinePoint(const SFrondSpinePoint& p)
{
    if (fronds.empty()) return;
    SFrond& f = fronds.back();
    if (int(f.points.size()) < f.count) f.points.push_back(p);
}

// Closes the last frond. Its length is the sum of the distances between neighbouring points, so
// fewer than two points give length, width and size 0.
void CFrondEngine::EndFrond(float baseRadius)
{
    if (fronds.empty()) return;
    SFrond& f = fronds.back();
    f.length = 0;
    for (size_t i = 1; i < f.points.size(); ++i) f.length += QuickDistance(f.points[i].position, f.points[i - 1].position);
    if (!textures.empty()) {
        CArbRandom rnd;
        f.texture = uint8_t(int64_t(rnd.uniform(0, 100000)) % int64_t(textures.size()));
        const SFrondTexture& T = textures[f.texture];
        // The factor 0.5 makes this a half width, because the builders offset to both sides of the
        // spine. With length 10, widthRatio 0.4 and sizeScale 1 it is 2, so a blade is 4 across.
        f.width = f.length * T.widthRatio * 0.5f * T.sizeScale;
        f.angleOffset = rnd.uniform(T.lowAngle, T.highAngle);
        // The current frond is already counted here, so the first, third and fifth fronds get the
        // negated angle and neighbours in the list lean to opposite sides.
        if (fronds.size() % 2 == 1) f.angleOffset = -f.angleOffset;
    } else {
        f.texture = 0;
        f.width = f.length * 0.5f;
        f.angleOffset = 0;
    }
    // This product is the size that Rank compares and sums against its budgets.
    f.size = f.length * baseRadius;
}

// Fills one list of frond indices per level. All the lists are prefixes of the same ordering, so a
// coarser level can reuse what level 0 built.
void CFrondEngine::Rank()
{
    levels.assign(size_t(levelCount > 0 ? levelCount : 0), {});
    float total = 0, largest = 0;
    for (const SFrond& f : fronds) total += f.size, largest = std::max(largest, f.size);
    ArbVector<int> first, others;
    CArbRandom rnd;
    for (size_t i = 0; i < fronds.size(); ++i) {
        SFrond& f = fronds[i];
        // Fronds close to the largest skip the random weighting and go to the front. With largest
        // 10 and keepShare 0.2, sizes above 8 qualify; with keepShare 0 none do, since the test is
        // strict.
        if (f.size > largest * (1 - keepShare)) {
            first.push_back(int(i));
            continue;
        }
        float r = rnd.uniform(0, randomness);
        // At r = 0 the weight is the plain size; a larger r lets size count for less in the order.
        f.weight = (1 - r) * f.size + r * largest * largest;
        others.push_back(int(i));
    }
    std::stable_sort(others.begin(), others.end(), [&](int a, int b) { return fronds[size_t(a)].weight > fronds[size_t(b)].weight; });
    // Inserting at the front puts the kept fronds ahead of the sorted ones, in reverse order of
    // creation.
    for (int i : first) others.insert(others.begin(), i);
    size_t level0Count = 0;
    for (int l = 0; l < levelCount; ++l) {
        // Fractions run evenly from first to last: 1.0 and 0.4 over three levels give 1.0, 0.7 and
        // 0.4. A single level is handled apart because levelCount - 1 would be a zero divisor.
        float fraction = levelCount == 1 ? firstFraction
                                         : firstFraction + (lastFraction - firstFraction) * float(l) / float(levelCount - 1);
        float budget = fraction * total;
        size_t taken = 0;
        if (budget > 0) {
            // The frond that carries the sum past the budget is still taken. For sizes 5, 3, 2 and
            // a budget of 6, the sum goes 5, then 8, and two fronds are listed.
            float sum = 0;
            while (taken < others.size() && !(sum > budget)) sum += fronds[size_t(others[taken])].size, ++taken;
        }
        // A deeper level never lists fronds whose vertices level 0 did not build.
        if (l == 0) level0Count = taken;
        taken = std::min(taken, level0Count);
        levels[size_t(l)].assign(others.begin(), others.begin() + long(taken));
    }
}

float CFrondEngine::LodValue(int l) const
{
    int L = int(levels.size());
    return l == L - 1 ? -1.0f : 1.0f - float(l + 1) / float(L);
}

// Writes the attributes of one vertex at the geometry's cursor, then advances it. The advance has
// to come last, or the remaining attributes would land on the next vertex.
void CFrondEngine::EmitVertex(const Vec3& pos, float u, float v, int tex, const Vec3& n, const Vec3& t, const Vec3& b,
                              const SFrondSpinePoint& sp)
{
    CIndexedGeometry* g = m_geometry;
    g->AddVertex(pos);
    g->AddTexCoord(0, u, v, tex);
    // Method 1 stores a computed colour in place of the normal, tangent and binormal.
    if (m_lighting && m_lighting->frondMethod == 1) {
        Vec3 c = m_lighting->VertexColor(pos, n, 2);
        g->AddColor(c.x, c.y, c.z);
    } else {
        g->AddNormal(n);
        g->AddTangent(t);
        g->AddBinormal(b);
    }
    if (g->windData) {
        g->AddWind1(sp.windWeight1, sp.selector1);
        g->AddWind2(sp.windWeight2, sp.selector2);
    }
    g->AdvanceCursor();
}

// Checks the settings and the vertex total before adding any vertex, then ranks, builds and strips
// the fronds. A null geometry ends the call before Rank, leaving the levels as they were.
void CFrondEngine::Compute(CIndexedGeometry* geometry, CLightingEngine* lighting)
{
    m_geometry = geometry;
    m_lighting = lighting;
    if (!geometry) return;
    if (levelCount < 0 || levelCount > kMaxLodCount) throw std::runtime_error("unusable frond LOD count");
    if (type != 0 && type != 1) throw ArbFileError("default reached in CFrondEngine::Compute()");
    // BuildBlades divides by blades and BuildExtrusion by profileSegments - 1, which explains the
    // lower bounds of 1 and 2.
    if (enabled && (blades < 1 || blades > 64 || profileSegments < 2 || profileSegments > 256))
        throw std::runtime_error("unusable frond blade or profile count");
    Rank();
    // Counted in 64 bits so that large settings cannot wrap round and slip under the limit. Ten
    // points with 2 blades need 40 vertices; with 5 profile segments they need 9 * 10 = 90. Fronds
    // later skipped as too short are included, so this is an upper bound.
    long long count = 0;
    if (!levels.empty())
        for (int i : levels[0]) {
            const SFrond& f = fronds[size_t(i)];
            count += type == 0 ? (long long)f.points.size() * 2 * blades
                               : (long long)(2 * profileSegments - 1) * (long long)f.points.size();
        }
    if (count > kMaxFrondVertices) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "frond vertices exceed %d", kMaxFrondVertices);
        throw ArbRuntimeError(buf);
    }
    geometry->SetLodCount(int(levels.size()));
    if (levels.empty()) return;
    // Remembers which fronds have vertices, so that the strip pass does not use the firstVertex of
    // a skipped one.
    ArbVector<uint8_t> built(fronds.size(), 0);
    for (int i : levels[0]) {
        SFrond& f = fronds[size_t(i)];
        // Fronds too short to have a direction build nothing.
        if (f.points.size() < 2 || f.length <= 0) continue;
        type == 0 ? BuildBlades(f) : BuildExtrusion(f);
        built[size_t(i)] = 1;
    }
    for (size_t l = 0; l < levels.size(); ++l)
        for (int i : levels[l]) {
            if (!built[size_t(i)]) continue;
            type == 0 ? BladeStrips(fronds[size_t(i)], int(l)) : ExtrusionStrips(fronds[size_t(i)], int(l));
        }
}

// Lays out vertices blade by blade, then point by point, two edges per point: index firstVertex +
// b * 2P + 2j + e. BladeStrips depends on this order. At least two points are required, since P -
// 1 is a divisor.
void CFrondEngine::BuildBlades(SFrond& f)
{
    CIndexedGeometry* g = m_geometry;
    int P = int(f.points.size());
    f.firstVertex = g->VertexCursor();
    f.profileVertices = 2;
    // A blade extends to both sides of the spine, so half a turn covers all directions: 2 blades
    // stand at 0 and 90 degrees, 3 at 0, 60 and 120.
    float step = 180.0f / float(blades);
    float w = f.width;
    ArbVector<Vec3> side(static_cast<size_t>(P), Vec3());
    for (int b = 0; b < blades; ++b) {
        int s = g->VertexCursor();
        for (int j = 0; j < P; ++j) {
            // The last point borrows the orientation of the one before it, as no segment starts
            // there.
            Mat3 M = f.points[size_t(j == P - 1 && j > 0 ? j - 1 : j)].orientation;
            M = RotX(float(b) * step + f.angleOffset) * M;
            side[size_t(j)] = Vec3(0, 1, 0) * M;
        }
        for (int j = 0; j < P; ++j) {
            const SFrondSpinePoint& sp = f.points[size_t(j)];
            Vec3 d = j == 0 ? Normalized(f.points[1].position - f.points[0].position)
                            : Normalized(sp.position - f.points[0].position);
            // Inner points average the side vectors of the two adjoining segments, so the blade
            // edge bends smoothly at the joint. The ends have one segment and use its side alone.
            Vec3 off = j == 0 ? side[0] * w
                              : (j == P - 1 ? side[size_t(j - 1)] * w : (side[size_t(j - 1)] + side[size_t(j)]) * (0.5f * w));
            Vec3 cr = Cross(d, side[size_t(j)]);
            // When d and the side vector are nearly parallel the cross product has no usable
            // direction, so d stands in.
            Vec3 n = QuickLength(cr) < 0.1f ? d : Normalized(cr);
            float v = float(j) / float(P - 1);
            EmitVertex(sp.position + off, 1, v, f.texture, d, side[size_t(j)], -n, sp);
            EmitVertex(sp.position - off, 0, v, f.texture, d, side[size_t(j)], -n, sp);
        }
        // Replaces v, so far spaced by point number, with the distance along each edge, so the
        // texture does not stretch where points are unevenly spaced. For edge pieces of 1 and 3,
        // the middle v changes from 0.5 to 0.25 * 0.999. The end points keep 0 and 1.
        for (int e = 0; e < 2; ++e) {
            float totalLen = 0;
            ArbVector<float> run(size_t(P), 0.0f);
            for (int j = 1; j < P; ++j) {
                totalLen += QuickDistance(g->m_positions[size_t(s + 2 * j + e)], g->m_positions[size_t(s + 2 * (j - 1) + e)]);
                run[size_t(j)] = totalLen;
            }
            // An edge without length would divide by zero, so it keeps the v values from the first
            // pass.
            if (totalLen <= 0) continue;
            for (int j = 1; j < P - 1; ++j) {
                int vtx = s + 2 * j + e;
                float u = g->m_layers[0][size_t(2 * vtx)];
                // The cursor is put back after each rewrite because the next blade appends at it.
                int save = g->VertexCursor();
                g->SetVertexCursor(vtx);
                g->AddTexCoord(0, u, run[size_t(j)] / totalLen * 0.999f, -1);
                g->SetVertexCursor(save);
            }
        }
    }
}

// Adds one strip per blade from all 2P of its vertices. Blades are not thinned at coarser levels;
// savings come from Rank listing fewer fronds.
void CFrondEngine::BladeStrips(const SFrond& f, int level)
{
    int P = int(f.points.size());
    for (int b = 0; b < blades; ++b) {
        ArbVector<int32_t> idx;
        for (int k = 0; k < 2 * P; ++k) idx.push_back(f.firstVertex + b * 2 * P + k);
        m_geometry->AddStrip(level, idx.data(), int(idx.size()));
        for (int32_t i : idx) m_geometry->SetLodValue(i, LodValue(level));
    }
}

// Sweeps a mirrored profile along the spine. Vertices lie ring by ring, at firstVertex + i * c + j
// for spine point i and profile point j, the order ExtrusionStrips indexes by.
void CFrondEngine::BuildExtrusion(SFrond& f)
{
    CIndexedGeometry* g = m_geometry;
    int n = profileSegments;
    float w = f.width;
    // The two halves share the centre point: n = 3 gives 5 points, with y at -w, -w/2, 0, w/2 and
    // w.
    int c = 2 * n - 1;
    // Subtracting the curve's value at 0 puts the centre of the profile exactly on the spine.
    float base = profile.EvaluateWithVariance(0, false) * w;
    m_profilePoints.assign(size_t(c), Vec3());
    for (int i = 0; i < n; ++i) {
        float x = 1.0f - float(i) / float(n - 1);
        m_profilePoints[size_t(i)] = Vec3(0, -x * w, profile.EvaluateWithVariance(x, false) * w - base);
    }
    // Mirrors the first half outward from the centre, leaving out the centre itself so it is not
    // doubled.
    for (int i = n - 2, o = n; i >= 0; --i, ++o) {
        Vec3 p = m_profilePoints[size_t(i)];
        m_profilePoints[size_t(o)] = Vec3(p.x, -p.y, p.z);
    }
    m_profileNormals.assign(size_t(c), Vec3());
    m_profileDirections.assign(size_t(c), Vec3());
    auto slope = [&](int a, int b) {
        return std::atan2(m_profilePoints[size_t(b)].z - m_profilePoints[size_t(a)].z,
                          m_profilePoints[size_t(b)].y - m_profilePoints[size_t(a)].y);
    };
    for (int i = 0; i < c; ++i) {
        float a;
        // The halves are mirror images, so the normal at the centre points straight along z. Other
        // inner points average the slopes on either side, and the two rims use their single
        // segment.
        if (i == n - 1) a = kHalfPi;
        else if (i == 0) a = slope(0, 1) + kHalfPi;
        else if (i == c - 1) a = slope(i - 1, i) + kHalfPi;
        else a = 0.5f * (slope(i, i + 1) + slope(i - 1, i)) + kHalfPi;
        m_profileNormals[size_t(i)] = Normalized(Vec3(0, std::cos(a), std::sin(a)));
        // A quarter turn from the normal, giving the direction across the profile; on a flat
        // profile it is +y.
        m_profileDirections[size_t(i)] = Normalized(Vec3(0, -std::cos(a + kHalfPi), -std::sin(a + kHalfPi)));
    }
    f.profileVertices = c;
    f.firstVertex = g->VertexCursor();
    int P = int(f.points.size());
    for (int i = 0; i < P; ++i) {
        float t = float(i) / float(P - 1);
        Mat3 M = RotX(f.angleOffset) * f.points[size_t(i)].orientation;
        // Each ring is averaged with the orientation of the ring before it to soften bends. Ring 0
        // has no predecessor and uses its own twice.
        Mat3 Mp = RotX(f.angleOffset) * f.points[size_t(i > 0 ? i - 1 : 0)].orientation;
        for (int j = 0; j < c; ++j) {
            float u = float(j) / float(c - 1);
            Vec3 pos = f.points[size_t(i)].position + (m_profilePoints[size_t(j)] * M + m_profilePoints[size_t(j)] * Mp) * 0.5f;
            Vec3 N = Normalized((m_profileNormals[size_t(j)] * M + m_profileNormals[size_t(j)] * Mp) * 0.5f);
            Vec3 T = Normalized((m_profileDirections[size_t(j)] * M + m_profileDirections[size_t(j)] * Mp) * 0.5f);
            Vec3 cr = Cross(T, N);
            Vec3 B = QuickLength(cr) < 0.1f ? N : Normalized(cr);
            EmitVertex(pos, u, t, f.texture, N, T, B, f.points[size_t(i)]);
        }
    }
    for (int j = 0; j < c; ++j) {
        ArbVector<float> run(size_t(P), 0.0f);
        float sum = 0;
        for (int i = 1; i < P; ++i) {
            sum += QuickDistance(g->m_positions[size_t(f.firstVertex + i * c + j)],
                                 g->m_positions[size_t(f.firstVertex + (i - 1) * c + j)]);
            run[size_t(i)] = sum;
        }
        if (sum <= 0) continue;
        // Unlike the blade pass, this one includes the last ring, whose v becomes 0.999.
        for (int i = 1; i < P; ++i) {
            int vtx = f.firstVertex + i * c + j;
            float u = g->m_layers[0][size_t(2 * vtx)];
            int save = g->VertexCursor();
            g->SetVertexCursor(vtx);
            g->AddTexCoord(0, u, run[size_t(i)] / sum * 0.999f, -1);
            g->SetVertexCursor(save);
        }
    }
}

// Covers the ring grid with one strip, using fewer rings and profile points at coarser levels. It
// adds no vertices, just skips some of those built.
void CFrondEngine::ExtrusionStrips(const SFrond& f, int l)
{
    int P = int(f.points.size()), c = f.profileVertices;
    int L = int(levels.size());
    // Runs from 1 at the finest level to 0 at the coarsest. With P = 11, fewestSpine = 2 and the
    // middle of three levels, S = int(8 * 0.5 + 3) = 7 rings.
    float fr = L == 1 ? 1.0f : 1.0f - float(l) / float(L - 1);
    int S = int(float(P - (fewestSpine + 1)) * fr + float(fewestSpine + 1));
    int C = int(float(c - (2 * fewestProfile + 1)) * fr + float(2 * fewestProfile + 1));
    if (keepAll) S = P, C = c;
    // At least two rings and two columns must remain, because S - 1 and C - 1 are divisors just
    // below.
    S = std::clamp(S, 2, P);
    C = std::clamp(C, 2, c);
    // Strides through the full grid. For P = 11 and S = 7, B is about 1.83 and the rings used are
    // 0, 1, 3, 5, 7, 9 and 10; the last is forced to P - 1 so the tip is kept.
    float B = float(P) / float(S - 1), A = float(c) / float(C - 1);
    ArbVector<int32_t> idx;
    for (int r = 0; r <= S - 2; ++r) {
        int E = int(float(r) * B);
        int D = int(float(r + 1) * B);
        if (r == S - 2 || D > P - 1) D = P - 1;
        if (E > P - 1) E = P - 1;
        for (int kk = 0; kk < C; ++kk) {
            // Odd rows run backward, so a row starts at the column where the previous one ended
            // and the strip can continue without a jump.
            int k = r % 2 == 0 ? kk : C - 1 - kk;
            int G = int(float(k) * A);
            if (k == C - 1 || G > c - 1) G = c - 1;
            idx.push_back(f.firstVertex + E * c + G);
            idx.push_back(f.firstVertex + D * c + G);
        }
        // Repeating the index joins the rows through triangles of no area. It also makes the row
        // length odd, which flips the winding once and so makes up for the reversed direction of
        // the next row.
        if (r != S - 2) idx.push_back(idx.back());
    }
    m_geometry->AddStrip(l, idx.data(), int(idx.size()));
    for (int32_t i : idx) m_geometry->SetLodValue(i, LodValue(l));
}

// Remaps the texture coordinates of all vertices in the geometry. The corners array must hold
// eight floats; flip negates the odd entries. The cursor is left past the last vertex.
void CFrondEngine::ApplyTextureCoords(CIndexedGeometry* g, int texture, const float* corners, bool flip)
{
    if (!g || !corners) return;
    float c[8];
    for (int i = 0; i < 8; ++i) c[i] = (flip && (i % 2 == 1)) ? -corners[i] : corners[i];
    g->SetVertexCursor(0);
    for (int v = 0; v < g->VertexCount(); ++v) {
        g->MapFrondTexCoords(texture, c);
        g->AdvanceCursor();
    }
}

// Reads token and value pairs in any order until 13001. Settings whose token is absent keep their
// values, and an unknown token throws, since the length of its value could not be known.
void CFrondEngine::ParseFrondInfo(CTreeFileAccess& in)
{
    int t = in.ParseInt();
    while (t != 13001) {
        switch (t) {
        case 13002: frondLevel = in.ParseInt(); break;
        case 13003: type = in.ParseInt(); break;
        case 13004: blades = in.ParseInt(); break;
        case 13006: profileSegments = in.ParseInt(); break;
        case 13009: levelCount = in.ParseInt(); break;
        case 14007: fewestSpine = in.ParseInt(); break;
        case 14008: fewestProfile = in.ParseInt(); break;
        case 13007: enabled = in.ParseBool(); break;
        case 13010: firstFraction = in.ParseFloat(); break;
        case 13011: lastFraction = in.ParseFloat(); break;
        case 13012: randomness = in.ParseFloat(); break;
        case 13013: keepShare = in.ParseFloat(); break;
        case 13005: profile.Parse(in.ParseString()); break;
        case 13008: {
            // A repeated block replaces the earlier texture list instead of adding to it.
            textures.clear();
            // A texture block is at least its opener, one item and 14001.
            int n = in.ParseCount(16, "malformed frond info (token 13008)");
            // EndFrond stores the chosen index in a uint8_t, so the list has to stay within that
            // range.
            if (n > 255) ThrowFileErrorToken("malformed frond info (token %d)", 13008);
            for (int i = 0; i < n; ++i) {
                // Consumes the opening token of the texture block without checking its value.
                in.ParseInt();
                SFrondTexture T;
                int u = in.ParseInt();
                do {
                    switch (u) {
                    case 14002: T.file = StripDirectory(in.ParseString()); break;
                    case 14003: T.widthRatio = in.ParseFloat(); break;
                    case 14004: T.sizeScale = in.ParseFloat(); break;
                    case 14005: T.lowAngle = in.ParseFloat(); break;
                    case 14006: T.highAngle = in.ParseFloat(); break;
                    default: ThrowFileErrorToken("malformed frond texture information (token %d)", u);
                    }
                    u = in.ParseInt();
                } while (u != 14001);
                textures.push_back(T);
            }
            break;
        }
        default: ThrowFileErrorToken("malformed frond info (token %d)", t);
        }
        t = in.ParseInt();
    }
}

// The end token is tested after an item has been handled, so a block that opens with 25001 throws,
// whereas ParseFrondInfo accepts an empty one.
void CFrondEngine::ParseSupplementalFrondInfo(CTreeFileAccess& in)
{
    int t = in.ParseInt();
    do {
        switch (t) {
        case 25002: threshold = in.ParseFloat(); break;
        case 25003: ancestorLevels = in.ParseInt(); break;
        case 25004: kindA = in.ParseInt(); break;
        case 25005: kindB = in.ParseInt(); break;
        case 25006: overrideSegments = in.ParseInt(); break;
        case 25007: overrideOn = in.ParseBool(); break;
        default: ThrowFileErrorToken("malformed supplemental frond info (token %d)", t);
        }
        t = in.ParseInt();
    } while (t != 25001);
    // Checked after the loop, so the limit also applies to a value that was already set when the
    // block has no token 25006.
    if (overrideSegments < 1 || overrideSegments > kMaxSegments)
        ThrowFileErrorToken("malformed supplemental frond info (token %d)", 25006);
}

}  // namespace arbor
