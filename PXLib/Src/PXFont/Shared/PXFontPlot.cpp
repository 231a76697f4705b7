// Glyph plotting: laid-out glyphs into textured quads on the 2D layer, the
// default font, the two shared font materials with their shader constants,
// and the block font drawn when no font could be loaded.

#include "PXFont.h"

#include "PX2D.h"
#include "PXCamera.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXBitmap.h"
#include "PXFontInternal.h"
#include "PXMaterial.h"
#include "PXScreen.h"
#include "PXText.h"
#include "VRMem.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kHeapGlyphs = 0x80000000u;
constexpr uint32_t kHeapLines = 0x80100000u;
// The lens a 2D transform is taken to be seen through when the smoothing
// value is worked out and no camera has been made current yet.
constexpr float kTransformFieldOfView = 0.785398f;

// Number of entries in g_glyphs; g_vertices holds four vertices for each of them. It is 0 until
// PXFontPlot_Init and again after PXFontPlot_Shutdown.
int32_t g_capacity = 0;
tPXFont* g_defaultFont = nullptr;
tPXTextGlyph* g_glyphs = nullptr;
tPXTextLine* g_lines = nullptr;
tPX2DTexVertex* g_vertices = nullptr;
tPXMaterial* g_fontMaterial = nullptr;
tPXMaterial* g_shadowMaterial = nullptr;
// Counts the batches closed because the constants changed. Neither start-up nor shutdown sets it
// back to 0.
uint32_t g_constantFlushes = 0;

// The font shader constants last sent.
struct tSent {
    bool valid = false;
    float smoothing = 0.0f;
    float edge[2] = {};
    float shadowOffset[2] = {};
    uint32_t shadowColour = 0;
} g_sent;

// Gets the material from the asset pool under the given path and builds it with one effect.
// Returns null when the pool gives none, and the caller's global then stays null, so a later
// PXFontPlot_Init tries again.
tPXMaterial* MakeMaterial(const char* path, const char* shader)
{
    auto* m = static_cast<tPXMaterial*>(PXAssetPool_GetAsset(path, kPXMaterial_Code, true));
    if (!m)
        return nullptr;
    static const char* const kTexture[] = {"//Orvane/default"};
    static const int32_t kInputs[] = {PXMATERIAL_DATA_RGBA, PXMATERIAL_DATA_UV, kPXMaterial_StreamEnd};
    tPXMaterial::BeginCreate(m, 1);
    tPXMaterial::AddCreateEffect(shader, 1, kTexture, kInputs, nullptr);
    tPXMaterial::EndCreate(m);
    m->SetDiffuse(0xFFFFFFFFu);
    m->m_flags |= tPXMaterial::kNoFog | tPXMaterial::kNoShadows;
    m->CreateShaders();
    return m;
}

// Takes the pointer by reference so that the global is cleared along with the release; a second
// call then does nothing.
void ReleaseMaterial(tPXMaterial*& m)
{
    if (m)
        m->Release();
    m = nullptr;
}

uint32_t FloatBits(float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    return u;
}

