// Reads arbitrary bytes as hook source text (the ".mso" form): options into
// a key that has every register, then Define words and sections, then the
// generated header for the changed key.

#include "MSShaderGen.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static tMShader* generator = [] {
        tMShader* g = tMShader::GetCompiler();
        g->SetFog(true);
        g->SetShadowMode(3);
        return g;
    }();
    static const tMShaderTechnique technique = [] {
        tMShaderTechnique t;
        t.msInterface = kMSInterface_AUTOUV | kMSInterface_AUTORGB | kMSInterface_PSIZE;
        t.passes.push_back({"vs_3_0", "VSMain", "ps_3_0", "PSMain", {}});
        return t;
    }();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tMShader::tKey key = generator->BuildKey(nullptr, nullptr, technique, 0, 0);
    key.skin = (size & 1) != 0;
    key.bones = key.skin ? 2 : 0;
    tMShader::ReadSourceOptions(text, &key);
    tMShader::tDefineList defines;
    tMShader::tSections sections;
    sections.Reset();
    tMShader::ReadSourceCode(text, key, &defines, &sections);
    generator->WritePrelude(key, defines, sections);
    return 0;
}
