// Parses arbitrary bytes as an effect file (named both with and without the
// "ms" prefix), then instantiates it and asks for every technique, pass,
// variable and fix-up.

#include "PCMaterial_EffectFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const char* name : {"MSFuzz.sha", "Fuzz"}) {
        tPCMaterial_EffectFile* file = nullptr;
        MSMaterial_ParseEffectFile(name, reinterpret_cast<const char*>(data), uint32_t(size), &file);
        tPCMaterial_EffectFile* instance = nullptr;
        file->Instantiate(&instance, nullptr);
        for (uint32_t t = 0; t < instance->TechniqueCount(); ++t) {
            const tPCMaterial_Technique* technique = instance->GetTechnique(t);
            for (uint32_t p = 0; p < technique->passCount; ++p)
                (void)technique->GetPass(p)->fixUps.size();
        }
        for (uint32_t v = 0; v < instance->VariableCount(); ++v)
            instance->FindVariable(instance->GetVariable(v)->name, instance->GetVariable(v)->kind);
        instance->FindOrAddSampler("sFuzz", nullptr);
        delete instance;
        delete file;
    }
    return 0;
}