// Block font: every printable ASCII character (lower case drawn as upper
// case) in 3 x 5 cells, row by row; 0 empty, 1 dim, else
// the text colour.
constexpr int32_t kBlockCount = 68;
// The position of a character here is the index of its pattern in kBlockPatterns, so both lists
// must be changed together and in the same order.
constexpr char kBlockCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/:\"_'-.(),*!#$%&+;<=>?@[\\]^`{|}~";
static_assert(sizeof(kBlockCharacters) - 1 == kBlockCount);
// Each string holds five rows of three cells. The first, for A, reads 121, 202, 222, 202, 202 from
// top to bottom.
constexpr const char* kBlockPatterns[kBlockCount] = {
    "121202222202202", "221202220202221", "122200200200122", "221202202202221", "222200220200222",
    "222200220200200", "122200202202121", "202202222202202", "222020020020222", "022002002002221",
    "202220200220202", "200200200200222", "202222212202202", "202212222212202", "121202202202121",
    "221202221200200", "121202202202122", "221202221220202", "122200121002221", "222020020020020",
    "202202202202121", "202202202121020", "202202212222202", "202202020202202", "202202121020020",
    "222002020200222", "121202202202121", "020220020020222", "121202002020222", "221002221002221",
    "200200220222020", "222200221002221", "122200221202121", "222002012020020", "121202020202121",
    "121202122002021", "002012020210200", "000020000020000", "202202000000000", "000000000000222",
    "020020000000000", "000000222000000", "000000000000020", "120200200200120", "021002002002021",
    "000000000020200", "202020222020202", "020020020000020", "202222202222202", "122220222022221",
    "202002020200202", "120202120202121", "000020222020000", "000020000020200", "002020200020002",
    "000222000222000", "200020002020200", "221002020000020", "121202222200122", "220200200200220",
    "200200020002002", "022002002002022", "020202000000000", "200020000000000", "022020200020022",
    "020020020020020", "220020002020220", "000122221000000"};
constexpr float kBlockCell = 2.0f;
// Three cells of 2 units make a character 6 wide, which leaves a gap of 2 before the next. Five
// rows make it 10 high within a line of 14.
constexpr float kBlockAdvance = 8.0f;
constexpr float kBlockLine = 14.0f;

// A character's boxes: the runs of equal cells down each column, column by
// column from the left, empty runs left out.
struct tBlockBox {
    // endRow is one past the last row of the run, so a box covers rows row to endRow - 1.
    uint8_t col, row, endRow, dim;
};
struct tBlockGlyph {
    uint8_t count = 0;
    // Fifteen is the worst case, with each of the 3 x 5 cells a box of its own.
    tBlockBox boxes[15] = {};
};
struct tBlockTable {
    int8_t index[128] = {};  // character -> glyph, -1 for none
    tBlockGlyph glyphs[kBlockCount] = {};
};

// Runs at compile time. T, with the rows 222, 020, 020, 020, 020, gives three boxes: row 0 in
// column 0, rows 0 to 4 in column 1 and row 0 in column 2.
constexpr tBlockTable MakeBlockTable()
{
    tBlockTable t;
    // Index 0 is a real glyph, the A, so characters without a pattern need -1 or they would be
    // drawn as A.
    for (int8_t& i : t.index)
        i = -1;
    for (int32_t k = 0; k < kBlockCount; ++k) {
        t.index[int32_t(kBlockCharacters[k])] = int8_t(k);
        const char* pattern = kBlockPatterns[k];
        tBlockGlyph& g = t.glyphs[k];
        for (int32_t col = 0; col < 3; ++col) {
            int32_t row = 0;
            while (row < 5) {
                const char v = pattern[row * 3 + col];
                int32_t endRow = row + 1;
                while (endRow < 5 && pattern[endRow * 3 + col] == v)
                    ++endRow;
                if (v != '0')
                    g.boxes[g.count++] = {uint8_t(col), uint8_t(row), uint8_t(endRow), uint8_t(v == '1')};
                // Empty runs are stepped over as well, so the loop moves on by at least one row
                // each time.
                row = endRow;
            }
        }
    }
    // Lower case draws as upper case.
    for (int32_t c = 'a'; c <= 'z'; ++c)
        t.index[c] = t.index[c - ('a' - 'A')];
    return t;
}
constexpr tBlockTable kBlockTable = MakeBlockTable();

// Returns null for a character without a pattern, such as a space or anything beyond ASCII. The
// range test has to come before the table is indexed, since the table ends at 127.
const tBlockGlyph* BlockGlyph(uint32_t c)
{
    if (c == 0 || c >= 0x80 || kBlockTable.index[c] < 0)
        return nullptr;
    return &kBlockTable.glyphs[kBlockTable.index[c]];
}

