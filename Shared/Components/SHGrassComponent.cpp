/*
 * Keeps a square patch of grass blades on the ground in front of the camera. Each frame a ray from
 * the eye finds the patch's centre, which is snapped to a grid of cells. When the centre enters
 * another cell, the ground under the newly covered cells is measured into a ring buffer and two
 * crossed sets of strips are rewritten from it. The ground tiles below are then drawn from above
 * into a mask texture that the blade materials name. The mask, the fade and the strips all read
 * the centre, so the patch has to be moved before the other steps run.
 */
#include "Shared/Components/SHGrassComponent.h"

#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "CoreGame/Code/Components/CGComponentAssetHolder.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Shared/Components/SHComponentRender.h"
#include "Shared/Components/SHCourseCollisionComponent.h"

#include "LoadingManager.h"
#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PCModel.h"
#include "PCModelMesh.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXBitmap.h"
#include "PXCamera.h"
#include "PXMaterial.h"
#include "PXModel.h"
#include "PXModelCreate.h"
#include "PXScreen.h"
#include "PXVars.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// One entry per blade layer, handed to the shader as the third layer constant, so kLayers must not
// exceed the eight values here.
constexpr float kGrassPhases[8] = {0.0f, 0.7f, 0.3f, 0.45f, 0.1f, 0.83f, 0.5f, 0.6f};
// Texture u offsets of the ring's rows (and columns), k / 32 for a
// permutation of k, so that neighbouring ribbons do not line up.
constexpr uint8_t kGrassRowPhase[32] = {1,  14, 16, 22, 3,  25, 8,  11, 9,  7,  2,  12, 4,  6,  20, 17,
                                        19, 18, 31, 5,  24, 29, 21, 10, 28, 26, 13, 23, 15, 27, 0,  30};
// One position and two UV pairs make 3 + 2 + 2 = 7 floats, the seven that WriteStrips puts down
// for a vertex. The second pair carries no texture position: it holds the height on the
// neighbouring line and the blade height.
constexpr int8_t kGrassElements[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_UV, PXMATERIAL_DATA_UV, -128};
constexpr int32_t kGrassInputs[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_UV, PXMATERIAL_DATA_UV,
                                    kPXMaterial_StreamEnd};
// Grass type bits: plain and striped grass go into the mask, 0x10 keeps a
// surface out of it.
constexpr uint32_t kGrassMaskTypes = 0x2 | 0x4;
constexpr uint32_t kGrassNoMask = 0x10;
// The ground tiles: 12,800 cm squares, 16 a row, from (-100000, -100000).
constexpr float kGrassTileSize = 12800.0f;
constexpr float kGrassTileOrigin = 100000.0f;
constexpr int32_t kGrassTilesPerRow = 16;
constexpr int32_t kGrassMaskPass = 6;
constexpr uint32_t kGrassAlphaNotWritten = 16;

// Drops the fraction towards zero: 3.1 gives 3.
int32_t GrassTrunc(float v) { return int32_t(v); }

}  // namespace

bool SH_IsGrassAvailable()
{
    // The major shader version sits in bits 8 to 15, so 0x0300 gives 3. The mask removes whatever
    // the upper half of the word holds.
    const uint32_t level = (PCMaterial_PixelShaderVersion() >> 8) & 0xFF;
    if (level < 2)
        return false;
    // A missing settings asset, or a missing entry in it, counts as switched on; an entry with the
    // value 0 turns the grass off.
    tPXAsset* asset = PXAssetPool_GetAsset("//Orvane/Settings", tPXAssetEx::TypeCode, false);
    if (!asset)
        return true;
    auto* settings = static_cast<tPXAssetEx*>(asset);
    tPXVars::tEntry* entry = settings->Vars().FindByName("AlphaToCoverage");
    const bool on = !entry || settings->Vars().GetInt(entry->id) != 0;
    // The entry belongs to the settings asset, so its value is read before the reference is let
    // go.
    asset->DropRef();
    return on;
}

