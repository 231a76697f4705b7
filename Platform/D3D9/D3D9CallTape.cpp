/*
 * Records device calls in a flat list and issues them again later. Add turns a call into a
 * fixed-size record, and Copy appends the data it points to onto one shared word array; the record
 * keeps byte offsets, not pointers, because the array may move as it grows. Replay walks the
 * records in order and turns the offsets back into pointers. Whoever calls Add and the switch in
 * Replay must agree, op by op, on what each argument index and data block means.
 */
#include "Platform/D3D9/D3D9CallTape.h"

#include <algorithm>
#include <cstring>

namespace plat::d3d {

uint32_t CallTape::Copy(const void* data, uint32_t bytes)
{
    // Storage is in whole words, so this offset, taken before the array grows, is a multiple of 4.
    // An empty block gets the current end as its offset, which Replay ignores because the size is
    // 0.
    const uint32_t at = uint32_t(m_data.size() * sizeof(uint32_t));
    if (!data || bytes == 0)
        return at;
    // Rounds up to whole words: 5 bytes take (5 + 3) / 4 = 2 words, the last 3 bytes staying zero.
    // Widening to size_t keeps the + 3 from wrapping near the top of the 32-bit range.
    m_data.resize(m_data.size() + (size_t(bytes) + 3) / 4);
    std::memcpy(reinterpret_cast<uint8_t*>(m_data.data()) + at, data, bytes);
    return at;
}

void CallTape::Add(Op op, std::initializer_list<uint32_t> args, Unknown* object, const void* data, uint32_t bytes,
                   const void* data2, uint32_t bytes2)
{
    // Starts at zero, so arguments the caller leaves out replay as 0; more than six are cut off
    // below.
    Call c{};
    c.op = op;
    std::copy_n(args.begin(), std::min<size_t>(args.size(), 6), c.args);
    c.object = object;
    if (object)
        object->AddRef();
    // The size, not the pointer, records whether the call had data: a zero here is what makes
    // Replay pass null.
    c.bytes = data ? bytes : 0;
    c.data = Copy(data, c.bytes);
    c.bytes2 = data2 ? bytes2 : 0;
    c.data2 = Copy(data2, c.bytes2);
    m_calls.push_back(c);
}

void CallTape::Clear()
{
    // The references taken in Add are given back while the records still hold the pointers.
    for (const Call& c : m_calls)
        if (c.object)
            c.object->Release();
    m_calls.clear();
    m_data.clear();
}

Result CallTape::Replay(Device* device) const
{
    Result first = D3D_OK;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(m_data.data());
    for (const Call& c : m_calls) {
        const uint32_t* a = c.args;
        // A block the call passed as null replays as null.
        const void* data = c.bytes ? bytes + c.data : nullptr;
        const void* data2 = c.bytes2 ? bytes + c.data2 : nullptr;
        const auto* f = static_cast<const float*>(data);
        const auto* i = static_cast<const int32_t*>(data);
        Result r = D3D_OK;
        switch (c.op) {
        case Op::SetRenderState: r = device->SetRenderState(RenderState(a[0]), a[1]); break;
        case Op::SetTextureStageState: r = device->SetTextureStageState(a[0], TextureStageState(a[1]), a[2]); break;
        case Op::SetSamplerState: r = device->SetSamplerState(a[0], SamplerState(a[1]), a[2]); break;
        case Op::SetTexture: r = device->SetTexture(a[0], static_cast<BaseTexture*>(c.object)); break;
        case Op::SetTransform: r = device->SetTransform(a[0], static_cast<const Matrix*>(data)); break;
        case Op::SetMaterial: r = device->SetMaterial(static_cast<const Material*>(data)); break;
        case Op::SetLight: r = device->SetLight(a[0], static_cast<const Light*>(data)); break;
        case Op::LightEnable: r = device->LightEnable(a[0], a[1] != 0); break;
        case Op::SetClipPlane: r = device->SetClipPlane(a[0], f); break;
        case Op::SetViewport: r = device->SetViewport(static_cast<const Viewport*>(data)); break;
        case Op::SetScissorRect: r = device->SetScissorRect(static_cast<const Rect*>(data)); break;
        case Op::SetRenderTarget: r = device->SetRenderTarget(a[0], static_cast<Surface*>(c.object)); break;
        case Op::SetDepthStencilSurface: r = device->SetDepthStencilSurface(static_cast<Surface*>(c.object)); break;
        case Op::SetVertexShader: r = device->SetVertexShader(static_cast<VertexShader*>(c.object)); break;
        case Op::SetPixelShader: r = device->SetPixelShader(static_cast<PixelShader*>(c.object)); break;
        case Op::SetVertexShaderConstantF: r = device->SetVertexShaderConstantF(a[0], f, a[1]); break;
        case Op::SetVertexShaderConstantI: r = device->SetVertexShaderConstantI(a[0], i, a[1]); break;
        case Op::SetVertexShaderConstantB: r = device->SetVertexShaderConstantB(a[0], i, a[1]); break;
        case Op::SetPixelShaderConstantF: r = device->SetPixelShaderConstantF(a[0], f, a[1]); break;
        case Op::SetPixelShaderConstantI: r = device->SetPixelShaderConstantI(a[0], i, a[1]); break;
        case Op::SetPixelShaderConstantB: r = device->SetPixelShaderConstantB(a[0], i, a[1]); break;
        case Op::SetVertexDeclaration:
            r = device->SetVertexDeclaration(static_cast<VertexDeclaration*>(c.object));
            break;
        case Op::SetFVF: r = device->SetFVF(a[0]); break;
        case Op::SetStreamSource:
            r = device->SetStreamSource(a[0], static_cast<VertexBuffer*>(c.object), a[1], a[2]);
            break;
        case Op::SetStreamSourceFreq: r = device->SetStreamSourceFreq(a[0], a[1]); break;
        case Op::SetIndices: r = device->SetIndices(static_cast<IndexBuffer*>(c.object)); break;
        case Op::DrawPrimitive: r = device->DrawPrimitive(PrimitiveType(a[0]), a[1], a[2]); break;
        case Op::DrawIndexedPrimitive:
            r = device->DrawIndexedPrimitive(PrimitiveType(a[0]), int32_t(a[1]), a[2], a[3], a[4], a[5]);
            break;
        case Op::DrawPrimitiveUP: r = device->DrawPrimitiveUP(PrimitiveType(a[0]), a[1], data, a[2]); break;
        case Op::DrawIndexedPrimitiveUP:
            // data holds the vertices and data2 the indices, so the two trade places between the
            // record and the call.
            r = device->DrawIndexedPrimitiveUP(PrimitiveType(a[0]), a[1], a[2], a[3], data2, Format(a[4]), data, a[5]);
            break;
        }
        // A failed call does not stop the tape; the later calls still run, and just the first
        // failure is kept.
        if (Failed(r) && Succeeded(first))
            first = r;
    }
    return first;
}

} // namespace plat::d3d