// The boxes of a text's characters, drawn together as quads in the order
// the characters give them. One text is drawn at a time (the 2D layer is the
// main thread's), so the vertices live in one array kept from text to text.
constexpr int32_t kBlockQuadCapacity = 128;
tPX2DVertex g_blockVertices[kBlockQuadCapacity * 4];

// Char fills the shared array from its start and Flush draws what is there, so two of these
// objects must not be filling it at the same time.
class tBlockQuads {
public:
    // Dim cells are white at 0.4 of the text's alpha, whatever the text colour: an alpha of 255
    // becomes 102, giving 0x66FFFFFF.
    explicit tBlockQuads(uint32_t colour)
        : m_colour(colour), m_dim((uint32_t(float(colour >> 24) * 0.4f) << 24) | 0x00FFFFFFu)
    {
    }
    // Draws the boxes still waiting, so the end of a text needs no explicit Flush.
    ~tBlockQuads() { Flush(); }
    // A copy would share the vertex array and draw the same boxes again when destroyed.
    tBlockQuads(const tBlockQuads&) = delete;
    tBlockQuads& operator=(const tBlockQuads&) = delete;

    void Char(float x, float y, const tBlockGlyph& glyph)
    {
        for (int32_t i = 0; i < glyph.count; ++i) {
            const tBlockBox& b = glyph.boxes[i];
            // Tested for each box rather than each character, so one character may be split over
            // two draws.
            if (m_count == kBlockQuadCapacity)
                Flush();
            const float x0 = x + float(b.col) * kBlockCell, x1 = x + float(b.col + 1) * kBlockCell;
            const float y0 = y + float(b.row) * kBlockCell, y1 = y + float(b.endRow) * kBlockCell;
            const uint32_t c = b.dim ? m_dim : m_colour;
            tPX2DVertex* v = &g_blockVertices[size_t(m_count++) * 4];
            // Corners go top left, top right, bottom left, bottom right, the order used for the
            // other quads here too.
            v[0] = {x0, y0, c};
            v[1] = {x1, y0, c};
            v[2] = {x0, y1, c};
            v[3] = {x1, y1, c};
        }
    }
    void Flush()
    {
        if (m_count > 0)
            PX2D_DrawQuads(g_blockVertices, m_count, 3);
        m_count = 0;
    }

private:
    uint32_t m_colour, m_dim;
    int32_t m_count = 0;
};

}  // namespace

// ---- Start-up and shutdown --------------------------------------------------

void PXFontPlot_Init(int32_t glyphCapacity)
{
    // Once the glyph array exists its size is fixed: a call asking for another capacity changes
    // nothing. A call that gets past this point creates whatever is still missing.
    if (g_glyphs && glyphCapacity != g_capacity)
        return;
    g_capacity = std::max<int32_t>(glyphCapacity, 256);
    // A font already put in place through PXFontPlot_SetDefaultFont is kept.
    if (!g_defaultFont)
        g_defaultFont = PXFont_Load("orvane/def_font");
    if (!g_glyphs)
        g_glyphs = static_cast<tPXTextGlyph*>(
            VRMem_Alloc(sizeof(tPXTextGlyph) * size_t(g_capacity), kHeapGlyphs, __LINE__, "PXFontPlot"));
    if (!g_lines) {
        g_lines = static_cast<tPXTextLine*>(
            VRMem_Alloc(sizeof(tPXTextLine) * kPXFont_LineCapacity, kHeapLines, __LINE__, "PXFontPlot"));
        if (g_lines)
            std::fill(g_lines, g_lines + kPXFont_LineCapacity, tPXTextLine());
    }
    // Runs on repeated calls too, so glyph entries laid out earlier are lost, whereas the line
    // records are reset only when they are allocated.
    if (g_glyphs)
        std::fill(g_glyphs, g_glyphs + g_capacity, tPXTextGlyph());
    if (!g_vertices)
        g_vertices = static_cast<tPX2DTexVertex*>(
            VRMem_Alloc(sizeof(tPX2DTexVertex) * 4 * size_t(g_capacity), kHeapGlyphs, __LINE__, "PXFontPlot"));
    if (!g_fontMaterial)
        g_fontMaterial = MakeMaterial("//Orvane/FontRender", "//MShader/MSFont");
    if (!g_shadowMaterial)
        g_shadowMaterial = MakeMaterial("//Orvane/FontRenderDropShadow", "//MShader/MSFontDropShadow");
    // With nothing marked as sent, the next text records its constants without closing a batch.
    g_sent = tSent();
}

