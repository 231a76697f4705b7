/*
 * Holds a bitmap and an atlas object for one slot; SetBitmap takes a reference on the bitmap and
 * Release gives it up.
 */
#include "Shared/Utilities/SHBitmapSlot.h"

#include "PXBitmap.h"

void tSHBitmapSlot::Clear()
{
    m_bitmap = nullptr;
    m_object = nullptr;
    m_width = m_height = 0;
    m_placement[0] = m_placement[1] = 0.0f;
}

void tSHBitmapSlot::SetSize(int32_t w, int32_t h)
{
    m_slotWidth = m_width = w;
    m_slotHeight = m_height = h;
}

void tSHBitmapSlot::SetBitmap(tPXBitmap* bitmap)
{
    m_bitmap = bitmap;
    if (!bitmap)
        return;
    // Only the bitmap's size changes here; the slot size from SetSize stays, so the two can
    // differ.
    m_width = int16_t(bitmap->GetTextureWidth());
    m_height = int16_t(bitmap->GetTextureHeight());
    bitmap->AddRef();
}

void tSHBitmapSlot::Release()
{
    if (m_bitmap) {
        m_bitmap->Release();
        m_bitmap = nullptr;
    }
    if (m_object) {
        delete m_object;
        m_object = nullptr;
    }
}
