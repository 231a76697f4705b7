/*
 * Builds and animates a flagpole and a cloth for each hole of a course that has a pin position.
 * The component's constructor makes the materials, models and render items; after that Update
 * finds the eye, the wind and what is culled, and UpdateWith does the work. There a pole is bent
 * first, the cloth's first column is pinned to the bent pole, and only then is the cloth stepped,
 * so the order matters. The poles share one sway state, and poles and cloths draw from one random
 * generator. Positions and indices stay in main memory, from which a device reset refills the mesh
 * buffers.
 */
#include "Shared/Components/SHFlagComponent.h"

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Shared/Components/SHComponentRender.h"
#include "Shared/Components/SHCourseInfoComponent.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/Entities/SHWindEntity.h"
#include "Shared/Render/SHTexturedMaterial.h"

#include "MS3DCull.h"
#include "MSLight.h"
#include "PCModel.h"
#include "PCModelMesh.h"
#include "PXCallBack.h"
#include "PXAssetGroup.h"
#include "PXCamera.h"
#include "PXMaterial.h"
#include "PXModel.h"
#include "PXModelCreate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr float kFlagPi = 3.14159265f;
// A wind of this speed gives a sway amplitude of 1 before the random share is added.
constexpr float kFlagWindUnit = 625.85736f;  // 14 mph in cm/s
// The cloth's wind speed is never taken below this, so a flag still stirs in still air.
constexpr float kFlagCalmWind = 30.0f;
// Below this speed the cloth's wind follows a sine curve; from it upwards the real speed is used.
constexpr float kFlagSoftWind = 500.0f;
// Radians to either side of the wind's heading, about 17 degrees.
constexpr float kFlagWindJitter = 0.3f;
// Position, normal, colour, texture coordinates: 36 bytes a vertex.
constexpr int8_t kFlagElements[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_NORMXYZ, PXMATERIAL_DATA_RGBA,
                                    PXMATERIAL_DATA_UV, -128};
// Must match both kFlagElements and tFlagVertex, because vertices are copied into the mesh as raw
// bytes.
constexpr size_t kFlagVertexBytes = 36;
constexpr uint32_t kPoleShadowFlag = 0x2000;  // tPCModel::kCastsShadows

// Counts up for the life of the program and is never reset, so a new pole model does not reuse the
// name of one that is still held.
int32_t g_poleModels = 0;
// The flags draw their flutter from a generator of their own (main thread):
// the engine's generator stays the game's, whose draws decide play.
uint32_t g_flagRandom = 0x9E3779B9u;

// A value in [0, x).
float FlagRandom(float x)
{
    // A xorshift step. A state of 0 would stay 0 for good, so the seed must not be 0.
    g_flagRandom ^= g_flagRandom << 13;
    g_flagRandom ^= g_flagRandom >> 17;
    g_flagRandom ^= g_flagRandom << 5;
    // Dropping the low 8 bits leaves 24, which a float holds exactly; the largest result is
    // 16777215/16777216 of x, just under x.
    return float(g_flagRandom >> 8) * (1.0f / 16777216.0f) * x;
}
int32_t g_clothModels = 0;

