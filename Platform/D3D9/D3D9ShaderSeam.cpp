/*
 * Keeps one process-wide translator pointer for turning shader code into GLSL, and routes
 * constant-table writes to a device's vertex or pixel setters. The pointer is shared, so
 * installing a new one changes what later lookups return but not a pointer a caller already holds.
 * The sink reduces each device Result to a bool.
 */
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
    // One load into a local keeps the null test and the returned value the same pointer, even if
    // another thread swaps translators between them.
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

bool DeviceConstantSink::SetIntRegisters(plat::ShaderStage stage, uint32_t start, const int32_t* data, uint32_t vec4Count)
{
    if (!m_device)
        return false;
    return Succeeded(stage == plat::ShaderStage::Vertex ? m_device->SetVertexShaderConstantI(start, data, vec4Count)
                                                        : m_device->SetPixelShaderConstantI(start, data, vec4Count));
}

// Unlike the float and int versions, count is in single registers, not groups of four.
bool DeviceConstantSink::SetBoolRegisters(plat::ShaderStage stage, uint32_t start, const int32_t* data, uint32_t count)
{
    if (!m_device)
        return false;
    return Succeeded(stage == plat::ShaderStage::Vertex ? m_device->SetVertexShaderConstantB(start, data, count)
                                                        : m_device->SetPixelShaderConstantB(start, data, count));
}

} // namespace plat::d3d
