// The device material and its effect chunks.

#include "PCMaterial.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "MS3DDevice.h"
#include "PCShader.h"
#include "PXBitmap.h"
#include "PXDebug.h"
#include "PXFile.h"
#include "PXStream.h"

using namespace plat::d3d;

namespace {

bool g_mirrored = false;

int RenderRow(uint32_t code)
{
    static int rows[256];
    static bool made = [] {
        for (int& r : rows)
            r = -1;
        for (int i = 0; i < kMS3DState_RenderStateCount; ++i) {
            const uint32_t c = MS3DState_GetRenderStateRow(i).code;
            if (i != kMS3DState_AlphaToCoverageRow && c < 256 && rows[c] < 0)
                rows[c] = i;
        }
        return true;
    }();
    (void)made;
    return code < 256 ? rows[code] : -1;
}

void Request(tMS3DStateMachine* m, uint32_t code, uint32_t value)
{
    const int row = RenderRow(code);
    if (m && row >= 0)
        m->SetRenderState(uint32_t(row), value);
}

ColorValue Colour(uint32_t argb, float scale, float alpha)
{
    return {float((argb >> 16) & 0xFF) / 255.0f * scale, float((argb >> 8) & 0xFF) / 255.0f * scale,
            float(argb & 0xFF) / 255.0f * scale, alpha};
}

bool HasValidTechnique(const tPCShader* shader)
{
    const tPCMaterial_EffectFile* f = shader ? shader->GetEffectFile() : nullptr;
    for (uint32_t i = 0; f && i < f->TechniqueCount(); ++i)
        if (f->GetTechnique(i)->valid)
            return true;
    return false;
}

// The shader asset's name without a leading "ms".
const char* ShortName(const char* name)
{
    return strncasecmp(name, "ms", 2) == 0 ? name + 2 : name;
}

tPCShader* GetShader(const char* path, bool create)
{
    return static_cast<tPCShader*>(PXAssetPool_GetAsset(path, kPXShader_Code, create));
}

class tEffectType : public tPXAsset::tChunk::tType {
public:
    tEffectType() : tType(kPXMaterial_EffectCode, "Effect") {}
    tPXAsset::tChunk* Create(uint32_t key, tPXAsset* owner) override { return new tPCMaterial::tEffect(key, owner); }
};

class tPCMaterialType : public tPXAsset::tType {
public:
    tPCMaterialType() : tPXAsset::tType(kPXMaterial_Code, "Material") { AddChunkType(new tEffectType); }
    tPXAsset* Create(const char* name) override { return new tPCMaterial(name); }
};

struct tCombination {
    const char* name;
    const char* shortName;
    uint32_t minimumPixelShader;
};

const tCombination kCombinations[] = {
    {"TEXTUREDBUMP", nullptr, 0x200},
    {"TEXTUREDSPECULARMASKDUP", nullptr, 0x200},
    {"TEXTUREDBUMPSPECULARMASKDUP", nullptr, 0x200},
    {"DUALPASSBUMPSPECULARMASKDUP", nullptr, 0x200},
    {"TEXTUREDBUMPREFLECTION", nullptr, 0x200},
    {"TEXTUREDBUMPREFLECTIONSPECULARMASKDUP", "TEXBUMPREFSPECMD", 0x200},
    {"TEXTUREDSELFILLUMINATION", nullptr, 0x101},
    {"TEXTUREDREFLECTION", nullptr, 0x101},
    {"TEXTUREDREFLECTIONSPECULARMASKDUP", "TEXREFSPECMASKDUP", 0x101},
    {"DUALPASSREFLECTIONSPECULARMASKDUP", "DUALPASSREFSPECMASKDUP", 0x101},
    {"$CUSTOMSHADER", nullptr, 0x101},
};

}  // namespace

// ---------------------------------------------------------------------------
// Effects.

tPXAsset::tChunk::tType* tPCMaterial::tEffect::GetType()
{
    return PCMaterial_GetType()->FindChunkType(kPXMaterial_EffectCode);
}

