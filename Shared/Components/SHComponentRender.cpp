/*
 * Draws two kinds of render item in batches: objects with the world-process interface, and ribbons
 * that trail a moving point. For a ribbon, Reset or ResetTimed picks the mode, AddPoint stores
 * positions stamped with the item's own clock, and RenderBatch calls Rebuild, which ages the
 * points and refills the swoosh, and then Render. The stored points run from index 0, the oldest,
 * to m_lastIndex, the newest; -1 means there are none.
 */
#include "Shared/Components/SHComponentRender.h"

#include "Shared/Utilities/SHUtilities.h"

#include "PCSwoosh.h"
#include "PXBinSort.h"
#include "PXCamera.h"
#include "PXThread.h"
#include "PXWorldProcessAPI.h"

#include <algorithm>
#include <cstring>

namespace {

uint8_t g_swooshItemsShown = 0;

constexpr int32_t kCulled = 1;
constexpr float kDefaultHalfWidth = 30.0f;
constexpr uint32_t kDefaultColour = 0x20DDE3E6;

// Without thread data the frame time is 0, so ageing and fading stand still.
float FrameMilliseconds()
{
    const tPXThreadData* data = PXThread_GetData();
    return data ? data->frameMilliseconds : 0.0f;
}

float FrameSeconds()
{
    const tPXThreadData* data = PXThread_GetData();
    return data ? data->frameSeconds : 0.0f;
}

}  // namespace

void tSHRenderItemSwoosh::SetItemsShown(bool shown)
{
    g_swooshItemsShown = shown ? 1 : 0;
}

bool tSHRenderItemSwoosh::AreItemsShown()
{
    return g_swooshItemsShown != 0;
}

tSHComponentRender::tSHComponentRender(tCGEntity* owner) : tCGComponentRender(owner)
{
    SetTransformNodes(false);
}

// ---------------------------------------------------------------------------

tSHRenderItemProcessAPI::tSHRenderItemProcessAPI(tPXWorldProcessAPI* object, uint32_t passMask, uint32_t)
    : tCGRenderItem(passMask), m_object(object)
{
    SetRenderFunction(&tSHRenderItemProcessAPI::RenderBatch);
}

void tSHRenderItemProcessAPI::RenderBatch(tCGRenderItem** items, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        auto* item = static_cast<tSHRenderItemProcessAPI*>(items[i]);
        tPXWorldProcessAPI* object = item->m_object;
        if (!object)
            continue;
        // The matrices are written before the cull, so the object is tested where it will be
        // drawn. Its matrix array must have room for GetNodeCount() entries.
        if (item->GetTransformNodes()) {
            msmatrix* world = object->GetMatrices();
            const msmatrix* nodes = item->GetNodeMatrices();
            for (int32_t j = 0; world && nodes && j < item->GetNodeCount(); ++j)
                PXMatrix_Multiply(&world[j], &item->GetNodeTransform(), &nodes[j]);
        }
        item->m_cullState = object->Cull(8, &PXScreen_CurrentCamera);
        if (item->m_cullState != kCulled)
            object->Render(&PXScreen_CurrentCamera, item->m_cullState);
    }
}

// ---------------------------------------------------------------------------

tSHRenderItemSwoosh::tSHRenderItemSwoosh(uint32_t passMask) : tCGRenderItem(passMask), m_lastPoint(1.0f, 0.0f, 0.0f)
{
    std::memset(static_cast<void*>(m_points), 0, sizeof m_points);
    SetRenderFunction(&tSHRenderItemSwoosh::RenderBatch);
    Reset(kFading, kDefaultHalfWidth, kDefaultColour);
}

tSHRenderItemSwoosh::~tSHRenderItemSwoosh()
{
    if (m_swoosh) {
        m_swoosh->Release();
        delete m_swoosh;
    }
}

// Points are forgotten by the index alone; the array keeps its old contents. The clock, lifetime
// and width scale carry on unchanged, and with visibility at 0 Render draws nothing until the next
// Rebuild.
void tSHRenderItemSwoosh::Reset(int32_t mode, float halfWidth, uint32_t colour)
{
    if (!m_swoosh)
        m_swoosh = PXSwoosh_Create(kPoints);
    m_colour = colour;
    m_alphaScale = 1.0f;
    m_visibility = 0.0f;
    m_mode = mode;
    m_halfWidth = halfWidth;
    m_lastIndex = -1;
}

void tSHRenderItemSwoosh::ResetTimed(int32_t mode, float halfWidth, uint32_t colour, float lifetime)
{
    Reset(mode, halfWidth, colour);
    m_lifetime = lifetime;
}

void tSHRenderItemSwoosh::EnsureSwoosh()
{
    if (!m_swoosh)
        Reset(kFading, kDefaultHalfWidth, kDefaultColour);
}

