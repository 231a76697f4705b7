// Feeds arbitrary bytes to the font-file reader; whatever loads lays out and
// measures texts that reach its page table, kerning rows and substitutes.

#include "PXFile.h"
#include "PXFont.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The fuzzer calls this function many times in one process, so the static's initialiser does
    // the set-up on the first input only and later inputs reuse it.
    static bool ready = [] {
        PXFile_SetupFileSystems();
        PXFontPlot_Init(2048);
        return true;
    }();
    (void)ready;
    if (size > (1u << 20))
        return 0;
    static const uint16_t kList[] = {0xA4, 0};
    // The input's length picks the setting, so a given input replays the same way: 7 bytes pass
    // '_', 8 bytes pass 0.
    PXFont_SetSubstitute(size % 2 ? '_' : 0, kList);
    tPXFont* font = PXFont_Parse(data, uint32_t(size));
    if (!font)
        return 0;
    tPXFont* previous = PXFontPlot_SetDefaultFont(font);
    tPXTextStyle style;
    style.colour = 0xFFFFFFFFu;
    style.slant = 1.0f;
    style.indent = 12;
    const char* texts[] = {"Quitter l\xE9\x41g\xE8\x41rement {icon#} [x] a{{b\tc",
                           "well-known fact, justified and stretched over lines\n\xA4\x41\x80\x7F",
                           "{go/}a link\nover lines{} \xAC\x81\x81 \xFF\xBF\x87"};
    const uint32_t flags[] = {0, PXFONT_JUSTIFY | PXFONT_VALIGN_CENTRE, PXFONT_STRETCH | PXFONT_ALIGN_RIGHT,
                              PXFONT_ROTATE_DOWN | PXFONT_OVERFLOW_HORIZONTAL, PXFONT_ROTATE_UP | PXFONT_OVERFLOW_VERTICAL};
    tPXTextLink links[4];
    for (const char* text : texts) {
        for (uint32_t f : flags) {
            style.flags = f;
            PXFont_RenderText(&style, 60.0f, 10.0f, 10.0f, text, true, links, 4);
            PXFont_DrawLayout(0, 0xFF00FF00u);
        }
        // Both measuring calls run with the flags the inner loop left behind, the last entry of
        // the array, not with zero.
        PXFont_GetTextWidth(&style, text, nullptr);
        PXFont_GetCharWidth(&style, text);
    }
    // The previous default goes back before the font is freed; otherwise the default would still
    // point at released memory.
    PXFontPlot_SetDefaultFont(previous);
    PXFont_Free(font);
    return 0;
}