bool tPCMaterial::tEffect::Load(tPXFileReader& reader, uint32_t, uint32_t version)
{
    FreeData();
    m_refused = true;
    const char* owner = m_owner ? m_owner->GetName() : "";
    if (version != kPXMaterial_EffectVersion) {
        PXDebug_Printf("Material %s: effect chunk version %u refused\n", owner, version);
        return false;
    }
    uint32_t count = 0;
    if (!reader.ReadString(m_shaderName, sizeof m_shaderName) || !reader.ReadU32(&count))
        return false;
    if (count > kPXMaterial_MaxTextures) {
        PXDebug_Printf("Material %s: effect with %u textures refused\n", owner, count);
        return false;
    }
    char names[kPXMaterial_MaxTextures][kPCMaterial_TextureNameMax] = {};
    for (uint32_t i = 0; i < count; ++i)
        if (!reader.ReadString(names[i], kPCMaterial_TextureNameMax))
            return false;
    for (tPCMaterialBlend& b : m_blends)
        if (!reader.ReadU32(&b.mode) || !reader.ReadFloat(&b.value))
            return false;
    for (tPCMaterialStream& s : m_streams) {
        uint32_t kind = 0, id = 0;
        if (!reader.ReadU32(&kind) || !reader.ReadU32(&id))
            return false;
        s.kind = int32_t(kind) == PXMATERIAL_DATA_BUMPMAT ? PXMATERIAL_DATA_TANXYZFLIP : int32_t(kind);
        s.id = int32_t(id);
    }
    uint32_t reserved[8];
    if (!reader.ReadU32Array(reserved, 8))
        return false;

    if (m_shaderName[0]) {
        const char* slash = strrchr(m_shaderName, '/');
        if (!slash)
            slash = strrchr(m_shaderName, '\\');
        const char* part = ShortName(slash ? slash + 1 : m_shaderName);
        char path[kPCMaterial_ShaderNameMax + 16];
        snprintf(path, sizeof path, "//orvane/ms%s", part);
        m_shader = GetShader(path, false);
        if (!m_shader) {
            char file[kPCMaterial_ShaderNameMax + 16];
            snprintf(file, sizeof file, "MShader/MS%s.sha", part);
            m_shader = GetShader(PXFile_Exists(file) ? path : m_shaderName, true);
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!names[i][0])
            continue;
        tPXAsset* b = PXAssetPool_GetAsset(names[i], kPXBitmap_Code, false);
        if (!b)
            b = PXAssetPool_GetAsset("//Orvane/default", kPXBitmap_Code, true);
        m_textures[i] = static_cast<tPXBitmap*>(b);
    }
    m_textureCount = count;
    m_refused = false;
    return true;
}

void tPCMaterial::tEffect::FreeData()
{
    if (m_shader)
        m_shader->DropRef();
    m_shader = nullptr;
    for (tPXBitmap*& t : m_textures) {
        if (t)
            t->DropRef();
        t = nullptr;
    }
    m_textureCount = 0;
}

bool tPCMaterial::tEffect::CopyTo(tPXAsset*, uint32_t, tChunk* targetChunk)
{
    auto* t = static_cast<tEffect*>(targetChunk);
    if (!t || t == this)
        return true;
    t->FreeData();
    std::memcpy(t->m_blends, m_blends, sizeof m_blends);
    std::memcpy(t->m_streams, m_streams, sizeof m_streams);
    std::memcpy(t->m_shaderName, m_shaderName, sizeof m_shaderName);
    t->m_shader = m_shader;
    if (m_shader)
        m_shader->AddRef();
    for (int i = 0; i < kPXMaterial_MaxTextures; ++i) {
        t->m_textures[i] = m_textures[i];
        if (m_textures[i])
            m_textures[i]->AddRef();
    }
    t->m_textureCount = m_textureCount;
    t->m_refused = m_refused;
    return true;
}

tPCMaterial_EffectTextures tPCMaterial::tEffect::Textures() const
{
    tPCMaterial_EffectTextures t;
    for (int i = 0; i < kPXMaterial_MaxTextures; ++i)
        t.stages[i] = m_textures[i];
    return t;
}

tPXBitmap* tPCMaterial::tEffect::ReplaceTexture(tPXMaterial* material, int stage, tPXBitmap* bitmap)
{
    tPXBitmap* old = tPXMaterial::tEffect::ReplaceTexture(material, stage, bitmap);
    if (old && material) {
        auto* m = static_cast<tPCMaterial*>(material);
        for (uint32_t i = 0; i < kPCMaterial_MaxEffects && i < m->m_binderCount; ++i)
            if (m->m_effects[i] == this && m->m_binders[i])
                m->m_binders[i]->RebindTextures(Textures());
    }
    return old;
}

