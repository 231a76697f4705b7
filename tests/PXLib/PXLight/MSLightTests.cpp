// The active-light list, selection by weight, the device light records and
// their hand-over, the ambient colour, and a lit quad on the headless GL device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MS3DState.h"
#include "MSLight.h"
#include "PCLight.h"
#include "PXAssetGroup.h"
#include "PXCamera.h"
#include "PXConfig.h"
#include "PXLight.h"
#include "PXScreen.h"
#include "PXThread.h"
#include "PXLib/PXScreen/HeadlessGLScreen.h"
#include "Platform/D3D9/D3D9BaseDevice.h"
#include "Platform/D3D9/D3D9Recording.h"

using namespace plat::d3d;

namespace {

class Lights : public ::testing::Test {
protected:
    void SetUp() override
    {
        PXThread_RecordMainThread();
        PXLight_Startup();
        PXLight_ClearActive();
        static int serial = 0;
        group = "//mslight" + std::to_string(serial++);
        PXAssetPool_CreateGroup(group.c_str(), true);
    }
    void TearDown() override
    {
        PXLight_ClearActive();
        for (tPXLight* l : made)
            l->Release();
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup(group.c_str());
    }
    tPXLight* Make(int32_t type)
    {
        PXAssetPool_EnterGroup(group.c_str());
        const std::string name = "l" + std::to_string(made.size());
        auto* l = static_cast<tPXLight*>(PXAssetPool_GetAsset(name.c_str(), kPXLight_Code, true));
        EXPECT_NE(l, nullptr);
        l->SetType(type);
        made.push_back(l);
        return l;
    }
    // A positional light at the origin whose weight near it is 1 / a0.
    tPXLight* Weighted(float weight)
    {
        tPXLight* l = Make(PXLIGHT_POSITIONAL);
        l->SetConstantAttenuation(1.0f / weight);
        l->AddActive();
        return l;
    }

