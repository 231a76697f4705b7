#include "Arbor/CommonSource/ArbImmediateMode.h"

#include "Arbor/CommonSource/ArbGeometryBuffer.h"
#include "Arbor/CommonSource/ArborCullEngine.h"
#include "Arbor/CommonSource/ArborInstance.h"
#include "Arbor/CommonSource/ArborWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace plat::d3d;

namespace {

Device* g_pArbImmediateDevice = nullptr;
VertexBuffer* g_pArbBillboardBuffer = nullptr;
float g_afArbCameraRight[3] = {1.0f, 0.0f, 0.0f};
float g_afArbCameraNormal[3] = {0.0f, 1.0f, 0.0f};
float g_fArbCameraAzimuth = 90.0f;

constexpr uint32_t kArbBillboardBytes = CArbImmediateMode::kBillboardCapacity * 6 * sizeof(SArbFixedVertex);

}  // namespace

bool CArbImmediateMode::InitImmediateMode(Device* device, int /*detail*/, bool fixedFunction)
{
    CArbGeometryBuffer::SetEffectsEnabled(!fixedFunction);
    ReleaseImmediateMode();
    g_pArbImmediateDevice = device;
    if (!fixedFunction || !device)
        return true;
    const Result r = device->CreateVertexBuffer(kArbBillboardBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kFormat,
                                                D3DPOOL_DEFAULT, &g_pArbBillboardBuffer, nullptr);
    if (r < 0)
        g_pArbBillboardBuffer = nullptr;
    return g_pArbBillboardBuffer != nullptr;
}

void CArbImmediateMode::ReleaseImmediateMode()
{
    if (g_pArbBillboardBuffer)
        g_pArbBillboardBuffer->Release();
    g_pArbBillboardBuffer = nullptr;
}

void CArbImmediateMode::ComputeCameraVectors(const float* d)
{
    g_afArbCameraRight[0] = d[1];
    g_afArbCameraRight[1] = -d[0];
    g_afArbCameraRight[2] = 0.0f;
    std::memcpy(g_afArbCameraNormal, d, sizeof(g_afArbCameraNormal));
    float azimuth = std::atan2(d[1], d[0]) * 180.0f / 3.141592f;
    if (azimuth < 0.0f)
        azimuth += 360.0f;
    else if (azimuth >= 360.0f)
        azimuth = std::fmod(azimuth, 360.0f);
    g_fArbCameraAzimuth = azimuth;
}

float CArbImmediateMode::GetCameraAzimuth() { return g_fArbCameraAzimuth; }
const float* CArbImmediateMode::GetCameraRight() { return g_afArbCameraRight; }

SArbBillboardImages CArbImmediateMode::BillboardImagesOf(CArborWrapper& tree)
{
    CArborRT::SGeometry g;
    tree.GetGeometry(g, CArborRT::kBillboard);
    SArbBillboardImages images;
    images.width = g.billboard.width;
    images.height = g.billboard.height;
    images.imageCount = g.billboard.imageTexCoords ? g.billboard.imageCount : 0;
    images.texCoords = g.billboard.imageTexCoords;
    return images;
}

