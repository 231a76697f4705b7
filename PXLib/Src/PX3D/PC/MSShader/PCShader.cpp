// The shader asset.

#include "PCShader.h"

#include <strings.h>

#include <cstdio>

#include "MS3DDevice.h"
#include "MSShaderGen.h"
#include "PCMaterial_EffectFile.h"
#include "PXFile.h"

namespace {

class tPCShaderType : public tPXAsset::tType {
public:
    tPCShaderType() : tPXAsset::tType(kPXShader_Code, "Shader")
    {
        // Another caller may already have made the group, so it is created only when the lookup
        // finds none.
        if (!PXAssetPool_FindGroup("//Orvane"))
            PXAssetPool_CreateGroup("//Orvane", false);
    }
    tPXAsset* Create(const char* name) override { return new tPCShader(name); }
};

}  // namespace

tPXAsset::tType* PCShader_GetType()
{
    // Held by pointer, so no destructor runs for it at exit while assets may still refer to it.
    static tPCShaderType* type = new tPCShaderType;
    return type;
}

void PCShader_RegisterType()
{
    tPXAsset::tType* type = PCShader_GetType();
    if (tPXAsset::tType::Find(kPXShader_Code) != type)
        PXAssetPool_RegisterType(type);
}

tPCShader::tPCShader(const char* name) : tPXShader(name)
{
    // Without a device the shader starts out empty. Load can still be called later, because it
    // returns early only once text is held.
    if (MS3DDevice_Get())
        Load();
}

tPCShader::~tPCShader()
{
    delete m_effect;
    if (m_text)
        PXFile_Free(m_text);
}

tPXAsset::tType* tPCShader::GetType() { return PCShader_GetType(); }

bool tPCShader::Load()
{
    if (m_text)
        return true;
    const char* name = GetName();
    char path[96];
    // The test ignores case and looks at two letters only: "MSWater" is read from
    // MShader/MSWater.sha, "Glow" from Glow.sha.
    if (strncasecmp(name, "ms", 2) == 0)
        snprintf(path, sizeof path, "MShader/%s.sha", name);
    else
        snprintf(path, sizeof path, "%s.sha", name);
    void* buffer = nullptr;
    // One zero byte after the text, so that it also reads as a C string.
    uint64_t length = PXFile_Load(path, 1, &buffer, 1);
    // m_length has 32 bits, so a file too long for it is dropped like an empty one and its buffer
    // is freed.
    if (buffer && length > 0 && length < 0xFFFFFFFFu) {
        m_text = static_cast<char*>(buffer);
        m_length = uint32_t(length);
    } else if (buffer) {
        PXFile_Free(buffer);
    }
    delete m_effect;
    m_effect = nullptr;
    MSMaterial_ParseEffectFile(name, m_text, m_length, &m_effect);
    return true;
}

const tMShaderEffectFile* tPCShader::GeneratorView()
{
    // The view is built once, from whatever is loaded at the first call, and later calls return
    // that same object. Load therefore has to come first, or the view stays without text and
    // techniques.
    std::call_once(m_viewMade, [this] {
        auto view = std::make_unique<tMShaderEffectFile>();
        view->name = GetName();
        if (m_text)
            view->text.assign(m_text, m_length);
        // A null m_effect ends the loop at once and leaves the view with no techniques.
        for (uint32_t i = 0; m_effect && i < m_effect->TechniqueCount(); ++i) {
            const tPCMaterial_Technique* t = m_effect->GetTechnique(i);
            tMShaderTechnique& v = view->techniques.emplace_back();
            v.name = t->name;
            v.msInterface = t->interfaceFlags;
            v.colour = t->colorRegister;
            v.texCoord = t->texCoordRegister;
            v.normalMapTexC = t->normalMapTexCoord;
            v.valid = t->valid;
            // The passes' own fix-ups stay with the effect-file instance,
            // which applies them when a pass begins.
            for (const tPCMaterial_Pass* p = t->passes; p; p = p->next)
                v.passes.push_back({p->vsProfile, p->vsEntry, p->psProfile, p->psEntry, {}});
        }
        m_view = std::move(view);
    });
    return m_view.get();
}