void PXFontPlot_Shutdown()
{
    // Frees whichever font is the default at this moment, including one handed to
    // PXFontPlot_SetDefaultFont. A caller that wants to keep its font must swap it out first.
    PXFont_Free(g_defaultFont);
    g_defaultFont = nullptr;
    if (g_glyphs)
        VRMem_Free(g_glyphs);
    if (g_lines)
        VRMem_Free(g_lines);
    if (g_vertices)
        VRMem_Free(g_vertices);
    g_glyphs = nullptr;
    g_lines = nullptr;
    g_vertices = nullptr;
    g_capacity = 0;
    ReleaseMaterial(g_fontMaterial);
    ReleaseMaterial(g_shadowMaterial);
    g_sent = tSent();
}

tPXFont* PXFontPlot_GetDefaultFont() { return g_defaultFont; }

tPXFont* PXFontPlot_SetDefaultFont(tPXFont* font)
{
    // The old font is returned and not freed; from here on the caller has to look after it.
    tPXFont* old = g_defaultFont;
    g_defaultFont = font;
    return old;
}

tPXTextGlyph* PXFontPlot_GetGlyphs(int32_t* capacity)
{
    // Reports 0 when the array could not be allocated, even though g_capacity is already set by
    // then.
    if (capacity)
        *capacity = g_glyphs ? g_capacity : 0;
    return g_glyphs;
}

tPXTextLine* PXFontPlot_GetLineRecords() { return g_lines; }
uint32_t PXFontPlot_GetConstantFlushes() { return g_constantFlushes; }

tPXBitmap* PXFontPlot_GetPage(const tPXFont* font, int32_t page)
{
    // Passes come from the font file; a pass without a page bitmap draws nothing.
    if (!font || !font->pageBitmaps || page < 0)
        return nullptr;
    // The asset's type code is checked before the cast, because the group hands out plain assets
    // and one of another type must not be read as a bitmap.
    tPXAsset* a = font->pageBitmaps->GetAsset(page);
    if (!a || !a->GetType() || a->GetType()->m_code != kPXBitmap_Code)
        return nullptr;
    return static_cast<tPXBitmap*>(a);
}

// ---- Materials --------------------------------------------------------------