// Callers replace a wind that fails this with no wind. A NaN let through would enter the shared
// sway or the particle positions and stay there from frame to frame.
bool FlagFinite(const pvector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The first mesh of a model built by the level builder.
tPCModel::tMesh* FlagMesh(tPXModel* model)
{
    tPXModel::tLOD* lod = model ? model->GetLOD(0) : nullptr;
    return lod && lod->meshCount > 0 ? static_cast<tPCModel::tMesh*>(lod->meshes[0]) : nullptr;
}

// The field order is the element order of kFlagElements: position, normal, colour, texture
// coordinates.
struct tFlagVertex {
    float position[3];
    float normal[3];
    uint32_t colour;
    float uv[2];
};
static_assert(sizeof(tFlagVertex) == kFlagVertexBytes, "a flag vertex is nine words");

// Writes the vertices (and, when given, the indices) into the model's mesh.
void FlagWrite(tPXModel* model, const std::vector<tFlagVertex>& vertices, const std::vector<uint16_t>* indices)
{
    // The mesh must have been created with at least as many vertices and indices as are passed
    // here, since neither count is checked against it.
    tPCModel::tMesh* mesh = FlagMesh(model);
    if (!mesh)
        return;
    if (auto* bytes = static_cast<uint8_t*>(mesh->LockVertices(true))) {
        // A stride of 0 is taken as tightly packed. With another stride each vertex is copied on
        // its own, cut to the smaller of the two sizes so that it cannot run into the next one.
        const uint32_t stride = mesh->GetStreamStride(0);
        if (!stride || stride == kFlagVertexBytes)
            std::memcpy(bytes, vertices.data(), vertices.size() * kFlagVertexBytes);
        else
            for (size_t i = 0; i < vertices.size(); ++i)
                std::memcpy(bytes + i * stride, &vertices[i], std::min<size_t>(stride, kFlagVertexBytes));
        mesh->LockVertices(false);
    }
    if (indices) {
        if (auto* out = static_cast<uint16_t*>(mesh->LockIndices(true))) {
            std::memcpy(out, indices->data(), indices->size() * sizeof(uint16_t));
            mesh->LockIndices(false);
        }
    }
}

// A model of one level and one strip mesh in "//CourseObjects/".
tPXModel* FlagMakeModel(const char* name, tPXMaterial* material, int32_t vertexCount, int32_t indexCount)
{
    char path[96];
    std::snprintf(path, sizeof path, "//CourseObjects/%s", name);
    // Making the model's groups leaves the pool's current group as it was.
    tPXAssetGroup* remembered = PXAssetPool_GetCurrentGroup();
    tPXModel* model = PXModel_Create(path);
    PXAssetPool_SetCurrentGroup(remembered);
    if (!model)
        return nullptr;
    const tPXModel::tMesh::tFillGroup groups[2] = {{0, 0, indexCount}, {0, 0, 0}};
    if (!model->BeginLODCreate(1, 1) ||
        !model->AddLODMesh(material, kFlagElements, vertexCount, indexCount, true, groups, -1)) {
        // Gives up the creation reference, so a model without its mesh is not left behind under
        // this name.
        model->DropRef();
        return nullptr;
    }
    return model;
}

tPCModel* FlagPC(tPXModel* model)
{
    return dynamic_cast<tPCModel*>(model);
}

// Without a model or a render component the holder simply gets no render item; its simulation can
// still run.
void FlagAddToRender(tCGEntity* owner, tSHModel& holder)
{
    tPXModel* model = holder.GetModel();
    auto* render = owner ? owner->GetComponent<tSHComponentRender>() : nullptr;
    if (!model || !render)
        return;
    const uint32_t mask = CGComponentRender_GetPassMask(tCGHash("PASS_NORMAL")) |
                          CGComponentRender_GetPassMask(tCGHash("PASS_SHADOWS"));
    // The item takes the model's reference and releases it when it goes.
    model->AddRef();
    if (tCGRenderItem* item = render->AddModel(model, mask, tCGHash(), 0))
        holder.SetRenderItem(item);
    else
        model->DropRef();
}

}  // namespace

// ---- Poles -----------------------------------------------------------------

tSHFlagSway& tSHFlagPoleModel::Sway()
{
    // One state for all poles, living as long as the program. Each UpdateWith call, on whichever
    // pole, advances it.
    static tSHFlagSway sway;
    return sway;
}

tSHFlagPoleModel::tSHFlagPoleModel(const char* materialName, int32_t holeIndex)
    : m_materialName(materialName ? materialName : ""), m_holeIndex(holeIndex)
{
    m_positions.resize(size_t(kVertexCount));
}

tSHFlagPoleModel::~tSHFlagPoleModel()
{
    // The creation reference: the model leaves "//CourseObjects" once its
    // render item lets go too, so a later course builds its own.
    if (tPXModel* model = GetModel())
        model->Release();
}

// The index list is made before the material is checked, so it exists even when false is returned.
// Rewrite later copies this list into the mesh, so it must keep the length the model was created
// with.
bool tSHFlagPoleModel::Build(tPXMaterial* material)
{
    // The strip climbs ring by ring, each pair of rings as nine column pairs
    // (the side wraps), a repeated index between pairs; then the top cap.
    m_indices.clear();
    for (int32_t r = 0; r + 1 < kRings; ++r) {
        // Two repeated indices join the ring pairs through triangles of no area. With 9 columns
        // the first pair ends at 17, the join is 17, 9, and the second pair starts 9, 18. A pair
        // and its join make 20 indices, an even number, so the winding is the same on each pair.
        if (r > 0)
            m_indices.push_back(uint16_t(r * (kSides + 1)));
        for (int32_t s = 0; s <= kSides; ++s) {
            m_indices.push_back(uint16_t(r * (kSides + 1) + s));
            m_indices.push_back(uint16_t((r + 1) * (kSides + 1) + s));
        }
        if (r + 2 < kRings)
            m_indices.push_back(m_indices.back());
    }
    const int32_t top = (kRings - 1) * (kSides + 1);
    m_indices.push_back(m_indices.back());
    m_indices.push_back(uint16_t(top));
    // The cap zigzags across the top ring from both ends: with 8 sides it takes top+0, top+7,
    // top+1, top+6, top+2, top+5, top+3, top+4. The ninth column is left out because it lies on
    // the first.
    for (int32_t c = 0; c < kSides / 2; ++c) {
        m_indices.push_back(uint16_t(top + c));
        m_indices.push_back(uint16_t(top + kSides - 1 - c));
    }
    WriteVertices();
    if (!material)
        return false;
    char name[64];
    std::snprintf(name, sizeof name, "%s_Model_%d", "FlagPole", int(g_poleModels++));
    tPXModel* model = FlagMakeModel(name, material, kVertexCount, int32_t(m_indices.size()));
    if (!model)
        return false;
    SetModel(model);
    // Tinted; the pole casts shadows while it is opaque.
    model->SetFlags(model->GetFlags() | 0x4000u | kPoleShadowFlag);
    // The bounds are fixed rather than refitted to each pose, so they leave room for the lean. In
    // a steady wind of 625.86 the amplitude stays under 2 and the top moves less than 2 * 2.75 =
    // 5.5 units.
    SetBounds(pvector(-60.0f, -60.0f, -1.0f), pvector(60.0f, 60.0f, kHeight + 1.0f));
    Rewrite();
    return true;
}

