// The invisible world volumes: a bounding sphere, a bounding box and a
// portal, whose only work is their cull test.
#include "PXWorldNode.h"

#include "PXCamera.h"
#include "PXDebug.h"
#include "PXStream.h"

namespace {

template <class T>
class tVolumeType : public tPXAsset::tType {
public:
    using tPXAsset::tType::tType;
    tPXAsset* Create(const char* name) override { return new T(name); }
};

bool ReadFloats(tPXFileReader& reader, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        if (!reader.ReadFloat(&out[i]))
            return false;
    return true;
}

bool ReadVector(tPXFileReader& reader, pvector* out)
{
    float v[3];
    if (!ReadFloats(reader, v, 3))
        return false;
    out->Set(v[0], v[1], v[2]);
    return true;
}

bool ReadBox(tPXFileReader& reader, tPXBox* box) { return ReadVector(reader, &box->min) && ReadVector(reader, &box->max); }

pvector Normalised(const pvector& v)
{
    pvector n;
    return v.GetNormalized(n);
}

bool IsPlainIdentity(const msmatrix& m)
{
    return m.m[0][0] == 1.0f && m.m[1][1] == 1.0f && m.m[2][2] == 1.0f && m.m[3][0] == 0.0f && m.m[3][1] == 0.0f &&
           m.m[3][2] == 0.0f;
}

float PlaneDistance(const float plane[4], const pvector& p)
{
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

// The polygon's part on the inner side (distance <= 0) of the plane.
void ClipPolygon(const std::vector<pvector>& in, const float plane[4], std::vector<pvector>* out)
{
    out->clear();
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const pvector& a = in[i];
        const pvector& b = in[(i + 1) % n];
        const float da = PlaneDistance(plane, a), db = PlaneDistance(plane, b);
        if (da <= 0.0f)
            out->push_back(a);
        if ((da < 0.0f && db > 0.0f) || (da > 0.0f && db < 0.0f))
            out->push_back(a + (b - a) * (da / (da - db)));
    }
}

}  // namespace

tPXAsset::tType* PXWorldVolume_GetSphereType()
{
    static auto* type = new tVolumeType<tPXWorldAPI_BoundingSphere>(kPXWorldNode_SphereCode, "BoundingSphere");
    return type;
}

tPXAsset::tType* PXWorldVolume_GetBoxType()
{
    static auto* type = new tVolumeType<tPXWorldAPI_BoundingBox>(kPXWorldNode_BoxCode, "BoundingBoX");
    return type;
}

tPXAsset::tType* PXWorldVolume_GetPortalType()
{
    static auto* type = new tVolumeType<tPXWorldAPI_BBXPortal>(kPXWorldNode_PortalCode, "Portal");
    return type;
}

// ---- Sphere and box ---------------------------------------------------------

tPXAsset::tType* tPXWorldAPI_BoundingSphere::GetType() { return PXWorldVolume_GetSphereType(); }

bool tPXWorldAPI_BoundingSphere::Load(tPXFileReader& reader, uint32_t, uint32_t)
{
    tPXSphere sphere;
    if (!ReadVector(reader, &sphere.centre) || !reader.ReadFloat(&sphere.radius)) {
        PXDebug_Printf("BoundingSphere %s: short data\n", GetName());
        return false;
    }
    m_sphere = sphere;
    return true;
}

int32_t tPXWorldAPI_BoundingSphere::Cull(int32_t, const pxcamera*)
{
    return MS3D_CullSphere(&m_matrix, &m_sphere, false);
}

tPXAsset::tType* tPXWorldAPI_BoundingBox::GetType() { return PXWorldVolume_GetBoxType(); }

bool tPXWorldAPI_BoundingBox::Load(tPXFileReader& reader, uint32_t, uint32_t)
{
    tPXBox box;
    if (!ReadBox(reader, &box)) {
        PXDebug_Printf("BoundingBoX %s: short data\n", GetName());
        return false;
    }
    m_box = box;
    return true;
}

int32_t tPXWorldAPI_BoundingBox::Cull(int32_t, const pxcamera*) { return MS3D_CullBoxFast(&m_matrix, &m_box); }

// ---- Portal -----------------------------------------------------------------

tPXAsset::tType* tPXWorldAPI_BBXPortal::GetType() { return PXWorldVolume_GetPortalType(); }

void tPXWorldAPI_BBXPortal::ComputePlane(tFace* face)
{
    const pvector& p = face->vertices[0];
    const pvector& q = face->vertices[1];
    const pvector& r = face->vertices[2];
    const pvector normal = Normalised(Normalised(q - p).Cross(Normalised(q - r)));
    face->plane[0] = normal.x;
    face->plane[1] = normal.y;
    face->plane[2] = normal.z;
    face->plane[3] = -normal.Dot(p);
}

