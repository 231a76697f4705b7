#include "PXBitmap.h"

#include "PX2D.h"
#include "PXAssetGroup.h"
#include "PXDebug.h"
#include "PXFile.h"
#include "PXIni.h"
#include "PXStream.h"
#include "PXScreen.h"
#include "Platform/D3D9/D3D9Interfaces.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {
constexpr int32_t kMaxTextureLevel = 6;
std::atomic<int32_t> g_textureLevel{0};
}  // namespace

int32_t PXBitmap_ComputeTextureLevel(int32_t setting, uint32_t videoMegabytes)
{
    // The level indexes 16-entry level-drop tables, so it never goes below 0.
    if (setting < 0)
        setting = 0;
    if (setting > kMaxTextureLevel)
        setting = kMaxTextureLevel;
    int32_t count = 0;
    for (uint32_t mb = videoMegabytes; mb > 8; mb /= 2)
        ++count;
    return count < setting ? count : setting;
}

void PXBitmap_InitTextureLevel()
{
    const tPXIni::tVariable* v = PXIni_FindVariable("config", "texturelevel");
    const int32_t setting = v ? v->GetInt() : kMaxTextureLevel;
    plat::d3d::Device* device = PXScreen_GetDevice();
    const uint32_t megabytes = device ? device->GetAvailableTextureMem() / (1024u * 1024u) : 0;
    g_textureLevel = PXBitmap_ComputeTextureLevel(setting, megabytes);
}

int32_t PXBitmap_GetTextureLevel()
{
    return g_textureLevel;
}

// ---- Names -------------------------------------------------------------------

namespace {
const char* const kKindNames[] = {"Normal",      "Sprite",       "Bump Map",     "Cube Map",
                                  "Background",  "Editable",     "Dynamic",      "Raw Indexed8",
                                  "Render Buffer", "Light Map",  "2nd Screen Sprite", "Signed Distance",
                                  "Cube Map Render Buffer", "Movie"};
const char* const kFilterNames[] = {"None",   "Bilinear", "Trilinear",          "Unused", "Anisotropic1Unused",
                                    "Unused", "Unused",   "Anisotropic2Unused", "Unused", "Unused",
                                    "Anisotropic3Unused", "Unused", "Unused", "Anisotropic4"};
const char* const kCompressionNames[] = {"NONE", "DXT1", "DXT2", "DXT3", "DXT4", "DXT5",  "QV", "S3TC",
                                         "Fast", "Slow", "4x4",  "4x4L", "PVR4", "PVR2", "PHOTO",
                                         "ETC1(low)", "ETC1(med)", "ETC1(high)"};
template <size_t N>
const char* NameOf(const char* const (&names)[N], uint32_t i, const char* unknown)
{
    return i < N ? names[i] : unknown;
}

// Fixed header bytes: six sizes, thirteen bytes, then three (versions 2 and
// 3) or four (version 4).
constexpr uint32_t kFixedBytes = 12 + 13 + 3;
static_assert(kFixedBytes == 28);
constexpr uint32_t kMaxPathBytes = 256;
}  // namespace

const char* PXBitmap_KindName(uint32_t kind)
{
    return NameOf(kKindNames, kind, "Unknown Kind");
}

const char* PXBitmap_FilterName(uint32_t filter)
{
    return NameOf(kFilterNames, filter, "Unknown Filter");
}

const char* PXBitmap_CompressionName(uint32_t compression)
{
    return NameOf(kCompressionNames, compression, "Unknown Compression");
}

// ---- The asset ---------------------------------------------------------------

tPXBitmap::tPXBitmap(const char* name) : tPXAssetReferenceable(name) {}

tPXBitmap::~tPXBitmap()
{
    ReleaseParts();
    delete[] m_cellMap;
}

void tPXBitmap::ReleaseParts()
{
    for (uint32_t i = 0; i < m_partCount; ++i)
        if (m_parts[i])
            m_parts[i]->Release();
    delete[] m_parts;
    delete[] m_borders;
    m_parts = nullptr;
    m_borders = nullptr;
    m_partCount = m_borderCount = 0;
}

void tPXBitmap::FreeData()
{
    // The part flags, the parts and the level-drop table stay.
    const uint8_t flags = m_partFlags;
    m_header = tPXBitmapHeader{};
    m_partFlags = flags;
    delete[] m_cellMap;
    m_cellMap = nullptr;
    m_cellMapWidth = m_cellMapHeight = 0;
}