    std::string group;
    std::vector<tPXLight*> made;
};

const tPXSphere kNear{pvector(0, 0, 0), 10.0f};

TEST_F(Lights, AHeavierCandidateReplacesTheLightestSlot)
{
    tPXLight* light02 = Weighted(0.2f);
    tPXLight* light09 = Weighted(0.9f);
    tPXLight* light05 = Weighted(0.5f);
    (void)light02;
    tPXActiveLight* out[2] = {};
    ASSERT_EQ(PXLight_SelectLights(kNear, 2, out, ~0u), 2);
    EXPECT_EQ(out[0]->light, light05);
    EXPECT_EQ(out[1]->light, light09);
    EXPECT_FLOAT_EQ(out[0]->weight, 0.5f);
    EXPECT_FLOAT_EQ(out[1]->weight, 0.9f);
}

TEST_F(Lights, CandidatesByGroupRangeAndCone)
{
    // A directional light outside the mask is never chosen.
    tPXLight* sun = Make(PXLIGHT_DIRECTIONAL);
    sun->SetUserGroups(0x2);
    sun->AddActive();
    tPXActiveLight* out[4] = {};
    EXPECT_EQ(PXLight_SelectLights(kNear, 4, out, 0x1), 0);
    EXPECT_EQ(PXLight_SelectLights(kNear, 4, out, 0x3), 1);
    PXLight_ClearActive();

    // A positional light whose range equals the distance to the sphere's
    // surface is not chosen; a little nearer it is.
    tPXLight* point = Make(PXLIGHT_POSITIONAL);
    point->SetLinearAttenuation(0.99f);
    point->AddActive();
    const float range = point->GetRange();
    EXPECT_EQ(PXLight_SelectLights(tPXSphere{pvector(range, 0, 0), 0.0f}, 4, out, ~0u), 0);
    EXPECT_EQ(PXLight_SelectLights(tPXSphere{pvector(range * 0.99f, 0, 0), 0.0f}, 4, out, ~0u), 1);
    PXLight_ClearActive();

    // A sphere that holds a spot light chooses it whatever its direction, the
    // cone angle limited to the cut-off; outside the cone nothing is chosen.
    tPXLight* spot = Make(PXLIGHT_SPOT);
    spot->SetDirection(0, 0, 1);
    spot->SetSpotCutoff(512);
    spot->SetDiffuse(1, 1, 1);
    spot->AddActive();
    ASSERT_EQ(PXLight_SelectLights(tPXSphere{pvector(0, 0, -5), 1000.0f}, 4, out, ~0u), 1);
    EXPECT_FLOAT_EQ(out[0]->weight, 1.0f);  // exponent 0
    EXPECT_EQ(PXLight_SelectLights(tPXSphere{pvector(0, 0, -50), 1.0f}, 4, out, ~0u), 0);
    EXPECT_EQ(PXLight_SelectLights(tPXSphere{pvector(0, 0, 50), 1.0f}, 4, out, ~0u), 1);
    // Beside the cone, but touching its side.
    EXPECT_EQ(PXLight_SelectLights(tPXSphere{pvector(50, 0, 40), 20.0f}, 4, out, ~0u), 1);
    EXPECT_EQ(PXLight_SelectLights(tPXSphere{pvector(50, 0, 40), 2.0f}, 4, out, ~0u), 0);
}

TEST_F(Lights, TheListHoldsSixtyFourAndSelectionSixteen)
{
    const uint32_t refusedBefore = PXLight_GetRefusedCount();
    for (int i = 0; i < 65; ++i)
        Weighted(0.5f + float(i) / 256.0f);
    EXPECT_EQ(PXLight_GetActiveCount(), 64);
    EXPECT_EQ(PXLight_GetRefusedCount(), refusedBefore + 1);
    EXPECT_EQ(made.back()->m_activeIndex, -1);

    // Asking for more slots than 16 gives 16, written nowhere else.
    tPXActiveLight* out[20];
    for (tPXActiveLight*& p : out)
        p = reinterpret_cast<tPXActiveLight*>(uintptr_t(1));
    EXPECT_EQ(PXLight_SelectLights(kNear, 20, out, ~0u), 16);
    for (int i = 16; i < 20; ++i)
        EXPECT_EQ(out[i], reinterpret_cast<tPXActiveLight*>(uintptr_t(1)));
}

// A screen on the recording device, with the state machines.
class DeviceLights : public Lights {
protected:
    void Open(Script script = Script())
    {
        System* system = CreateRecordingSystem(std::move(script), &log);
        PXScreen_SetHeadlessSystem(system);
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        ASSERT_TRUE(PXScreen_Create(0));
        machine = MS3DState_CreateMachines(PXScreen_GetDevice());
        log.Clear();
    }
    void TearDown() override
    {
        MS3DState_DestroyMachines();
        PXScreen_Destroy();
        PXScreen_SetHeadlessSystem(nullptr);
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
        Lights::TearDown();
    }
    BaseDevice* Device() { return static_cast<BaseDevice*>(PXScreen_GetDevice()); }
    CallLog log;
    tMS3DStateMachine* machine = nullptr;
};

TEST_F(DeviceLights, RecordsAtShaderModelThree)
{
    Open();
    tPXLight* point = Make(PXLIGHT_POSITIONAL);
    point->SetPosition(1, 2, 3);
    point->SetDirection(0, 0, 2);
    point->SetDiffuse(0.5f, 0.6f, 0.7f);
    point->SetLinearAttenuation(0.5f);
    point->SetCastShadows(false);
    tPXLight* spot = Make(PXLIGHT_SPOT);
    spot->SetDirection(0, 3, 0);
    spot->SetSpotCutoff(1024);
    spot->SetSpotExponent(1.0f);
    tPXActiveLight entries[2] = {{point, 1, 0.25f}, {spot, 1, 0.75f}};
    tPXActiveLight* chosen[2] = {&entries[0], &entries[1]};
    MSLight_SetLights(pvector(0, 0, 0), 2, chosen);
    const Light* r = MSLight_GetDeviceLights();
    // The shadow-casting spot light goes first.
    EXPECT_EQ(r[0].Type, uint32_t(D3DLIGHT_SPOT));
    EXPECT_FLOAT_EQ(r[0].Direction.y, -1.0f);  // negated and normalised
    EXPECT_FLOAT_EQ(r[0].Phi, 1024 * 0.0015339355f);
    EXPECT_FLOAT_EQ(r[0].Theta, r[0].Phi / 10.0f);
    EXPECT_FLOAT_EQ(r[0].Range, 9.0f / 0.0001f);
    EXPECT_EQ(r[1].Type, uint32_t(D3DLIGHT_POINT));
    EXPECT_FLOAT_EQ(r[1].Direction.z, 1.0f);  // a positional light keeps its direction
    EXPECT_FLOAT_EQ(r[1].Diffuse.g, 0.6f);    // not weighted
    EXPECT_FLOAT_EQ(r[1].Position.z, 3.0f);
    EXPECT_FLOAT_EQ(r[1].Range, 9.0f / 0.5f);
    EXPECT_EQ(r[1].Falloff, 1.0f);

    // One light: the second record is an unlit directional light.
    MSLight_SetLights(pvector(0, 0, 0), 1, chosen);
    EXPECT_EQ(r[1].Type, uint32_t(D3DLIGHT_DIRECTIONAL));
    EXPECT_EQ(r[1].Direction.y, 1.0f);
    EXPECT_EQ(r[1].Attenuation0, 1.0f);
    EXPECT_EQ(r[1].Diffuse.r + r[1].Diffuse.g + r[1].Diffuse.b + r[1].Range + r[1].Phi, 0.0f);

    // As shader registers: lights 0 and 1 interleaved, in both stages.
    MSLight_SetLights(pvector(0, 0, 0), 2, chosen);
    MSLight_ApplyLights(r, false);
    const float* vs = Device()->vertexConstants() + 65 * 4;
    const float* ps = Device()->pixelConstants() + 11 * 4;
    EXPECT_EQ(std::memcmp(vs, ps, 32 * sizeof(float)), 0);
    EXPECT_FLOAT_EQ(vs[3], 2.0f);                 // c65.w: light 0 is a spot
    EXPECT_FLOAT_EQ(vs[4 + 3], 1.0f);             // c66.w: light 1 positional
    EXPECT_FLOAT_EQ(vs[3 * 4 + 1], 0.6f);         // c68: light 1's diffuse
    EXPECT_FLOAT_EQ(vs[5 * 4 + 2], 3.0f);         // c70: light 1's position
    EXPECT_FLOAT_EQ(vs[4 * 4 + 3], std::cos(r[0].Phi));
    EXPECT_FLOAT_EQ(vs[7 * 4 + 1], 0.5f);         // c72: light 1's a1
    EXPECT_FLOAT_EQ(vs[6 * 4 + 3], std::cos(r[0].Theta));
    // A narrower cone sent next: its cosines, not the ones sent before.
    Light narrower[2] = {r[0], r[1]};
    narrower[0].Phi *= 0.5f;
    narrower[0].Theta *= 0.5f;
    MSLight_ApplyLights(narrower, false);
    EXPECT_FLOAT_EQ(vs[4 * 4 + 3], std::cos(narrower[0].Phi));
    EXPECT_FLOAT_EQ(vs[6 * 4 + 3], std::cos(narrower[0].Theta));
    MSLight_ApplyLights(r, false);
    EXPECT_FLOAT_EQ(vs[4 * 4 + 3], std::cos(r[0].Phi));

    log.Clear();
    MSLight_ApplyLights(r, true);
    const std::vector<std::string> calls = log.Only({"SetLight", "LightEnable"});
    EXPECT_EQ(calls, (std::vector<std::string>{"SetLight(0, 2)", "LightEnable(0, 1)", "SetLight(1, 1)",
                                               "LightEnable(1, 1)"}));
}

TEST_F(DeviceLights, BelowShaderModelThreeEveryLightIsDirectionalAndWeighted)
{
    Script script;
    script.caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    Open(script);
    tPXLight* point = Make(PXLIGHT_POSITIONAL);
    point->SetPosition(0, 10, 0);
    point->SetDiffuse(1.0f, 0.5f, 0.25f);
    tPXLight* sun = Make(PXLIGHT_DIRECTIONAL);
    sun->SetDirection(0, 0, 1);
    tPXActiveLight entries[2] = {{point, 1, 0.5f}, {sun, 1, 1.0f}};
    tPXActiveLight* chosen[2] = {&entries[0], &entries[1]};
    MSLight_SetLights(pvector(0, 4, 0), 2, chosen);
    const Light* r = MSLight_GetDeviceLights();
    EXPECT_EQ(r[0].Type, uint32_t(D3DLIGHT_DIRECTIONAL));
    EXPECT_FLOAT_EQ(r[0].Diffuse.r, 0.5f);
    EXPECT_FLOAT_EQ(r[0].Diffuse.b, 0.125f);
    EXPECT_FLOAT_EQ(r[0].Direction.y, 1.0f);  // from the object's centre to the light
    EXPECT_FLOAT_EQ(r[1].Direction.z, -1.0f);
}

TEST_F(DeviceLights, AmbientColourReachesConstantsAndTheAmbientState)
{
    float r = 0, g = 0, b = 0;
    Open();
    MSLight_SetAmbient(0xFF7F7F7Fu);
    MSLight_GetAmbientRGB(&r, &g, &b);
    EXPECT_NEAR(r, 0.498f, 0.0005f);
    EXPECT_NEAR(b, 0.498f, 0.0005f);
    EXPECT_EQ(MSLight_GetAmbientFloat()[3], 1.0f);
    EXPECT_EQ(std::memcmp(Device()->vertexConstants() + 61 * 4, MSLight_GetAmbientFloat(), 16), 0);
    EXPECT_EQ(std::memcmp(Device()->pixelConstants() + 6 * 4, MSLight_GetAmbientFloat(), 16), 0);
    // Another effect (the trees') writes its own values into those registers
    // between model draws; the next lit draw puts the ambient colour back.
    const float other[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    Device()->SetVertexShaderConstantF(61, other, 1);
    Device()->SetPixelShaderConstantF(6, other, 1);
    MSLight_ApplyLights(MSLight_GetDeviceLights(), false);
    EXPECT_EQ(std::memcmp(Device()->vertexConstants() + 61 * 4, MSLight_GetAmbientFloat(), 16), 0);
    EXPECT_EQ(std::memcmp(Device()->pixelConstants() + 6 * 4, MSLight_GetAmbientFloat(), 16), 0);
    machine->Flush();
    EXPECT_EQ(Device()->renderState(D3DRS_AMBIENT), 0xFF7F7F7Fu);
    EXPECT_EQ(machine->GetDefaultRenderState(kMS3DState_AmbientRow), 0xFF7F7F7Fu);
    MSLight_ResetAmbientIntensity();
    EXPECT_EQ(MSLight_GetAmbientIntensity(), 1.0f);
    EXPECT_EQ(MSLight_GetAmbient(), 0xFF7F7F7Fu);
}

// ---- On the headless GL device ----

struct LitVertex {
    float x, y, z, nx, ny, nz;
};

class GLLights : public Lights {
protected:
    void SetUp() override
    {
        Lights::SetUp();
        static tPXConfigEntry size[2] = {{"Width", nullptr, 64}, {"Height", nullptr, 64}};
        PXConfig_SetTable(size, 2);
        std::string error;
        screen = std::make_unique<tHeadlessGLScreen>();
        if (!screen->Open(&error))
            GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
        ASSERT_TRUE(screen->made);
        machine = MS3DState_CreateMachines(PXScreen_GetDevice());
        machine->SetDeviceDefaults();
        // A light is culled against the current camera when it is added:
        // this one, on the axis behind the lights, sees them all.
        pxcamera camera;
        PXScreen_ResetCamera(&camera);
        camera.position = pvector(0, 0, -10);
        camera.target = pvector(0, 0, 0);
        camera.up = pvector(0, 1, 0);
        PXScreen_SetCamera(nullptr, &camera);
    }
    void TearDown() override
    {
        MS3DState_DestroyMachines();
        screen.reset();
        PXConfig_SetTable(nullptr, 0);
        Lights::TearDown();
    }
    std::unique_ptr<tHeadlessGLScreen> screen;
    tMS3DStateMachine* machine = nullptr;
};

// A quad filling the target (identity transforms) faces a directional light
// and a point light on its axis, so every corner is lit alike and the whole
// quad holds one colour: ambient + directional + point x attenuation x N.L.
TEST_F(GLLights, QuadUnderADirectionalAndAPointLight)
{
    Device* d = PXScreen_GetDevice();

    tPXLight* sun = Make(PXLIGHT_DIRECTIONAL);
    sun->SetDirection(0, 0, -1);  // the device light shines along +z, onto the quad
    sun->SetDiffuse(0.3f, 0.3f, 0.3f);
    tPXLight* point = Make(PXLIGHT_POSITIONAL);
    point->SetPosition(0, 0, -1.5f);
    point->SetDiffuse(1, 1, 1);
    point->SetConstantAttenuation(0.5f);
    point->SetLinearAttenuation(0.2f);
    point->SetQuadraticAttenuation(0.1f);
    sun->AddActive();
    point->AddActive();
    tPXActiveLight* chosen[2] = {};
    ASSERT_EQ(PXLight_SelectLights(tPXSphere{pvector(0, 0, 0.5f), 1.5f}, 2, chosen, ~0u), 2);
    MSLight_SetLights(pvector(0, 0, 0.5f), 2, chosen);
    MSLight_ApplyLights(MSLight_GetDeviceLights(), true);
    MSLight_SetAmbient(0xFF202020u);
    machine->Flush();

    Matrix id{};
    for (int i = 0; i < 4; ++i)
        id.m[i][i] = 1.0f;
    d->SetTransform(D3DTS_WORLD, &id);
    d->SetTransform(D3DTS_VIEW, &id);
    d->SetTransform(D3DTS_PROJECTION, &id);
    d->SetRenderState(D3DRS_LIGHTING, 1);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetTexture(0, nullptr);
    Material m{};
    m.Diffuse = {1, 1, 1, 1};
    m.Ambient = {1, 1, 1, 1};
    d->SetMaterial(&m);
    const LitVertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1},
                               {1, -1, 0.5f, 0, 0, -1}};
    d->BeginScene();
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)), D3D_OK);
    d->EndScene();

    // At a corner (1, 1, 0.5): the point light is sqrt(6) away along (-1, -1, -2).
    const float dist = std::sqrt(6.0f);
    const float attenuation = 1.0f / (0.5f + 0.2f * dist + 0.1f * dist * dist);
    const float level = 32.0f / 255.0f + 0.3f + attenuation * (2.0f / dist);
    const int expected = int(std::lround(level * 255.0f));

    Surface* back = nullptr;
    Surface* copy = nullptr;
    ASSERT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    SurfaceDesc desc{};
    back->GetDesc(&desc);
    ASSERT_EQ(d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    ASSERT_EQ(d->GetRenderTargetData(back, copy), D3D_OK);
    LockedRect locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Sample near the corners and at the centre of whatever size the screen opened at.
    const uint32_t w = desc.Width, h = desc.Height;
    for (uint32_t y : {h / 8, h / 2, h - h / 8})
        for (uint32_t x : {w / 8, w / 2, w - w / 8}) {
            const uint32_t pixel = *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                      y * locked.Pitch + x * 4);
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(int((pixel >> shift) & 0xFF), expected, 2) << x << "," << y << std::hex << " " << pixel;
        }
    copy->UnlockRect();
    copy->Release();
    back->Release();
}

}  // namespace
