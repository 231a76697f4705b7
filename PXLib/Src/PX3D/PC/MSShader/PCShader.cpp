// The shader asset.

#include "PCShader.h"

#include <strings.h>

#include <cstdio>

#include "MS3DDevice.h"
#include "PCMaterial_EffectFile.h"
#include "PXFile.h"

namespace {

class tPCShaderType : public tPXAsset::tType {
public:
    tPCShaderType() : tPXAsset::tType(kPXShader_Code, "Shader")
    {
        if (!PXAssetPool_FindGroup("//Orvane"))
            PXAssetPool_CreateGroup("//Orvane", false);
    }
    tPXAsset* Create(const char* name) override { return new tPCShader(name); }
};

}  // namespace

tPXAsset::tType* PCShader_GetType()
{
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
    if (strncasecmp(name, "ms", 2) == 0)
        snprintf(path, sizeof path, "MShader/%s.sha", name);
    else
        snprintf(path, sizeof path, "%s.sha", name);
    void* buffer = nullptr;
    // One zero byte after the text, so that it also reads as a C string.
    uint64_t length = PXFile_Load(path, 1, &buffer, 1);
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
