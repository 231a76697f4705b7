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
    return g_translator;
}

} // namespace plat::d3d
