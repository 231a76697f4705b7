#pragma once
// tSHBitmapSlot: one bitmap held for an atlas, with its padded texture size,
// the slot's size and two placement values the atlas writes. The slot keeps
// a reference on the bitmap and owns one atlas object, both given up on
// Release. Main thread.

#include <cstdint>
#include <memory>

class tPXBitmap;

// What an atlas hangs on a slot; the slot deletes it on release.
class tSHBitmapSlotObject {
public:
    virtual ~tSHBitmapSlotObject() = default;
};

class tSHBitmapSlot {
public:
    tSHBitmapSlot() { Clear(); }
    ~tSHBitmapSlot() { Release(); }
    tSHBitmapSlot(const tSHBitmapSlot&) = delete;
    tSHBitmapSlot& operator=(const tSHBitmapSlot&) = delete;

    // Forgets the bitmap and the object without releasing them.
    void Clear();
    void SetSize(int32_t w, int32_t h);
    // Takes a reference; the size becomes the bitmap's texture size.
    void SetBitmap(tPXBitmap* bitmap);
    // Releases the bitmap and deletes the object, when there are any.
    void Release();

    void SetObject(tSHBitmapSlotObject* object) { m_object = object; }
    tSHBitmapSlotObject* GetObject() const { return m_object; }
    tPXBitmap* GetBitmap() const { return m_bitmap; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetSlotWidth() const { return m_slotWidth; }
    int32_t GetSlotHeight() const { return m_slotHeight; }
    float m_placement[2] = {0.0f, 0.0f};

private:
    tPXBitmap* m_bitmap = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_slotWidth = 0;
    int32_t m_slotHeight = 0;
    tSHBitmapSlotObject* m_object = nullptr;
};