bool tPXBitmap::CopyHeader(const tPXBitmap& other)
{
    m_header = other.m_header;
    return true;
}

uint32_t tPXBitmap::GetDataSize() const
{
    const int64_t bytes = int64_t(m_header.textureWidth) * m_header.textureHeight * m_header.bitsPerPixel / 8;
    return bytes > 0 ? uint32_t(bytes) : 0;
}

int8_t tPXBitmap::GetLevelDrop(int32_t level) const
{
    if (level < 0)
        level = 0;
    if (level >= kLevelDropEntries)
        level = kLevelDropEntries - 1;
    return m_levelDrops[level];
}

tPXBitmap* tPXBitmap::GetPart(int32_t i) const
{
    return i >= 0 && i < int32_t(m_partCount) ? m_parts[i] : nullptr;
}

tPXBitmapBorder tPXBitmap::GetBorder(int32_t i) const
{
    return i >= 0 && i < int32_t(m_borderCount) ? m_borders[i] : tPXBitmapBorder{};
}

tPXBitmap* tPXBitmap::Find(const char* path)
{
    tPXAsset* asset = PXAssetPool_GetAsset(path, kPXBitmap_Code, false);
    if (!asset)
        return nullptr;
    // The pool still holds it; the finder does not keep a reference.
    asset->DropRef();
    return static_cast<tPXBitmap*>(asset);
}

namespace {
// Raw bytes within the entry's data.
bool ReadBytes(tPXFileReader& reader, void* out, uint64_t count, uint64_t end)
{
    tPXFile* f = reader.File();
    if (!f || PXFile_GetPosition(f) + count > end)
        return false;
    return PXFile_Read(f, out, count) == count;
}

bool ReadWord(tPXFileReader& reader, uint32_t* out, uint64_t end)
{
    return reader.File() && PXFile_GetPosition(reader.File()) + 4 <= end && reader.ReadU32(out);
}

uint64_t Left(tPXFileReader& reader, uint64_t end)
{
    const uint64_t at = PXFile_GetPosition(reader.File());
    return at < end ? end - at : 0;
}

// A part path: text and NUL within 256 bytes, padded to 4 bytes.
bool ReadPath(tPXFileReader& reader, char (&path)[kMaxPathBytes], uint64_t end)
{
    uint32_t n = 0;
    for (;; ++n) {
        if (n == kMaxPathBytes || !ReadBytes(reader, &path[n], 1, end))
            return false;
        if (path[n] == '\0')
            break;
    }
    char pad[3];
    const uint32_t padding = (4 - (n + 1) % 4) % 4;
    return n > 0 && ReadBytes(reader, pad, padding, end);
}
}  // namespace

bool tPXBitmap::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    if (version < 2 || version > 4) {
        PXDebug_Printf("Bitmap %s: version %u is not 2 to 4\n", GetName(), version);
        return false;
    }
    tPXFile* f = reader.File();
    if (!f)
        return false;
    const uint64_t end = PXFile_GetPosition(f) + size;
    ReleaseParts();
    delete[] m_cellMap;
    m_cellMap = nullptr;
    m_cellMapWidth = m_cellMapHeight = 0;
    m_partFlags = 0;

    if (size < kFixedBytes + (version == 4 ? 1u : 0u)) {
        PXDebug_Printf("Bitmap %s: header of %u bytes is too short\n", GetName(), size);
        return false;
    }
    uint16_t sizes[6];
    if (!reader.ReadU16Array(sizes, 6))
        return false;
    uint8_t b[17];
    const uint32_t tail = version == 4 ? 4 : 3;
    if (!ReadBytes(reader, b, 13 + tail, end))
        return false;
    tPXBitmapHeader h;
    h.textureWidth = int16_t(sizes[0]);
    h.textureHeight = int16_t(sizes[1]);
    h.imageWidth = int16_t(sizes[2]);
    h.imageHeight = int16_t(sizes[3]);
    h.originX = int16_t(sizes[4]);
    h.originY = int16_t(sizes[5]);
    h.headerByte0 = b[0];
    h.headerByte1 = b[1];
    h.filterMode = b[2];
    h.compression = b[3];
    h.bitsPerPixel = b[4];
    h.alphaBits = b[5];
    h.clampX = b[6];
    h.clampY = b[7];
    h.kind = b[8];
    h.mipFilter = b[9];
    h.mipCount = int8_t(b[10]);
    h.levelDropCount = b[11];
    h.mipBias = b[12];
    const uint8_t* rest = b + 13;
    if (version == 4)
        h.channelCount = *rest++;
    h.dynamic = rest[0];
    const uint8_t partFlags = rest[1];

    // The table has 16 entries; the format stores at most 12 of them.
    const uint32_t drops = h.levelDropCount;
    if (drops > uint32_t(kMaxLevelDrops)) {
        PXDebug_Printf("Bitmap %s: %u level drops (at most 12)\n", GetName(), drops);
        return false;
    }
    int8_t table[kLevelDropEntries] = {};
    if (drops > 0) {
        if (!ReadBytes(reader, table, (drops + 3) & ~3u, end))
            return false;
        for (uint32_t i = drops; i < uint32_t(kLevelDropEntries); ++i)
            table[i] = table[drops - 1];
    }
    if (version == 2 && h.kind == PXBITMAP_DYNAMIC) {
        h.kind = PXBITMAP_NORMAL;
        h.dynamic = 1;
    }
    m_header = h;
    std::memcpy(m_levelDrops, table, sizeof table);
    m_partFlags = partFlags;
    if (partFlags == 0)
        return true;
    if (!ReadParts(reader, end)) {
        ReleaseParts();
        delete[] m_cellMap;
        m_cellMap = nullptr;
        m_cellMapWidth = m_cellMapHeight = 0;
        return false;
    }
    return true;
}