int tPCMaterial::tEffect::ReplaceTextureEverywhere(tPXMaterial* material, tPXBitmap* old, tPXBitmap* replacement)
{
    int n = 0;
    for (int i = 0; i < kPXMaterial_MaxTextures; ++i)
        if (old && m_textures[i] == old && ReplaceTexture(material, i, replacement))
            ++n;
    return n;
}

// ---------------------------------------------------------------------------
// The material.

tPXAsset::tType* PCMaterial_GetType()
{
    static tPCMaterialType* type = new tPCMaterialType;
    return type;
}

void PCMaterial_RegisterType()
{
    tPXAsset::tType* type = PCMaterial_GetType();
    if (tPXAsset::tType::Find(kPXMaterial_Code) != type)
        PXAssetPool_RegisterType(type);
}

uint32_t PCMaterial_PixelShaderVersion()
{
    tMS3DDevice* device = MS3DDevice_Get();
    Caps caps;
    if (!device || !device->GetD3DDevice() || device->GetD3DDevice()->GetDeviceCaps(&caps) != 0)
        return 0;
    return caps.PixelShaderVersion & 0xFFFF;
}

void tPCMaterial::SetMirrored(bool mirrored)
{
    g_mirrored = mirrored;
}

tPCMaterial::tPCMaterial(const char* name) : tPXMaterial(name) {}

tPCMaterial::~tPCMaterial()
{
    FreeBinders();
}

tPXAsset::tType* tPCMaterial::GetType()
{
    return PCMaterial_GetType();
}

void tPCMaterial::FreeBinders()
{
    for (uint32_t i = 0; i < m_binderCount; ++i) {
        delete m_binders[i];
        m_binders[i] = nullptr;
    }
    m_binderCount = 0;
}

void tPCMaterial::FreeData()
{
    FreeBinders();
    for (tEffect*& e : m_effects)
        e = nullptr;
    tPXMaterial::FreeData();
}

tPXMaterial::tEffect* tPCMaterial::GetEffect(uint32_t index)
{
    return index < kPCMaterial_MaxEffects ? m_effects[index] : nullptr;
}

tPCMaterial::tEffect* tPCMaterial::MergeEffects(const char* shaderName)
{
    uint32_t key = 1;
    for (tPXChunkIterator it(this, kPXMaterial_EffectCode); tPXAsset::tChunk* c = it.Next();)
        key = c->m_key >= key ? c->m_key + 1 : key;
    auto* merged = static_cast<tEffect*>(CreateChunk(kPXMaterial_EffectCode, key));
    if (!merged)
        return nullptr;
    int textures = 0, streams = 0;
    for (uint32_t e = 0; e < m_effectCount; ++e) {
        tEffect* old = m_effects[e];
        for (uint32_t t = 0; t < old->m_textureCount && textures < kPXMaterial_MaxTextures; ++t, ++textures) {
            merged->m_textures[textures] = old->m_textures[t];
            if (old->m_textures[t])
                old->m_textures[t]->AddRef();
            merged->m_blends[textures] = old->m_blends[t];
        }
        for (const tPCMaterialStream& s : old->m_streams) {
            if (s.kind == kPXMaterial_StreamEnd || streams >= kPXMaterial_MaxStreams)
                break;
            bool present = false;
            for (int i = 0; i < streams && s.kind != PXMATERIAL_DATA_UV; ++i)
                present = present || (merged->m_streams[i].kind == s.kind && merged->m_streams[i].id == s.id);
            if (!present)
                merged->m_streams[streams++] = s;
        }
    }
    merged->m_textureCount = uint32_t(textures);
    for (uint32_t e = 0; e < m_effectCount; ++e) {
        DeleteChunk(m_effects[e]);
        m_effects[e] = nullptr;
    }
    FreeBinders();
    char path[kPCMaterial_ShaderNameMax + 16];
    snprintf(path, sizeof path, "//Orvane/MS%s", shaderName);
    snprintf(merged->m_shaderName, sizeof merged->m_shaderName, "%.63s", path);
    merged->m_shader = GetShader(path, true);
    merged->m_refused = false;
    m_effects[0] = merged;
    m_effectCount = 1;
    if (HasValidTechnique(merged->m_shader)) {
        const tPCMaterial_EffectTextures t = merged->Textures();
        merged->m_shader->GetEffectFile()->Instantiate(&m_binders[0], &t);
        m_binderCount = 1;
    }
    return merged;
}

