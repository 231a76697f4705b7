/*
 * Opens and closes the headless OpenGL device the drawing tests share, and turns its images into
 * pixel vectors. OpenDevice fills host, system, device and readback in that order, and CloseDevice
 * lets the last three go in reverse. Pixels and FrontPixels both copy into the one readback
 * surface and then go through ReadbackPixels, so a new read replaces the image of the one before.
 */
#include "Platform/D3D9/GLTestUtil.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace plat::d3d;

namespace wftest {

bool NearColour(uint32_t a, uint32_t b, int tolerance)
{
    // The bytes are widened to int before subtracting, so 0x3F against 0x40 differs by 1 and does
    // not wrap round as unsigned values would.
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance)
            return false;
    return true;
}

PresentParameters GLDeviceTest::BackBufferParams()
{
    PresentParameters params;
    params.BackBufferWidth = kSize;
    params.BackBufferHeight = kSize;
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    params.EnableAutoDepthStencil = true;
    params.AutoDepthStencilFormat = D3DFMT_D24S8;
    return params;
}

void GLDeviceTest::OpenDevice()
{
    std::string error;
    host = EglHeadlessHost::Create(&error);
    if (!host)
        GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
    system = CreateGLSystem(host.get());
    PresentParameters params = BackBufferParams();
    ASSERT_EQ(system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device), D3D_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &readback, nullptr), D3D_OK);
    device->SetRenderState(D3DRS_LIGHTING, 0);
}

void GLDeviceTest::CloseDevice()
{
    if (readback)
        readback->Release();
    readback = nullptr;
    if (device) {
        EXPECT_EQ(device->Release(), 0u);
    }
    device = nullptr;
    if (system)
        system->Release();
    system = nullptr;
}

std::vector<uint32_t> GLDeviceTest::Pixels()
{
    Surface* bb = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    EXPECT_EQ(device->GetRenderTargetData(bb, readback), D3D_OK);
    bb->Release();
    return ReadbackPixels();
}

std::vector<uint32_t> GLDeviceTest::FrontPixels()
{
    EXPECT_EQ(device->GetFrontBufferData(0, readback), D3D_OK);
    return ReadbackPixels();
}

std::vector<uint32_t> GLDeviceTest::ReadbackPixels()
{
    LockedRect lr{};
    EXPECT_EQ(readback->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint32_t> out(kSize * kSize);
    // Rows are copied one at a time because Pitch may exceed the kSize * 4 bytes of a row. The
    // result is packed, with pixel (x, y) at y * kSize + x.
    for (uint32_t y = 0; y < kSize; ++y)
        std::memcpy(&out[y * kSize], static_cast<uint8_t*>(lr.pBits) + size_t(y) * uint32_t(lr.Pitch), kSize * 4);
    readback->UnlockRect();
    return out;
}

}  // namespace wftest
