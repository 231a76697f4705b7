/*
 * Provides the helpers the Direct3D layer shares: a growable list on the engine heap, a stoppable
 * timer, string and format-name helpers, cursor conversion and small vertex and vector accessors.
 * The lists keep their own storage, while the timer is one global state that all its callers
 * share, so a command from one changes what the others read. The device cursor is built by
 * expanding the cursor's masks into pixels, copying them to a temporary surface and handing that
 * to the device.
 */
#include "PXLib/Src/PXLegacy/PC/D3DAPP/dxutil.h"

#include <chrono>
#include <cstring>

#include "Platform/D3D9/D3D9StateNames.h"
#include "Platform/Window/PlatWindow.h"
#include "VRMem.h"

using namespace plat::d3d;

namespace {
const char kListTag[] = "Src/PXLegacy/PC/D3DAPP/dxutil";
}

// The pointer kind ignores elementSize, so 0 may be passed for it; a value list of size 0 can be
// built but refuses each Add.
CD3DArrayList::CD3DArrayList(int kind, uint32_t elementSize)
    : m_kind(kind), m_elementSize(kind == CD3DARRAYLIST_POINTER ? uint32_t(sizeof(void*)) : elementSize)
{
}

CD3DArrayList::~CD3DArrayList() { Clear(); }

Result CD3DArrayList::Add(const void* element)
{
    if (m_elementSize == 0)
        return E_FAIL;
    if (m_count == m_capacity) {
        // Capacity goes 16, 32, 64 and so on. The product is formed in 64 bits so that the size
        // limit is tested before anything can wrap.
        const uint64_t grown = m_capacity == 0 ? 16 : uint64_t(m_capacity) * 2;
        if (grown * m_elementSize > 0x7FFFFFFFu)
            return E_OUTOFMEMORY;
        // The old block is released after the new one exists, so a failed growth leaves the list
        // as it was. Growth moves the elements: addresses from GetAt on a value list go stale, and
        // element must not point into this list.
        auto* data = static_cast<uint8_t*>(VRMem_Alloc(size_t(grown * m_elementSize), VRMEM_TYPE_NORMAL, __LINE__, kListTag));
        if (!data)
            return E_OUTOFMEMORY;
        if (m_data) {
            std::memcpy(data, m_data, size_t(m_count) * m_elementSize);
            VRMem_Free(m_data);
        }
        m_data = data;
        m_capacity = uint32_t(grown);
    }
    uint8_t* slot = m_data + size_t(m_count) * m_elementSize;
    // The pointer kind stores the address passed in, not the bytes behind it.
    if (m_kind == CD3DARRAYLIST_POINTER)
        std::memcpy(slot, &element, sizeof element);
    else
        std::memcpy(slot, element, m_elementSize);
    ++m_count;
    return D3D_OK;
}

void* CD3DArrayList::GetAt(uint32_t index) const
{
    if (index >= m_count)
        return nullptr;
    uint8_t* slot = m_data + size_t(index) * m_elementSize;
    if (m_kind != CD3DARRAYLIST_POINTER)
        return slot;
    void* p;
    std::memcpy(&p, slot, sizeof p);
    return p;
}

bool CD3DArrayList::Contains(const void* element) const
{
    for (uint32_t i = 0; i < m_count; ++i) {
        // Values are compared byte by byte, padding included; pointers by address, not by what
        // they point to.
        if (m_kind == CD3DARRAYLIST_POINTER ? GetAt(i) == element : std::memcmp(GetAt(i), element, m_elementSize) == 0)
            return true;
    }
    return false;
}

// Frees the list's own block but not the objects a pointer list refers to; their owner must delete
// them first.
void CD3DArrayList::Clear()
{
    if (m_data)
        VRMem_Free(m_data);
    m_data = nullptr;
    m_count = m_capacity = 0;
}

// ---------------------------------------------------------------------------

namespace {

double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Times are in the clock's seconds. App time counts from base, elapsed time from last.
struct TimerState {
    double (*clock)() = &SteadySeconds;
    double base = 0;
    double last = 0;
    double stopTime = 0;  // 0 while running
    bool stopped = true;
};
TimerState g_timer;

} // namespace

void CD3DFrameworkTimer_SetClock(double (*now)())
{
    // The whole state is reset, since times taken from one clock mean nothing on another.
    g_timer = TimerState{};
    g_timer.clock = now ? now : &SteadySeconds;
}

