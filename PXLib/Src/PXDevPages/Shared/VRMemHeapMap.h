#pragma once
// The heap's developer pages: a zoomable map of the Normal memory and the
// table of its debug options. tVRMem_HeapMapView holds what the pages show
// and how input moves them; VRMem_ShowHeapMap runs them on the screen.

#include "VRMem.h"

#include <cstdint>
#include <string>
#include <vector>

// One pass's input from the first input user.
struct tVRMem_MapInput {
    uint32_t buttons = 0;  // held buttons; a bit counts when it goes down
    float scroll = 0.0f;   // units of 0.04 of the zoomed span
    float zoom = 0.0f;     // units of 0.1 of the zoomed span (positive: closer)
};

constexpr uint32_t kVRMem_MapExit = 1u << 16;
constexpr uint32_t kVRMem_MapOptions = 1u << 17;
constexpr uint32_t kVRMem_MapRowUp = 1u << 2;
constexpr uint32_t kVRMem_MapRowDown = 1u << 3;
constexpr uint32_t kVRMem_MapToggle = 1u << 22;

constexpr uint32_t kVRMem_MapClaimed = 0xFFFF0000u;
constexpr uint32_t kVRMem_MapMarked = 0xFF0000FFu;
constexpr uint32_t kVRMem_MapSeparator = 0xFFC0C0FFu;
constexpr uint32_t kVRMem_MapSelected = 0xFFFFFF00u;
constexpr uint32_t kVRMem_MapText = 0xFFFFFFFFu;

// A filled stretch of a bar, or a separator line (x0 == x1).
struct tVRMem_MapSegment {
    float x0;
    float x1;
    uint32_t colour;
};

// One byte of the zoomed bar once the view is close enough to show bytes.
struct tVRMem_MapByte {
    float x0;
    float x1;
    uintptr_t address;
    uint8_t value;
};

// Bytes across the zoomed bar at which each byte is shown.
constexpr double kVRMem_MapByteZoom = 32.0;

struct tVRMem_OptionRow {
    const char* label;
    bool on;
    uint32_t colour;
};

class tVRMem_HeapMapView {
public:
    explicit tVRMem_HeapMapView(tVRMem_Heap* heap);

    // Reads the heap's blocks again; the view keeps its zoom and position
    // inside the new span.
    void Refresh();
    // One pass of input. Buttons held when the view opened count only
    // after every button has been let go.
    void Step(const tVRMem_MapInput& input);
    bool Done() const { return m_done; }

    // The span from the first block to the end of the highest claimed one.
    uintptr_t SpanStart() const { return m_start; }
    uintptr_t SpanEnd() const { return m_end; }
    double Zoom() const { return m_zoom; }          // bytes across the zoomed bar
    double Position() const { return m_position; }  // centre of the zoomed bar, from the span's start
    // The bars: the whole span, and the zoomed range, over width pixels
    // from x. Claimed blocks red, marked blue, free unfilled; a separator
    // where each block starts; blocks under a pixel wide are left out.
    std::vector<tVRMem_MapSegment> WholeBar(float x, float width) const;
    std::vector<tVRMem_MapSegment> ZoomBar(float x, float width) const;
    // The info box of the block under the zoomed bar's centre ("" when none).
    std::string InfoText() const;
    // The zoomed range's bytes over width pixels from x, read when the
    // blocks were last read; empty unless the zoom is kVRMem_MapByteZoom or
    // closer. At the closest zoom each byte is shown as its eight bits.
    std::vector<tVRMem_MapByte> ZoomBytes(float x, float width) const;
    bool ClosestZoom() const;

    bool OptionsShown() const { return m_options; }
    int SelectedRow() const { return m_row; }
    std::vector<tVRMem_OptionRow> OptionRows() const;
    // Label and value pairs from the Normal memory's statistics.
    std::vector<std::pair<const char*, int64_t>> OptionValues() const;

private:
    std::vector<tVRMem_MapSegment> Bar(double from, double to, float x, float width) const;
    void Clamp();
    static void Visit(const tVRMem_MapBlock& block, void* user);

    tVRMem_Heap* m_heap;
    std::vector<tVRMem_MapBlock> m_blocks;
    // The bytes of the zoomed range, copied while the heap is locked.
    uintptr_t m_bytesFrom = 0;
    uintptr_t m_bytesTo = 0;
    std::vector<uint8_t> m_bytes;
    uintptr_t m_start = 0;
    uintptr_t m_end = 0;
    double m_zoom = 0.0;
    double m_position = 0.0;
    uint32_t m_previous = 0;
    bool m_waitRelease = true;
    bool m_options = false;
    int m_row = 0;
    bool m_done = false;
};

// Where the pages draw on the virtual screen: both bars over [x, x + width),
// the ruler and byte rows under the zoomed bar, the info box on the left and
// the options page beside it, one text line per row.
struct tVRMem_PageLayout {
    float x = 0.0f, width = 0.0f;
    float wholeTop = 0.0f, wholeBottom = 0.0f;
    float zoomTop = 0.0f, zoomBottom = 0.0f;
    float rulerY = 0.0f, bytesY = 0.0f;
    float infoX = 0.0f, infoY = 0.0f;
    float optionsX = 0.0f, yesNoX = 0.0f, valuesX = 0.0f, optionsY = 0.0f;
    float rowHeight = 0.0f;
};
tVRMem_PageLayout VRMem_GetPageLayout();
// Draws one pass of the pages (no end of frame).
void VRMem_DrawHeapMapPage(const tVRMem_HeapMapView& view);

// Runs the map page over the heap's Normal memory until the exit button:
// one frame per pass, input from the first input user, the clear colour
// black while it runs and restored after.
void VRMem_ShowHeapMap(tVRMem_Heap* heap);
// The pages' text in the engine's default font (x, y on the virtual screen).
void VRMem_DrawPageText(float x, float y, uint32_t colour, const char* text);
