#pragma once
// The seam between the GL device and the shader compiler. Shader code handed
// to CreateVertexShader/CreatePixelShader is the compiler's blob
// (Platform/Shader/PlatShaderCode.h); the GL device turns it into GLSL with
// the installed translator on the render thread, once per shader and
// option set. Every GL device uses the compiler's TranslateToGlsl unless a
// test installs its own.

#include <cstddef>
#include <string>

#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/Shader/PlatConstantTable.h"
#include "Platform/Shader/PlatShaderCode.h"

namespace plat::d3d {

using GlslOptions = plat::GlslOptions;

using ShaderTranslator = bool (*)(const void* code, size_t bytes, const GlslOptions& options, std::string* glsl, std::string* error);

// Installs a translator for every GL device; null restores the default
// (plat::TranslateToGlsl).
void SetShaderTranslator(ShaderTranslator translator);
// Never null.
ShaderTranslator GetShaderTranslator();

// Lets a constant table write into a device's register files: the vertex
// stage through SetVertexShaderConstantF, the pixel stage through
// SetPixelShaderConstantF. Int and bool constants arrive as raw 32-bit
// words in float registers (the compiler folds them into the float block).
class DeviceConstantSink final : public plat::ConstantSink {
public:
    explicit DeviceConstantSink(Device* device) : m_device(device) {}
    bool SetFloatRegisters(plat::ShaderStage stage, uint32_t start, const float* data, uint32_t vec4Count) override;
    bool SetIntRegisters(plat::ShaderStage stage, uint32_t start, const int32_t* data, uint32_t vec4Count) override;
    bool SetBoolRegisters(plat::ShaderStage stage, uint32_t start, const int32_t* data, uint32_t count) override;

private:
    Device* m_device;
};

} // namespace plat::d3d