bool CArbImmediateMode::BuildBillboardQuad(const SArbBillboardImages& tree, const CArborInstance& instance, float fade,
                                           int set, SArbFixedVertex* out)
{
    const int n = tree.imageCount;
    if (n < 1 || !tree.texCoords)
        return false;
    float c = g_fArbCameraAzimuth - instance.GetRotation() * 180.0f / 3.14159265f;
    if (c < 0.0f)
        c += 360.0f;
    else if (c > 360.0f)
        c -= 360.0f;
    const float f = 360.0f / float(n);
    int g;
    float h;
    if (set == 1) {
        g = int(c / f);
        h = (c - f * float(g)) / f;
    } else {
        g = int(c / f + 1.0f);
        h = 1.0f - (c - f * float(int(c / f))) / f;
    }
    if (g > n - 1 || g < 0)
        g = 0;
    const float l = std::pow(h, 1.7f);
    const float b = 255.0f - 171.0f * fade;
    const int alpha = int((1.0f - ((b + l * (255.0f - b)) - 84.0f) / 171.0f) * 255.0f);
    const uint32_t colour = uint32_t(std::clamp(alpha, 0, 255)) << 24 | 0x00FFFFFFu;

    const float scale = instance.GetScale();
    const float half = scale * tree.width * 0.5f;
    const float w[3] = {half * g_afArbCameraRight[0], half * g_afArbCameraRight[1], half * g_afArbCameraRight[2]};
    const float a = scale * tree.height;
    const float* p = instance.GetPosition();
    // Corners: 0 top left, 1 bottom left, 2 bottom right, 3 top right.
    const float corners[4][3] = {
        {p[0] - w[0], p[1] - w[1], p[2] - w[2] + a},
        {p[0] - w[0], p[1] - w[1], p[2] - w[2]},
        {p[0] + w[0], p[1] + w[1], p[2] + w[2]},
        {p[0] + w[0], p[1] + w[1], p[2] + w[2] + a},
    };
    static const int kArbQuadCorner[6] = {0, 1, 2, 3, 2, 0};
    static const int kArbQuadTexCorner[6] = {1, 2, 3, 0, 3, 1};
    const float* image = tree.texCoords + size_t(g) * 8;
    for (int v = 0; v < 6; ++v) {
        SArbFixedVertex& vertex = out[v];
        std::memcpy(vertex.position, corners[kArbQuadCorner[v]], sizeof(vertex.position));
        std::memcpy(vertex.normal, g_afArbCameraNormal, sizeof(vertex.normal));
        vertex.colour = colour;
        vertex.texCoord[0] = image[kArbQuadTexCorner[v] * 2];
        vertex.texCoord[1] = image[kArbQuadTexCorner[v] * 2 + 1];
    }
    return true;
}

void CArbImmediateMode::FlushBillboards(int count)
{
    g_pArbBillboardBuffer->Unlock();
    if (count > 0)
        g_pArbImmediateDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, uint32_t(count * 2));
}

int CArbImmediateMode::DrawBillboards(CArborCullEngine& engine, int set)
{
    Device* device = g_pArbImmediateDevice;
    if (!device || !g_pArbBillboardBuffer)
        return 0;
    Matrix identity = {};
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetVertexShader(nullptr);
    device->SetFVF(kFormat);
    device->SetStreamSource(0, g_pArbBillboardBuffer, 0, sizeof(SArbFixedVertex));
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    CArbGeometryBuffer::SetAlphaFunction(1, 84.0f);

    int draws = 0, count = 0;
    SArbFixedVertex* write = nullptr;
    const CArborWrapper* lastTree = nullptr;
    SArbBillboardImages images;
    for (SCullCell* cell : engine.GetVisibleCells()) {
        if (!cell || cell->m_aInstances.empty())
            continue;
        const bool all = cell->m_nNear == 0;
        for (const CArborInstance* instance : cell->m_aInstances) {
            float fade = 1.0f;
            bool drawn = all;
            if (instance->GetBillboardActive()) {
                fade = instance->GetBillboardFade();
                drawn = true;
            }
            CArborWrapper* tree = instance->GetTree();
            if (!drawn || !tree)
                continue;
            if (tree != lastTree) {
                images = BillboardImagesOf(*tree);
                lastTree = tree;
            }
            if (images.imageCount < 1)
                continue;
            if (!write) {
                void* p = nullptr;
                if (g_pArbBillboardBuffer->Lock(0, 0, &p, D3DLOCK_DISCARD) < 0 || !p)
                    return draws;
                write = static_cast<SArbFixedVertex*>(p);
            }
            BuildBillboardQuad(images, *instance, fade, set, write + count * 6);
            if (++count == kBillboardCapacity) {
                FlushBillboards(count);
                ++draws;
                count = 0;
                write = nullptr;
            }
        }
    }
    if (write) {
        FlushBillboards(count);
        ++draws;
    }
    return draws;
}
