#include "Arbor/CommonSource/ArbTexture.h"

#include "Arbor/CommonSource/ArbReport.h"
#include "Arbor/Include/ArborMemory.h"
#include "PXLib/Include/Shared/PXFile.h"
#include "Platform/D3DX/D3DXTexture.h"

using namespace plat::d3d;

namespace {

struct SArbTextureCacheEntry {
    std::string name;
    int refCount = 0;
    Texture* texture = nullptr;
};

using ArbTextureCache = arbor::ArbVector<SArbTextureCacheEntry>;

ArbTextureCache* g_pArbTextureCache = nullptr;
Device* g_pArbTextureDevice = nullptr;

int ArbTextureFind(const std::string& name)
{
    if (!g_pArbTextureCache)
        return -1;
    for (size_t i = 0; i < g_pArbTextureCache->size(); ++i)
        if ((*g_pArbTextureCache)[i].name == name)
            return int(i);
    return -1;
}

void ArbTextureAdd(const std::string& name, Texture* texture)
{
    if (!g_pArbTextureCache)
        g_pArbTextureCache = arbor::TreeNew<ArbTextureCache>("CArbTexture::Load, m_pCache");
    g_pArbTextureCache->push_back({name, 1, texture});
}

void ArbTextureFillColour(D3DXVECTOR4* out, const D3DXVECTOR2*, const D3DXVECTOR2*, void* data)
{
    *out = *static_cast<const D3DXVECTOR4*>(data);
}

}  // namespace

CArbTexture::~CArbTexture()
{
    Unload();
}

void CArbTexture::SetDevice(Device* device)
{
    g_pArbTextureDevice = device;
}

Device* CArbTexture::GetDevice()
{
    return g_pArbTextureDevice;
}

int CArbTexture::CacheSize()
{
    return g_pArbTextureCache ? int(g_pArbTextureCache->size()) : 0;
}

bool CArbTexture::Load(const char* fileName, bool smoothMin, bool smoothMag)
{
    // Sound form: a held reference is given back rather than leaked.
    Unload();
    m_name = fileName ? fileName : "";
    if (m_name.empty()) {
        LoadWhite();
        return false;
    }
    const int found = ArbTextureFind(m_name);
    if (found >= 0) {
        SArbTextureCacheEntry& e = (*g_pArbTextureCache)[size_t(found)];
        ++e.refCount;
        m_pTexture = e.texture;
        if (!m_pTexture) {
            LoadWhite();
            return false;
        }
        return true;
    }
    m_minFilter = smoothMin ? 2 : 0;
    m_magFilter = smoothMag ? 2 : 0;
    void* data = nullptr;
    const uint64_t size = PXFile_Load(m_name.c_str(), arbor::kTreeHeapFlags, &data, 0);
    Texture* texture = nullptr;
    Result r = D3DERR_INVALIDCALL;
    if (data && size > 0 && size <= 0xFFFFFFFFu && g_pArbTextureDevice)
        r = D3DXCreateTextureFromFileInMemoryEx(g_pArbTextureDevice, data, uint32_t(size), D3DX_DEFAULT, D3DX_DEFAULT,
                                                D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR,
                                                D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR, 0, nullptr, nullptr, &texture);
    if (data)
        PXFile_Free(data);
    if (Failed(r) || !texture) {
        LoadWhite();
        return false;
    }
    ArbTextureAdd(m_name, texture);
    m_pTexture = texture;
    return true;
}

bool CArbTexture::Load(const char* name, uint32_t colour)
{
    Unload();
    m_name = name ? name : "";
    const int found = ArbTextureFind(m_name);
    if (found >= 0) {
        SArbTextureCacheEntry& e = (*g_pArbTextureCache)[size_t(found)];
        ++e.refCount;
        m_pTexture = e.texture;
        return m_pTexture != nullptr;
    }
    m_minFilter = 0;
    m_magFilter = 0;
    Texture* texture = nullptr;
    if (!g_pArbTextureDevice ||
        Failed(D3DXCreateTexture(g_pArbTextureDevice, 4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)) ||
        !texture)
        return false;
    D3DXVECTOR4 rgba{float(colour >> 24 & 0xFF) / 255.0f, float(colour >> 16 & 0xFF) / 255.0f,
                     float(colour >> 8 & 0xFF) / 255.0f, float(colour & 0xFF) / 255.0f};
    if (Failed(D3DXFillTexture(texture, ArbTextureFillColour, &rgba))) {
        texture->Release();
        return false;
    }
    ArbTextureAdd(m_name, texture);
    m_pTexture = texture;
    return true;
}

bool CArbTexture::LoadWhite()
{
    return Load("white", 0xFFFFFFFFu);
}

void CArbTexture::Unload()
{
    if (!m_pTexture || !g_pArbTextureCache)
        return;
    const int found = ArbTextureFind(m_name);
    if (found < 0) {
        ArbInternalError("Cannot find texture [%s] in cache to delete", m_name.c_str());
        return;
    }
    SArbTextureCacheEntry& e = (*g_pArbTextureCache)[size_t(found)];
    // Sound form: the object lets go of its pointer, so a second Unload (or
    // the destructor after one) cannot give the same reference back twice.
    m_pTexture = nullptr;
    if (--e.refCount > 0)
        return;
    if (e.texture)
        e.texture->Release();
    g_pArbTextureCache->erase(g_pArbTextureCache->begin() + found);
    if (g_pArbTextureCache->empty())
        arbor::TreeDelete(g_pArbTextureCache, "CArbTexture::~CArbTexture, m_pCache");
}

void CArbTexture::Bind(uint32_t stage) const
{
    if (!g_pArbTextureDevice)
        return;
    g_pArbTextureDevice->SetTexture(stage, m_pTexture);
    g_pArbTextureDevice->SetSamplerState(stage, D3DSAMP_MINFILTER, uint32_t(m_minFilter));
    g_pArbTextureDevice->SetSamplerState(stage, D3DSAMP_MIPFILTER, uint32_t(m_minFilter));
    g_pArbTextureDevice->SetSamplerState(stage, D3DSAMP_MAGFILTER, uint32_t(m_magFilter));
    if (stage > 0)
        g_pArbTextureDevice->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
}

void CArbTexture::Unbind(uint32_t stage)
{
    if (g_pArbTextureDevice)
        g_pArbTextureDevice->SetTexture(stage, nullptr);
}
