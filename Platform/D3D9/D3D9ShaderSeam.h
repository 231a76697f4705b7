#pragma once
// The seam between the GL device and the shader compiler. Shader code handed
// to CreateVertexShader/CreatePixelShader is a blob of little-endian words:
// {0x57535056 'WSPV', stage (0 vertex, 1 pixel), N, N SPIR-V words}. The
// integration installs the compiler's translator here; the GL device calls it
// on the render thread, once per shader and option set.

#include <cstddef>
#include <string>

namespace plat::d3d {

struct GlslOptions {
    bool alphaTest = false;  // test against the WFFixed block (binding 2)
    bool fog = false;        // blend with the fog of the WFFixed block
};

using ShaderTranslator = bool (*)(const void* code, size_t bytes, const GlslOptions& options, std::string* glsl, std::string* error);

// Installs the translator (null removes it; shader creation then fails).
void SetShaderTranslator(ShaderTranslator translator);
ShaderTranslator GetShaderTranslator();

} // namespace plat::d3d