bool tPXBitmap::ReadParts(tPXFileReader& reader, uint64_t end)
{
    const uint8_t pf = m_partFlags;
    uint32_t parts = 0, borders = 0, cellW = 0, cellH = 0;
    if ((pf & PXBITMAP_PART_COMPOSITE) && !ReadWord(reader, &parts, end))
        return false;
    const bool cellData = (pf & PXBITMAP_PART_COMPOSITE) && (pf & PXBITMAP_PART_CELLMAP);
    const bool cellSize = (pf & PXBITMAP_PART_COMPOSITE) && (pf & PXBITMAP_PART_CELLSIZE) && !cellData;
    if (cellData || cellSize) {
        if (!ReadWord(reader, &cellW, end) || !ReadWord(reader, &cellH, end))
            return false;
    }
    if (cellData) {
        const uint64_t cells = uint64_t(cellW) * cellH;
        if (cells * 2 > Left(reader, end)) {
            PXDebug_Printf("Bitmap %s: cell map %u x %u runs past its entry\n", GetName(), cellW, cellH);
            return false;
        }
        m_cellMap = new uint16_t[cells ? cells : 1];
        if (cells && !reader.ReadU16Array(m_cellMap, uint32_t(cells)))
            return false;
    }
    if (cellData || cellSize) {
        m_cellMapWidth = cellW;
        m_cellMapHeight = cellH;
    }
    if ((pf & PXBITMAP_PART_BORDERS) && !ReadWord(reader, &borders, end))
        return false;
    // Each part takes at least one 4-byte path, each border 4 bytes.
    if (parts > 0xFFFFu || borders > 0xFFFFu || (uint64_t(parts) + borders) * 4 > Left(reader, end)) {
        PXDebug_Printf("Bitmap %s: %u parts and %u borders do not fit its entry\n", GetName(), parts, borders);
        return false;
    }
    m_parts = new tPXBitmap*[parts ? parts : 1]();
    m_borders = new tPXBitmapBorder[borders ? borders : 1]();
    m_borderCount = uint16_t(borders);
    for (uint32_t i = 0; i < parts; ++i) {
        char path[kMaxPathBytes];
        if (!ReadPath(reader, path, end)) {
            PXDebug_Printf("Bitmap %s: part %u has no path of at most 255 characters\n", GetName(), i);
            return false;
        }
        tPXAsset* part = PXAssetPool_GetAsset(path, kPXBitmap_Code, true);
        if (!part) {
            PXDebug_Printf("Bitmap %s: part %s is not a bitmap path\n", GetName(), path);
            return false;
        }
        m_parts[i] = static_cast<tPXBitmap*>(part);
        m_partCount = uint16_t(i + 1);
    }
    for (uint32_t i = 0; i < borders; ++i) {
        uint16_t v[2];
        if (Left(reader, end) < 4 || !reader.ReadU16Array(v, 2))
            return false;
        m_borders[i].position = int16_t(v[0]);
        m_borders[i].axis = int16_t(v[1]);
    }
    return true;
}