bool tPCMaterial::PostLoad(bool)
{
    FreeBinders();
    for (tEffect*& e : m_effects)
        e = nullptr;
    bool normals = false;
    std::string combined;
    uint32_t count = 0;
    for (tPXChunkIterator it(this, kPXMaterial_EffectCode); tPXAsset::tChunk* c = it.Next();) {
        auto* e = static_cast<tEffect*>(c);
        if (e->m_refused || count >= kPCMaterial_MaxEffects)
            continue;
        m_effects[count++] = e;
        for (const tPCMaterialStream& s : e->m_streams)
            normals = normals || s.kind == PXMATERIAL_DATA_NORMXYZ;
        if (!e->m_shader)
            continue;
        combined += ShortName(static_cast<tPXAsset*>(e->m_shader)->GetName());
        if (HasValidTechnique(e->m_shader)) {
            const tPCMaterial_EffectTextures t = e->Textures();
            e->m_shader->GetEffectFile()->Instantiate(&m_binders[m_binderCount++], &t);
        }
    }
    m_effectCount = count;
    m_flags2 &= uint16_t(~1u);
    if (m_effects[0] && m_effects[0]->m_blends[0].mode != PXMATERIAL_BLEND_NONE)
        m_flags2 |= 1;

    const char* dollar = strchr(GetName(), '$');
    const char* custom = dollar && dollar[1] ? dollar + 1 : nullptr;
    const std::string match = custom ? std::string(custom) : combined;
    const uint32_t ps = PCMaterial_PixelShaderVersion();
    for (const tCombination& row : kCombinations) {
        if (ps < row.minimumPixelShader)
            continue;
        const bool isCustom = row.name[0] == '$';
        if (isCustom ? custom == nullptr : strcasecmp(row.name, match.c_str()) != 0)
            continue;
        MergeEffects(custom || !row.shortName ? match.c_str() : row.shortName);
        break;
    }

    ResetSortIndex();
    const float power = m_shininess * 256.0f;
    m_d3dMaterial = {};
    m_d3dMaterial.Power = power != 0.0f ? power : 0.5f;
    m_ambient = PXMaterial_SwapRedBlue(m_ambient);
    m_diffuse = PXMaterial_SwapRedBlue(m_diffuse);
    m_specular = PXMaterial_SwapRedBlue(m_specular);
    m_d3dMaterial.Diffuse = Colour(m_diffuse, 1.0f, 1.0f);
    m_d3dMaterial.Specular = Colour(m_specular, m_specularPower, m_d3dMaterial.Power);

    if (tMS3DStateMachine* m = MS3DState_GetMachine()) {
        m->BeginRecord(&m_stateBlock);
        if (m_shininess > 0.1f && normals)
            Request(m, D3DRS_SPECULARENABLE, 1);
        Request(m, D3DRS_LIGHTING, normals ? 1 : 0);
        m->EndRecord();
    }
    return true;
}

bool tPCMaterial::CopyFrom(tPXAssetReferenceable* sourceAsset, uint32_t parameter, bool failed)
{
    if (failed)
        return false;
    tPXMaterial::CopyFrom(sourceAsset, parameter, failed);
    auto* source = static_cast<tPCMaterial*>(sourceAsset);
    if (!source || source == this)
        return true;
    FreeBinders();
    m_d3dMaterial = source->m_d3dMaterial;
    uint32_t count = 0;
    for (tPXChunkIterator it(this, kPXMaterial_EffectCode); tPXAsset::tChunk* c = it.Next();) {
        auto* e = static_cast<tEffect*>(c);
        if (count >= kPCMaterial_MaxEffects)
            break;
        m_effects[count++] = e;
        if (HasValidTechnique(e->m_shader)) {
            const tPCMaterial_EffectTextures t = e->Textures();
            e->m_shader->GetEffectFile()->Instantiate(&m_binders[m_binderCount++], &t);
        }
    }
    m_stateBlock.Copy(source->m_stateBlock);
    return true;
}

void tPCMaterial::SetDiffuse(uint32_t colour)
{
    m_diffuse = colour;
    m_d3dMaterial.Diffuse = Colour(colour, 1.0f, 1.0f);
}

void tPCMaterial::SetSpecular(uint32_t colour)
{
    m_specular = colour;
    m_d3dMaterial.Specular = Colour(colour, m_specularPower, m_d3dMaterial.Power);
}

void tPCMaterial::ApplyAlphaTest()
{
    tMS3DStateMachine* m = MS3DState_GetMachine();
    if (m_alphaFunction == D3DCMP_ALWAYS) {
        Request(m, D3DRS_ALPHATESTENABLE, 0);
        return;
    }
    Request(m, D3DRS_ALPHATESTENABLE, 1);
    Request(m, D3DRS_ALPHAREF, m_alphaReference);
    Request(m, D3DRS_ALPHAFUNC, m_alphaFunction);
}