tSHGrassComponent::tSHGrassComponent(tCGEntity* owner) : tCGComponentFamily<tSHGrassComponent>(owner)
{
    auto* holder = owner->GetOrCreateComponent<tCGComponentAssetHolder>();
    // The current asset group is global state. It is put back at the end of the loading, or assets
    // made later by other code would land in the grass group.
    tPXAssetGroup* remembered = PXAssetPool_GetCurrentGroup();
    PXAssetPool_CreateGroup("//Grass", true);
    PXAssetPool_EnterGroup("//Grass");
    holder->LoadAssetFile("//Grass", "Grass/Grass_Textures.ast");
    PXAssetPool_EnterGroup("//Grass");

    // Plain memory copies of both meshes, used by GetVertices and by WriteMeshes when the device
    // buffer has another stride.
    m_vertices[0].assign(size_t(kVertexCount) * kVertexFloats, 0.0f);
    m_vertices[1].assign(size_t(kVertexCount) * kVertexFloats, 0.0f);
    // The render target RenderMask draws into. The blade materials name it as their third texture.
    // It may be null, in which case RenderMask does nothing.
    m_mask = MSBitmap_Create("Stencil", kMaskSize, kMaskSize, PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 1);
    if (m_mask) {
        // Clamped on both axes, so a lookup just past the patch's edge does not pick up the
        // opposite side.
        m_mask->Header().clampX = m_mask->Header().clampY = 1;
        holder->HoldAsset(m_mask);
    }
    m_cells.resize(size_t(kCells) * kCells);
    ResetCells();

    const char* const textures[3] = {"Grass", "Grass_N", "Stencil"};
    for (int32_t mesh = 0; mesh < 2; ++mesh) {
        tPXMaterial* material = PXMaterial_Get(mesh == 0 ? "GrassX" : "GrassY");
        m_materials[mesh] = material;
        if (!material)
            continue;
        tPXMaterial::BeginCreate(material, kLayers);
        for (int32_t i = 0; i < kLayers; ++i)
            tPXMaterial::AddCreateEffect("//MShader/MSGrassBlades", 3, textures, kGrassInputs, nullptr);
        material->SetShininess(0.5f);
        // A ribbon is a single sheet seen from either side, so neither face may be culled.
        material->SetCullMode(PXMATERIAL_CULL_NONE);
        tPXMaterial::EndCreate(material);
        material->m_writeMask = kGrassAlphaNotWritten;
        material->SetFlags(uint16_t(material->GetFlags() | tPXMaterial::kAlphaToCoverage));
        for (int32_t i = 0; i < kLayers; ++i) {
            // The first two values are the step from a strip line to its neighbour: along y for
            // mesh 0, along x for mesh 1. Then come the phase, an eighth per layer, and the fade
            // that SetFade changes. Layer 3 of mesh 0 gets 0, kCellSize, 0.45, 0.375, 0.
            std::array<float, 5>& layer = m_layers[size_t(mesh)][size_t(i)];
            layer = {mesh == 0 ? 0.0f : kCellSize, mesh == 0 ? kCellSize : 0.0f, kGrassPhases[i], float(i) * 0.125f,
                     0.0f};
            material->SetParameter(0, 0, reinterpret_cast<const uint32_t*>(layer.data()), true, 5, true, uint16_t(i));
            // The centre reaches every layer's effect.
            material->SetParameter(2, 0, reinterpret_cast<const uint32_t*>(m_centreConstant), true, 2, true,
                                   uint16_t(i));
        }
        holder->HoldAsset(material);
    }

    m_model = PXModel_Create("Grass");
    if (m_model) {
        // The meshes' device buffers are made on the main thread; a call
        // from the main thread runs at once.
        if (tLoadingManager* loader = tLoadingManager::Get())
            loader->CallOnMainThread(&tSHGrassComponent::BuildModelMeshesOnMain, this);
        else
            BuildModelMeshes();
        if (tPXModel::tBounds* bounds = m_model->GetBounds())
            bounds->flags |= 0x1;
        // The blades are lit with the model's own light constants.
        m_model->EnableModelLighting();
        holder->HoldAsset(m_model);
    }
    PXAssetPool_SetCurrentGroup(remembered);

    if (auto* render = owner->GetComponent<tSHComponentRender>(); render && m_model) {
        // This reference is for the render component; it is given back at once if the component
        // refuses the model.
        m_model->AddRef();
        if (!render->AddModel(m_model, CGComponentRender_GetPassMask(tCGHash("PASS_NORMAL")), tCGHash(), 0))
            m_model->DropRef();
    }
}

