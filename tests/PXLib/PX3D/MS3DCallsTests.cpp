// Stream, index and shader state through the device object on the recording
// device: repeated declarations and shaders make no device call, the vertex
// buffer is bound from its start, and the kept objects are forgotten when the
// device is reset or made again.
#include "MS3DDevice.h"
#include "PXScreen.h"
#include "PXLib/PXScreen/HeadlessGLScreen.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/D3D9/D3D9Resources.h"
#include "Platform/D3D9/D3D9System.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace plat::d3d;

// Each test starts with a new screen over the recording device, the device object in layer, two
// distinct objects of each kind and an empty log. The tests set state through the layer and then
// count what reached the device.
class StateCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        System* system = CreateRecordingSystem(Script(), &log);
        PXScreen_SetHeadlessSystem(system);
        // The screen was handed the system above, so the fixture gives up its own reference here
        // and must not use the pointer again.
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        ASSERT_TRUE(PXScreen_Create(0));
        layer = MS3DDevice_Get();
        ASSERT_NE(layer, nullptr);
        d = layer->GetD3DDevice();
        const uint32_t vsBlob[] = {0x57535056, 0, 1, 0x07230203};
        const uint32_t psBlob[] = {0x57535056, 1, 1, 0x07230203};
        const VertexElement elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        // Both rounds pass the same input, so objects A and B differ only in identity. A switch
        // from A to B must still reach the device.
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(d->CreateVertexShader(vsBlob, &vs[i]), D3D_OK);
            ASSERT_EQ(d->CreatePixelShader(psBlob, &ps[i]), D3D_OK);
            ASSERT_EQ(d->CreateVertexDeclaration(elements, &decl[i]), D3D_OK);
        }
        log.Clear();
    }
    // The null checks matter: this also runs when an assertion in SetUp stopped it half way, and
    // one test releases vs[0] itself and nulls it. The objects go before the screen that owns
    // their device.
    void TearDown() override
    {
        for (int i = 0; i < 2; ++i) {
            if (vs[i])
                vs[i]->Release();
            if (ps[i])
                ps[i]->Release();
            if (decl[i])
                decl[i]->Release();
        }
        PXScreen_Destroy();
        PXScreen_SetHeadlessSystem(nullptr);
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
    }
    size_t Calls(const char* method) const { return log.Only({method}).size(); }

    CallLog log;
    tMS3DDevice* layer = nullptr;
    Device* d = nullptr;
    VertexShader* vs[2] = {};
    PixelShader* ps[2] = {};
    VertexDeclaration* decl[2] = {};
};

TEST_F(StateCalls, RepeatedObjectsMakeNoDeviceCall)
{
    // Each sequence names objects: 0 null, 1 A, 2 B.
    struct Case {
        // Example: 1, 0, 0, 1 sends A, sends null, skips the second null and sends A again, so 3
        // calls.
        std::vector<int> sets;
        size_t calls;
    } cases[] = {
        {{0, 0}, 1}, {{1, 1}, 1}, {{1, 2, 1}, 3}, {{1, 0, 0, 1}, 3}, {{2, 2, 2, 1, 1}, 2},
    };
    for (const Case& c : cases) {
        // With the records cleared, the first set of a sequence goes through even when it is null.
        // That is why 0, 0 expects one call and not none.
        MS3D_ClearStateRecords();
        log.Clear();
        for (int s : c.sets) {
            MS3D_SetVertexShader(layer, s ? vs[s - 1] : nullptr);
            MS3D_SetPixelShader(layer, s ? ps[s - 1] : nullptr);
            MS3D_SetVertexDeclaration(layer, s ? decl[s - 1] : nullptr);
        }
        EXPECT_EQ(Calls("SetVertexShader"), c.calls) << c.sets.size();
        EXPECT_EQ(Calls("SetPixelShader"), c.calls) << c.sets.size();
        EXPECT_EQ(Calls("SetVertexDeclaration"), c.calls) << c.sets.size();
    }
    // The device ends with the last object of the last sequence.
    VertexShader* current = nullptr;
    // The getter adds a reference to the shader it returns, which the Release below gives back.
    ASSERT_EQ(d->GetVertexShader(&current), D3D_OK);
    EXPECT_EQ(current, vs[0]);
    current->Release();
}