void tPCMaterial::ApplyCommonStates()
{
    tMS3DStateMachine* m = MS3DState_GetMachine();
    if (!m)
        return;
    m->ApplyBlock(m_stateBlock, 0);
    ApplyAlphaTest();
    if (m_flags & kAlphaToCoverage)
        m->SetRenderState(kMS3DState_AlphaToCoverageRow, m->AlphaToCoverageValue(true));
    if (m_flags & kNoDepthTest)
        Request(m, D3DRS_ZFUNC, D3DCMP_ALWAYS);
    Request(m, D3DRS_COLORWRITEENABLE, 15u & ~((m_writeMask >> 1) & 15u));
    // A material that writes no depth asks for it off: depth writes are on by default.
    Request(m, D3DRS_ZWRITEENABLE, (m_writeMask & 1) ? 0 : 1);
    uint32_t cull = m_cullMode;
    if (g_mirrored && (cull == PXMATERIAL_CULL_CW || cull == PXMATERIAL_CULL_CCW))
        cull = cull == PXMATERIAL_CULL_CW ? PXMATERIAL_CULL_CCW : PXMATERIAL_CULL_CW;
    Request(m, D3DRS_CULLMODE,
            cull == PXMATERIAL_CULL_CW ? D3DCULL_CW : cull == PXMATERIAL_CULL_CCW ? D3DCULL_CCW : D3DCULL_NONE);

    tMS3DDevice* device = MS3DDevice_Get();
    Device* d = device ? device->GetD3DDevice() : nullptr;
    if (!d || !m->ReachesDevice())
        return;
    const float ambientLight = 0.5f;
    m_d3dMaterial.Emissive = {m_d3dMaterial.Diffuse.r * ambientLight + m_d3dMaterial.Ambient.r,
                              m_d3dMaterial.Diffuse.g * ambientLight + m_d3dMaterial.Ambient.g,
                              m_d3dMaterial.Diffuse.b * ambientLight + m_d3dMaterial.Ambient.b, 0.0f};
    static const Material kDefault = {{1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0.5f};
    d->SetMaterial(m_effects[0] && m_effects[0]->m_textures[0] ? &kDefault : &m_d3dMaterial);
    d->SetVertexShaderConstantF(62, &m_d3dMaterial.Diffuse.r, 1);
    d->SetVertexShaderConstantF(63, &m_d3dMaterial.Ambient.r, 1);
    d->SetVertexShaderConstantF(64, &m_d3dMaterial.Specular.r, 1);
    if (PCMaterial_PixelShaderVersion() != 0)
        d->SetPixelShaderConstantF(10, &m_d3dMaterial.Specular.r, 1);
}

void tPCMaterial::DrawBuffers(VertexBuffer* vertices, uint32_t stride, IndexBuffer* indices, int32_t baseVertex,
                              uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount)
{
    tMS3DDevice* device = MS3DDevice_Get();
    tMS3DStateMachine* m = MS3DState_GetMachine();
    Device* d = device ? device->GetD3DDevice() : nullptr;
    if (!d || !m || !m->ReachesDevice())
        return;
    d->SetStreamSource(0, vertices, 0, stride);
    if (indices)
        d->SetIndices(indices);
    m->Invalidate(kMS3DState_AllGroups, kMS3DState_SamplerCount);
    ApplyCommonStates();
    auto* white = static_cast<tPXBitmap*>(PXAssetPool_GetAsset("//Orvane/White.tga", kPXBitmap_Code, false));
    for (uint32_t b = 0; b < m_binderCount; ++b) {
        tPCMaterial_EffectFile* f = m_binders[b];
        f->SetTexture("tShadow", white);
        f->SetTexture("tShadow2", white);
        const uint32_t passes = f->Begin();
        for (uint32_t p = 0; p < passes; ++p) {
            f->BeginPass(p);
            // Until the generator hands this pass its shader objects, it
            // draws fixed-function.
            MS3D_SetVertexShader(device, nullptr);
            MS3D_SetPixelShader(device, nullptr);
            if (indices)
                d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, vertexCount, startIndex, primitiveCount);
            else
                d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, primitiveCount);
            f->EndPass(p);
        }
        f->End();
    }
    if (white)
        white->DropRef();
}