void tSHFlagPoleModel::Update(float dt, bool animate)
{
    UpdateWith(dt, animate, SHWind_GetVelocity());
}

// Poses the pole on the processor: advances the shared sway, offsets each ring downwind, then
// records the two points GetAttachPoint interpolates between. It must run before the cloth is
// pinned for the frame.
void tSHFlagPoleModel::UpdateWith(float dt, bool animate, const pvector& wind)
{
    tSHFlagSway& s = Sway();
    const pvector w = FlagFinite(wind) ? wind : pvector();
    // The phase is in degrees and gains 100 a second, so a sway cycle lasts 3.6 seconds.
    s.phase += dt * 100.0f;
    if (s.phase >= 360.0f) {
        s.phase -= 360.0f;
        // The old target becomes the start of the next blend and the blend restarts at 0, so the
        // amplitude carries on from where it was instead of jumping when a new target is drawn.
        s.previous = s.target;
        s.target = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z) / kFlagWindUnit;
        // Adds up to the same amount again: a wind of 1251.7 gives 2, and the target lands between
        // 2 and 4. In no wind both parts are 0.
        s.target += FlagRandom(s.target);
        s.blend = 0.0f;
    }
    const float amplitude = s.previous + (s.target - s.previous) * s.blend;
    // The factor swings between 0.75 and 2.75 and so never changes sign: the pole rocks but always
    // leans downwind. With animate false it stands upright, while the sway state above has still
    // moved on.
    const float bend = animate ? amplitude * (1.75f + std::sin(s.phase * kFlagPi / 180.0f)) : 0.0f;
    // Only one turn is taken off the phase per call, so after a very long dt it can still be above
    // 360; the minimum keeps the blend from passing the target.
    s.blend = std::min(s.phase / 360.0f, 1.0f);

    pvector d(w.x, w.y, 0.0f);
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    // In no horizontal wind the direction is zero instead of a division by zero, which also
    // cancels the bend.
    d = len > 0.0f ? pvector(d.x / len, d.y / len, 0.0f) : pvector();
    for (int32_t r = 0; r < kRings; ++r) {
        // The lean grows along a quarter cosine: none at the foot, about 0.29 of the bend at half
        // height, the full bend at the top.
        const float o = (1.0f - std::cos(float(r) * (kFlagPi / 2.0f) / float(kRings - 1))) * bend;
        for (int32_t k = 0; k <= kSides; ++k) {
            // The last column repeats the first one's position. It is a vertex of its own because
            // its texture coordinate is 1 where the first column's is 0.
            const int32_t side = k % kSides;
            const float a = 2.0f * kFlagPi * float(side) / float(kSides);
            m_positions[size_t(r * (kSides + 1) + k)] =
                pvector(std::cos(a) + d.x * o, std::sin(a) + d.y * o, kHeight * float(r) / float(kRings - 1));
        }
    }
    // This has to follow the ring loop, which puts the bottom ring at height 0, and come before
    // the vertices are written.
    if (PXRender_GetShadowMode() != 3)
        for (int32_t k = 0; k <= kSides; ++k)
            m_positions[size_t(k)].z = 15.0f;
    const float oTop = (1.0f - std::cos(kFlagPi / 2.0f)) * bend;
    const float o2 = (1.0f - std::cos(kSecondPoint * (kFlagPi / 2.0f) / kHeight)) * bend;
    // The 1 added to the offset is the pole's radius, so the point lies on the downwind surface
    // and not on the axis. The second point repeats the ring formula at height kSecondPoint, which
    // need not fall on a ring.
    m_top = pvector((oTop + 1.0f) * d.x, (oTop + 1.0f) * d.y, kHeight);
    m_second = pvector((o2 + 1.0f) * d.x, (o2 + 1.0f) * d.y, kSecondPoint);
    WriteVertices();
}

// Runs from the top at t = 0 to the second point at t = 1. Taking off kHeight moves the result
// into the cloth's own space, whose origin is at the unbent pole's top.
pvector tSHFlagPoleModel::GetAttachPoint(float t) const
{
    return pvector(m_top.x + (m_second.x - m_top.x) * t, m_top.y + (m_second.y - m_top.y) * t,
                   m_top.z + (m_second.z - m_top.z) * t - kHeight);
}

void tSHFlagPoleModel::WriteVertices()
{
    if (!GetModel())
        return;
    std::vector<tFlagVertex> vertices(static_cast<size_t>(kVertexCount));
    const uint32_t colour = uint32_t(m_alphaByte) << 24 | 0xFFFFFFu;
    for (int32_t r = 0; r < kRings; ++r)
        for (int32_t k = 0; k <= kSides; ++k) {
            const size_t i = size_t(r * (kSides + 1) + k);
            const float a = 2.0f * kFlagPi * float(k % kSides) / float(kSides);
            const pvector& p = m_positions[i];
            // Normals stay those of the upright pole, pointing straight out from the axis; the
            // bend does not tilt them. The texture repeats five times over the height.
            vertices[i] = {{p.x, p.y, p.z},
                           {std::cos(a), std::sin(a), 0.0f},
                           colour,
                           {float(k) / float(kSides), 5.0f * float(r) / float(kRings - 1)}};
        }
    FlagWrite(GetModel(), vertices, nullptr);
}

