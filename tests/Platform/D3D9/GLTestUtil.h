#pragma once
// Shared by the tests that draw through the OpenGL device headless: the
// device with a small back buffer, its read-back, and the vertex layouts the
// tests draw with.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"

namespace wftest {

// Pre-transformed, coloured, textured vertex (XYZRHW | DIFFUSE | TEX1).
struct PreVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
constexpr uint32_t kPreFvf = plat::d3d::D3DFVF_XYZRHW | plat::d3d::D3DFVF_DIFFUSE | plat::d3d::D3DFVF_TEX1;

// Position, colour, texture coordinates, for a vertex declaration.
struct MeshVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// Every channel of two 0xAARRGGBB colours within `tolerance`.
bool NearColour(uint32_t a, uint32_t b, int tolerance = 3);

class GLDeviceTest : public ::testing::Test {
protected:
    static constexpr uint32_t kSize = 32;

    // A kSize x kSize A8R8G8B8 back buffer with a D24S8 depth buffer.
    static plat::d3d::PresentParameters BackBufferParams();

    // Creates the headless host, the device and the read-back surface, with
    // lighting off. Skips the test when there is no headless OpenGL 4.5
    // context; callers stop when IsSkipped() or HasFatalFailure().
    void OpenDevice();
    // Releases the read-back surface, the device (expecting no other
    // reference) and the system.
    void CloseDevice();

    // Back buffer pixels, 0xAARRGGBB, read through GetRenderTargetData.
    std::vector<uint32_t> Pixels();
    // The presented image (GetFrontBufferData), 0xAARRGGBB.
    std::vector<uint32_t> FrontPixels();
    // What the read-back surface holds, 0xAARRGGBB.
    std::vector<uint32_t> ReadbackPixels();

    std::unique_ptr<plat::d3d::EglHeadlessHost> host;
    plat::d3d::System* system = nullptr;
    plat::d3d::Device* device = nullptr;
    plat::d3d::Surface* readback = nullptr;
};

}  // namespace wftest