tPXMaterial* PXFontPlot_SetupMaterial(const tPXTextStyle* style)
{
    // The font's own material comes first. Otherwise any shadow alpha above 0 picks the shadow
    // material: 0x80000000 does, 0x00FFFFFF does not.
    tPXMaterial* material = style->font && style->font->material ? style->font->material
                            : (style->shadowColour >> 24) ? g_shadowMaterial
                                                          : g_fontMaterial;
    const float k = style->heightFactor * style->scaleY;
    float s = k;
    // Without a transform the smoothing value is just the text's vertical scale. With one, it is
    // the scale as it appears on screen, which depends on the transform, the screen height and the
    // field of view.
    if (const D3DXMATRIX* t = PX2D_GetTransform()) {
        // The second row of the matrix is where the y axis is sent, so its length is the vertical
        // stretch of the transform.
        const float* row = &reinterpret_cast<const float*>(t)[4];
        const float length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        const float line = PXFont_GetLineHeight(style, false);
        const pxcamera* camera = PXScreen_GetCurrentCamera();
        const float fov = camera ? camera->fov : kTransformFieldOfView;
        // The line height cancels out of the product; the test keeps a zero height from being
        // divided by. With length 1, k 1, a screen height of 720 and the fallback lens, s is 360 /
        // tan(0.3927), about 869.
        if (line > 0.0f)
            s = length * float(PXScreen_GetHeight()) / line * (k * line * 0.5f) / std::tan(fov / 2.0f);
    }
    const bool same = g_sent.smoothing == s && g_sent.edge[0] == style->edge[0] && g_sent.edge[1] == style->edge[1] &&
                      g_sent.shadowOffset[0] == style->shadowOffsetX &&
                      g_sent.shadowOffset[1] == style->shadowOffsetY && g_sent.shadowColour == style->shadowColour;
    if (!same) {
        // The first texts only remember the values; later changes close the batch.
        if (g_sent.valid) {
            // Quads already batched belong to the old constants, so they must be drawn before
            // SetParameter below replaces the values.
            PX2D_Flush();
            ++g_constantFlushes;
        }
        g_sent.valid = true;
        g_sent.smoothing = s;
        g_sent.edge[0] = style->edge[0];
        g_sent.edge[1] = style->edge[1];
        g_sent.shadowOffset[0] = style->shadowOffsetX;
        g_sent.shadowOffset[1] = style->shadowOffsetY;
        g_sent.shadowColour = style->shadowColour;
    }
    if (material) {
        // Two groups of four: smoothing, first edge, 0, 0, then smoothing, second edge, shadow
        // offset x and y.
        const uint32_t p0[8] = {FloatBits(s),   FloatBits(style->edge[0]), 0, 0, FloatBits(s),
                                FloatBits(style->edge[1]), FloatBits(style->shadowOffsetX),
                                FloatBits(style->shadowOffsetY)};
        const uint32_t c = style->shadowColour;
        // Reorders the packed alpha, red, green, blue into red, green, blue, alpha from 0 to 1:
        // 0x80FF0000 becomes 1, 0, 0 and about 0.502.
        const uint32_t p2[4] = {FloatBits(float((c >> 16) & 0xFF) / 255.0f), FloatBits(float((c >> 8) & 0xFF) / 255.0f),
                                FloatBits(float(c & 0xFF) / 255.0f), FloatBits(float(c >> 24) / 255.0f)};
        // Set on every call, even when the values are unchanged, because g_sent remembers values
        // and not which material received them.
        material->SetParameter(0, 0, p0, true, 8, false, 0);
        material->SetParameter(2, 0, p2, true, 4, false, 0);
    }
    // Hands back what PX2D_SetMaterial returns, which the callers here set again once their quads
    // are drawn.
    return PX2D_SetMaterial(material);
}

void PXFont_DrawGlyphQuads(const tPXTextStyle* style, tPXBitmap* page, int32_t vertexCount)
{
    (void)style;
    // The vertices come from g_vertices, so they must have been written there just before. Fewer
    // than four draw nothing.
    if (vertexCount >= 4)
        PX2D_DrawTexturedQuads(page, g_vertices, vertexCount / 4, 3);
}

// ---- Plotters ---------------------------------------------------------------