tSHGrassComponent::~tSHGrassComponent() = default;

void tSHGrassComponent::BuildModelMeshesOnMain(void* self) { static_cast<tSHGrassComponent*>(self)->BuildModelMeshes(); }

void tSHGrassComponent::BuildModelMeshes()
{
    if (!m_model->BeginLODCreate(2, 1))
        return;
    // The first group covers the whole vertex buffer as one strip, and the second is empty.
    const tPXModel::tMesh::tFillGroup groups[2] = {{0, 0, kVertexCount}, {0, 0, 0}};
    // The order matters: WriteMeshes takes mesh 0 to be the strips along x and mesh 1 those along
    // y, the order of m_materials.
    for (tPXMaterial* material : m_materials)
        m_model->AddLODMesh(material, kGrassElements, kVertexCount, 0, true, groups, -1);
}

// Forgets every measurement and the last cell, so the next Rebuild is compared with kNoCell and
// not with an old place.
void tSHGrassComponent::ResetCells()
{
    m_offsetX = m_offsetY = 0;
    m_lastX = m_lastY = kNoCell;
    for (tCell& c : m_cells)
        c = {kUnmeasured, 0.0f};
}

// Maps a patch position to its slot in the ring. The masking wraps negative values too: with
// offset 0, column 0 lies in slot kCells / 2 and column kCells / 2 in slot 0. This needs kCells to
// be a power of two and kMask to be kCells - 1.
tSHGrassComponent::tCell& tSHGrassComponent::Cell(int32_t column, int32_t row)
{
    const int32_t x = (m_offsetX - kCells / 2 + column) & kMask, y = (m_offsetY - kCells / 2 + row) & kMask;
    return m_cells[size_t(y) * kCells + size_t(x)];
}

const tSHGrassComponent::tCell& tSHGrassComponent::GetCell(int32_t column, int32_t row) const
{
    // Positions outside the patch wrap round instead of reading past the array.
    return const_cast<tSHGrassComponent*>(this)->Cell(column & kMask, row & kMask);
}

