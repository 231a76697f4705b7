/*
 * Runs an image through a chain of shader passes, where the first pass reads the chain's source
 * and a later one reads the target of the pass before it. AddPass fixes these links when it builds
 * the material, so passes must be added in drawing order. BeginCapture and EndCapture surround the
 * drawing into the source, Render then fills the off-screen targets, and DrawToScreen puts the
 * last pass on the screen. Targets come from one pool shared by all chains, so a chain must end
 * with Destroy, which gives its slots back.
 */
#include "PXPostProcess.h"

#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXMaterial.h"
#include "PXScreen.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* kPostProcessGroup = "//PostProcess";
constexpr int32_t kPostProcessFormatArgb = 2;
constexpr int32_t kPostProcessFormatFloat = 7;

// The shared targets; null until the first acquire, freed with the last
// release.
tPXBitmap** g_postProcessPool = nullptr;
// Every pass material ever made takes the next number, from 1.
int32_t g_postProcessMaterialCounter = 0;

// Makes "//PostProcess" current (created when absent); gives back the group
// that was current.
tPXAssetGroup* EnterPostProcessGroup()
{
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    if (tPXAssetGroup* group = PXAssetPool_FindGroup(kPostProcessGroup))
        PXAssetPool_SetCurrentGroup(group);
    else
        PXAssetPool_CreateGroup(kPostProcessGroup, true);
    return previous;
}

// Pool sizes are whole multiples of 16, never below 16.
int32_t PostProcessTargetSize(int32_t size)
{
    // The integer division rounds down: 100 gives 6 * 16 = 96, while 10 gives 0 and is raised to
    // 16.
    return std::max(16, size / 16 * 16);
}

// The texture's name for a material: its group's path and its own name.
void PostProcessTexturePath(tPXBitmap* bitmap, char* buffer, int32_t size)
{
    bitmap->GetPath(buffer, size, nullptr);
}

}  // namespace

tPXPostProcess* tPXPostProcess::Create(int32_t width, int32_t height, uint16_t maxPasses, tPXBitmap* source)
{
    auto* chain = new tPXPostProcess;
    chain->Init(width, height, maxPasses, source);
    return chain;
}

// Frees the pass array alone. Targets, materials and the source are given back by Destroy, which
// also nulls m_passes so that this delete then does nothing.
tPXPostProcess::~tPXPostProcess()
{
    delete[] m_passes;
}

void tPXPostProcess::Init(int32_t width, int32_t height, uint16_t maxPasses, tPXBitmap* source)
{
    m_count = 0;
    m_capacity = maxPasses;
    m_passes = new tPass[maxPasses];
    // Without a caller's image the chain takes a pool target of its own. That can be null when the
    // pool is full, so the capture and drawing methods test for it.
    m_source = source ? source : AcquireTarget(width, height, false);
}

// Takes the first empty slot and creates a target for it, rounded by PostProcessTargetSize, so the
// image can be smaller than asked for. The slot number forms the name, which therefore comes back
// into use once the slot is released. A full pool or a failed creation gives null, which callers
// must expect.
tPXBitmap* tPXPostProcess::AcquireTarget(int32_t width, int32_t height, bool floatFormat)
{
    if (!g_postProcessPool)
        g_postProcessPool = new tPXBitmap*[kPXPostProcess_PoolSize]();
    int32_t slot = 0;
    while (slot < kPXPostProcess_PoolSize && g_postProcessPool[slot])
        ++slot;
    if (slot == kPXPostProcess_PoolSize)
        return nullptr;
    tPXAssetGroup* previous = EnterPostProcessGroup();
    char name[64];
    std::snprintf(name, sizeof name, "PostProcessRenderTarget%d", slot);
    tPCBitmap* bitmap = MSBitmap_Create(name, PostProcessTargetSize(width), PostProcessTargetSize(height),
                                        PXBITMAP_RENDERBUFFER,
                                        floatFormat ? kPostProcessFormatFloat : kPostProcessFormatArgb, nullptr, 0, 0);
    if (bitmap) {
        bitmap->SetFilterMode(1);
        bitmap->Header().clampX = bitmap->Header().clampY = 1;
    }
    PXAssetPool_SetCurrentGroup(previous);
    g_postProcessPool[slot] = bitmap;
    return bitmap;
}

void tPXPostProcess::ReleaseTarget(tPXBitmap* bitmap)
{
    // Null has to be turned away here, because it would match the empty slots below and Release
    // would be called on it.
    if (!g_postProcessPool || !bitmap)
        return;
    bool used = false;
    for (int32_t i = 0; i < kPXPostProcess_PoolSize; ++i) {
        if (g_postProcessPool[i] == bitmap) {
            bitmap->Release();
            g_postProcessPool[i] = nullptr;
        }
        // Tested after the slot may have been cleared, so the flag stays false once the last
        // target is gone. The array is then freed, and the next AcquireTarget allocates a new one.
        used = used || g_postProcessPool[i];
    }
    if (!used) {
        delete[] g_postProcessPool;
        g_postProcessPool = nullptr;
    }
}

tPXBitmap* tPXPostProcess::PoolSlot(int32_t i)
{
    return g_postProcessPool && i >= 0 && i < kPXPostProcess_PoolSize ? g_postProcessPool[i] : nullptr;
}