// Writes vertices and indices again from the kept copies. Build uses it for the first fill and
// OnDeviceReset for later ones; ordinary updates write vertices only.
void tSHFlagPoleModel::Rewrite()
{
    if (!GetModel())
        return;
    WriteVertices();
    if (tPCModel::tMesh* mesh = FlagMesh(GetModel()))
        if (auto* out = static_cast<uint16_t*>(mesh->LockIndices(true))) {
            std::memcpy(out, m_indices.data(), m_indices.size() * sizeof(uint16_t));
            mesh->LockIndices(false);
        }
}

void tSHFlagPoleModel::SetVisible(bool on)
{
    m_visible = on;
    if (tPCModel* pc = FlagPC(GetModel()))
        pc->SetVisible(on);
}

void tSHFlagPoleModel::SetAlpha(float alpha)
{
    m_alpha = alpha;
    const float clamped = std::clamp(alpha, 0.0f, 1.0f);
    // Truncated, so 0.5 gives 127, and only an alpha of 1 or more gives 255, the one value at
    // which the pole casts a shadow.
    const auto a = uint8_t(clamped * 255.0f);
    // The colours are rewritten only when the byte changes.
    if (a == m_alphaByte)
        return;
    m_alphaByte = a;
    if (tPXModel* model = GetModel()) {
        model->SetFlags(a == 255 ? model->GetFlags() | kPoleShadowFlag : model->GetFlags() & ~kPoleShadowFlag);
        if (tPCModel* pc = FlagPC(model))
            pc->SetAlpha(a);
    }
    WriteVertices();
}

// ---- Cloths ----------------------------------------------------------------

tSHFlagClothModel::tSHFlagClothModel(const char* materialName, int32_t holeIndex)
    : m_materialName(materialName ? materialName : ""), m_holeIndex(holeIndex)
{
}

tSHFlagClothModel::~tSHFlagClothModel()
{
    if (tPXModel* model = GetModel())
        model->Release();
}

void tSHFlagClothModel::Build(float mass, int32_t nx, int32_t ny, float width, float height, tPXMaterial* material)
{
    // At most 65 by 65 particles, 4225 in all, so each index fits in 16 bits. At least one cell
    // each way also keeps the divisions below from dividing by zero.
    nx = std::clamp(nx, 1, 64);
    ny = std::clamp(ny, 1, 64);
    // Integrate divides by the mass, so zero or less is replaced by the default.
    m_mass = mass > 0.0f ? mass : kParticleMass;
    m_columns = nx + 1;
    m_rows = ny + 1;
    m_width = width;
    m_height = height;
    m_diagonal = std::sqrt(width * width + height * height);
    m_particles.assign(size_t(m_columns * m_rows), tParticle{});
    for (int32_t i = 0; i < m_rows; ++i)
        for (int32_t j = 0; j < m_columns; ++j) {
            tParticle& p = m_particles[size_t(i * m_columns + j)];
            // The cloth starts flat, with column 0 along the pole at x = 0 and the rows hanging
            // down from the origin.
            p.position = pvector(float(j) * width / float(nx), 0.0f, -float(i) * height / float(ny));
            p.u = float(j) / float(nx);
            p.v = float(i) / float(ny);
        }
    const auto index = [this](int32_t i, int32_t j) { return i * m_columns + j; };
    const auto add = [this](int32_t a, int32_t b, float stiffness) {
        const pvector d = m_particles[size_t(a)].position - m_particles[size_t(b)].position;
        // The rest length is the distance in the flat starting pose, so the springs must be added
        // after the particles are placed and before any is moved.
        m_springs.push_back({a, b, stiffness, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)});
    };
    m_springs.clear();
    for (int32_t i = 0; i < m_rows; ++i)
        for (int32_t j = 0; j < nx; ++j)
            add(index(i, j), index(i, j + 1), 1.0f);
    for (int32_t j = 0; j < m_columns; ++j)
        for (int32_t i = 0; i < ny; ++i)
            add(index(i, j), index(i + 1, j), 1.0f);
    m_structural = int32_t(m_springs.size());
    // Both diagonals of each cell resist shearing. A grid of 4 by 3 cells has 16 + 15 = 31
    // structural springs and 24 diagonal ones.
    for (int32_t i = 0; i < ny; ++i)
        for (int32_t j = 0; j < nx; ++j) {
            add(index(i, j), index(i + 1, j + 1), 1.3f);
            add(index(i, j + 1), index(i + 1, j), 1.3f);
        }
    m_shear = int32_t(m_springs.size()) - m_structural;

    // The strip: row pairs walked left to right, then right to left, with
    // the last index repeated between them; every index starts a triangle
    // of the next three but the last two of each row pair.
    m_strip.clear();
    m_triangles.clear();
    for (int32_t i = 0; i < ny; ++i) {
        // With 2 by 2 cells the first row pair is 0, 3, 1, 4, 2, 5, then 5 again, then the second
        // pair 5, 8, 4, 7, 3, 6. The start is taken after the repeat, so the joining triangles of
        // no area stay out of the triangle list.
        if (i > 0)
            m_strip.push_back(m_strip.back());
        const size_t pairStart = m_strip.size();
        for (int32_t k = 0; k < m_columns; ++k) {
            const int32_t j = i % 2 == 0 ? k : nx - k;
            m_strip.push_back(uint16_t(index(i, j)));
            m_strip.push_back(uint16_t(index(i + 1, j)));
        }
        for (size_t s = pairStart; s + 2 < m_strip.size(); ++s)
            m_triangles.push_back({pvector(), int32_t(s), ((s - pairStart) % 2) == 1});
    }
    for (size_t t = 0; t < m_triangles.size(); ++t)
        for (int32_t k = 0; k < 3; ++k) {
            tParticle& p = m_particles[m_strip[size_t(m_triangles[t].first + k)]];
            // Each particle notes the triangles that touch it, which UpdateMesh sums for its
            // normal. Any beyond kMaxTriangles are left out, as the array is of fixed size.
            if (p.triangleCount < kMaxTriangles)
                p.triangles[p.triangleCount++] = int32_t(t);
        }
    for (tParticle& p : m_particles)
        p.inverseCount = p.triangleCount ? 1.0f / float(p.triangleCount) : 0.0f;

    // Without a material or a model the particles, springs and triangles are still complete: the
    // cloth can be pinned and stepped, and nothing is drawn.
    if (!material)
        return;
    char name[64];
    std::snprintf(name, sizeof name, "Cloth_Model_%d", int(g_clothModels++));
    tPXModel* model = FlagMakeModel(name, material, int32_t(m_particles.size()), int32_t(m_strip.size()));
    if (!model)
        return;
    SetModel(model);
    model->SetFlags(model->GetFlags() | 0x4001u);
    // Any pose stays inside the bounds.
    SetBounds(pvector(-m_diagonal, -m_diagonal, -m_diagonal), pvector(m_diagonal, m_diagonal, m_diagonal));
    Rewrite();
}

