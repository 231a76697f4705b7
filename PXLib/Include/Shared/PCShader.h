#pragma once
// The shader asset (type "SHDR"): one effect file. Its text is parsed into
// the effect file object and kept, because every later shader generation
// compiles the same text again.

#include <cstdint>
#include <memory>
#include <mutex>

#include "PXAsset.h"

class tPCMaterial_EffectFile;
struct tMShaderEffectFile;

constexpr uint32_t kPXShader_Code = PXAsset_Code("SHDR");

class tPXShader : public tPXAsset {
public:
    explicit tPXShader(const char* name) : tPXAsset(name) {}
    bool PostLoad(bool) override { return true; }
};

// Shader assets are made on the loading thread, and their device side has
// nothing to rebuild or release around a device reset, so they stay off the
// device-resource list (which belongs to the main thread).
class tPCShader : public tPXShader {
public:
    explicit tPCShader(const char* name);
    ~tPCShader() override;

    uint32_t GetObjectSize() override { return 88; }
    bool Load(tPXFileReader&, uint32_t, uint32_t) override { return true; }
    bool PostLoad(bool) override { return true; }
    tType* GetType() override;

    // Reads "MShader/<name>.sha" for a name beginning "ms" (any case), else
    // "<name>.sha", once, and parses it. A missing file leaves no text and an
    // effect file without techniques. Always true.
    bool Load();

    tPCMaterial_EffectFile* GetEffectFile() const { return m_effect; }
    const char* GetText() const { return m_text; }
    uint32_t GetTextLength() const { return m_length; }
    // The effect file as the shader generator reads it: the text and every
    // technique in file order, made once. Its techniques keep one identity
    // for the program's run, so every material on this shader shares the
    // generator's cached passes.
    const tMShaderEffectFile* GeneratorView();

private:
    tPCMaterial_EffectFile* m_effect = nullptr;
    char* m_text = nullptr;
    uint32_t m_length = 0;
    std::once_flag m_viewMade;
    std::unique_ptr<tMShaderEffectFile> m_view;
};

// The type record; the first call also makes the asset group "//Orvane".
tPXAsset::tType* PCShader_GetType();
// Registers the type with the asset pool (start-up).
void PCShader_RegisterType();