// Moves the patch to the hit point and returns whether the meshes were rewritten. The centre's
// height follows the hit even when the result is false, so the fade and the mask camera stay
// current.
bool tSHGrassComponent::Rebuild(const tCollisionData& ground, const pvector& hit)
{
    m_measured = 0;
    m_centre = hit;
    // Adding half a cell before truncating picks the nearest grid line: a hit 2.6 cells along x
    // becomes 3.1 and gives cell 3.
    const int32_t cx = GrassTrunc((hit.x + kCellSize * 0.5f) / kCellSize);
    const int32_t cy = GrassTrunc((hit.y + kCellSize * 0.5f) / kCellSize);
    m_snapX = GrassTrunc(float(cx) * kCellSize);
    m_snapY = GrassTrunc(float(cy) * kCellSize);
    m_centre.x = float(m_snapX);
    m_centre.y = float(m_snapY);
    m_centreConstant[0] = m_centre.x;
    m_centreConstant[1] = m_centre.y;
    const int32_t dx = cx - m_lastX, dy = cy - m_lastY;
    if (dx == 0 && dy == 0)
        return false;

    // The cells that scrolled out of the old patch come back on its far
    // sides: flag them for measuring. Whole rows go at once; the rows that
    // stay lose the columns on the side the patch left.
    const bool partial = std::abs(dx) < kCells && std::abs(dy) < kCells;
    // Uses the offsets from before the move. With dx = 2 and dy = 0, columns 0 and 1 of the old
    // patch are cleared in each row; after the offset has moved by 2 the same slots are columns
    // kCells - 2 and kCells - 1.
    if (partial) {
        for (int32_t i = 0; i < kCells; ++i) {
            tCell* row = &m_cells[size_t((m_offsetY - kCells / 2 + i) & kMask) * kCells];
            const bool whole = i < dy || i >= kCells + dy;
            const int32_t from = whole ? 0 : dx < 0 ? kCells + dx : 0;
            const int32_t to = whole ? kCells : dx < 0 ? kCells : dx;
            for (int32_t j = from; j < to; ++j)
                row[(m_offsetX - kCells / 2 + j) & kMask].ground = kUnmeasured;
        }
    } else {
        for (tCell& c : m_cells)
            c.ground = kUnmeasured;
    }
    // Must come after the flagging, which addresses the old patch, and before the measuring, which
    // addresses the new one.
    m_offsetX = (m_offsetX + dx) & kMask;
    m_offsetY = (m_offsetY + dy) & kMask;
    m_lastX = cx;
    m_lastY = cy;

    // Starts at the sentinel and is lowered with min, so kUnmeasured has to lie above any real
    // ground height.
    float lowest = kUnmeasured;
    int32_t missing = 0;
    const float west = float(m_snapX) - kCells * kCellSize * 0.5f, south = float(m_snapY) - kCells * kCellSize * 0.5f;
    // After a partial move the flagged cells are the patch's new rows (on
    // the side it moved to) and, in the other rows, its new columns.
    const int32_t newRow0 = dy > 0 ? kCells - dy : 0, newRow1 = dy > 0 ? kCells : -dy;
    const int32_t newColumn0 = dx > 0 ? kCells - dx : 0, newColumn1 = dx > 0 ? kCells : -dx;
    for (int32_t r = 0; r < kCells; ++r) {
        tCell* row = &m_cells[size_t((m_offsetY - kCells / 2 + r) & kMask) * kCells];
        const bool whole = !partial || m_waiting || (r >= newRow0 && r < newRow1);
        const int32_t c0 = whole ? 0 : newColumn0, c1 = whole ? kCells : newColumn1;
        for (int32_t c = c0; c < c1; ++c) {
            tCell& cell = row[(m_offsetX - kCells / 2 + c) & kMask];
            // A full scan still leaves cells alone that already have a height, so m_measured
            // counts only the ground queries made.
            if (cell.ground != kUnmeasured)
                continue;
            // The query starts at height 0 and passes the point by address; its z is read
            // afterwards as the ground's height.
            pvector p(west + float(c) * kCellSize, south + float(r) * kCellSize, 0.0f), plane;
            ++m_measured;
            const int32_t id = ground.GetGroundInfo(&p, &plane, 1);
            const tSurface* surface = Surface_IsValid(id) ? Surface_Get(id) : nullptr;
            if (!surface) {
                ++missing;
                continue;
            }
            // The blade height stored is half the surface's grass length, so a length of 10 gives
            // blades of 5.
            cell = {p.z, surface->grass.length * 0.5f};
            lowest = std::min(lowest, p.z);
        }
    }
    // Cells without a valid surface take the lowest height found in this pass and a blade height
    // of 0, so no grass stands on them.
    if (missing)
        for (tCell& c : m_cells)
            if (c.ground == kUnmeasured)
                c = {lowest, 0.0f};
    // With no ground found at all the cells still wait: the next rebuild
    // looks at every one.
    m_waiting = missing && lowest == kUnmeasured;
    WriteMeshes();
    return true;
}