// Holds a particle at a point in the cloth's own space. A pinned particle takes no spring force
// and is skipped by Integrate, so only another Pin moves it. A column or row outside the grid is
// ignored.
void tSHFlagClothModel::Pin(int32_t column, int32_t row, const pvector& at)
{
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows)
        return;
    tParticle& p = m_particles[size_t(row * m_columns + column)];
    p.pinned = true;
    p.position = at;
    p.velocity = pvector();
}

int32_t tSHFlagClothModel::SubSteps(float dt)
{
    if (!std::isfinite(dt) || dt <= 0.0f)
        return 1;
    // For a dt up to one second a substep stays within about 1/150 second. A dt of 1/60 gives 2.5
    // + 1, truncated to 3 substeps; the count stops growing at 151.
    return int32_t(std::min(dt, 1.0f) * 150.0f + 1.0f);
}

// Splits dt into n substeps and runs all of them, or just `limit` when that is not negative. With
// a limit of 1 and n of 3 the cloth moves on by a third of dt only.
void tSHFlagClothModel::Step(const pvector& wind, float dt, int32_t n, int32_t limit)
{
    // Counted even when the dt is refused below; UpdateWith compares this count with kCulledSteps.
    ++m_steps;
    if (!std::isfinite(dt) || dt <= 0.0f || n < 1)
        return;
    const float h = 1.0f / float(n);
    const int32_t count = limit < 0 ? n : limit;
    for (int32_t i = 0; i < count; ++i) {
        ++m_subSteps;
        // The forces must be made afresh for each substep, since they depend on the positions that
        // Integrate has just moved.
        ComputeForces();
        Integrate(h * dt, wind);
    }
    // Normals and vertices are worked out once after the last substep, as only the final pose is
    // drawn.
    UpdateMesh();
}

float tSHFlagClothModel::EffectiveWindSpeed(const pvector& wind)
{
    float speed = FlagFinite(wind) ? std::sqrt(wind.x * wind.x + wind.y * wind.y + wind.z * wind.z) : 0.0f;
    // The curve meets the straight part at 500, where the sine is 1. A wind of 250 becomes 500 *
    // sin(45 degrees), about 354, so light winds count for more than their real speed.
    if (speed < kFlagSoftWind)
        speed = kFlagSoftWind * std::sin(speed * kFlagPi / 1000.0f);
    return speed < kFlagCalmWind ? kFlagCalmWind : speed;
}

