#include "PXBitmap.h"

#include "PXAssetGroup.h"
#include "PXDebug.h"
#include "PXFile.h"
#include "PXStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr int32_t kMaxTextureLevel = 6;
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

// ---- Draw hooks and platform defaults ----------------------------------------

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

// ---- Colours -----------------------------------------------------------------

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