// Writes one mesh as a single triangle strip with x and y relative to the patch's centre and
// heights in world units. It fills (kCells - 1) lines of 2 * kCells vertices plus two joins
// between lines: with 4 cells a side that would be 3 * 8 + 2 * 2 = 28. The buffer must hold that
// many.
void tSHGrassComponent::WriteStrips(int32_t mesh, float* v) const
{
    // Half a texture per cell, the same rate as the step along a line below, so the picture stays
    // fixed to the ground when the patch moves. Masking keeps u small, and the jump at the wrap is
    // kCells / 2 whole repeats.
    const float ux = float((GrassTrunc(float(m_snapX) / kCellSize)) & kMask) * 0.5f;
    const float uy = float((GrassTrunc(float(m_snapY) / kCellSize)) & kMask) * 0.5f;
    // Where the patch's columns and rows (times the row length) lie in the
    // ring.
    int32_t ring[2][kCells];
    for (int32_t i = 0; i < kCells; ++i) {
        ring[0][i] = (m_offsetX - kCells / 2 + i) & kMask;
        ring[1][i] = ((m_offsetY - kCells / 2 + i) & kMask) * kCells;
    }
    const auto put = [&v](float x, float y, float z, float u, float t, float far, float blade) {
        v[0] = x, v[1] = y, v[2] = z, v[3] = u, v[4] = t, v[5] = far, v[6] = blade;
        v += kVertexFloats;
    };
    // Mesh 0 runs its strips along x, a row at a time; mesh 1 along y, a
    // column at a time: `at` gives the cell of (line, step).
    const auto at = [this, mesh, &ring](int32_t line, int32_t step) -> const tCell& {
        return mesh == 0 ? m_cells[size_t(ring[1][line] + ring[0][step])]
                         : m_cells[size_t(ring[1][step] + ring[0][line])];
    };
    const auto place = [mesh](int32_t line, int32_t step, float* x, float* y) {
        *x = float((mesh == 0 ? step : line) - kCells / 2) * kCellSize;
        *y = float((mesh == 0 ? line : step) - kCells / 2) * kCellSize;
    };
    const int32_t ringOffset = mesh == 0 ? m_offsetY : m_offsetX;
    // Stops one line short because each vertex also needs the height on the following line.
    for (int32_t line = 0; line < kCells - 1; ++line) {
        // The phase is looked up by ring slot, not by line, so a ribbon keeps its offset while the
        // patch scrolls. Slot 3 gives 22 / 32 = 0.6875. The table has 32 entries, which kCells
        // must not exceed.
        float u = (mesh == 0 ? ux : uy) + float(kGrassRowPhase[(ringOffset - kCells / 2 + line) & kMask]) / 32.0f;
        for (int32_t step = 0; step < kCells; ++step) {
            const tCell& a = at(line, step);
            const tCell& b = at(line + 1, step);
            float x, y;
            place(line, step, &x, &y);
            // The foot comes first and the tip second. The texture rows 0.96 and 0.04 stay just
            // inside the picture's edges.
            put(x, y, a.ground, u, 0.96f, b.ground, 0.0f);
            put(x, y, a.ground + a.blade, u, 0.04f, b.ground + b.blade, a.blade);
            u += 0.5f;
        }
        // The last line has nothing to join to, and the join reads line + 2, which exists only up
        // to here.
        if (line < kCells - 2) {
            // Two degenerate joins to the next line's start.
            const tCell& last = at(line, kCells - 1);
            const tCell& nextLast = at(line + 1, kCells - 1);
            const tCell& nextFirst = at(line + 1, 0);
            const tCell& afterFirst = at(line + 2, 0);
            float x, y;
            place(line, kCells - 1, &x, &y);
            // Repeats this line's last tip, then the next line's first foot. The repeated
            // positions give triangles of no area, so nothing shows between the lines.
            put(x, y, last.ground + last.blade, 0.0f, 0.0f, nextLast.ground + nextLast.blade, last.blade);
            place(line + 1, 0, &x, &y);
            put(x, y, nextFirst.ground, 0.0f, 0.0f, afterFirst.ground, 0.0f);
        }
    }
}

// Fills the component's own copy anew on each call; the reference returned shows new contents
// after a later call for the same mesh.
const std::vector<float>& tSHGrassComponent::GetVertices(int32_t mesh) const
{
    std::vector<float>& out = m_vertices[size_t(mesh & 1)];
    WriteStrips(mesh & 1, out.data());
    return out;
}