// Clears the forces and adds up the springs; gravity and wind come later, in Integrate.
void tSHFlagClothModel::ComputeForces()
{
    for (tParticle& p : m_particles)
        p.force = pvector();
    for (const tSpring& s : m_springs) {
        tParticle& a = m_particles[size_t(s.a)];
        tParticle& b = m_particles[size_t(s.b)];
        const pvector d = a.position - b.position;
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Two particles at one point pull nowhere.
        if (!(length > 1e-6f) || s.rest <= 0.0f)
            continue;
        const pvector u = d * (1.0f / length);
        // Positive when stretched, which pulls the two ends together, and negative when pressed,
        // which pushes them apart. The mass factor cancels against the division in Integrate, so
        // the spring's acceleration does not depend on the mass.
        const float f = (length - s.rest) * s.stiffness * kSpringConstant * m_mass;
        if (!a.pinned)
            a.force = a.force - u * f;
        if (!b.pinned)
            b.force = b.force + u * f;
    }
}

// Moves the free particles by x seconds, using the spring forces ComputeForces left in them.
void tSHFlagClothModel::Integrate(float x, const pvector& wind)
{
    const pvector w = FlagFinite(wind) ? wind : pvector();
    // One heading is drawn per substep and shared by the whole cloth, so it flutters as a sheet.
    // Adding 0.3 and taking off 0 to 0.6 gives a turn of up to 0.3 either way.
    const float angle = std::atan2(w.y, w.x) + kFlagWindJitter - FlagRandom(2.0f * kFlagWindJitter);
    const float speed = EffectiveWindSpeed(w);
    // The wind acts horizontally, though its speed counts the vertical part too. Unlike gravity it
    // is not multiplied by the mass, so a heavier cloth is blown about less.
    const pvector windForce(std::cos(angle) * speed, std::sin(angle) * speed, 0.0f);
    const float m = m_mass, inverse = 1.0f / m_mass, c = -kDrag * m;
    const pvector gravity(0.0f, 0.0f, -kGravity * m);
    for (tParticle& p : m_particles) {
        if (p.pinned)
            continue;
        const pvector vd = p.velocity * (1.0f - kDamping * x);
        const pvector f = p.force + gravity + windForce;
        p.force = f;
        const pvector a1 = (f + vd * c) * inverse;
        const pvector a2 = (f + (vd + a1 * 0.5f) * c) * inverse;
        const pvector a3 = (f + (vd + a2 * 0.5f) * c) * inverse;
        const pvector a4 = (f + (vd + a3) * c) * inverse;
        p.velocity = vd + (a1 + a2 * 2.0f + a3 * 2.0f + a4) * (x / 6.0f);
        // Moves by the velocity just computed, not the old one; this semi-implicit form keeps
        // springs steadier than a plain explicit step.
        p.position = p.position + p.velocity * x;
    }
}

// Rebuilds the normals from the current positions and writes the vertices. It must run after the
// particles move, or the lighting would belong to an earlier pose.
void tSHFlagClothModel::UpdateMesh()
{
    for (tTriangle& t : m_triangles) {
        const pvector& p0 = m_particles[m_strip[size_t(t.first)]].position;
        const pvector& p1 = m_particles[m_strip[size_t(t.first + 1)]].position;
        const pvector& p2 = m_particles[m_strip[size_t(t.first + 2)]].position;
        const pvector e1 = p1 - p0, e2 = p2 - p0;
        // The product is left unnormalised: its length is twice the triangle's area, so larger
        // triangles weigh more in the vertex normals below.
        t.normal = t.odd ? e1.Cross(e2) : e2.Cross(e1);
    }
    for (tParticle& p : m_particles) {
        pvector n;
        for (int32_t k = 0; k < p.triangleCount; ++k)
            n = n + m_triangles[size_t(p.triangles[k])].normal;
        const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A sum of zero length, as from collapsed triangles, gets a fixed normal instead of a
        // division by zero.
        p.normal = len > 0.0f ? n * (1.0f / len) : pvector(0.0f, -1.0f, 0.0f);
    }
    // The strip does not change after Build, so the indices are left alone.
    WriteVertices(false);
}

float tSHFlagClothModel::KineticEnergy() const
{
    float e = 0.0f;
    for (const tParticle& p : m_particles)
        if (!p.pinned)
            e += 0.5f * m_mass * (p.velocity.x * p.velocity.x + p.velocity.y * p.velocity.y +
                                  p.velocity.z * p.velocity.z);
    return e;
}

void tSHFlagClothModel::WriteVertices(bool indices)
{
    if (!GetModel())
        return;
    std::vector<tFlagVertex> vertices(m_particles.size());
    for (size_t i = 0; i < m_particles.size(); ++i) {
        const tParticle& p = m_particles[i];
        vertices[i] = {{p.position.x, p.position.y, p.position.z},
                       {p.normal.x, p.normal.y, p.normal.z},
                       0xFFFFFFFFu,
                       {p.u, p.v}};
    }
    FlagWrite(GetModel(), vertices, indices ? &m_strip : nullptr);
}

void tSHFlagClothModel::Rewrite()
{
    WriteVertices(true);
}

void tSHFlagClothModel::SetVisible(bool on)
{
    m_visible = on;
    if (tPCModel* pc = FlagPC(GetModel()))
        pc->SetVisible(on);
}

// ---- The component ---------------------------------------------------------