// ---- Drawing -----------------------------------------------------------------

bool tPXBitmap::Draw2D(float x, float y, uint32_t flags, uint32_t colour)
{
    x -= m_header.originX;
    y -= m_header.originY;
    if ((m_partFlags & PXBITMAP_PART_COMPOSITE) && !(m_partFlags & (PXBITMAP_PART_CELLMAP | PXBITMAP_PART_CELLSIZE))) {
        bool drawn = false;
        for (uint32_t i = 0; i < m_partCount; ++i)
            if (tPXBitmap* p = m_parts[i])
                drawn |= PX2D_DrawBitmap(p, x - p->m_header.originX, y - p->m_header.originY, flags, colour);
        return drawn;
    }
    return PX2D_DrawBitmap(this, x, y, flags, colour);
}

bool tPXBitmap::Draw2DCentred(uint32_t flags, uint32_t colour)
{
    return Draw2D(float(320 - m_header.imageWidth / 2), float(240 - m_header.imageHeight / 2), flags, colour);
}

bool tPXBitmap::DrawQuad(const tPX2DTexVertex* vertices, uint32_t flags)
{
    return PX2D_DrawTexturedPolygon(this, vertices, 4, flags);
}

bool tPXBitmap::AddDrawHook(tPXBitmapDrawHook hook, void* data)
{
    if (!hook || m_drawHookCount >= kMaxDrawHooks)
        return false;
    m_drawHooks[m_drawHookCount++] = {hook, data};
    return true;
}

bool tPXBitmap::RemoveDrawHook(tPXBitmapDrawHook hook, void* data)
{
    for (int32_t i = 0; i < m_drawHookCount; ++i)
        if (m_drawHooks[i].hook == hook && m_drawHooks[i].data == data) {
            std::copy(m_drawHooks + i + 1, m_drawHooks + m_drawHookCount, m_drawHooks + i);
            m_drawHooks[--m_drawHookCount] = {};
            return true;
        }
    return false;
}

void tPXBitmap::RunDrawHooks(int32_t count, const tPX2DTexVertex* vertices) const
{
    // A copy: a hook may add or remove hooks of this bitmap while it runs.
    tDrawHook hooks[kMaxDrawHooks];
    const int32_t n = m_drawHookCount;
    std::copy(m_drawHooks, m_drawHooks + n, hooks);
    for (int32_t i = 0; i < n; ++i)
        hooks[i].hook(count, vertices, hooks[i].data);
}

bool tPXBitmap::DrawComposite(const float rect[4], uint32_t flags, uint32_t colour)
{
    if (m_partFlags & (PXBITMAP_PART_CELLMAP | PXBITMAP_PART_CELLSIZE))
        return PX2D_DrawBitmap(this, rect[0], rect[1], flags, colour);
    if (m_header.imageWidth <= 0 || m_header.imageHeight <= 0)
        return false;
    const float sx = (rect[2] - rect[0]) / float(m_header.imageWidth);
    const float sy = (rect[3] - rect[1]) / float(m_header.imageHeight);
    bool result = false;
    for (uint32_t i = 0; i < m_partCount; ++i) {
        tPXBitmap* p = m_parts[i];
        if (!p)
            continue;
        const tPXBitmapHeader& ph = p->m_header;
        result = PX2D_DrawBitmapRect(p, rect[0] - sx * ph.originX, rect[1] - sy * ph.originY,
                                     rect[0] - sx * float(ph.originX - ph.imageWidth),
                                     rect[1] - sy * float(ph.originY - ph.imageHeight), flags, colour);
    }
    return result;
}

