#pragma once
// Small services of the 3D application layer: a growable array, the
// framework timer, bounded string copies, format names, the device cursor
// image, and accessors other code reads through.

#include <cstddef>
#include <cstdint>

#include "Platform/D3D9/D3D9Interfaces.h"
#include "pvector.h"

namespace plat {
struct CursorImage;
}

enum { CD3DARRAYLIST_VALUE = 0, CD3DARRAYLIST_POINTER = 1 };

// Elements stored by value (byte copies of elementSize bytes) or, for the
// pointer kind, the pointers themselves. Storage comes from the engine heap.
class CD3DArrayList {
public:
    CD3DArrayList(int kind, uint32_t elementSize);
    ~CD3DArrayList();
    CD3DArrayList(const CD3DArrayList&) = delete;
    CD3DArrayList& operator=(const CD3DArrayList&) = delete;

    // E_FAIL for a zero element size, E_OUTOFMEMORY when growing fails.
    plat::d3d::Result Add(const void* element);
    // The element (for the pointer kind, the stored pointer); null past the end.
    void* GetAt(uint32_t index) const;
    bool Contains(const void* element) const;
    void Clear();
    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_capacity; }

private:
    int m_kind;
    uint32_t m_elementSize;
    uint8_t* m_data = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

enum CD3DTimerCommand {
    TIMER_RESET = 0,
    TIMER_START = 1,
    TIMER_STOP = 2,
    TIMER_ADVANCE = 3,
    TIMER_GETABSOLUTETIME = 4,
    TIMER_GETAPPTIME = 5,
    TIMER_GETELAPSEDTIME = 6,
};

// Seconds, by command; -1 for an unknown command.
float CD3DFrameworkTimer(int command);
// Tests drive the timer from their own clock (seconds); null restores the
// system's monotonic clock.
void CD3DFrameworkTimer_SetClock(double (*now)());

// Copies at most max - 1 characters and always terminates (nothing when max is 0).
void CD3DUtil_CopyString(char* dest, const char* source, size_t max);
// "D3DFMT_X8R8G8B8", or without the prefix "X8R8G8B8"; "Unknown format" otherwise.
const char* CD3DUtil_FormatName(plat::d3d::Format format, bool withPrefix);
// Builds the 32x32 A8R8G8B8 image of `cursor` (transparent where its mask
// says so) and makes it the device cursor with the cursor's hot spot.
// The engine never asks for an overlay; the image is the cursor's alone.
plat::d3d::Result CD3DUtil_SetDeviceCursor(plat::d3d::Device* device, const plat::CursorImage& cursor, bool addOverlay);
// The 32x32 ARGB pixels the device cursor gets from `cursor`.
void CD3DUtil_CursorPixels(const plat::CursorImage& cursor, uint32_t* argb);
void CD3DUtil_MatrixIdentity(plat::d3d::Matrix* out);

// Engine accessors.
// Size in bytes of an element by its declaration type; its stream.
uint32_t MS3D_VertexElementSize(const plat::d3d::VertexElement* element);
uint32_t MS3D_VertexElementStream(const plat::d3d::VertexElement* element);
// out = -v in x, y, z; w = 0.
void PXMath_NegatedCopy(pvector* out, const pvector* v);
void PXMath_NegateInPlace(pvector* v);