tSHFlagComponent::tSHFlagComponent(tCGEntity* owner) : tCGComponentFamily<tSHFlagComponent>(owner)
{
    // The owner's name hash goes into the material names, so owners with different hashes get
    // materials of their own.
    const int32_t id = owner ? int32_t(owner->GetName().GetValue()) : 0;
    char poleName[96], clothName[96];
    std::snprintf(poleName, sizeof poleName, "//CourseObjects/Materials/flagpole_%d", int(id));
    std::snprintf(clothName, sizeof clothName, "//CourseObjects/Materials/flagcloth_%d", int(id));
    static const tPXMaterialCreateParameter kPoleParameters[] = {{3, 0}, {0, 0}};
    // The materials made here are this course's (their textures are its
    // objects'): they go with the component. One found already made is
    // another's and stays.
    const auto made = [](const char* path) {
        // The lookup is only a test, so the reference it returns is dropped at once. It has to
        // come before the material is created, or the material would always be found and never
        // count as owned.
        tPXAsset* existing = PXAssetPool_GetAsset(path, kPXMaterial_Code, false);
        if (existing)
            existing->DropRef();
        return existing == nullptr;
    };
    m_ownsPoleMaterial = made(poleName);
    m_poleMaterial = SH_CreateTexturedMaterial(poleName, "//CourseObjects/flagpole", kPoleParameters, 0, 0,
                                               PXMATERIAL_CULL_CCW);
    m_ownsClothMaterial = made(clothName);
    m_clothMaterial =
        SH_CreateTexturedMaterial(clothName, "//CourseObjects/flag", nullptr, 0, 0, PXMATERIAL_CULL_NONE);

    // An owner that is not a course entity gives null here, and the loop then makes no flags.
    auto* course = dynamic_cast<tSHCourseEntity*>(owner);
    for (int32_t h = 1; h <= kHoles; ++h) {
        // A course describes as many holes as it has: the others get no flag.
        pvector pin;
        if (!course || !course->GetInfo() || !course->GetInfo()->GetHole(h) || !course->GetPinPosition(&pin, h))
            continue;
        auto pole = std::make_unique<tSHFlagPoleModel>(poleName, h - 1);
        // A pole that fails to build is still stored, because UpdateWith skips a hole that lacks
        // either part and the cloth needs the pole's attach points.
        if (pole->Build(m_poleMaterial)) {
            FlagAddToRender(owner, *pole);
            pole->SetPosition(pin - pvector(0.0f, 0.0f, kPoleDrop));
        }
        auto cloth = std::make_unique<tSHFlagClothModel>(clothName, h - 1);
        cloth->Build(tSHFlagClothModel::kParticleMass, kClothColumns, kClothRows, kClothWidth, kClothHeight,
                     m_clothMaterial);
        FlagAddToRender(owner, *cloth);
        // Pins the whole first column, kClothRows + 1 particles, at the places the flat grid gave
        // it. The free ones hang from these.
        for (int32_t j = 0; j <= kClothRows; ++j)
            cloth->Pin(0, j, pvector(0.0f, 0.0f, -kClothHeight * float(j) / float(kClothRows)));
        // The cloth's origin stands for the upright pole's top. The two meet only while kClothRise
        // plus kPoleDrop equals the pole's kHeight, so change these together.
        cloth->SetPosition(pin + pvector(0.0f, 0.0f, kClothRise));
        // Gives the cloth proper normals before its first step; Build wrote the vertices before
        // any had been computed.
        cloth->UpdateMesh();
        m_poles[size_t(h - 1)] = std::move(pole);
        m_cloths[size_t(h - 1)] = std::move(cloth);
    }
    m_currentHole = 1;
    PXCallBack_Add(PXCallBack_DeviceList, &tSHFlagComponent::OnDeviceReset, this);
}

tSHFlagComponent::~tSHFlagComponent()
{
    // Removed first, so that a device reset cannot call into poles and cloths that are being
    // destroyed.
    PXCallBack_Remove(PXCallBack_DeviceList, &tSHFlagComponent::OnDeviceReset, this);
    for (auto& pole : m_poles)
        pole.reset();
    for (auto& cloth : m_cloths)
        cloth.reset();
    // The meshes hold the materials until their models go.
    if (m_poleMaterial && m_ownsPoleMaterial)
        m_poleMaterial->Release();
    if (m_clothMaterial && m_ownsClothMaterial)
        m_clothMaterial->Release();
}

// Refills the vertex and index buffers from the copies in main memory. Holes without a flag hold
// null and are skipped.
int32_t tSHFlagComponent::OnDeviceReset(void*, void* self)
{
    auto* flags = static_cast<tSHFlagComponent*>(self);
    for (auto& pole : flags->m_poles)
        if (pole)
            pole->Rewrite();
    for (auto& cloth : flags->m_cloths)
        if (cloth)
            cloth->Rewrite();
    return 0;
}

tSHFlagComponent* tSHFlagComponent::Find()
{
    return FindByEntityName(tCGHash("COURSE_ENTITY"));
}

