// Reads arbitrary bytes as an effect text on the null device. The first line
// is the text of "Inc.h", which the effect may include; the rest is the
// effect, compiled with two macros.

#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/D3DX/D3DXEffect.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Splits the input at its first newline, compiles the second part on a device shared by all runs,
// and plays any of three fixed technique names it finds through Begin, up to four passes, and End.
// FuzzEffectInclude answers the compiler's include requests straight from its own string, so it
// must outlive the compile call. The error buffer is released whether or not an effect was made.
class FuzzEffectInclude final : public ID3DXInclude {
public:
    std::string text;
    plat::d3d::Result Open(D3DXINCLUDE_TYPE, const char* name, const void*, const void** data, uint32_t* bytes) override
    {
        if (std::string(name) != "Inc.h")
            return plat::d3d::E_FAIL;
        *data = text.data();
        *bytes = uint32_t(text.size());
        return plat::d3d::D3D_OK;
    }
    plat::d3d::Result Close(const void*) override { return plat::d3d::D3D_OK; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace plat::d3d;
    // Made on the first input and kept for the rest of the process, so later inputs skip device
    // creation.
    static Device* device = [] {
        System* system = CreateNullSystem();
        PresentParameters params;
        params.BackBufferWidth = params.BackBufferHeight = 8;
        params.BackBufferFormat = D3DFMT_A8R8G8B8;
        Device* d = nullptr;
        system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &d);
        return d;
    }();
    if (!device || size > 8192)
        return 0;
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t line = all.find('\n');
    FuzzEffectInclude include;
    // "ab\ncd" gives the include "ab" and the effect "cd"; with no newline the include is empty
    // and the whole input is the effect.
    include.text = line == std::string::npos ? std::string() : all.substr(0, line);
    const std::string text = line == std::string::npos ? all : all.substr(line + 1);
    // The pair of null pointers ends the macro list.
    const D3DXMACRO macros[] = {{"COUNT", "3"}, {"FEATURE", "1"}, {nullptr, nullptr}};
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    if (D3DXCreateEffect(device, text.data(), uint32_t(text.size()), macros, &include, 0, nullptr, &effect, &errors) ==
        D3D_OK) {
        // Walk every technique's passes with every parameter set once.
        const D3DXVECTOR4 v{1, 2, 3, 4};
        for (const char* name : {"T", "T0", "Main"}) {
            if (effect->SetTechnique(effect->GetTechniqueByName(name)) != D3D_OK)
                continue;
            uint32_t passes = 0;
            if (effect->Begin(&passes, 0) != D3D_OK)
                continue;
            for (uint32_t p = 0; p < passes && p < 4; ++p) {
                effect->BeginPass(p);
                effect->SetVector(effect->GetParameterByName(nullptr, "v"), &v);
                // A parameter set between BeginPass and EndPass reaches the device only through
                // CommitChanges.
                effect->CommitChanges();
                effect->EndPass();
            }
            effect->End();
        }
        effect->Release();
    }
    if (errors)
        errors->Release();
    return 0;
}