TEST_F(StateCalls, FixedFunctionFormatForgetsTheDeclaration)
{
    MS3D_SetVertexDeclaration(layer, decl[0]);
    EXPECT_EQ(MS3D_SetFVF(layer, D3DFVF_XYZRHW), D3D_OK);
    // This is the same declaration as before, but the format set in between replaced it on the
    // device. If the record still named it, this call would be skipped and the count would stay at
    // 1.
    MS3D_SetVertexDeclaration(layer, decl[0]);
    EXPECT_EQ(Calls("SetVertexDeclaration"), 2u);
    EXPECT_EQ(Calls("SetFVF"), 1u);
}

TEST_F(StateCalls, StreamSourceBindsFromTheStartAndHandsBackTheResult)
{
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(96, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    log.Clear();
    EXPECT_EQ(MS3D_SetStreamSource(layer, 0, vb, 32), D3D_OK);
    const std::vector<std::string> binds = log.Only({"SetStreamSource"});
    ASSERT_EQ(binds.size(), 1u);
    // The third argument is the byte offset, which the layer's function doesn't take and must pass
    // as 0; 32 is the stride.
    EXPECT_EQ(binds[0], "SetStreamSource(0, #" + std::to_string(ResourceId(vb)) + ", 0, 32)");
    // A stream the device does not have: its refusal comes back unchanged.
    EXPECT_EQ(MS3D_SetStreamSource(layer, 9999, vb, 32), D3DERR_INVALIDCALL);
    // The refused call is in the log too, so both attempts count.
    EXPECT_EQ(Calls("SetStreamSource"), 2u);

    IndexBuffer* ib = nullptr;
    ASSERT_EQ(d->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    EXPECT_EQ(MS3D_SetIndices(layer, ib), D3D_OK);
    EXPECT_EQ(MS3D_SetIndices(layer, ib), D3D_OK);  // never skipped
    EXPECT_EQ(Calls("SetIndices"), 2u);
    // Unbinding first means the device no longer refers to the buffers when the test drops its
    // references.
    MS3D_SetStreamSource(layer, 0, nullptr, 0);
    MS3D_SetIndices(layer, nullptr);
    vb->Release();
    ib->Release();
}

TEST_F(StateCalls, KeptObjectOutlivesItsOwnerSoItsAddressIsNotReused)
{
    MS3D_SetVertexShader(layer, vs[0]);
    d->SetVertexShader(nullptr);  // the device lets go of it
    // Release returns the references left: the test's own is gone and the device's went above, so
    // the 1 is the record's. Without it, a new shader could get the freed address, compare equal
    // to the record and be wrongly skipped.
    EXPECT_EQ(vs[0]->Release(), 1u);  // still held by the record
    // Keeps TearDown from releasing the shader a second time.
    vs[0] = nullptr;
    MS3D_ClearStateRecords();  // now it goes
    MS3D_SetVertexShader(layer, vs[1]);
    MS3D_SetVertexShader(layer, nullptr);
}

TEST_F(StateCalls, DeviceResetAndRecreationForgetTheKeptObjects)
{
    MS3D_SetVertexShader(layer, vs[0]);
    MS3D_SetPixelShader(layer, ps[0]);
    auto* device = dynamic_cast<RecordingDevice*>(PXScreen_GetDevice());
    ASSERT_NE(device, nullptr);
    const uint32_t resets = PXScreen_GetResetCount();
    device->LoseDevice(1);
    for (int i = 0; i < 3; ++i)
        PXScreen_EndFrame();
    // The frames let the screen notice the loss and recover. Exactly one reset may result, however
    // many of the three frames that takes.
    ASSERT_EQ(PXScreen_GetResetCount(), resets + 1);
    log.Clear();
    // The same pointers as before the reset, so a call in the log proves that the records were
    // dropped.
    MS3D_SetVertexShader(layer, vs[0]);
    MS3D_SetPixelShader(layer, ps[0]);
    EXPECT_EQ(Calls("SetVertexShader"), 1u);
    EXPECT_EQ(Calls("SetPixelShader"), 1u);

    // The device object made again over the same device.
    MS3DDevice_Destroy();
    // The old layer pointer is dead after the destroy, so it is replaced before the next call.
    layer = MS3DDevice_Create(d);
    log.Clear();
    MS3D_SetVertexShader(layer, vs[0]);
    EXPECT_EQ(Calls("SetVertexShader"), 1u);
    MS3D_SetVertexShader(layer, nullptr);
    MS3D_SetPixelShader(layer, nullptr);
}

}  // namespace
