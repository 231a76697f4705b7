#pragma once
// tSHGrassComponent: grass blades near the eye. A square patch of 32 x 32
// ground cells of 50 cm follows the ground seen at the bottom centre of the
// screen; each frame the patch moves under the camera, the cells that
// scrolled in are measured (ground height, blade height from the surface's
// grass length), two strip meshes of upright blade ribbons (one set along x,
// one along y) are rewritten, and an overhead mask ("Stencil") of where the
// ground carries grass is drawn from the course's ground tiles. Two
// materials draw each ribbon set in eight layers across every cell, cut out
// by the blade texture's alpha and the mask.
//
// The cells form a ring in both directions, so cells that stay in the patch
// keep their measurements: a move of one cell measures one row or column.

#include "CoreGame/Code/CGComponent.h"
#include "pvector.h"

#include <array>
#include <cfloat>
#include <cstdint>
#include <vector>

class tCollisionData;
class tPXBitmap;
class tPXMaterial;
class tPXModel;

// True when the screen's shader level is 2 or more and either the device
// settings ("//Orvane/Settings") are missing or their "AlphaToCoverage" is
// not 0.
bool SH_IsGrassAvailable();

class tSHGrassComponent : public tCGComponentFamily<tSHGrassComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tSHGrassComponent"); }

    static constexpr int32_t kCells = 32;
    static constexpr int32_t kMask = kCells - 1;
    static constexpr float kCellSize = 50.0f;
    static constexpr int32_t kLayers = 8;
    static constexpr int32_t kVertexFloats = 7;
    static constexpr int32_t kVertexCount = (2 * kCells + 2) * (kCells - 1) - 2;
    // A cell's ground height while it waits to be measured.
    static constexpr float kUnmeasured = FLT_MAX;
    // The last cell after a reset: never within a patch of a real one.
    static constexpr int32_t kNoCell = 10000;
    static constexpr int32_t kMaskSize = 512;

    struct tCell {
        float ground;
        float blade;
    };
    static_assert(sizeof(tCell) == 8, "a cell is two floats");

    // Builds the mask target, the two materials and the model (its meshes on
    // the main thread) in "//Grass" and adds the model to the owner's
    // render component.
    explicit tSHGrassComponent(tCGEntity* owner);
    ~tSHGrassComponent() override;

    // Once a frame: moves the patch under the screen's bottom centre,
    // draws the mask and sets the distance fade.
    void Update();
    // Flags every cell for measuring and forces a full rebuild.
    void ResetCells();
    // Moves the patch to the cell of the ground point `hit` and rebuilds
    // what changed; false when the centre cell is the same (nothing done).
    bool Rebuild(const tCollisionData& ground, const pvector& hit);
    // The odd layers show fully with the eye 100 cm or less above the patch
    // centre and vanish by 300 cm.
    void SetFade(float eyeZ);
    // Draws the grass surfaces of the ground tiles under the patch into the
    // mask.
    void RenderMask();
    // The ground tiles ("square%02d") under the patch centred at (x, y): 1,
    // 2 or 4 tile numbers into `tiles`; the count.
    static int32_t MaskTiles(float x, float y, int32_t tiles[4]);

    // A cell by patch column (west to east) and row (south to north), 0-31.
    const tCell& GetCell(int32_t column, int32_t row) const;
    // Ground queries of the last rebuild.
    int32_t GetMeasuredCount() const { return m_measured; }
    const pvector& GetCentre() const { return m_centre; }
    // Layer record (five floats) of mesh 0 ("GrassX") or 1 ("GrassY").
    const float* GetLayer(int32_t mesh, int32_t layer) const { return m_layers[size_t(mesh)][size_t(layer)].data(); }
    // The vertices the patch writes for mesh 0 or 1 as it stands
    // (kVertexCount x 7 floats).
    const std::vector<float>& GetVertices(int32_t mesh) const;
    tPXModel* GetModel() const { return m_model; }
    tPXBitmap* GetMask() const { return m_mask; }

private:
    tCell& Cell(int32_t column, int32_t row);
    void WriteMeshes();
    // The strips of mesh 0 or 1 from the cells, kVertexCount x 7 floats.
    void WriteStrips(int32_t mesh, float* out) const;
    void BuildModelMeshes();
    static void BuildModelMeshesOnMain(void* self);

    int32_t m_offsetX = 0, m_offsetY = 0;
    int32_t m_lastX = kNoCell, m_lastY = kNoCell;
    int32_t m_snapX = 0, m_snapY = 0;
    int32_t m_measured = 0;
    bool m_waiting = false;
    pvector m_centre;
    // The patch centre as the blade effect reads it (x, y).
    float m_centreConstant[4] = {};
    std::vector<tCell> m_cells;
    std::array<std::array<std::array<float, 5>, kLayers>, 2> m_layers{};
    // Room for the strips when they cannot go straight into the buffer.
    mutable std::vector<float> m_vertices[2];
    tPXMaterial* m_materials[2] = {};
    tPXModel* m_model = nullptr;
    tPXBitmap* m_mask = nullptr;
};
