/*
 * Computes lit colours for vertices and leaf corners, reads the material and shadow settings from
 * the tree file, and writes projected shadow coordinates. VertexColor and LightLeaves both walk
 * the eight shared slots returned by Lights() and skip disabled ones, so the lights must be set up
 * before colours are computed. ParseLighting fills the materials and switches these two read;
 * ParseShadowProjection fills the axes that ProjectShadowCoords uses for texture layer 7.
 */
#include "Arbor/SourceCode/LightingEngine.h"

#include <algorithm>

#include "Arbor/SourceCode/IndexedGeometry.h"

namespace arbor {

SArbLight* Lights()
{
    static SArbLight lights[8];
    return lights;
}

CLightingEngine::CLightingEngine()
{
    for (int i = 0; i < 13; ++i) branchMaterial[i] = leafMaterial[i] = frondMaterial[i] = 0.0f;
    for (int i = 0; i < 3; ++i) {
        branchMaterial[i] = 0.8f, branchMaterial[3 + i] = 0.2f;
        leafMaterial[i] = frondMaterial[i] = 1.0f;
        leafMaterial[3 + i] = frondMaterial[3 + i] = 0.5f;
    }
}

static float Attenuation(const SArbLight& L, float d, bool keepOneForZero)
{
    // v[13], v[14] and v[15] are the constant, linear and quadratic terms: 1, 0 and 0.25 at
    // distance 2 give a sum of 2 and a factor of 0.5.
    float sum = L.v[13] + L.v[14] * d + L.v[15] * d * d;
    if (sum == 0.0f) return keepOneForZero ? 1.0f : 0.0f;  // no division by zero
    return 1.0f / sum;
}

// M[9..11] is added once for each enabled light, outside the attenuation, so with no light enabled
// the result is black. A v[12] of zero makes v[0..2] a direction with no falloff; otherwise it is
// a position.
Vec3 CLightingEngine::VertexColor(const Vec3& p, const Vec3& n, int material) const
{
    const float* M = material == 1 ? leafMaterial : (material == 2 ? frondMaterial : branchMaterial);
    float sum[3] = {0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        const SArbLight& L = Lights()[i];
        if (!L.enabled) continue;
        Vec3 lp(L.v[0], L.v[1], L.v[2]);
        float a = 1.0f;
        Vec3 dir = lp;
        if (L.v[12] != 0.0f) {
            a = Attenuation(L, QuickDistance(lp, p), false);
            dir = lp - p;
        }
        dir = Normalized(dir);
        float k = std::max(0.0f, Dot(dir, n));
        for (int c = 0; c < 3; ++c) sum[c] += M[9 + c] + a * (M[3 + c] * L.v[6 + c] + M[c] * L.v[3 + c] * k);
    }
    return {std::clamp(sum[0], 0.0f, 1.0f), std::clamp(sum[1], 0.0f, 1.0f), std::clamp(sum[2], 0.0f, 1.0f)};
}

void CLightingEngine::LightLeaves(const Vec3& centre, ArbVector<LeafList>& lods) const
{
    if (leafMethod != 1 || style == 0) return;
    const float* M = leafMaterial;
    for (LeafList& list : lods)
        for (CBillboardLeaf& leaf : list) {
            Vec3 bestLight;
            for (int j = 0; j < 4; ++j) {
                float best = -1.0f;
                float sum[3] = {0, 0, 0};
                // The corner's current colour takes the place of M[0..2] here, so with style bit 1
                // a second run would light the already lit result.
                Vec3 col = leaf.Color(j);
                float cc[3] = {col.x, col.y, col.z};
                for (int i = 0; i < 8; ++i) {
                    const SArbLight& L = Lights()[i];
                    if (!L.enabled) continue;
                    Vec3 lp(L.v[0], L.v[1], L.v[2]);
                    Vec3 dir = Normalized(L.v[12] != 0.0f ? lp - leaf.position : lp);
                    float k = Dot(dir, leaf.normals[j]);
                    if (k >= best) best = k, bestLight = lp;
                    k = std::max(0.0f, k);
                    // Lifts the dark side: with leafAdjustment 0.5 a k of 0 becomes 0.5 and 0.2
                    // becomes 0.6, while 1 stays 1.
                    k = leafAdjustment + (1 - leafAdjustment) * k;
                    if (style & 1) {
                        float a = L.v[12] != 0.0f ? Attenuation(L, QuickDistance(lp, leaf.position), true) : 1.0f;
                        for (int c = 0; c < 3; ++c) sum[c] += M[9 + c] + a * (M[3 + c] * L.v[6 + c] + cc[c] * L.v[3 + c] * k);
                    }
                }
                if (style & 1)
                    leaf.SetColor({std::clamp(sum[0], 0.0f, 1.0f), std::clamp(sum[1], 0.0f, 1.0f), std::clamp(sum[2], 0.0f, 1.0f)},
                                  j, true);
            }
            if (style & 2) leaf.LightByDirection(centre, bestLight, leafAdjustment);
        }
}

void CLightingEngine::ParseLighting(CTreeFileAccess& in)
{
    auto floats = [&](float* m) {
        for (int i = 0; i < 13; ++i) m[i] = in.ParseFloat();
    };
    // 8001 ends the block but is tested only after an entry, so the block needs at least one.
    int t = in.ParseInt();
    do {
        switch (t) {
        case 8002: branchMethod = in.ParseInt(); break;
        case 8003: floats(branchMaterial); break;
        case 8004: leafMethod = in.ParseInt(); break;
        case 8005: floats(leafMaterial); break;
        case 8006: leafAdjustment = in.ParseFloat(); break;
        case 8007: style = in.ParseInt(); break;
        case 8008: frondMethod = in.ParseInt(); break;
        case 8009: floats(frondMaterial); break;
        default: ThrowFileError("malformed lighting information");
        }
        t = in.ParseInt();
    } while (t != 8001);
}

void ParseShadowProjection(CTreeFileAccess& in, SArbProjectedShadow& s)
{
    int t = in.ParseInt();
    do {
        switch (t) {
        case 18002: s.axis1 = in.ParseVector(); break;
        case 18003: s.axis2 = in.ParseVector(); break;
        case 18004: s.axis3 = in.ParseVector(); break;
        case 18005: s.file = StripDirectory(in.ParseString()); break;
        default: ThrowFileErrorToken("malformed frond info (token %d)", t);
        }
        t = in.ParseInt();
    } while (t != 18001);
}

void ProjectShadowCoords(CIndexedGeometry& g, const Vec3& C, float r, const float* T, const SArbProjectedShadow& sh)
{
    Vec3 A0 = C - sh.axis1 * r, A1 = C + sh.axis1 * r;
    Vec3 B0 = C - sh.axis2 * r, B1 = C + sh.axis2 * r;
    g.ClearTexLayer(7);
    auto project = [&](const Vec3& a0, const Vec3& a1, const Vec3& V) {
        Vec3 P = a0;
        // A zero axis or radius makes both ends equal; there is no direction to normalise then,
        // and the coordinate comes out as 0.
        if (!(a0 == a1)) {
            Vec3 e = Normalized(a1 - a0);
            P = a0 + e * Dot(V - a0, e);
        }
        // Maps the axis to 0..1: with radius 10 and a unit axis, a vertex 5 past the centre is 15
        // from a0 and gets 15 / 20 = 0.75.
        return r != 0 ? QuickDistance(a0, P) / (2 * r) : 0.0f;
    };
    for (const Vec3& V : g.m_positions) {
        float u = project(A0, A1, V), v = project(B0, B1, V);
        if (T) {
            // u runs from T[2] at 0 to T[0] at 1, and v from T[5] to T[1].
            u = T[2] + (T[0] - T[2]) * u;
            v = T[5] + (T[1] - T[5]) * v;
        }
        g.AddTexCoord(7, u, v, -1);
    }
}

}  // namespace arbor