// The counter gives each call a new material name, so two passes with the same shader still get
// separate materials with their own textures. The caller's asset group is put back on the way out,
// whether or not a material was made.
tPXMaterial* tPXPostProcess::BuildMaterial(const char* shader, tPXBitmap* input, tPXBitmap* second,
                                           tPXBitmap* third)
{
    tPXAssetGroup* previous = EnterPostProcessGroup();
    char paths[3][256] = {};
    const char* names[3] = {paths[0], paths[1], paths[2]};
    uint32_t textureCount = 0;
    tPXBitmap* const images[3] = {input, second, third};
    // The third only comes with the second.
    for (tPXBitmap* image : images) {
        // Stopping at the first gap keeps textureCount equal to the number of leading paths that
        // were filled in.
        if (!image)
            break;
        PostProcessTexturePath(image, paths[textureCount], sizeof paths[0]);
        ++textureCount;
    }
    char name[64];
    std::snprintf(name, sizeof name, "PostProcessMaterial%d", ++g_postProcessMaterialCounter);
    tPXMaterial* material = PXMaterial_Get(name);
    if (material) {
        static const int32_t kInputs[] = {PXMATERIAL_DATA_UV, PXMATERIAL_DATA_POSXYZ, kPXMaterial_StreamEnd};
        tPXMaterial::BeginCreate(material, 1);
        tPXMaterial::AddCreateEffect(shader, textureCount, names, kInputs, nullptr);
        tPXMaterial::EndCreate(material);
        material->CreateShaders();
        material->SetAlphaTest(0, 8);
    }
    PXAssetPool_SetCurrentGroup(previous);
    return material;
}

// Index 0 reads the source and index 2 reads the target of pass 1. The result is null when the
// earlier pass draws to the screen or found no free pool slot.
tPXBitmap* tPXPostProcess::Input(uint32_t index) const
{
    return index > 0 ? m_passes[index - 1].target : m_source;
}

void tPXPostProcess::AddPass(const char* shader, int32_t width, int32_t height, uint32_t flags, tPXBitmap* second,
                             tPXBitmap* third)
{
    // Passes beyond the capacity given at creation are dropped without notice.
    if (m_count >= m_capacity)
        return;
    tPass& pass = m_passes[m_count];
    pass.flags = flags;
    tPXBitmap* input = Input(m_count);
    pass.target = (flags & PXPOSTPROCESS_TOSCREEN) ? nullptr
                                                   : AcquireTarget(width, height, (flags & PXPOSTPROCESS_FLOAT) != 0);
    // The pass's own target replaces the caller's second texture, so the target must be acquired
    // before this point.
    if (flags & PXPOSTPROCESS_FEEDBACK)
        second = pass.target;
    pass.material = BuildMaterial(shader, input, second, second ? third : nullptr);
    ++m_count;
}

void tPXPostProcess::BeginCapture(uint32_t colour)
{
    tPXRenderTargetDesc desc;
    desc.bitmap = m_source;
    desc.depthMode = 1;
    // Clearing depends on the switch having worked; otherwise it would wipe whatever target was
    // current.
    if (m_source && PXScreen_SetRenderTarget(desc))
        PX2D_Clear(colour, 15);
}

void tPXPostProcess::EndCapture()
{
    // Does nothing unless the source is still the current target, so a BeginCapture that failed
    // needs no special care. The resolve takes no target argument and so has to come before the
    // switch away.
    if (!m_source || PXScreen_GetCurrentTarget() != m_source)
        return;
    PXScreen_Resolve();
    PXScreen_SetRenderTarget(tPXRenderTargetDesc{});
}

void tPXPostProcess::Render()
{
    for (uint16_t i = 0; i < m_count; ++i) {
        const tPass& pass = m_passes[i];
        // Screen passes have a null target and are left to DrawToScreen. A pass lacking its
        // material or input is skipped too.
        if (!pass.target || !pass.material || !Input(i))
            continue;
        tPXRenderTargetDesc desc;
        desc.bitmap = pass.target;
        if (!PXScreen_SetRenderTarget(desc))
            continue;
        if (!(pass.flags & PXPOSTPROCESS_NOCLEAR))
            PX2D_Clear(0, 3);
        const int32_t w = pass.target->GetImageWidth(), h = pass.target->GetImageHeight();
        // The rectangle is centred on (320, 240): a 256 by 128 target starts at x = 192, y = 176.
        static_cast<tPCMaterial*>(pass.material)->DrawScreenRect(float(320 - w / 2), float(240 - h / 2), float(w),
                                                                 float(h));
        PXScreen_Resolve();
        PXScreen_SetRenderTarget(tPXRenderTargetDesc{});
    }
}

void tPXPostProcess::DrawToScreen()
{
    // A pass whose input never got a target would draw nothing but a
    // missing texture over the screen.
    if (m_count == 0 || !m_passes[m_count - 1].material || !Input(m_count - 1))
        return;
    const int32_t w = PXScreen_GetWidth(), h = PXScreen_GetHeight();
    // The last pass is drawn whatever its flags say. A 1280 by 720 screen starts at x = -320, y =
    // -120, which keeps the same centre.
    static_cast<tPCMaterial*>(m_passes[m_count - 1].material)
        ->DrawScreenRect(float(320 - w / 2), float(240 - h / 2), float(w), float(h));
}

// Ends the chain and deletes the object, so the caller's pointer is dead afterwards. ReleaseTarget
// ignores the null targets of screen passes. A source the caller passed in is released as well if
// it sits in the pool.
void tPXPostProcess::Destroy()
{
    for (uint16_t i = 0; i < m_count; ++i) {
        ReleaseTarget(m_passes[i].target);
        if (m_passes[i].material)
            m_passes[i].material->Release();
    }
    delete[] m_passes;
    m_passes = nullptr;
    m_count = 0;
    // A source that is no pool target is left alone.
    ReleaseTarget(m_source);
    m_source = nullptr;
    delete this;
}
