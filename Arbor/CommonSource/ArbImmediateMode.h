#pragma once
// The forest layer without vertex shaders: the process-wide effects switch,
// the camera vectors of the frame, and billboards built on the CPU each
// frame into a dynamic vertex buffer of 36-byte fixed-function vertices.

#include <cstdint>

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
    static constexpr uint32_t kFormat = 0x002 | 0x010 | 0x040 | 0x100;  // XYZ | NORMAL | DIFFUSE | TEX1

    // Effects (and tangents) on unless `fixedFunction`; with fixed function
    // the dynamic billboard buffer is made. False when it cannot be.
    static bool InitImmediateMode(plat::d3d::Device* device, int detail, bool fixedFunction);
    static void ReleaseImmediateMode();

    // Right axis (d.y, -d.x), the direction as every CPU vertex's normal, and
    // the camera azimuth in degrees in [0, 360).
    static void ComputeCameraVectors(const float* direction);
    static float GetCameraAzimuth();
    static const float* GetCameraRight();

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
};