bool tPXBitmap::DrawPatches(const float rect[4], uint32_t flags, uint32_t colour, float s)
{
    const float tw = float(m_header.textureWidth), th = float(m_header.textureHeight);
    const float iw = float(m_header.imageWidth), ih = float(m_header.imageHeight);
    // Grid lines: screen positions and texture coordinates, 2 or 4 per axis.
    float xs[4] = {rect[0], rect[2]}, us[4] = {0.0f, iw / tw};
    float ys[4] = {rect[1], rect[3]}, vs[4] = {0.0f, ih / th};
    int nx = 2, ny = 2;
    const int32_t w = int32_t(rect[2] - rect[0]), h = int32_t(rect[3] - rect[1]);
    const bool wider = w > m_header.imageWidth, taller = h > m_header.imageHeight;
    auto cutColumns = [&](float left, float right) {
        const float c[4] = {rect[0], rect[0] + left * s, rect[2] - (iw - right) * s, rect[2]};
        const float u[4] = {0.0f, left / tw, right / tw, iw / tw};
        std::memcpy(xs, c, sizeof c);
        std::memcpy(us, u, sizeof u);
        nx = 4;
    };
    auto cutRows = [&](float top, float bottom) {
        const float r[4] = {rect[1], rect[1] + top * s, rect[3] - (ih - bottom) * s, rect[3]};
        const float v[4] = {0.0f, top / th, bottom / th, ih / th};
        std::memcpy(ys, r, sizeof r);
        std::memcpy(vs, v, sizeof v);
        ny = 4;
    };
    if (m_borderCount >= 4) {
        if (wider)
            cutColumns(m_borders[0].position, m_borders[1].position);
        if (taller)
            cutRows(m_borders[2].position, m_borders[3].position);
    } else if (m_borderCount >= 2) {
        if (m_borders[0].axis != 0 && taller)
            cutRows(m_borders[0].position, m_borders[1].position);
        else if (m_borders[0].axis == 0 && wider)
            cutColumns(m_borders[0].position, m_borders[1].position);
    }
    // One strip: along the columns when there is one band of rows, down the
    // rows when there is one band of columns, else row by row, snaking, so
    // the turns between rows are degenerate triangles.
    tPX2DTexVertex v[24];
    int n = 0;
    auto put = [&](int xi, int yi) { v[n++] = tPX2DTexVertex{xs[xi], ys[yi], colour, us[xi], vs[yi]}; };
    if (ny == 2) {
        for (int xi = 0; xi < nx; ++xi) {
            put(xi, 0);
            put(xi, 1);
        }
    } else if (nx == 2) {
        for (int yi = 0; yi < ny; ++yi) {
            put(0, yi);
            put(1, yi);
        }
    } else {
        for (int yi = 0; yi + 1 < ny; ++yi)
            for (int k = 0; k < nx; ++k) {
                const int xi = yi % 2 == 0 ? k : nx - 1 - k;
                put(xi, yi);
                put(xi, yi + 1);
            }
    }
    return PX2D_DrawTexturedPolygon(this, v, n, flags);
}

bool tPXBitmap::DrawFramed(const float rect[4], uint32_t flags, uint32_t colour, float borderScale)
{
    // An image without size has nothing to stretch.
    if (m_header.imageWidth <= 0 || m_header.imageHeight <= 0 || m_header.textureWidth <= 0 ||
        m_header.textureHeight <= 0)
        return false;
    if (m_partFlags != 0) {
        if (!(m_partFlags & (PXBITMAP_PART_COMPOSITE | PXBITMAP_PART_BORDERS)))
            return false;
        if (!(m_partFlags & PXBITMAP_PART_BORDERS))
            return DrawComposite(rect, flags, colour);
    }
    return DrawPatches(rect, flags, colour, borderScale);
}

tPXBitmap* tPXBitmap::CopyToBitmap(const char*, int32_t, bool)
{
    return nullptr;
}

bool tPXBitmap::MakeGreyMask(uint32_t, uint8_t*)
{
    return false;
}

bool tPXBitmap::MakeWhiteMask()
{
    return false;
}

// ---- Shaded and sub-rectangle draws ------------------------------------------

uint32_t PXColour_Lerp(uint32_t a, uint32_t b, float t)
{
    const int64_t fixed = int64_t(t * 65536.0f);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int64_t ca = a >> shift & 0xFF, cb = b >> shift & 0xFF;
        // An arithmetic shift floors the negative steps too.
        const int64_t c = ca + (((cb - ca) * fixed) >> 16);
        out |= uint32_t(c < 0 ? 0 : c > 255 ? 255 : c) << shift;
    }
    return out;
}

