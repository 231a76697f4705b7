// The space a model's shadow occupies: the points a shadow-casting model adds
// to its light set's caster box, and the volume swept from the model along
// the light direction down to the shadow plane, which culls the shadow of a
// model outside the view whose shadow falls into it.

#include "PCModelShadow.h"

#include <algorithm>
#include <cstring>

#include "MSLight.h"
#include "PCModel.h"
#include "pmatrix.h"

namespace {

pvector g_planeNormal(0.0f, 0.0f, 1.0f);
float g_planeOffset = 0.0f;

constexpr float kLargestFloat = 3.4028235e38f;
// The half extents a model whose bounds follow its nodes adds around its
// centre, whatever its size.
const pvector kFollowingExtent(50.0f, 50.0f, 100.0f);

// The eight points centre +- extent on each axis.
void CornersAround(const pvector& centre, const pvector& extent, pvector out[8])
{
    for (int i = 0; i < 8; ++i)
        out[i] = centre + pvector(i & 1 ? extent.x : -extent.x, i & 2 ? extent.y : -extent.y,
                                  i & 4 ? extent.z : -extent.z);
}

pvector Normalised(const pvector& v)
{
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : pvector();
}

}  // namespace

void PXModel_GetShadowPlane(pvector* normal, float* offset)
{
    if (normal)
        *normal = g_planeNormal;
    if (offset)
        *offset = g_planeOffset;
}

void PXModel_SetShadowPlane(const pvector& normal, float offset)
{
    g_planeNormal = normal;
    g_planeOffset = offset;
}

void tPXLightSet::ExtendCasterBounds(const pvector& point, float radius)
{
    if (PXRender_GetShadowMode() == 3)
        return;
    const pvector extent(radius, radius, radius);
    const pvector low = point - extent, high = point + extent;
    if (!hasCasters) {
        casterBox.min = low;
        casterBox.max = high;
        hasCasters = true;
        return;
    }
    casterBox.min.Set(std::min(casterBox.min.x, low.x), std::min(casterBox.min.y, low.y),
                      std::min(casterBox.min.z, low.z));
    casterBox.max.Set(std::max(casterBox.max.x, high.x), std::max(casterBox.max.y, high.y),
                      std::max(casterBox.max.z, high.z));
}

void tPCModel::UpdateShadowCasterBounds(const msmatrix* nodes)
{
    if (!nodes)
        return;
    if (const tBounds* bounds = GetBounds(); bounds && m_lightSet) {
        pvector points[8];
        pvector centre;
        if (m_renderFlags & kRenderSkinned) {
            PXMath_Vec3Transform(&centre, &bounds->sphere.centre, nodes);
            CornersAround(centre, kFollowingExtent, points);
        } else if (bounds->flags & 1) {
            MS3D_GetBoxCorners(&bounds->box, nodes, points);
        } else {
            const float r = bounds->sphere.radius;
            PXMath_Vec3Transform(&centre, &bounds->sphere.centre, nodes);
            CornersAround(centre, pvector(r, r, r), points);
        }
        for (const pvector& p : points)
            m_lightSet->ExtendCasterBounds(p, 0.0f);
    }
    msmatrix* own = GetNodeMatrices();
    if (own && own != nodes && GetPaletteCount() > 0)
        std::memmove(own, nodes, sizeof(msmatrix) * size_t(GetPaletteCount()));
}

bool tPCModel::GetShadowVolumeFromBox(const msmatrix&, const pvector& light, tPCShadowVolume* out)
{
    const tBounds* bounds = GetBounds();
    if (!bounds)
        return false;
    const pvector centre = (bounds->box.min + bounds->box.max) * 0.5f;
    return SweepShadowVolume(centre, (bounds->box.max.z - bounds->box.min.z) * 0.5f, light, out);
}

bool tPCModel::GetShadowVolumeFromSphere(const msmatrix& matrix, const pvector& light, tPCShadowVolume* out)
{
    const tBounds* bounds = GetBounds();
    if (!bounds)
        return false;
    pvector centre;
    PXMath_Vec3Transform(&centre, &bounds->sphere.centre, &matrix);
    return SweepShadowVolume(centre, bounds->sphere.radius, light, out);
}

bool tPCModel::SweepShadowVolume(const pvector& c, float r, const pvector& v, tPCShadowVolume* out)
{
    pvector n;
    float w = 0.0f;
    PXModel_GetShadowPlane(&n, &w);
    // The distance is measured from just above the model's top toward the
    // plane: positive while the plane lies below the model.
    const pvector o = c + n * (r + 2.0f);
    const float t = PXModel_RayPlaneDistance(o, v, n, w, 0.0f);
    if (t == kLargestFloat || !out)
        return false;
    m_shadowDepth = t;
    const pvector f = v * (t - 2.0f * r);
    const pvector h = -0.707f < v.z && v.z < 0.707f ? pvector(0.0f, 0.0f, 1.0f) : pvector(1.0f, 0.0f, 0.0f);
    const pvector a = Normalised(v.Cross(h)) * r;
    const pvector b = Normalised(v.Cross(Normalised(v.Cross(h)))) * r;
    pvector* p = out->points;
    p[0] = c + v * r - a - b;
    p[1] = p[0] + a * 2.0f;
    p[2] = p[0] + b * 2.0f;
    p[3] = p[0] + a * 2.0f + b * 2.0f;
    for (int i = 0; i < 4; ++i)
        p[4 + i] = p[i] + f;
    return true;
}

int32_t tPCModel::CullShadowVolume()
{
    const tBounds* bounds = GetBounds();
    const msmatrix* node = GetNodeMatrix(0);
    if (!bounds || !GetNodeMatrices())
        return PXCULL_CULLED;
    // The first chosen light's direction, as the device light record holds it.
    plat::d3d::Light record;
    std::memcpy(&record, m_lightConstants, sizeof record);
    const pvector light(record.Direction.x, record.Direction.y, record.Direction.z);
    tPCShadowVolume volume;
    const bool made = (bounds->flags & 1) && (m_renderFlags & kRenderSkinned)
                          ? GetShadowVolumeFromBox(*node, light, &volume)
                          : GetShadowVolumeFromSphere(*node, light, &volume);
    if (!made || m_shadowDepth < 0.0f)
        return PXCULL_CULLED;
    return MS3D_CullBox(PXMatrix_GetIdentity(), volume.points, false);
}
