/*
 * Sets up alpha-blended, unlit drawing and selects the fixed-function pipeline; neither function
 * draws. States go through the state machine when there is one, so that its record of the device
 * stays right, and straight to the device otherwise.
 */
#include "MS3DBlendedDraw.h"

#include "MS3DDevice.h"
#include "MS3DState.h"
#include "PXBitmap.h"
#include "PXScreenDevice.h"
#include "Platform/D3D9/D3D9Interfaces.h"

namespace {

using namespace plat::d3d;

struct tBlendedDrawStates {
    Device* device;
    tMS3DStateMachine* machine;

    void Render(uint32_t code, uint32_t value) const
    {
        // The machine keeps render states by its own rows.
        const int row = MS3DState_RenderStateRowOf(code);
        // A code without a row is unknown to the machine, so it goes to the device at once instead
        // of waiting for the flush.
        if (machine && row >= 0)
            machine->SetRenderState(uint32_t(row), value);
        else
            device->SetRenderState(RenderState(code), value);
    }
    void Stage(uint32_t stage, uint32_t state, uint32_t value) const
    {
        if (machine)
            machine->SetTextureStageState(stage, state, value);
        else
            device->SetTextureStageState(stage, TextureStageState(state), value);
    }
    void Texture(const tPXBitmap* bitmap) const
    {
        const tMS3DTexture* texture = bitmap ? bitmap->DeviceTexture() : nullptr;
        if (machine)
            machine->SetTexture(0, texture);
        else
            device->SetTexture(0, texture ? texture->texture : nullptr);
    }
};

}  // namespace

void MS3D_SetBlendedUnlitStates(const tPXBitmap* texture, bool depthWrite)
{
    const tBlendedDrawStates st{PXScreen_GetDevice(), MS3DState_GetMachine()};
    // The device is needed even when a machine exists, because codes without a row are sent to it.
    if (!st.device)
        return;
    st.Texture(texture);
    if (texture) {
        st.Stage(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        st.Stage(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        st.Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        st.Stage(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        st.Stage(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        st.Stage(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    } else {
        // SELECTARG1 passes the vertex colour through alone, so the second arguments can keep any
        // value.
        st.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        st.Stage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        st.Stage(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        st.Stage(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }
    st.Stage(0, D3DTSS_TEXCOORDINDEX, 0);
    st.Stage(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    st.Stage(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // Pixels with alpha 0 fail the test "greater than 0" and are dropped, so they write no depth
    // either when depthWrite is on.
    st.Render(D3DRS_ALPHATESTENABLE, 1);
    st.Render(D3DRS_ALPHAREF, 0);
    st.Render(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    st.Render(D3DRS_ALPHABLENDENABLE, 1);
    st.Render(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    st.Render(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    st.Render(D3DRS_ZENABLE, 1);
    st.Render(D3DRS_ZWRITEENABLE, depthWrite ? 1 : 0);
    st.Render(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    st.Render(D3DRS_CULLMODE, D3DCULL_NONE);
    st.Render(D3DRS_FOGENABLE, 0);
    st.Render(D3DRS_LIGHTING, 0);
    // The machine has only noted the requests so far; without a flush the next draw would use the
    // old states.
    if (st.machine)
        st.machine->Flush();
}

void MS3D_SetFixedFunctionFormat(uint32_t fvf)
{
    if (tMS3DDevice* layer = MS3DDevice_Get()) {
        // A bound shader overrides the fixed-function stages, so both are cleared along with
        // setting the vertex format.
        MS3D_SetVertexShader(layer, nullptr);
        MS3D_SetPixelShader(layer, nullptr);
        MS3D_SetFVF(layer, fvf);
        return;
    }
    if (Device* device = PXScreen_GetDevice()) {
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetFVF(fvf);
    }
}