void tSHRenderItemSwoosh::AddPoint(const pvector& position)
{
    // Comes before anything is stored, because making a missing swoosh goes through Reset, which
    // would throw the new point away.
    EnsureSwoosh();
    m_lastPoint = position;
    // Each new position restores full strength, so a fading ribbon dims only while no points
    // arrive.
    m_alphaScale = 1.0f;
    if (m_mode != kFading && m_mode != kTimed)
        return;
    if (m_mode == kTimed && m_lastIndex >= 0)
        DropExpired();
    // Makes room before the append below. With all 250 points in use, Thin(5) drops indices 5, 10,
    // up to 245, which is 49 points; 201 remain and the new one goes to index 201.
    if (m_lastIndex >= kPoints - 1)
        Thin(5);
    // A position that does not differ from the newest is not stored again, and the old time stamp
    // stands. With a single point stored the test is skipped, so a second is taken even at the
    // same place.
    if (m_lastIndex > 0 && !SH_VectorDiffers(position, m_points[m_lastIndex].position))
        return;
    ++m_lastIndex;
    m_points[m_lastIndex] = {position, m_clock};
}

void tSHRenderItemSwoosh::Thin(int32_t n)
{
    if (m_lastIndex > kPoints)
        m_lastIndex = kPoints - 1;
    int32_t kept = 1;  // point 0 always stays
    // Packs in place: the write index never passes the read index, so no entry is overwritten
    // before it is read.
    for (int32_t i = 1; i <= m_lastIndex; ++i)
        if (i % n != 0)
            m_points[kept++] = m_points[i];
    m_lastIndex = kept - 1;
}

void tSHRenderItemSwoosh::DropExpired()
{
    // Points are stored in time order, so the expired ones form a run at the front. With the clock
    // at 5000 and a lifetime of 1000 the limit is 4000: a stamp of 3900 goes, one of exactly 4000
    // stays. If all have expired, the index ends at -1.
    const float oldest = m_clock - m_lifetime;
    int32_t run = 0;
    while (run <= m_lastIndex && m_points[run].time < oldest)
        ++run;
    if (run == 0)
        return;
    std::copy(m_points + run, m_points + m_lastIndex + 1, m_points);
    m_lastIndex -= run;
}

void tSHRenderItemSwoosh::Update()
{
    const float ms = FrameMilliseconds();
    // Advances even when there are no points, so later stamps stay on one continuous time line.
    m_clock += ms;
    EnsureSwoosh();
    if (m_lastIndex < 0)
        return;
    if (m_mode == kFading) {
        // With a lifetime of 1000 ms the scale falls from 1 to its floor of 0.2 in 800 ms and then
        // stays there; the points themselves are kept.
        m_alphaScale -= ms / m_lifetime;
        if (m_alphaScale <= 0.2f)
            m_alphaScale = 0.2f;
    } else if (m_mode == kTimed) {
        DropExpired();
    }
}

bool tSHRenderItemSwoosh::Rebuild()
{
    EnsureSwoosh();
    Update();
    m_swoosh->Clear();
    const uint32_t alpha = m_colour >> 24;
    for (int32_t i = 0; i < kPoints && i <= m_lastIndex; ++i) {
        float a, width;
        if (m_mode == kTimed) {
            // Falls from 1 for a new point to 0 at the end of its lifetime; the Update above has
            // already dropped older points, which would go negative. At age 250 of 1000 it is
            // 0.75, so with both scales at 1 an alpha of 32 becomes 24 and a half width of 30
            // becomes 22.5.
            const float f = 1.0f - (m_clock - m_points[i].time) / m_lifetime;
            if (m_alphaScale > 1.0f || m_alphaScale < 0.0f)
                m_alphaScale = 1.0f;
            a = float(alpha) * m_alphaScale * f;
            width = m_halfWidth * f * m_widthScale;
        } else {
            a = m_alphaScale >= 0.0f && m_alphaScale < 1.0f ? float(alpha) * m_alphaScale : float(alpha);
            width = m_halfWidth * m_widthScale;
        }
        const uint32_t pointAlpha = uint32_t(int32_t(a)) & 0xFFu;
        m_swoosh->AddPoint(m_points[i].position, width, (m_colour & 0x00FFFFFFu) | (pointAlpha << 24), false, false);
    }
    m_swoosh->BuildVertices();
    m_visibility = 1.0f;
    return true;
}

void tSHRenderItemSwoosh::Render()
{
    if (m_visibility <= 0.0f || !m_swoosh)
        return;
    m_swoosh->Update();
    PXBinSort_Add(4, m_swoosh, nullptr, 100, 100);
    // Rebuild sets visibility back to 1, so this only tells when Render is called without it: the
    // ribbon then stops drawing after half a second.
    m_visibility -= 2.0f * FrameSeconds();
    m_swoosh->Render(&PXScreen_CurrentCamera, 8);
    m_swoosh->Draw();
}

void tSHRenderItemSwoosh::RenderBatch(tCGRenderItem** items, uint32_t count)
{
    // Leaving before Rebuild also means that hidden ribbons do not age in this call.
    if (!g_swooshItemsShown)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        auto* item = static_cast<tSHRenderItemSwoosh*>(items[i]);
        if (!item->m_swoosh)
            continue;
        item->Rebuild();
        item->Render();
    }
}