namespace {

struct tPagePlot {
    tPXBitmap* bitmap = nullptr;
    float pw = 0.0f, ph = 0.0f, pad = 0.0f;
    // 1 / pw and 1 / ph where the size is a power of two (a product by them
    // is then the quotient itself), else 0.
    float inverseW = 0.0f, inverseH = 0.0f;
};

float InverseOfPowerOfTwo(int32_t size)
{
    // The sign test comes first, since a negative size would turn into a large unsigned number. A
    // size of 256 gives 0.00390625 exactly; 300 gives 0 and is divided by instead.
    return size > 0 && std::has_single_bit(uint32_t(size)) ? 1.0f / float(size) : 0.0f;
}

float Over(float x, float size, float inverse)
{
    return inverse != 0.0f ? x * inverse : x / size;
}

bool BeginPage(const tPXTextStyle* style, int32_t page, tPagePlot* out)
{
    // The arrays are null before PXFontPlot_Init or when an allocation failed. `out` may be used
    // only after a true result.
    if (!style || !style->font || !g_glyphs || !g_vertices)
        return false;
    out->bitmap = PXFontPlot_GetPage(style->font, page);
    // A page without a size is refused here, so the divisions in Over never meet a zero.
    if (!out->bitmap || out->bitmap->GetTextureWidth() <= 0 || out->bitmap->GetTextureHeight() <= 0)
        return false;
    out->pw = float(out->bitmap->GetTextureWidth());
    out->ph = float(out->bitmap->GetTextureHeight());
    out->inverseW = InverseOfPowerOfTwo(out->bitmap->GetTextureWidth());
    out->inverseH = InverseOfPowerOfTwo(out->bitmap->GetTextureHeight());
    out->pad = float(style->font->glyphPadding);
    return true;
}

bool OnPage(const tPXFontGlyph* g, const tPagePlot& p, int32_t page)
{
    // sheetY runs on through all pages as if they were stacked. With pages 256 high, a glyph at
    // 300 lies on page 1, as 300 / 256 rounds down to 1. An entry without a glyph is on no page.
    return g && std::floor(Over(g->sheetY, p.ph, p.inverseH)) == float(page);
}

// Glyph runs held back instead of drawn (PXFontPlot_HoldGlyphs): each run's
// style and page, its quads in g_held from `first` on.
struct tHeldRun {
    // A copy, so the caller's style may change or go away before the run is drawn. The page below
    // and the font inside the style are plain pointers and must still be alive then.
    tPXTextStyle style;
    tPXBitmap* page;
    // Counted in vertices, not quads. An offset is kept rather than a pointer because g_held may
    // move as it grows.
    size_t first, count;
};
bool g_holding = false;
std::vector<tPX2DTexVertex> g_held;
std::vector<tHeldRun> g_heldRuns;

void Finish(const tPXTextStyle* style, const tPagePlot& p, int32_t vertexCount)
{
    if (vertexCount == 0)
        return;
    if (g_holding) {
        // Must come before the insert, while the size of g_held is still the start of this run.
        g_heldRuns.push_back({*style, p.bitmap, g_held.size(), size_t(vertexCount)});
        // The next page plotted overwrites g_vertices, so a held run needs its own copy.
        g_held.insert(g_held.end(), g_vertices, g_vertices + vertexCount);
        return;
    }
    tPXMaterial* previous = PXFontPlot_SetupMaterial(style);
    PXFont_DrawGlyphQuads(style, p.bitmap, vertexCount);
    PX2D_SetMaterial(previous);
}

// The texture corners of a glyph on its page: uL, vT, uR, vB.
void TextureRect(const tPXFontGlyph* g, const tPagePlot& p, int32_t page, float uv[4])
{
    // The rectangle takes in the padding on both sides. The plotters move the quad back by one
    // padding, so the glyph itself stays where it belongs.
    const float w = g->width + 2.0f * p.pad, h = g->height + 2.0f * p.pad;
    uv[0] = Over(g->sheetX - p.pad, p.pw, p.inverseW);
    // Takes off the pages above: with no padding and pages 256 high, a glyph at 300 on page 1
    // starts at 44 / 256, about 0.172.
    uv[1] = Over(g->sheetY - p.pad - float(page) * p.ph, p.ph, p.inverseH);
    uv[2] = uv[0] + Over(w, p.pw, p.inverseW);
    uv[3] = uv[1] + Over(h, p.ph, p.inverseH);
}

// Writes the quad of each glyph of the range that lies on the page
// (`quad` (glyph entry, its record, sheet size w x h, texture corners,
// vertices out)) and draws them with the font material.
template <class tQuad>
void PlotPage(const tPXTextStyle* style, int32_t first, int32_t end, int32_t page, tQuad quad)
{
    tPagePlot p;
    if (!BeginPage(style, page, &p))
        return;
    int32_t n = 0;
    const int32_t last = std::min(end, g_capacity);
    // The range is cut to the entries that exist, and the second test stops before a quad would
    // run past the end of g_vertices.
    for (int32_t i = std::max(first, 0); i < last && n + 4 <= 4 * g_capacity; ++i) {
        const tPXFontGlyph* g = g_glyphs[i].glyph;
        // Glyphs of other pages are left out, so a text spread over several pages needs one call
        // per page.
        if (!OnPage(g, p, page))
            continue;
        float uv[4];
        TextureRect(g, p, page, uv);
        quad(g_glyphs[i], *g, g->width + 2.0f * p.pad, g->height + 2.0f * p.pad, p.pad, uv, &g_vertices[n]);
        n += 4;
    }
    Finish(style, p, n);
}

}  // namespace

