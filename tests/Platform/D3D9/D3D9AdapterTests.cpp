/*
 * Checks that a system built from adapter scripts answers capability queries and creates devices
 * as those scripts say. TwoAdapters supplies two deliberately different scripts, so an answer
 * taken from the wrong adapter shows up as a wrong value. The first test only asks questions; the
 * second creates devices and reads back their caps and memory, counting creation calls through a
 * log. Both tests own the system they create, and end by expecting its last Release to return 0.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Platform/D3D9/D3D9Adapters.h"
#include "Platform/D3D9/D3D9Recording.h"

using namespace plat::d3d;

namespace {

// Two adapters: a HAL-only one, and one whose HAL is missing but which
// offers SW (not creatable) and REF (creatable, shader model 1 caps).
std::vector<AdapterScript> TwoAdapters()
{
    AdapterScript first("First adapter", kVendor10DE);
    first.desktop = DisplayMode{1680, 1050, 60, D3DFMT_X8R8G8B8};
    first.textureMemory = 256u << 20;
    // Entries are format, sample type and number of quality levels. D24S8 is listed for type 0
    // only, so asking for type 4 must fail, while A8R8G8B8 with type 4 reports 3 levels.
    first.multiSample = {{D3DFMT_A8R8G8B8, 0, 1}, {D3DFMT_A8R8G8B8, 4, 3}, {D3DFMT_D24S8, 0, 1}};
    first.depthMismatches = {{D3DFMT_A8R8G8B8, D3DFMT_D16}};
    // Only the windowed combination is listed, so the same formats in full screen must be refused.
    first.deviceTypes = {{D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true}};

    AdapterScript second("Second adapter", kVendor1002);
    second.modes = {{800, 600, 75, D3DFMT_R5G6B5}};
    Caps ref = ShaderModel3Caps();
    ref.PixelShaderVersion = D3DPS_VERSION(1, 1);
    Caps sw = ShaderModel3Caps();
    // Zero DevCaps tells the SW caps apart from the REF caps, which keep theirs but lower the
    // pixel shader version.
    sw.DevCaps = 0;
    // The last field decides whether CreateDevice succeeds; caps can be queried either way. HAL is
    // left out, so it has neither caps nor a device.
    second.devices = {{D3DDEVTYPE_SW, sw, false}, {D3DDEVTYPE_REF, ref, true}};
    second.textureMemory = 64u << 20;
    return {first, second};
}

PresentParameters Params()
{
    PresentParameters p;
    p.BackBufferWidth = 32;
    p.BackBufferHeight = 32;
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    return p;
}

} // namespace

TEST(AdapterSystem, EachAdapterAnswersFromItsOwnScript)
{
    System* system = CreateAdapterSystem(TwoAdapters(), nullptr);
    ASSERT_EQ(system->GetAdapterCount(), 2u);

    AdapterIdentifier id{};
    ASSERT_EQ(system->GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_STREQ(id.Description, "Second adapter");
    EXPECT_EQ(id.VendorId, kVendor1002);
    // Valid indices are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(system->GetAdapterIdentifier(2, 0, &id), D3DERR_INVALIDCALL);

    DisplayMode desktop{};
    ASSERT_EQ(system->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    EXPECT_EQ(desktop.Width, 1680u);
    EXPECT_EQ(system->GetAdapterModeCount(1, D3DFMT_R5G6B5), 1u);
    EXPECT_EQ(system->GetAdapterModeCount(1, D3DFMT_X8R8G8B8), 0u);

    // Device types with their own caps; a missing type has none.
    Caps caps{};
    EXPECT_EQ(system->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE);
    ASSERT_EQ(system->GetDeviceCaps(1, D3DDEVTYPE_REF, &caps), D3D_OK);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 1));
    EXPECT_EQ(caps.AdapterOrdinal, 1u);
    ASSERT_EQ(system->GetDeviceCaps(1, D3DDEVTYPE_SW, &caps), D3D_OK);
    EXPECT_EQ(caps.DevCaps, 0u);

    // Scripted device-type answers replace the default rule.
    EXPECT_EQ(system->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true), D3D_OK);
    EXPECT_EQ(system->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, false), D3DERR_NOTAVAILABLE);
    // The second script lists no device-type answers, so the default rule applies: REF passes and
    // the absent HAL does not.
    EXPECT_EQ(system->CheckDeviceType(1, D3DDEVTYPE_REF, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8, false), D3D_OK);
    EXPECT_EQ(system->CheckDeviceType(1, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8, false), D3DERR_NOTAVAILABLE);

    // Depth-stencil match and per-format multisample answers.
    EXPECT_EQ(system->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D16), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(system->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8), D3D_OK);
    // A colour format in the depth-stencil position is refused even though the script does not
    // list it as a mismatch.
    EXPECT_EQ(system->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8), D3DERR_NOTAVAILABLE);
    // Starts at a value no answer gives, so the later 3 and 0 must have been written by the calls.
    uint32_t q = 99;
    EXPECT_EQ(system->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, true, 4, &q), D3D_OK);
    EXPECT_EQ(q, 3u);
    EXPECT_EQ(system->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_D24S8, true, 4, &q), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(q, 0u);
    // The second adapter has no multisample list, and type 4 is then accepted.
    EXPECT_EQ(system->CheckDeviceMultiSampleType(1, D3DDEVTYPE_REF, D3DFMT_D24S8, true, 4, &q), D3D_OK);
    EXPECT_EQ(system->Release(), 0u);
}

TEST(AdapterSystem, CreatesTheScriptedTypesWithTheirCapsAndMemory)
{
    CallLog log;
    System* system = CreateAdapterSystem(TwoAdapters(), &log);
    PresentParameters p = Params();
    Device* device = nullptr;

    EXPECT_EQ(system->CreateDevice(1, D3DDEVTYPE_SW, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device), D3DERR_NOTAVAILABLE);
    // A failed creation must leave the pointer null.
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(system->CreateDevice(1, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device), D3DERR_NOTAVAILABLE);

    ASSERT_EQ(system->CreateDevice(1, D3DDEVTYPE_REF, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    Caps caps{};
    device->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_REF);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 1));
    EXPECT_EQ(device->GetAvailableTextureMem(), 64u << 20);
    device->Release();

    ASSERT_EQ(system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    EXPECT_EQ(device->GetAvailableTextureMem(), 256u << 20);
    EXPECT_EQ(device->Release(), 0u);
    // Failed attempts are logged too: two refusals and two successes make 4.
    EXPECT_EQ(log.Only({"CreateDevice"}).size(), 4u);
    EXPECT_EQ(system->Release(), 0u);
}