float CD3DFrameworkTimer(int command)
{
    TimerState& t = g_timer;
    double now = t.clock();
    // While stopped, queries read the frozen time. Starting needs the real clock to measure the
    // pause.
    if (t.stopTime != 0 && command != TIMER_START && command != TIMER_GETABSOLUTETIME)
        now = t.stopTime;
    switch (command) {
    case TIMER_RESET:
        t.base = t.last = now;
        t.stopTime = 0;
        t.stopped = false;
        return 0;
    case TIMER_START:
        // Moves base forward by the length of the pause. With base 2, a stop at 10 and a start at
        // 15, base becomes 7 and the app time goes on from 8. On a fresh timer this sets base to
        // now, so app time begins at 0.
        if (t.stopped)
            t.base += now - t.stopTime;
        t.stopTime = 0;
        t.last = now;
        t.stopped = false;
        return 0;
    case TIMER_STOP:
        // A second stop is ignored, so the first stop time stands.
        if (!t.stopped) {
            t.stopTime = now;
            t.last = now;
            t.stopped = true;
        }
        return 0;
    case TIMER_ADVANCE:
        // Single steps only while stopped: a running timer would otherwise
        // freeze at a stop time of 0.1 seconds.
        if (t.stopped)
            t.stopTime += 0.1;
        return 0;
    case TIMER_GETABSOLUTETIME:
        return float(now);
    case TIMER_GETAPPTIME:
        return float(now - t.base);
    case TIMER_GETELAPSEDTIME: {
        // Reading moves the mark, so two callers would share out the interval between them. After
        // a stop at 10 and one advance, this gives 0.1 and then 0.
        const double elapsed = now - t.last;
        t.last = now;
        return float(elapsed);
    }
    default:
        return -1.0f;
    }
}

// ---------------------------------------------------------------------------

void CD3DUtil_CopyString(char* dest, const char* source, size_t max)
{
    if (!dest || max == 0)
        return;
    // Counting n + 1 keeps room for the terminator: with max 4, "abcdef" becomes "abc". A null
    // source gives an empty string.
    size_t n = 0;
    if (source)
        while (n + 1 < max && source[n])
            ++n;
    if (n)
        std::memcpy(dest, source, n);
    dest[n] = '\0';
}

const char* CD3DUtil_FormatName(Format format, bool withPrefix)
{
    const char* name = NameOf(NameKind::Format, format);
    // The check also guards the step past the seven-character prefix below.
    if (!name || std::strncmp(name, "D3DFMT_", 7) != 0)
        return "Unknown format";
    return withPrefix ? name : name + 7;
}

void CD3DUtil_CursorPixels(const plat::CursorImage& cursor, uint32_t* argb)
{
    constexpr int n = plat::CursorImage::kSize;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int i = y * n + x;
            // Mask bits run from the highest bit down: pixel 10 is bit 5 of byte 1.
            const bool transparent = (cursor.andMask[i / 8] >> (7 - i % 8)) & 1;
            uint32_t colour;
            if (cursor.monochrome)
                colour = ((cursor.xorMask[i / 8] >> (7 - i % 8)) & 1) ? 0x00FFFFFFu : 0;
            else
                colour = cursor.colour[i] & 0x00FFFFFFu;
            // A masked pixel becomes 0 whatever its colour; the others get full alpha in place of
            // the source's top byte.
            argb[i] = transparent ? 0 : (0xFF000000u | colour);
        }
    }
}

Result CD3DUtil_SetDeviceCursor(Device* device, const plat::CursorImage& cursor, bool)
{
    if (!device)
        return E_FAIL;
    constexpr uint32_t n = plat::CursorImage::kSize;
    Surface* surface = nullptr;
    Result r = device->CreateOffscreenPlainSurface(n, n, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr);
    if (Failed(r))
        return r;
    LockedRect locked{};
    r = surface->LockRect(&locked, nullptr, 0);
    if (Succeeded(r)) {
        uint32_t pixels[n * n];
        CD3DUtil_CursorPixels(cursor, pixels);
        // Copied row by row, because the surface's pitch may be wider than the 128 bytes of a row.
        for (uint32_t y = 0; y < n; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), pixels + y * n, n * 4);
        surface->UnlockRect();
        r = device->SetCursorProperties(uint32_t(cursor.hotX), uint32_t(cursor.hotY), surface);
    }
    // The local reference is given up on success and failure alike.
    surface->Release();
    return r;
}

void CD3DUtil_MatrixIdentity(Matrix* out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out->m[r][c] = r == c ? 1.0f : 0.0f;
}

// ---------------------------------------------------------------------------

uint32_t MS3D_VertexElementSize(const VertexElement* element)
{
    switch (element->Type) {
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT4:
        return 8;
    case D3DDECLTYPE_FLOAT3:
        return 12;
    case D3DDECLTYPE_FLOAT4:
        return 16;
    default:
        // The remaining types below 8 (FLOAT1, D3DCOLOR, UBYTE4, SHORT2) take 4 bytes. From 8 on
        // the result is 0, meaning no size is given.
        return element->Type >= 8 ? 0 : 4;
    }
}

uint32_t MS3D_VertexElementStream(const VertexElement* element) { return element->Stream; }

// The components are read before out is written, so out may be v itself.
void PXMath_NegatedCopy(pvector* out, const pvector* v) { out->SetXYZW(-v->x, -v->y, -v->z, 0.0f); }

void PXMath_NegateInPlace(pvector* v) { v->SetXYZW(-v->x, -v->y, -v->z, 0.0f); }