namespace {

// The corner colours blended by (s, t) inside the quad, each channel rounded.
uint32_t Bilinear(const uint32_t colours[4], float s, float t)
{
    const float w[4] = {(1 - s) * (1 - t), s * (1 - t), (1 - s) * t, s * t};
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float c = 0.0f;
        for (int i = 0; i < 4; ++i)
            c += w[i] * float(colours[i] >> shift & 0xFF);
        const int32_t v = int32_t(std::lround(c));
        out |= uint32_t(v < 0 ? 0 : v > 255 ? 255 : v) << shift;
    }
    return out;
}

// The lines of one axis of a shaded quad: screen positions and texture
// coordinates from start to end, with the border cuts that fall strictly
// inside; the first and last patches keep their border's texel size.
int ShadedLines(float p0, float p1, float c0, float c1, const float* cuts, int cutCount, float textureSize,
                float positions[4], float coords[4])
{
    positions[0] = p0;
    coords[0] = c0;
    int n = 1;
    const float lo = std::min(c0, c1), hi = std::max(c0, c1);
    for (int i = 0; i < cutCount; ++i) {
        const float f = cuts[i] / textureSize;
        if (!(f > lo && f < hi))
            continue;
        // The first cut measures from the start, the second from the end.
        positions[n] = i == 0 ? p0 + (f - c0) / f * cuts[i] : p1 - (textureSize - cuts[i]) * (c1 - f) / (1.0f - f);
        coords[n++] = f;
    }
    positions[n] = p1;
    coords[n++] = c1;
    return n;
}

}  // namespace

bool tPXBitmap::DrawFramedShaded(const tPXBitmapShadedQuad& quad)
{
    const tPX2DTexVertex& a = quad.topLeft;
    const tPX2DTexVertex& b = quad.bottomRight;
    const float w = b.x - a.x, h = b.y - a.y;
    if (w == 0.0f || h == 0.0f || m_header.textureWidth <= 0 || m_header.textureHeight <= 0)
        return false;
    float columnCuts[2] = {}, rowCuts[2] = {};
    int columnCount = 0, rowCount = 0;
    if (m_borders && m_borderCount == 4) {
        columnCuts[0] = m_borders[0].position, columnCuts[1] = m_borders[1].position, columnCount = 2;
        rowCuts[0] = m_borders[2].position, rowCuts[1] = m_borders[3].position, rowCount = 2;
    } else if (m_borders && m_borderCount == 2) {
        float* cuts = m_borders[0].axis != 0 ? rowCuts : columnCuts;
        cuts[0] = m_borders[0].position, cuts[1] = m_borders[1].position;
        (m_borders[0].axis != 0 ? rowCount : columnCount) = 2;
    }
    float xs[4], us[4], ys[4], vs[4];
    const int nx = ShadedLines(a.x, b.x, a.u, b.u, columnCuts, columnCount, float(m_header.textureWidth), xs, us);
    const int ny = ShadedLines(a.y, b.y, a.v, b.v, rowCuts, rowCount, float(m_header.textureHeight), ys, vs);
    // Bands along the axis with more lines; down the columns the texture
    // coordinates are taken within the image.
    const bool downColumns = ny > nx;
    const float uScale = downColumns ? float(m_header.imageWidth) / float(m_header.textureWidth) : 1.0f;
    const float vScale = downColumns ? float(m_header.imageHeight) / float(m_header.textureHeight) : 1.0f;
    auto vertex = [&](int xi, int yi) {
        return tPX2DTexVertex{xs[xi], ys[yi], Bilinear(quad.colours, (xs[xi] - a.x) / w, (ys[yi] - a.y) / h),
                              us[xi] * uScale, vs[yi] * vScale};
    };
    bool drawn = false;
    tPX2DTexVertex strip[8];
    const int bands = (downColumns ? nx : ny) - 1, along = downColumns ? ny : nx;
    for (int band = 0; band < bands; ++band) {
        int n = 0;
        for (int k = 0; k < along; ++k) {
            strip[n++] = downColumns ? vertex(band, k) : vertex(k, band);
            strip[n++] = downColumns ? vertex(band + 1, k) : vertex(k, band + 1);
        }
        drawn |= PX2D_DrawTexturedPolygon(this, strip, n, 3);
    }
    return drawn;
}