void PXFontPlot_HoldGlyphs(bool hold)
{
    // Switching holding off draws nothing by itself; the held runs wait for
    // PXFontPlot_DrawHeldGlyphs.
    g_holding = hold;
}

void PXFontPlot_DrawHeldGlyphs()
{
    // Runs are drawn in the order they were held, each with its own material and constants. This
    // goes straight to the 2D layer, so it works while holding is still on.
    for (const tHeldRun& run : g_heldRuns) {
        tPXMaterial* previous = PXFontPlot_SetupMaterial(&run.style);
        PX2D_DrawTexturedQuads(run.page, g_held.data() + run.first, int32_t(run.count / 4), 3);
        PX2D_SetMaterial(previous);
    }
    g_heldRuns.clear();
    g_held.clear();
}

namespace {

// Quarter-turn plotters: direction +1 turns clockwise (text runs down), -1
// anticlockwise (text runs up).
void PlotTurned(const tPXTextStyle* style, float xOffset, float y, int32_t first, int32_t end, int32_t page,
                float direction)
{
    const uint32_t c = style->colour;
    PlotPage(style, first, end, page,
             [&](const tPXTextGlyph& e, const tPXFontGlyph& g, float w, float h, float pad, const float uv[4],
                 tPX2DTexVertex* v) {
                 // The distance down the line turns into x and the pen position into y. Clockwise
                 // from (100, 50), with y 10, glyph offsets 1 and 2, penX 20, and no xOffset or
                 // padding, the corner is at (88, 71).
                 const float X = style->x - direction * (y + (g.yOffset - pad));
                 const float Y = style->y + direction * (xOffset + (g.xOffset - pad) + e.penX);
                 // The texture corners keep the order of upright text while the positions turn,
                 // and that is what rotates the picture.
                 v[0] = {X, Y, c, uv[0], uv[1]};
                 v[1] = {X, Y + direction * w, c, uv[2], uv[1]};
                 v[2] = {X - direction * h, Y, c, uv[0], uv[3]};
                 v[3] = {X - direction * h, Y + direction * w, c, uv[2], uv[3]};
             });
}

}  // namespace

void PXFontPlot_PlotGlyphs(const tPXTextStyle* style, float xOffset, float y, int32_t first, int32_t end, int32_t page)
{
    const float hx = style->scaleX * style->advanceFactor;
    const float vy = style->scaleY * style->heightFactor;
    // A slant shears the quad: its top edge moves f right and it grows f wider.
    const float f = hx * style->slant;
    const uint32_t c = style->colour;
    PlotPage(style, first, end, page,
             [&](const tPXTextGlyph& e, const tPXFontGlyph& g, float w, float h, float pad, const float uv[4],
                 tPX2DTexVertex* v) {
                 // The glyph's own offset and padding are scaled here, but penX is added as it
                 // stands, so it must already be in scaled units.
                 const float left = style->x + xOffset + (g.xOffset - pad) * hx + e.penX;
                 const float top = style->y + y + (g.yOffset - pad) * vy;
                 // With left 100, f 2 and a scaled width of 10, the top edge runs from 102 to 114
                 // and the bottom from 100 to 112. Without a slant f is 0 and the quad is an
                 // upright rectangle.
                 v[0] = {left + f, top, c, uv[0], uv[1]};
                 v[1] = {left + 2.0f * f + w * hx, top, c, uv[2], uv[1]};
                 v[2] = {left, top + h * vy, c, uv[0], uv[3]};
                 v[3] = {left + f + w * hx, top + h * vy, c, uv[2], uv[3]};
             });
}

