/*
 * Builds a ribbon through a list of points and draws it as one vertex-coloured triangle strip,
 * widened at draw time so that it faces the eye or a fixed direction. AddPoint collects centre
 * points up to a capacity, and BuildVertices turns each into two vertices that differ only in the
 * sign of their half-width. Render draws nothing itself but puts the object in the bin sort; Draw
 * has WidenForEye work out world positions and faded colours, then submits them. A point added
 * without a rebuild is not in the strip until BuildVertices runs.
 */
#include "PCSwoosh.h"

#include <algorithm>
#include <cmath>

#include "MS3DBlendedDraw.h"
#include "PX2D.h"
#include "PXCamera.h"
#include "PXScreenDevice.h"
#include "Platform/D3D9/D3D9Interfaces.h"

namespace {

using namespace plat::d3d;

// 0 before `start`, 1 after `end`, straight between; a ramp of no width is a
// step at `start`.
float SwooshRamp(float u, float start, float end)
{
    // Taken first so that the division below never sees a width of zero.
    if (end <= start)
        return u < start ? 0.0f : 1.0f;
    // With start 0.2 and end 0.6, a u of 0.3 gives 0.1 / 0.4 = 0.25.
    return std::clamp((u - start) / (end - start), 0.0f, 1.0f);
}

// Row-vector transform. Row 3 holds the translation, added only for points; tangents and the face
// vector are directions and must not be moved by it.
pvector SwooshTurn(const msmatrix& m, const pvector& v, bool point)
{
    pvector out(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
    if (point)
        out += pvector(m.m[3][0], m.m[3][1], m.m[3][2]);
    return out;
}

}  // namespace

tPCSwoosh::tPCSwoosh(int32_t capacity) : m_capacity(capacity > 0 ? capacity : 0), m_matrix(*PXMatrix_GetIdentity())
{
    m_points.reserve(size_t(m_capacity));
}

void tPCSwoosh::Release()
{
    m_points.clear();
    m_points.shrink_to_fit();
    m_vertices.clear();
    m_vertices.shrink_to_fit();
}

bool tPCSwoosh::AddPoint(const pvector& position, float halfWidth, uint32_t colour, bool rebuild, bool faceEnable)
{
    // Set before the capacity test, so a refused point still changes the facing, which holds for
    // the whole strip.
    m_faceEnable = faceEnable ? 1 : 0;
    if (int32_t(m_points.size()) >= m_capacity)
        return false;
    m_points.push_back({position, halfWidth, colour});
    if (rebuild)
        BuildVertices();
    return true;
}

// The tangent of a point is the difference of its neighbours (one-sided at
// the ends); where a difference is zero (repeated points) the previous
// point's tangent stands instead.
void tPCSwoosh::BuildVertices()
{
    const size_t n = m_points.size();
    m_vertices.resize(2 * n);
    pvector tangent(0.0f, 0.0f, 0.0f);
    const pvector zero(0.0f, 0.0f, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        const pvector& p = m_points[i].position;
        if (n >= 2) {
            const pvector back = i > 0 ? p - m_points[i - 1].position : zero;
            const pvector ahead = i + 1 < n ? m_points[i + 1].position - p : zero;
            // For points A, A, B the first two keep the initial zero tangent, which WidenForEye
            // turns into no width, and only the last gets B - A.
            const bool degenerate = (i > 0 && back.LengthSq() == 0.0f) || (i + 1 < n && ahead.LengthSq() == 0.0f);
            if (!degenerate)
                tangent = i == 0 ? ahead : (i + 1 == n ? back : m_points[i + 1].position - m_points[i - 1].position);
        }
        // By index, not distance: five points get 0, 0.25, 0.5, 0.75 and 1. A lone point takes 0,
        // since n - 1 would be zero.
        const float u = n < 2 ? float(i) : float(i) / float(n - 1);
        const float w = m_points[i].halfWidth;
        const uint32_t c = m_points[i].colour;
        m_vertices[2 * i] = {p.x, p.y, p.z, w, tangent.x, tangent.y, tangent.z, u, c};
        m_vertices[2 * i + 1] = {p.x, p.y, p.z, -w, tangent.x, tangent.y, tangent.z, u, c};
    }
}

int32_t tPCSwoosh::Render(const pxcamera* camera, int32_t cullState)
{
    (void)camera;
    Update();
    if (!m_points.empty())
        PXBinSort_Add(4, this, nullptr, 100, 100);
    return cullState;
}

// Each vertex moves by its signed half-width along tangent x facing, where
// facing is the line to the eye, or the face vector when the points asked to
// face it and there is one; the two ramps scale its alpha.
void tPCSwoosh::WidenForEye(const pvector& eye, std::vector<tWorldVertex>* out) const
{
    out->clear();
    out->reserve(m_vertices.size());
    const pvector face = SwooshTurn(m_matrix, m_faceVector, false);
    const bool useFace = m_faceEnable && face.LengthSq() > 0.0f;
    for (const tVertex& v : m_vertices) {
        const pvector p = SwooshTurn(m_matrix, pvector(v.x, v.y, v.z), true);
        const pvector t = SwooshTurn(m_matrix, pvector(v.tx, v.ty, v.tz), false);
        pvector side = t.Cross(useFace ? face : eye - p);
        const float length = side.Length();
        // Dividing by the length leaves exactly the half-width. A zero length, from no tangent or
        // a view straight along it, puts both vertices on the centre line.
        side = length > 0.0f ? side * (v.halfWidth / length) : pvector(0.0f, 0.0f, 0.0f);
        const float fade = SwooshRamp(v.u, m_headStart, m_headEnd) * (1.0f - SwooshRamp(v.u, m_tailStart, m_tailEnd));
        // Adding 0.5 rounds to nearest: alpha 255 at fade 0.5 becomes 128.
        const uint32_t alpha = uint32_t(float(v.colour >> 24) * fade + 0.5f);
        out->push_back({p + side, (v.colour & 0x00FFFFFFu) | (std::min(alpha, 255u) << 24)});
    }
}

void tPCSwoosh::Draw()
{
    Device* device = PXScreen_GetDevice();
    const pxcamera* camera = PXScreen_GetCurrentCamera();
    if (m_vertices.size() < 4 || !device || !camera)
        return;
    PX2D_Flush();
    thread_local std::vector<tWorldVertex> t_swooshVertices;
    WidenForEye(camera->position, &t_swooshVertices);
    struct tDrawn {
        float x, y, z;
        uint32_t colour;
    };
    // The layout has to match D3DFVF_XYZ | D3DFVF_DIFFUSE, three floats and a 32-bit colour,
    // because its size is also the stride.
    static_assert(sizeof(tDrawn) == 16);
    thread_local std::vector<tDrawn> t_swooshDrawn;
    t_swooshDrawn.clear();
    for (const tWorldVertex& v : t_swooshVertices)
        t_swooshDrawn.push_back({v.position.x, v.position.y, v.position.z, v.colour});
    const Matrix* identity = reinterpret_cast<const Matrix*>(PXMatrix_GetIdentity());
    // WidenForEye has already applied m_matrix, so a world transform here would move the strip
    // twice.
    device->SetTransform(D3DTS_WORLD, identity);
    device->SetTransform(D3DTS_VIEW, reinterpret_cast<const Matrix*>(&camera->view));
    device->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const Matrix*>(&camera->projection));
    MS3D_SetBlendedUnlitStates(nullptr, false);
    MS3D_SetFixedFunctionFormat(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // A strip of N vertices holds N - 2 triangles: three points give 6 vertices and 4 triangles.
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, uint32_t(t_swooshDrawn.size() - 2), t_swooshDrawn.data(),
                            sizeof(tDrawn));
}

tPCSwoosh* PXSwoosh_Create(int32_t capacity) { return new tPCSwoosh(capacity); }
