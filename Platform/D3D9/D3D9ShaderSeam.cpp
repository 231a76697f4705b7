#include "Platform/D3D9/D3D9ShaderSeam.h"

#include <atomic>

namespace plat::d3d {

namespace {
std::atomic<ShaderTranslator> g_translator{nullptr};
}

void SetShaderTranslator(ShaderTranslator translator)
{
    g_translator = translator;
}

ShaderTranslator GetShaderTranslator()
{
    const ShaderTranslator t = g_translator;
    return t ? t : &plat::TranslateToGlsl;
}

bool DeviceConstantSink::SetFloatRegisters(plat::ShaderStage stage, uint32_t start, const float* data, uint32_t vec4Count)
{
    if (!m_device)
        return false;
    const Result r = stage == plat::ShaderStage::Vertex ? m_device->SetVertexShaderConstantF(start, data, vec4Count)
                                                        : m_device->SetPixelShaderConstantF(start, data, vec4Count);
    return Succeeded(r);
}

} // namespace plat::d3d
