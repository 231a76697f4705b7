#pragma once
// A compact tape of the state and draw calls a device receives, for replaying
// the same calls alone (on the same device or another). Off unless a tape is
// attached to the device. The tape holds a reference on every object it names
// and copies every block of data a call passes, so a replay never reads
// memory the caller has since freed or changed.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Platform/D3D9/D3D9Interfaces.h"

namespace plat::d3d {

class CallTape {
public:
    enum class Op : uint8_t {
        SetRenderState, SetTextureStageState, SetSamplerState, SetTexture, SetTransform, SetMaterial,
        SetLight, LightEnable, SetClipPlane, SetViewport, SetScissorRect, SetRenderTarget,
        SetDepthStencilSurface, SetVertexShader, SetPixelShader, SetVertexShaderConstantF,
        SetVertexShaderConstantI, SetVertexShaderConstantB, SetPixelShaderConstantF, SetPixelShaderConstantI,
        SetPixelShaderConstantB, SetVertexDeclaration, SetFVF, SetStreamSource, SetStreamSourceFreq, SetIndices,
        DrawPrimitive, DrawIndexedPrimitive, DrawPrimitiveUP, DrawIndexedPrimitiveUP,
    };

    CallTape() = default;
    ~CallTape() { Clear(); }
    CallTape(const CallTape&) = delete;
    CallTape& operator=(const CallTape&) = delete;

    // Appends one call: up to six integer arguments, an object (referenced)
    // and up to two blocks of data (copied).
    void Add(Op op, std::initializer_list<uint32_t> args, Unknown* object = nullptr, const void* data = nullptr,
             uint32_t bytes = 0, const void* data2 = nullptr, uint32_t bytes2 = 0);
    // Issues every call on `device`, in order; the first failure's result,
    // or D3D_OK.
    Result Replay(Device* device) const;
    void Clear();
    size_t Size() const { return m_calls.size(); }

private:
    struct Call {
        Op op;
        uint32_t args[6];
        Unknown* object;
        uint32_t data, bytes, data2, bytes2;  // byte offsets and sizes in m_data
    };
    uint32_t Copy(const void* data, uint32_t bytes);

    std::vector<Call> m_calls;
    // Data blocks, 4-byte aligned so that floats and matrices read in place.
    std::vector<uint32_t> m_data;
};

} // namespace plat::d3d
