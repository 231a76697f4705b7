#pragma once
// The forest layer without vertex shaders: the process-wide effects switch,
// the camera vectors of the frame, and leaf cards and billboards built on
// the CPU each frame into dynamic vertex buffers of 36-byte fixed-function
// vertices.

#include <cstdint>

#include "Arbor/Include/ArborRT.h"
#include "Platform/D3D9/D3D9Interfaces.h"

class CArborCullEngine;
class CArborInstance;
class CArborWrapper;

// Position, normal, packed ARGB colour, one texture set.
struct SArbFixedVertex {
    float position[3];
    float normal[3];
    uint32_t colour;
    float texCoord[2];
};
static_assert(sizeof(SArbFixedVertex) == 36, "fixed-function forest vertices are 36 bytes");

// What a billboard needs of its tree: the size and image corners (8 floats,
// the (s, t) of four corners, per image).
struct SArbBillboardImages {
    float width = 0.0f, height = 0.0f;
    int imageCount = 0;
    const float* texCoords = nullptr;
};

class CArbImmediateMode {
public:
    static constexpr int kBillboardCapacity = 500;
    static constexpr int kLeafQuadCapacity = 3000;
    static constexpr uint32_t kFormat = 0x002 | 0x010 | 0x040 | 0x100;  // XYZ | NORMAL | DIFFUSE | TEX1

    // Effects (and tangents) on unless `fixedFunction`; with fixed function
    // the dynamic billboard buffer and the leaf quads' vertex and index
    // buffers are made. False when they cannot be.
    static bool InitImmediateMode(plat::d3d::Device* device, int detail, bool fixedFunction);
    static void ReleaseImmediateMode();

    // Right axis (d.y, -d.x), the direction as every CPU vertex's normal, the
    // camera azimuth in degrees in [0, 360), and the five leaf-card axis sets:
    // the card plane facing the camera, turned 30 degrees left, up, right and
    // down so that neighbouring cards do not lie in one plane.
    static void ComputeCameraVectors(const float* direction);
    static float GetCameraAzimuth();
    static const float* GetCameraRight();
    // Axis set i (0..4): right, up and normal, three floats each.
    static const float* GetCardAxes(int set);

    // The leaf-card pass: identity world, the fixed format, the leaf quad
    // buffers bound, no culling; the quads of the last pass are discarded.
    static void BeginLeafCards();
    // Four vertices per card leaf of the tree's leaf level around the
    // instance's world leaf centres (mesh leaves skipped), drawn in batches
    // of the buffer. Gives the cards built.
    static int BuildLeafCards(CArborWrapper& tree, const CArborInstance& instance, int level);
    // Draws the open batch, if any.
    static void FlushLeafCards();
    // The four vertices of card leaf i about its world centre: axis set
    // i mod 5, half the card's size times the instance scale, the leaf's
    // corner colours (the runtime's red-low words) and texture corners in
    // the order 0, 3, 2, 1. `centre` is read as four floats (the leaf centre
    // tables' stride), the fourth unused.
    static void BuildLeafCardQuad(const CArborRT::SLeafCard& card, int leaf, const float* centre,
                                  const uint32_t* colours, float scale, SArbFixedVertex* out);

    // The two triangles of one instance's billboard from image set 0 or 1,
    // faded by `fade` (0: not started, fully clear). False (nothing written)
    // for a tree without billboard images.
    static bool BuildBillboardQuad(const SArbBillboardImages& tree, const CArborInstance& instance, float fade, int set,
                                   SArbFixedVertex* out);
    static SArbBillboardImages BillboardImagesOf(CArborWrapper& tree);

    // Every billboard of the engine's visible cells, in batches of the
    // buffer's capacity. Gives the number of draws.
    static int DrawBillboards(CArborCullEngine& engine, int set);

private:
    static void FlushBillboards(int count);
    static bool BeginLeafBatch();
};
