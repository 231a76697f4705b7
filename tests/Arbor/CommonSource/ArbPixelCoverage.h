#pragma once
// Pixel coverage for the forest's GL tests: the pixels a CPU projection of a
// triangle strip covers, sampled at whole-pixel window coordinates as the
// device does, and how a frame read back compares with them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"
#include "ArbLayerDevice.h"
#include "Platform/D3D9/D3D9Interfaces.h"

namespace arbpixels {

// A headless OpenGL device of width x height with a depth buffer and a
// system-memory surface to read frames back into. False (with the reason)
// when no context can be made.
struct GLDevice {
    std::unique_ptr<plat::d3d::EglHeadlessHost> host;
    plat::d3d::System* system = nullptr;
    plat::d3d::Device* device = nullptr;
    plat::d3d::Surface* readback = nullptr;

    bool Create(int width, int height, std::string& error)
    {
        using namespace plat::d3d;
        host = EglHeadlessHost::Create(&error);
        if (!host)
            return false;
        system = CreateGLSystem(host.get());
        PresentParameters params;
        params.BackBufferWidth = uint32_t(width);
        params.BackBufferHeight = uint32_t(height);
        params.BackBufferFormat = D3DFMT_A8R8G8B8;
        params.EnableAutoDepthStencil = true;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        EXPECT_EQ(system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device), D3D_OK);
        if (device) {
            EXPECT_EQ(device->CreateOffscreenPlainSurface(uint32_t(width), uint32_t(height), D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                          &readback, nullptr),
                      D3D_OK);
        }
        return device && readback;
    }
};

// Marks the pixels inside the strip's triangles; `screen` holds x, y per
// vertex. A triangle with a vertex not `usable` (behind the camera) is left
// out, and the result is then false.
inline bool RasteriseStrip(const std::vector<float>& screen, const std::vector<uint8_t>& usable, const int32_t* strip, int length,
                           int width, int height, std::vector<uint8_t>& predicted)
{
    auto edge = [](const float* a, const float* b, float px, float py) { return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]); };
    bool whole = true;
    for (int i = 0; i + 2 < length; ++i) {
        const int32_t k[3] = {strip[i], strip[i + 1], strip[i + 2]};
        if (!usable[size_t(k[0])] || !usable[size_t(k[1])] || !usable[size_t(k[2])]) {
            whole = false;
            continue;
        }
        const float* a = &screen[size_t(k[0]) * 2];
        const float* b = &screen[size_t(k[1]) * 2];
        const float* c = &screen[size_t(k[2]) * 2];
        const int x0 = std::max(0, int(std::floor(std::min({a[0], b[0], c[0]}))));
        const int x1 = std::min(width - 1, int(std::ceil(std::max({a[0], b[0], c[0]}))));
        const int y0 = std::max(0, int(std::floor(std::min({a[1], b[1], c[1]}))));
        const int y1 = std::min(height - 1, int(std::ceil(std::max({a[1], b[1], c[1]}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float e0 = edge(a, b, float(x), float(y));
                const float e1 = edge(b, c, float(x), float(y));
                const float e2 = edge(c, a, float(x), float(y));
                if ((e0 > 0 && e1 > 0 && e2 > 0) || (e0 < 0 && e1 < 0 && e2 < 0))
                    predicted[size_t(y) * size_t(width) + size_t(x)] = 1;
            }
    }
    return whole;
}

// The device's back buffer through a system-memory surface of its size.
inline std::vector<uint32_t> ReadBack(plat::d3d::Device* device, plat::d3d::Surface* readback, int width, int height)
{
    using namespace plat::d3d;
    Surface* bb = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    EXPECT_EQ(device->GetRenderTargetData(bb, readback), D3D_OK);
    bb->Release();
    LockedRect lr{};
    std::vector<uint32_t> out(size_t(width) * size_t(height));
    EXPECT_EQ(readback->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < height && lr.pBits; ++y)
        std::memcpy(&out[size_t(y) * size_t(width)], static_cast<uint8_t*>(lr.pBits) + size_t(y) * uint32_t(lr.Pitch), size_t(width) * 4);
    readback->UnlockRect();
    return out;
}

struct Coverage {
    size_t want = 0, hit = 0, extra = 0;
};

// Drawn pixels are those not black.
inline Coverage Compare(const std::vector<uint32_t>& pixels, const std::vector<uint8_t>& predicted)
{
    Coverage c;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const bool drawn = (pixels[i] & 0x00FFFFFF) != 0;
        c.want += predicted[i];
        c.hit += predicted[i] && drawn;
        c.extra += !predicted[i] && drawn;
    }
    return c;
}

// The forest layer on a headless OpenGL device of width x height (skipped
// without a context), with or without effects; the frame read back.
class GLForestTest : public ::testing::Test {
protected:
    GLForestTest(int width, int height, bool effects) : m_width(width), m_height(height), m_effects(effects) {}

    void SetUp() override
    {
        std::string error;
        if (!gl.Create(m_width, m_height, error)) {
            if (!gl.host)
                GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
            FAIL() << "no device";
        }
        device = gl.device;
        readback = gl.readback;
        system = gl.system;
        arbtest::BindForestLayer(device, m_effects);
    }

    void TearDown() override
    {
        arbtest::UnbindForestLayer();
        if (readback)
            readback->Release();
        if (device) {
            device->SetStreamSource(0, nullptr, 0, 0);
            device->SetIndices(nullptr);
            const uint32_t left = device->Release();
            if (checkReleased) {
                EXPECT_EQ(left, 0u) << "every device resource released";
            }
        }
        if (system)
            system->Release();
    }

    std::vector<uint32_t> Pixels() { return ReadBack(device, readback, m_width, m_height); }

    GLDevice gl;
    plat::d3d::System* system = nullptr;
    plat::d3d::Device* device = nullptr;
    plat::d3d::Surface* readback = nullptr;
    // The device's last reference is the fixture's.
    bool checkReleased = false;

private:
    int m_width, m_height;
    bool m_effects;
};

}  // namespace arbpixels