// Holes count from 1. The result is null outside 1 to kHoles and also for a hole that got no flag.
tSHFlagPoleModel* tSHFlagComponent::GetPole(int32_t hole) const
{
    return hole >= 1 && hole <= kHoles ? m_poles[size_t(hole - 1)].get() : nullptr;
}

tSHFlagClothModel* tSHFlagComponent::GetCloth(int32_t hole) const
{
    return hole >= 1 && hole <= kHoles ? m_cloths[size_t(hole - 1)].get() : nullptr;
}

void tSHFlagComponent::Update(float dt)
{
    const pxcamera* camera = PXScreen_GetCurrentCamera();
    const pvector eye = camera ? camera->position : pvector();
    bool poleCulled[kHoles] = {}, clothCulled[kHoles] = {};
    // Without a camera, a model, bounds or a node matrix the answer is not culled, so a flag that
    // cannot be tested keeps moving.
    const auto culled = [camera](const tSHModel* holder) {
        tPXModel* model = holder ? holder->GetModel() : nullptr;
        tPXModel::tBounds* bounds = model ? model->GetBounds() : nullptr;
        const msmatrix* node = model ? model->GetNodeMatrix(0) : nullptr;
        if (!camera || !bounds || !node)
            return false;
        pvector corners[8];
        bounds->GetCorners(*node, corners);
        // The corners already have the node's matrix applied, hence the identity here.
        return MS3D_CullBox(PXMatrix_GetIdentity(), corners, true) == PXCULL_CULLED;
    };
    for (int32_t k = 0; k < kHoles; ++k) {
        poleCulled[k] = culled(m_poles[size_t(k)].get());
        clothCulled[k] = culled(m_cloths[size_t(k)].get());
    }
    UpdateWith(dt, eye, SHWind_GetVelocity(), poleCulled, clothCulled);
}

// Chooses the work by distance: near flags and the current hole's get the full update, those up to
// kFar one cloth substep if in view, and the rest keep their last pose. Null cull arrays mean
// nothing is culled.
void tSHFlagComponent::UpdateWith(float dt, const pvector& eye, const pvector& wind, const bool* poleCulled,
                                  const bool* clothCulled)
{
    const int32_t n = tSHFlagClothModel::SubSteps(dt);
    for (int32_t k = 0; k < kHoles; ++k) {
        tSHFlagPoleModel* pole = m_poles[size_t(k)].get();
        tSHFlagClothModel* cloth = m_cloths[size_t(k)].get();
        if (!pole || !cloth)
            continue;
        pvector at;
        pole->GetPosition(&at);
        const float distance = (at - eye).Length();
        const bool poleOut = poleCulled && poleCulled[k], clothOut = clothCulled && clothCulled[k];
        const bool current = k + 1 == m_currentHole;
        if (distance < kNear || current) {
            // The pole is updated even when culled, since the pins below read its attach points;
            // it is then held upright unless it is the current hole's.
            pole->UpdateWith(dt, !poleOut || current, wind);
            for (int32_t j = 0; j <= kClothRows; ++j)
                cloth->Pin(0, j, pole->GetAttachPoint(float(j) / float(kClothRows)));
            // A culled cloth goes on stepping until it has kCulledSteps steps, so that it has left
            // its flat starting pose by the time it comes into view.
            if (!clothOut || cloth->GetStepCount() < kCulledSteps || current)
                cloth->Step(wind, dt, n, -1);
        } else if (distance < kFar && !clothOut) {
            // The pole and the pins stay as they were; only the free particles move, by one
            // substep of dt / n.
            cloth->Step(wind, dt, n, 1);
        }
    }
}

void tSHFlagComponent::ShowAllFlags()
{
    for (int32_t k = 0; k < kHoles; ++k) {
        if (tSHFlagPoleModel* pole = m_poles[size_t(k)].get()) {
            pole->SetVisible(true);
            pole->SetAlpha(1.0f);
        }
        if (tSHFlagClothModel* cloth = m_cloths[size_t(k)].get())
            cloth->SetVisible(true);
    }
    m_onlyThisHole = false;
}

// Clears the view at the given hole: its cloth is hidden and its pole stays only with keepPole, at
// kFocusedAlpha. The other holes' flags are shown at full alpha, as are all of them when the
// number matches no hole.
void tSHFlagComponent::ShowOnlyHole(int32_t hole, bool keepPole)
{
    for (int32_t k = 0; k < kHoles; ++k) {
        tSHFlagPoleModel* pole = m_poles[size_t(k)].get();
        tSHFlagClothModel* cloth = m_cloths[size_t(k)].get();
        const bool focused = k + 1 == hole;
        if (cloth)
            cloth->SetVisible(!focused);
        if (pole) {
            pole->SetVisible(!focused || keepPole);
            pole->SetAlpha(focused ? kFocusedAlpha : 1.0f);
        }
    }
    m_onlyThisHole = true;
}

void tSHFlagComponent::HidePole(int32_t hole)
{
    // Works only between ShowOnlyHole and the next ShowAllFlags; at other times the call does
    // nothing.
    if (!m_onlyThisHole)
        return;
    if (tSHFlagPoleModel* pole = GetPole(hole))
        pole->SetVisible(false);
}