bool tPXBitmap::DrawSubRectStretched(const tPXBitmapColourRect& source, const tPXBitmapColourRect& destination,
                                     uint32_t flags)
{
    if ((m_partFlags & PXBITMAP_PART_COMPOSITE) && m_parts) {
        bool drawn = false;
        for (uint32_t i = 0; i < m_partCount; ++i)
            if (m_parts[i])
                drawn |= m_parts[i]->DrawSubRectStretched(source, destination, flags);
        return drawn;
    }
    if (m_header.textureWidth <= 0 || m_header.textureHeight <= 0)
        return false;
    float s[4] = {source.rect[0] + m_header.originX, source.rect[1] + m_header.originY,
                  source.rect[2] + m_header.originX, source.rect[3] + m_header.originY};
    float d[4] = {destination.rect[0], destination.rect[1], destination.rect[2], destination.rect[3]};
    const float iw = m_header.imageWidth, ih = m_header.imageHeight;
    if (!(s[0] < iw && s[2] >= 0.0f && s[1] < ih && s[3] >= 0.0f))
        return false;
    // Corner colours: top-left, bottom-left, top-right, bottom-right.
    uint32_t c[4] = {source.colours[0], source.colours[1], source.colours[2], source.colours[3]};
    const float scaleX = s[2] != s[0] ? (d[2] - d[0]) / (s[2] - s[0]) : 0.0f;
    const float scaleY = s[3] != s[1] ? (d[3] - d[1]) / (s[3] - s[1]) : 0.0f;
    // Moves edge `e` onto `limit`, blending the colours of its corners (i, j)
    // toward those of the opposite edge (k, l) by the clipped fraction of
    // what is left of the span.
    auto clip = [&](int e, int opposite, float limit, float scale, int i, int j, int k, int l) {
        const float moved = limit - s[e], span = s[opposite] - s[e];
        const float fraction = span != 0.0f ? moved / span : 0.0f;
        s[e] = limit;
        d[e] += moved * scale;
        const uint32_t ci = PXColour_Lerp(c[i], c[k], fraction), cj = PXColour_Lerp(c[j], c[l], fraction);
        c[i] = ci, c[j] = cj;
    };
    if (s[0] < 0.0f)
        clip(0, 2, 0.0f, scaleX, 0, 1, 2, 3);
    if (s[2] > iw)
        clip(2, 0, iw, scaleX, 2, 3, 0, 1);
    if (s[1] < 0.0f)
        clip(1, 3, 0.0f, scaleY, 0, 2, 1, 3);
    if (s[3] > ih)
        clip(3, 1, ih, scaleY, 1, 3, 0, 2);
    const float tw = m_header.textureWidth, th = m_header.textureHeight;
    const tPX2DTexVertex v[4] = {{d[0], d[1], c[0], s[0] / tw, s[1] / th},
                                 {d[0], d[3], c[1], s[0] / tw, s[3] / th},
                                 {d[2], d[1], c[2], s[2] / tw, s[1] / th},
                                 {d[2], d[3], c[3], s[2] / tw, s[3] / th}};
    return PX2D_DrawTexturedPolygon(this, v, 4, flags);
}

// ---- Asset files -------------------------------------------------------------

tPXAssetBlock* PXBitmap_LoadAssetFile(const char* path)
{
    if (!path || !*path)
        return nullptr;
    const char* groupName = (path[0] == '!' || path[0] == '#' || path[0] == '|') ? path + 1 : path;
    tPXAssetGroup* current = PXAssetPool_GetCurrentGroup();
    PXAssetPool_EnterGroup("//");
    PXAssetPool_CreateGroup(groupName, true);
    auto* block = new tPXAssetBlock;
    const bool loaded = PXAssetPool_LoadFile(path, block, 1);
    PXAssetPool_SetCurrentGroup(current);
    if (!loaded || block->Used() == 0) {
        PXDebug_Printf("Bitmaps: cannot load %s (%s)\n", path, PXAssetPool_GetLastError());
        block->ReleaseAll();
        delete block;
        return nullptr;
    }
    return block;
}

void PXBitmap_FreeAssetFile(tPXAssetBlock* block)
{
    if (!block)
        return;
    // The same file may be loaded into several blocks of one group; the group
    // vanishes by itself when another block's release takes its last asset.
    // It is kept through this release, so that it is still there to be asked
    // to go once it is empty.
    tPXAssetGroup* group = block->Group();
    if (group && group != PXAssetPool_GetRoot()) {
        PXAssetPool_Lock();
        group->SetKept(1);
        PXAssetPool_Unlock();
    }
    block->ReleaseAll();
    if (group)
        group->TryDelete();
    delete block;
}