void tSHGrassComponent::WriteMeshes()
{
    for (int32_t mesh = 0; mesh < 2; ++mesh) {
        tPXModel::tLOD* lod = m_model ? m_model->GetLOD(0) : nullptr;
        auto* target = lod && lod->meshCount > mesh ? static_cast<tPCModel::tMesh*>(lod->meshes[mesh]) : nullptr;
        auto* bytes = target ? static_cast<uint8_t*>(target->LockVertices(true)) : nullptr;
        // Without a model, mesh or locked buffer this mesh is skipped and the other is still
        // tried.
        if (!bytes)
            continue;
        const uint32_t stride = target->GetStreamStride(0);
        const size_t size = sizeof(float) * kVertexFloats;
        // The strips go straight into the buffer when its vertices are
        // packed as written; otherwise through the patch's own copy.
        if (!stride || stride == size) {
            WriteStrips(mesh, reinterpret_cast<float*>(bytes));
        } else {
            WriteStrips(mesh, m_vertices[mesh].data());
            // Copies vertex by vertex, because the device's stride leaves gaps or extra fields
            // that the packed copy lacks.
            for (int32_t i = 0; i < kVertexCount; ++i)
                std::memcpy(bytes + size_t(i) * stride, &m_vertices[mesh][size_t(i) * kVertexFloats], size);
        }
        target->LockVertices(false);
    }
    if (m_model) {
        if (msmatrix* m = m_model->GetNodeMatrices()) {
            *m = *PXMatrix_GetIdentity();
            // Only x and y are moved, since the heights in the vertices are already world heights.
            // For the same reason the box is centred on 0 in x and y but on the centre's own z.
            m->m[3][0] = float(m_snapX);
            m->m[3][1] = float(m_snapY);
        }
        if (tPXModel::tBounds* bounds = m_model->GetBounds())
            bounds->SetBox(pvector(-kCells / 2 * kCellSize, -kCells / 2 * kCellSize, m_centre.z - 1000.0f),
                           pvector(kCells / 2 * kCellSize, kCells / 2 * kCellSize, m_centre.z + 1000.0f));
    }
}

// Sets the fifth constant of the odd layers from the eye's height above the centre: 1 up to 100,
// 0.5 at 200 and 0 from 300 upwards. Even layers keep the 0 set in the constructor.
void tSHGrassComponent::SetFade(float eyeZ)
{
    const float f = std::clamp((eyeZ - m_centre.z - 100.0f) / 200.0f, 0.0f, 1.0f);
    for (auto& layers : m_layers)
        for (int32_t i = 1; i < kLayers; i += 2)
            layers[size_t(i)][4] = 1.0f - f;
}

// Finds the tiles under the patch from its low and high corners, returning how many of the four
// entries are filled. It relies on the patch being no wider than a tile, so the corners lie in the
// same or adjoining tiles. With a half-width below 2400, centre (0, 0) gives tile 16 * 7 + 7 = 119
// alone, (2400, 0) gives 119 and 120, and (2400, 2400) gives 119, 120, 135 and 136.
int32_t tSHGrassComponent::MaskTiles(float x, float y, int32_t tiles[4])
{
    const float h = kCells * kCellSize * 0.5f;
    const auto tile = [](float px, float py) {
        return kGrassTilesPerRow * int32_t(std::floor((py + kGrassTileOrigin) / kGrassTileSize)) +
               int32_t(std::floor((px + kGrassTileOrigin) / kGrassTileSize));
    };
    const int32_t low = tile(x - h, y - h), high = tile(x + h, y + h);
    tiles[0] = low;
    if (high == low)
        return 1;
    if (high == low + 1 || high == low + kGrassTilesPerRow) {
        tiles[1] = high;
        return 2;
    }
    tiles[1] = low + 1;
    tiles[2] = high - 1;
    tiles[3] = high;
    return 4;
}

