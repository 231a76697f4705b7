// The heap map and options pages (see VRMemHeapMap.h).

#include "VRMemHeapMap.h"

#include "PX2D.h"
#include "PXFont.h"
#include "PXInput.h"
#include "PXScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Shows a heap's blocks as two bars with a ruler, a row of byte values, an info box and an options
// table, and lets the input user scroll and zoom through them. VRMem_ShowHeapMap runs the loop:
// Step applies input, Refresh copies the block list and the bytes in range, and
// VRMem_DrawHeapMapPage draws the map from those copies. Positions are byte offsets from the first
// block. Step has to come before Refresh in a pass, because the bytes are picked by the zoom and
// position of that moment.
constexpr double kScrollStep = 0.04;
constexpr double kZoomStep = 0.1;
// In bytes. A span shorter than this lowers the limit further, see Clamp.
constexpr double kMinZoom = 2.0;

// The result points into file itself and lives as long as it does: "a/b\c.cpp" gives "c.cpp", and
// a name with no separator comes back whole. The argument must not be null; InfoText tests that
// before calling.
const char* WithoutDirectories(const char* file)
{
    const char* name = file;
    for (const char* p = file; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

void Rect(float x0, float y0, float x1, float y1, uint32_t colour)
{
    // The corners go row by row, top left, top right, bottom left, bottom right, and not around
    // the edge.
    const tPX2DVertex v[4] = {{x0, y0, colour}, {x1, y0, colour}, {x0, y1, colour}, {x1, y1, colour}};
    PX2D_DrawPolygon(v, 4, 3);
}

void DrawBar(const std::vector<tVRMem_MapSegment>& bar, float y0, float y1)
{
    // A separator has x0 == x1 and would cover no area, so it is widened to one pixel here. List
    // order is drawing order, which puts a block's separator over its own fill.
    for (const tVRMem_MapSegment& s : bar)
        Rect(s.x0, y0, s.x0 == s.x1 ? s.x0 + 1.0f : s.x1, y1, s.colour);
}

}  // namespace

tVRMem_HeapMapView::tVRMem_HeapMapView(tVRMem_Heap* heap) : m_heap(heap)
{
    // This first read runs with a zoom of 0, so it finds the span but copies no bytes. Only then
    // can the zoom be set to the whole span and the position to its middle.
    Refresh();
    m_zoom = static_cast<double>(m_end - m_start);
    m_position = m_zoom / 2;
    Clamp();
}

void tVRMem_HeapMapView::Visit(const tVRMem_MapBlock& b, void* user)
{
    auto* v = static_cast<tVRMem_HeapMapView*>(user);
    // Refresh sets m_start only after the walk, so the first block has to supply the base address
    // here. At wider zooms both ends stay 0 and the test further down copies nothing.
    if (v->m_blocks.empty() && v->m_zoom <= kVRMem_MapByteZoom) {
        // The zoomed range, placed from the first block on.
        const double from = std::max(0.0, std::floor(v->m_position - v->m_zoom / 2));
        // Rounded outwards to take in bytes cut by the bar's edges: position 100 and zoom 5 cover
        // 97.5 to 102.5, which gives offsets 97 up to 103, six bytes. The end may lie past the
        // last block; clipping to each block stops the copy there.
        const double to = std::max(from, std::ceil(v->m_position + v->m_zoom / 2));
        v->m_bytesFrom = b.start + static_cast<uintptr_t>(from);
        v->m_bytesTo = b.start + static_cast<uintptr_t>(to);
    }
    v->m_blocks.push_back(b);
    // Blocks come in address order and touch, so the copy grows from the
    // range's start; the heap stays locked while this runs.
    const uintptr_t lo = std::max(b.start, v->m_bytesFrom);
    const uintptr_t hi = std::min(b.start + static_cast<uintptr_t>(b.size), v->m_bytesTo);
    // A block is taken only if it continues right where the copied bytes end. That keeps
    // m_bytes[i] equal to the byte at m_bytesFrom + i, which ZoomBytes relies on.
    if (lo < hi && lo - v->m_bytesFrom == v->m_bytes.size()) {
        v->m_bytes.resize(hi - v->m_bytesFrom);
        std::memcpy(v->m_bytes.data() + (lo - v->m_bytesFrom), reinterpret_cast<const void*>(lo), hi - lo);
    }
}

void tVRMem_HeapMapView::Refresh()
{
    // The list must be empty before the walk, since Visit takes an empty list as the sign of the
    // first block.
    m_blocks.clear();
    m_bytes.clear();
    m_bytesFrom = m_bytesTo = 0;
    m_heap->MapBlocks(&Visit, this);
    m_start = m_blocks.empty() ? 0 : m_blocks.front().start;
    m_end = m_blocks.empty() ? 0 : m_blocks.back().start + static_cast<uintptr_t>(m_blocks.back().size);
    Clamp();
}

void tVRMem_HeapMapView::Clamp()
{
    const double span = static_cast<double>(m_end - m_start);
    // The lower bound shrinks with the span because std::clamp needs it to be no greater than the
    // upper one: a span of 1 allows only 1, and an empty heap only 0.
    m_zoom = std::clamp(m_zoom, std::min(kMinZoom, span), span);
    m_position = std::clamp(m_position, 0.0, span);
}

void tVRMem_HeapMapView::Step(const tVRMem_MapInput& input)
{
    // Scroll and zoom are ignored during this wait as well.
    if (m_waitRelease) {
        if (input.buttons)
            return;
        m_waitRelease = false;
    }
    // Keeps the bits that are set now and were clear in the last pass, so a held button acts once:
    // 4 before and 12 now gives 8.
    const uint32_t pressed = input.buttons & ~m_previous;
    m_previous = input.buttons;
    if (pressed & kVRMem_MapExit) {
        m_done = true;
        return;
    }
    if (pressed & kVRMem_MapOptions)
        m_options = !m_options;
    if (m_options) {
        if (pressed & kVRMem_MapRowUp)
            m_row = m_row == 0 ? VRMEM_OPTION_COUNT - 1 : m_row - 1;
        if (pressed & kVRMem_MapRowDown)
            m_row = m_row == VRMEM_OPTION_COUNT - 1 ? 0 : m_row + 1;
        if (pressed & kVRMem_MapToggle) {
            const uint32_t bit = 1u << m_row;
            // The result of this call with two zeros is taken as the current options, as in
            // OptionRows. The next call passes the flipped word together with the selected row's
            // bit: options 5 and row 1 give 7 and 2.
            const int64_t old = m_heap->SetOptions(0, 0, VRMEM_TYPE_NORMAL);
            m_heap->SetOptions(static_cast<uint32_t>(old) ^ bit, bit, VRMEM_TYPE_NORMAL);
        }
    }
    // Both steps scale with the zoom, so a push feels the same at each level. With 1000 bytes
    // across, a scroll of 1 moves 40 bytes and a zoom of 1 then narrows the view to 900 around the
    // same centre.
    m_position += input.scroll * kScrollStep * m_zoom;
    m_zoom *= 1.0 - input.zoom * kZoomStep;
    Clamp();
}

std::vector<tVRMem_MapSegment> tVRMem_HeapMapView::Bar(double from, double to, float x, float width) const
{
    std::vector<tVRMem_MapSegment> out;
    // An empty heap ends here with from equal to to, before the scale would divide by zero.
    if (to <= from || width <= 0)
        return out;
    const double scale = width / (to - from);
    for (const tVRMem_MapBlock& b : m_blocks) {
        const double s = static_cast<double>(b.start - m_start), e = s + static_cast<double>(b.size);
        if (e <= from || s >= to)
            continue;
        // Blocks are clipped to the range and then scaled. With 100 to 200 over 400 pixels, a byte
        // is 4 pixels wide, so a 30-byte block at 90 fills the first 80 pixels.
        const float x0 = x + static_cast<float>((std::max(s, from) - from) * scale);
        const float x1 = x + static_cast<float>((std::min(e, to) - from) * scale);
        if (x1 - x0 < 1.0f)
            continue;
        if (b.data)
            out.push_back({x0, x1, b.marked ? kVRMem_MapMarked : kVRMem_MapClaimed});
        // A block that begins left of the range gets no separator, as its start is out of view.
        if (s >= from)
            out.push_back({x0, x0, kVRMem_MapSeparator});
    }
    return out;
}

std::vector<tVRMem_MapSegment> tVRMem_HeapMapView::WholeBar(float x, float width) const
{
    return Bar(0.0, static_cast<double>(m_end - m_start), x, width);
}

std::vector<tVRMem_MapSegment> tVRMem_HeapMapView::ZoomBar(float x, float width) const
{
    // Near either end of the span this range reaches past it, and that part of the bar stays
    // blank.
    return Bar(m_position - m_zoom / 2, m_position + m_zoom / 2, x, width);
}

namespace {

// snprintf for the info lines, so the compiler checks every caller's format.
__attribute__((format(printf, 3, 4))) int AppendFormat(char* out, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The return value is the length the full text needed, even if it was cut to size. InfoText
    // uses that to notice a full buffer.
    const int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    return n;
}

}  // namespace

std::string tVRMem_HeapMapView::InfoText() const
{
    // At the far right the position equals the span, so the centre lies just behind the last block
    // and the text is empty.
    const auto centre = m_start + static_cast<uintptr_t>(m_position);
    for (const tVRMem_MapBlock& b : m_blocks) {
        if (centre < b.start || centre >= b.start + static_cast<uintptr_t>(b.size))
            continue;
        char text[512];
        int n = 0;
        auto add = [&](const char* format, auto... args) {
            // After a cut, n is at or past the buffer's size; going on would give an offset and a
            // remaining size outside it.
            if (n >= static_cast<int>(sizeof text))
                return;
            if constexpr (sizeof...(args) == 0)
                n += AppendFormat(text + n, sizeof text - n, "%s", format);
            else
                n += AppendFormat(text + n, sizeof text - n, format, args...);
        };
        if (b.file) {
            if (b.budget)
                add("Budget: %s\nSubID : %d\nDesc  : %s\n", b.budget, b.subId, b.description);
            add("File  : %s\nLine  : %d\n", WithoutDirectories(b.file), b.line);
        }
        if (b.claimNumber >= 0)
            add("Claim : %lld\n", static_cast<long long>(b.claimNumber));
        add("Addr  : %p\n", reinterpret_cast<void*>(b.start));
        if (b.data)
            add("Data  : %p\nSize  : %lld\nData size: %lld\n", reinterpret_cast<void*>(b.data),
                static_cast<long long>(b.size), static_cast<long long>(b.dataSize));
        else
            add("Empty\nSize  : %lld\n", static_cast<long long>(b.size));
        add(b.marked ? "Marked: Yes\n" : "Marked: No\n");
        return text;
    }
    return "";
}

std::vector<tVRMem_MapByte> tVRMem_HeapMapView::ZoomBytes(float x, float width) const
{
    std::vector<tVRMem_MapByte> out;
    if (m_zoom > kVRMem_MapByteZoom || m_zoom <= 0.0 || width <= 0)
        return out;
    // 640 pixels at a zoom of 32 give 20 pixels a byte. Visit's outward rounding can bring in
    // bytes that stick out of the bar, so both sides are trimmed to it.
    const double from = m_position - m_zoom / 2, scale = width / m_zoom;
    for (size_t i = 0; i < m_bytes.size(); ++i) {
        const double at = static_cast<double>(m_bytesFrom + i - m_start);
        const float x0 = std::max(x, x + static_cast<float>((at - from) * scale));
        const float x1 = std::min(x + width, x + static_cast<float>((at + 1 - from) * scale));
        if (x1 > x0)
            out.push_back({x0, x1, m_bytesFrom + i, m_bytes[i]});
    }
    return out;
}

bool tVRMem_HeapMapView::ClosestZoom() const
{
    // This is the lower bound from Clamp, which stores that very value at the limit, so the
    // comparison needs no tolerance.
    return m_zoom <= std::min(kMinZoom, static_cast<double>(m_end - m_start));
}

std::vector<tVRMem_OptionRow> tVRMem_HeapMapView::OptionRows() const
{
    // Bit i belongs to label i and to the row that Step toggles, so labels and bits must keep the
    // same order.
    const auto options = static_cast<uint32_t>(m_heap->SetOptions(0, 0, VRMEM_TYPE_NORMAL));
    std::vector<tVRMem_OptionRow> rows;
    for (int i = 0; i < VRMEM_OPTION_COUNT; ++i)
        rows.push_back({g_VRMem_OptionLabels[i], (options >> i & 1) != 0,
                        i == m_row ? kVRMem_MapSelected : kVRMem_MapText});
    return rows;
}

std::vector<std::pair<const char*, int64_t>> tVRMem_HeapMapView::OptionValues() const
{
    const tVRMem_Stats& s = m_heap->GetStats(VRMEM_TYPE_NORMAL);
    // A null counter shows as 0. The counters are loaded one after another, not as one snapshot.
    auto value = [](auto* counter) -> int64_t { return counter ? static_cast<int64_t>(counter->load()) : 0; };
    return {{"Amount free", value(s.freeBytes)},         {"Amount claimed", value(s.amountClaimed)},
            {"Current claim", value(s.claimCounter)},    {"Current realloc", value(s.reallocCounter)},
            {"Current release", value(s.releaseCounter)}, {"Claimed blocks", value(s.claimedBlocks)},
            {"Free blocks", value(s.freeBlocks)},        {"Check frequency", value(s.checkFrequency)}};
}

void VRMem_DrawPageText(float x, float y, uint32_t colour, const char* text)
{
    PXFont_DrawText(nullptr, 0, colour, text, x, y, nullptr, 1.0f, 1.0f);
}

tVRMem_PageLayout VRMem_GetPageLayout()
{
    const tPX2DRect screen = PX2D_GetScreenRect();
    const tPXTextStyle style;
    tVRMem_PageLayout l;
    // The minimum of 8 keeps rows apart if the font reports a very small height.
    l.rowHeight = std::max(PXFont_GetLineHeight(&style, true), 8.0f);
    l.x = screen.x0 + 16.0f;
    l.width = screen.x1 - screen.x0 - 32.0f;
    l.wholeTop = screen.y0 + 24.0f;
    l.wholeBottom = l.wholeTop + 20.0f;
    l.zoomTop = l.wholeBottom + 20.0f;
    l.zoomBottom = l.zoomTop + 40.0f;
    l.rulerY = l.zoomBottom + 6.0f;
    l.bytesY = l.rulerY + l.rowHeight + 4.0f;
    l.infoX = l.x;
    // Two rows are reserved above because DrawBytes can put a character under the hex value.
    l.infoY = l.bytesY + 2.0f * l.rowHeight + 8.0f;
    l.optionsX = l.x + 208.0f;
    l.yesNoX = l.optionsX + 124.0f;
    l.valuesX = l.yesNoX + 40.0f;
    l.optionsY = l.infoY;
    return l;
}

namespace {

float TextWidth(const char* text)
{
    const tPXTextStyle style;
    return PXFont_GetTextWidth(&style, text, nullptr);
}

// Text centred on x.
void DrawCentred(float x, float y, uint32_t colour, const char* text)
{
    VRMem_DrawPageText(x - TextWidth(text) / 2, y, colour, text);
}

// The zoomed range's addresses at its start, centre and end, each under a tick.
void DrawRuler(const tVRMem_HeapMapView& view, const tVRMem_PageLayout& l)
{
    const double from = view.Position() - view.Zoom() / 2;
    for (int i = 0; i < 3; ++i) {
        // Near the start of the span from can be negative, and a negative double has no valid
        // conversion to uintptr_t, so it is held at 0.
        const double offset = std::max(0.0, from + view.Zoom() * i / 2);
        char text[32];
        std::snprintf(text, sizeof text, "%llx",
                      static_cast<unsigned long long>(view.SpanStart() + static_cast<uintptr_t>(offset)));
        const float x = l.x + l.width * static_cast<float>(i) / 2;
        PX2D_DrawThickLine({x, l.zoomBottom, kVRMem_MapText}, {x, l.rulerY - 1.0f, kVRMem_MapText}, kVRMem_MapText,
                           1.0f);
        const float w = TextWidth(text);
        // The first label starts at its tick, the middle one is centred and the last one ends
        // there, which keeps the outer labels from running past the bar's ends.
        VRMem_DrawPageText(i == 0 ? x : i == 1 ? x - w / 2 : x - w, l.rulerY, kVRMem_MapText, text);
    }
}

void DrawBytes(const tVRMem_HeapMapView& view, const tVRMem_PageLayout& l)
{
    const bool bits = view.ClosestZoom();
    for (const tVRMem_MapByte& b : view.ZoomBytes(l.x, l.width)) {
        char text[16];
        if (bits) {
            // Highest bit first: 5 becomes 00000101.
            for (int i = 0; i < 8; ++i)
                text[i] = (b.value >> (7 - i) & 1) ? '1' : '0';
            text[8] = '\0';
        } else if (b.value == '{' || b.value == '[') {
            // A lone opener would start a tag; doubled it is drawn once.
            std::snprintf(text, sizeof text, "%x\n%c%c", b.value, b.value, b.value);
        } else if (b.value >= 32 && b.value <= 126) {
            std::snprintf(text, sizeof text, "%x\n%c", b.value, b.value);
        } else {
            std::snprintf(text, sizeof text, "%x", b.value);
        }
        DrawCentred((b.x0 + b.x1) / 2, l.bytesY, kVRMem_MapText, text);
    }
}

}  // namespace

void VRMem_DrawHeapMapPage(const tVRMem_HeapMapView& view)
{
    PX2D_SetViewport(nullptr);
    const tVRMem_PageLayout l = VRMem_GetPageLayout();
    DrawBar(view.WholeBar(l.x, l.width), l.wholeTop, l.wholeBottom);
    DrawBar(view.ZoomBar(l.x, l.width), l.zoomTop, l.zoomBottom);
    DrawRuler(view, l);
    DrawBytes(view, l);
    VRMem_DrawPageText(l.infoX, l.infoY, kVRMem_MapText, view.InfoText().c_str());
    // The options and counters below are asked from the heap while drawing, unlike the bars, which
    // use the last Refresh.
    if (!view.OptionsShown())
        return;
    float y = l.optionsY;
    for (const tVRMem_OptionRow& row : view.OptionRows()) {
        VRMem_DrawPageText(l.optionsX, y, row.colour, row.label);
        VRMem_DrawPageText(l.yesNoX, y, row.colour, row.on ? "Yes" : "No");
        y += l.rowHeight;
    }
    y = l.optionsY;
    for (const auto& [label, value] : view.OptionValues()) {
        char line[96];
        std::snprintf(line, sizeof line, "%s: %lld", label, static_cast<long long>(value));
        VRMem_DrawPageText(l.valuesX, y, kVRMem_MapText, line);
        y += l.rowHeight;
    }
}

void VRMem_ShowHeapMap(tVRMem_Heap* heap)
{
    tVRMem_HeapMapView view(heap);
    const uint32_t clearColour = PXScreen_GetClearColour();
    PXScreen_SetClearColour(0);
    while (!view.Done()) {
        tVRMem_MapInput input;
        // Without an input system or a first user the input stays all zero, which Step takes as
        // every button released.
        if (tPXInput::tUser* user = tPXInput::Exists() ? tPXInput::GetInstance()->GetUser(0) : nullptr) {
            const tPXInputState& state = user->GetState();
            input.buttons = state.buttons;
            input.scroll = state.x1;
            input.zoom = state.y2;
        }
        view.Step(input);
        if (view.Done())
            break;
        view.Refresh();
        VRMem_DrawHeapMapPage(view);
        PXScreen_EndFrame();
        if (PXScreen_QuitReceived())
            break;
    }
    PXScreen_SetClear(0, 15, 15);
    // The exit button and a quit both leave through the loop's end, so the saved colour is put
    // back in either case.
    PXScreen_SetClearColour(clearColour);
}