bool tPXWorldAPI_BBXPortal::Load(tPXFileReader& reader, uint32_t size, uint32_t)
{
    tPXBox box;
    uint32_t faceCount = 0;
    if (!ReadBox(reader, &box) || !reader.ReadU32(&faceCount)) {
        PXDebug_Printf("Portal %s: short data\n", GetName());
        return false;
    }
    // Every face needs at least its vertex count: a count the data cannot
    // hold is refused before anything is allocated.
    uint64_t left = size >= 28 ? size - 28 : 0;
    if (uint64_t(faceCount) * 4 > left) {
        PXDebug_Printf("Portal %s: %u faces do not fit in %u bytes\n", GetName(), faceCount, size);
        return false;
    }
    std::vector<tFace> faces;
    for (uint32_t f = 0; f < faceCount; ++f) {
        uint32_t vertexCount = 0;
        if (!reader.ReadU32(&vertexCount)) {
            PXDebug_Printf("Portal %s: short data\n", GetName());
            return false;
        }
        left -= 4;
        if (uint64_t(vertexCount) * 12 > left) {
            PXDebug_Printf("Portal %s: face %u has %u vertices past the data\n", GetName(), f, vertexCount);
            return false;
        }
        left -= uint64_t(vertexCount) * 12;
        // The chunk's size comes from the file and may promise more than the
        // file holds: vertices are taken as they are read, never sized ahead.
        tFace face;
        for (uint32_t i = 0; i < vertexCount; ++i) {
            pvector v;
            if (!ReadVector(reader, &v)) {
                PXDebug_Printf("Portal %s: short data\n", GetName());
                return false;
            }
            face.vertices.push_back(v);
        }
        if (vertexCount < 3) {
            PXDebug_Printf("Portal %s: face %u has %u vertices, skipped\n", GetName(), f, vertexCount);
            continue;
        }
        ComputePlane(&face);
        faces.push_back(std::move(face));
    }
    m_box = box;
    m_faces = std::move(faces);
    return true;
}

int32_t tPXWorldAPI_BBXPortal::Cull(int32_t parentState, const pxcamera* camera)
{
    pvector eye;
    if (camera) {
        eye = camera->position;
        if (!IsPlainIdentity(m_matrix)) {
            msmatrix inverse;
            PXMatrix_Inverse(&inverse, &m_matrix);
            PXMath_Vec3Transform(&eye, &camera->position, &inverse);
        }
        if (eye.x >= m_box.min.x && eye.x <= m_box.max.x && eye.y >= m_box.min.y && eye.y <= m_box.max.y &&
            eye.z >= m_box.min.z && eye.z <= m_box.max.z)
            return PXCULL_SCISSORED;
    }
    int32_t result = PXCULL_ONSCREEN;
    if (parentState != PXCULL_ONSCREEN) {
        result = MS3D_CullBoxFast(&m_matrix, &m_box);
        if (result == PXCULL_CULLED)
            return PXCULL_CULLED;
    }
    if (!camera)
        return result;
    // The faces turned to the camera, in world space.
    thread_local std::vector<std::vector<pvector>> facing;
    facing.clear();
    for (const tFace& face : m_faces) {
        if (PlaneDistance(face.plane, eye) < 0.0f)
            continue;
        std::vector<pvector> world(face.vertices.size());
        for (size_t i = 0; i < world.size(); ++i)
            PXMath_Vec3Transform(&world[i], &face.vertices[i], &m_matrix);
        facing.push_back(std::move(world));
    }
    // Clipped by the current view: a corner inside it, or a piece of the
    // face left after cutting by every side plane, is seen.
    const float(*planes)[4] = MS3D_GetFrustumPlanes();
    for (const auto& polygon : facing)
        for (const pvector& v : polygon) {
            bool inside = true;
            for (int p = 0; p < kMS3D_FrustumPlaneCount && inside; ++p)
                inside = PlaneDistance(planes[p], v) < 0.0f;
            if (inside)
                return result;
        }
    thread_local std::vector<pvector> a, b;
    for (const auto& polygon : facing) {
        a = polygon;
        for (int p = 0; p < kMS3D_FrustumPlaneCount && a.size() >= 3; ++p) {
            if (p == 4)  // the near plane is left out
                continue;
            ClipPolygon(a, planes[p], &b);
            a.swap(b);
        }
        if (a.size() >= 3)
            return result;
    }
    return PXCULL_CULLED;
}