void tSHGrassComponent::RenderMask()
{
    if (!m_mask)
        return;
    const pxcamera* previous = PXScreen_GetCurrentCamera();
    // Kept by value, because the pointer refers to the current camera, which is about to be
    // replaced.
    pxcamera saved;
    if (previous)
        saved = *previous;
    const float h = kCells * kCellSize * 0.5f;
    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    // Looks straight down from 1000 above the centre. The up vector must not be parallel to that
    // view, so it lies along -x. The window of half a patch each way makes the mask cover exactly
    // the patch.
    camera.position = m_centre + pvector(0.0f, 0.0f, 1000.0f);
    camera.target = m_centre;
    camera.up = pvector(-1.0f, 0.0f, 0.0f);
    PXScreen_SetCameraWindow(&camera, -h, h, -h, h);
    PXScreen_SetCamera(nullptr, &camera);

    tPXRenderTargetDesc desc;
    desc.bitmap = m_mask;
    if (PXScreen_SetRenderTarget(desc)) {
        PX2D_Clear(0, 3);
        PXModel_RenderPass(kGrassMaskPass);
        tPXMaterial* pass = PXModel_GetPassMaterial(kGrassMaskPass);
        tPXBitmap* kept = nullptr;
        if (pass && pass->GetEffect(0))
            kept = static_cast<tPCMaterial::tEffect*>(pass->GetEffect(0))->m_textures[0];
        // Each replacement lets go of the texture it replaces: hold the
        // pass's own one while the meshes borrow its slots.
        if (kept)
            kept->AddRef();
        int32_t tiles[4];
        const int32_t count = MaskTiles(m_centre.x, m_centre.y, tiles);
        for (int32_t t = 0; t < count; ++t) {
            char name[64];
            std::snprintf(name, sizeof name, "//Environment/square%02d", tiles[t]);
            tPXAsset* asset = PXAssetPool_GetAsset(name, tPXModel::TypeCode(), false);
            // Tiles that are not in the pool are left out of the mask. Each one found carries a
            // reference, dropped after its meshes are drawn.
            if (!asset)
                continue;
            auto* model = static_cast<tPXModel*>(asset);
            model->SetSortOrder(0);
            tPXModel::tLOD* lod = model->GetLOD(0);
            for (int32_t i = 0; lod && pass && i < lod->meshCount; ++i) {
                tPXModel::tMesh* mesh = lod->meshes[i];
                tPXMaterial* material = mesh ? mesh->GetMaterial() : nullptr;
                const tSurface* surface = material ? Surface_FindLoadedByName(material->GetName()) : nullptr;
                // A mesh counts when its material names a loaded surface with a mask bit and
                // without 0x10: type 0x4 is drawn, type 0x12 is not.
                if (!surface || !(surface->grass.type & kGrassMaskTypes) || (surface->grass.type & kGrassNoMask))
                    continue;
                auto* effect = static_cast<tPCMaterial::tEffect*>(material->GetEffect(0));
                for (int32_t s = 0; s < 8; ++s)
                    pass->SetTexture(0, s, effect && uint32_t(s) < effect->m_textureCount ? effect->m_textures[s] : kept);
                static_cast<tPCModel::tMesh*>(mesh)->Render(static_cast<tPCModel*>(model));
                // Done after each mesh, so the pass material does not go on holding a tile's
                // textures once the tile is let go.
                for (int32_t s = 0; s < 8; ++s)
                    pass->SetTexture(0, s, kept);
            }
            asset->DropRef();
        }
        if (kept)
            kept->DropRef();
        PXModel_RenderPass(0);
        PXScreen_Resolve();
        PXScreen_SetRenderTarget(tPXRenderTargetDesc());
    }
    // Runs even when the render target could not be set, since the camera was already changed by
    // then.
    if (previous)
        PXScreen_SetCamera(nullptr, &saved);
}

void tSHGrassComponent::Update()
{
    const pxcamera* camera = tCGComponentCamera::ApplyCurrentCamera(nullptr);
    if (!camera)
        return;
    const float w = float(PXScreen_GetWidth()), hgt = float(PXScreen_GetHeight());
    // Half the width and the full height in pixel steps from pixelOrigin: the middle of the screen
    // edge opposite the origin's. On a 1280 by 720 screen that is 640 and 720 steps.
    const pvector start = camera->pixelOrigin + camera->pixelStepX * (w * 0.5f) + camera->pixelStepY * hgt;
    pvector direction = start - camera->position;
    direction.Normalize();
    const pvector end = start + direction * 10000.0f;
    auto* collision = tCGComponentFamily<tSHCourseCollisionComponent>::FindByEntityName(tCGHash("COURSE_ENTITY"));
    tCollisionResult hit;
    // If the ray meets no ground within 10000, the patch stays where it was, and the mask and the
    // fade use its last centre.
    if (collision && collision->GetCollisionData().TestSegment(start, end, &hit))
        Rebuild(collision->GetCollisionData(), hit.point);
    RenderMask();
    SetFade(camera->position.z);
}