void PXFontPlot_PlotGlyphsDown(const tPXTextStyle* style, float xOffset, float y, int32_t first, int32_t end,
                               int32_t page)
{
    PlotTurned(style, xOffset, y, first, end, page, 1.0f);
}

void PXFontPlot_PlotGlyphsUp(const tPXTextStyle* style, float xOffset, float y, int32_t first, int32_t end,
                             int32_t page)
{
    PlotTurned(style, xOffset, y, first, end, page, -1.0f);
}

// ---- Flat boxes and the block font ------------------------------------------

void PXFontPlot_DrawBox(float x0, float y0, float x1, float y1, uint32_t colour)
{
    const tPX2DVertex v[4] = {{x0, y0, colour}, {x1, y0, colour}, {x0, y1, colour}, {x1, y1, colour}};
    PX2D_DrawPolygon(v, 4, 3);
}

tPXTextRect PXFontPlot_DrawBlockText(const tPXTextStyle* style, float wrapWidth, float x, float y, const char* text)
{
    static const tPXTextStyle kPlain;
    const tPXTextStyle& s = style ? *style : kPlain;
    // The left side starts high and shrinks, the right side starts at 0 and grows, so the lines
    // below can widen the box with min and max.
    tPXTextRect r{640.0f, y, 0.0f, y};
    tBlockQuads quads(s.colour);
    // A null text counts as empty. The loop body still runs once, so even an empty text returns a
    // box one line high.
    const char* p = text ? text : "";
    do {
        // The characters that fit the wrap width (at least one, so that
        // every line moves on).
        const char* q = p;
        float width = 0.0f;
        int32_t count = 0;
        // Breaks fall between any two characters, not just at spaces. With a wrap width of 20 two
        // characters fit, as 16 is below 20 and 24 is not; with 16 only one does, since the limit
        // itself is excluded.
        while (*q && *q != '\n' && (count == 0 || width + kBlockAdvance < wrapWidth)) {
            // Decoding steps over a whole character, so the width counts characters and not bytes.
            PXChar_Decode(&q);
            width += kBlockAdvance;
            ++count;
        }
        // The width must be known before this point: right-aligned lines end at x and centred ones
        // lie evenly around it.
        float lx = std::trunc(x);
        if (s.flags & PXFONT_ALIGN_RIGHT)
            lx -= width;
        else if (s.flags & PXFONT_ALIGN_CENTRE)
            lx -= width / 2.0f;
        r.x0 = std::min(r.x0, lx);
        const float ly = std::trunc(y) + 3.0f;
        while (p < q) {
            const uint32_t c = PXChar_Decode(&p);
            // A character without a block glyph leaves a gap of one advance, which is how spaces
            // come out.
            if (const tBlockGlyph* glyph = BlockGlyph(c))
                quads.Char(lx, ly, *glyph);
            lx += kBlockAdvance;
        }
        r.x1 = std::max(r.x1, lx);
        y += kBlockLine;
        r.y1 = std::max(r.y1, y);
        // A line ended by wrapping has no newline to skip. A newline at the very end of the text
        // adds no further line, while two in a row give an empty one.
        if (*p == '\n')
            ++p;
    } while (*p);
    return r;
}
