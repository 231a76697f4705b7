// Models built at run time: the image builder, the level builder and the
// vertex-cache ordering of triangle lists.

#include "PXModelCreate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "MS3DCull.h"
#include "PXAssetGroup.h"
#include "PXDebug.h"
#include "PXFile.h"
#include "PXMaterial.h"
#include "PXThread.h"

namespace {

constexpr uint32_t kBlockMagic = PXAsset_Code("PXAS");
constexpr uint32_t kBlockTag = PXAsset_Code("SETF");
constexpr uint32_t kModelVersion = 3;
constexpr uint32_t kDataVersion = 1;
constexpr uint32_t kMeshVersion = 4;
constexpr uint32_t kBoundsVersion = 1;
constexpr uint32_t kLODVersion = 2;
// Keys of the two vertex data chunks. Mesh slots and level chunks refer to the data by these
// numbers.
constexpr uint32_t kPositionKey = 1;
constexpr uint32_t kAttributeKey = 2;
// Slots written for every mesh, used or not. One goes to the positions, so at most 15 codes can
// have one.
constexpr int32_t kCreateSlots = 16;
// The list of kinds holds a leading byte, the codes and the end mark, so kPXModelCreate_MaxCodes
// must not exceed 14.
constexpr int32_t kKindBytes = 16;
constexpr uint8_t kKindEnd = 0x80;
// Slot bytes: 4-byte indices, no flags.
constexpr uint8_t kSlotIndexBytes = 4;
constexpr float kEmptyBoxMin = 1e11f;
// A chunk's size word is 32 bits.
constexpr uint64_t kMaxChunkBytes = 0xFFFFFFFFull - 64;
// The longest code list read before its end code.
constexpr int32_t kMaxCodeScan = 64;

uint32_t FloatBits(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// An empty box is inside out, so the first point taken in by min and max sets both corners.
void ResetBox(float min[3], float max[3])
{
    for (int i = 0; i < 3; ++i) {
        min[i] = kEmptyBoxMin;
        max[i] = -kEmptyBoxMin;
    }
}

}  // namespace

// Sizes are multiples of four because attributes are written as whole words. An unknown code adds
// nothing to the stride, though it still gets a slot.
int32_t PXModelCreate_CodeBytes(int32_t code)
{
    switch (code) {
    case kPXModelCreate_Normal:
        return 12;
    case kPXModelCreate_Colour:
        return 4;
    case kPXModelCreate_TexCoord:
        return 8;
    case kPXModelCreate_BumpMatrix:
        return 36;
    case kPXModelCreate_Tangent:
        return 16;
    default:
        return 0;
    }
}

tPXModel* PXModel_Create(const char* path)
{
    tPXAsset* asset = PXAssetPool_GetAsset(path, kPXModel_Code, true);
    if (!asset)
        return nullptr;
    auto* model = static_cast<tPXModel*>(asset);
    model->SetFlags(model->GetFlags() | 0x8000u);
    return model;
}

size_t PXModel_WritePaddedString(std::vector<uint8_t>& out, const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    // Adds at least one zero and fills up to a multiple of four: five characters take 8 bytes,
    // four also take 8, and null or empty text takes 4.
    const size_t padded = (length / 4 + 1) * 4;
    out.insert(out.end(), text, text + length);
    out.insert(out.end(), padded - length, uint8_t(0));
    return padded;
}

// ---------------------------------------------------------------------------
// The image.

void tPXModel::tBuildState::PutU32(uint32_t value)
{
    // The bytes are split by shifting, so the image is little-endian whatever the machine.
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    image.insert(image.end(), bytes, bytes + 4);
}

void tPXModel::tBuildState::PutF32(float value)
{
    PutU32(FloatBits(value));
}

void tPXModel::tBuildState::PutBytes(const void* bytes, size_t count)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    image.insert(image.end(), p, p + count);
}

void tPXModel::tBuildState::PutZeros(size_t count)
{
    image.insert(image.end(), count, uint8_t(0));
}

void tPXModel::tBuildState::PatchU32(size_t at, uint32_t value)
{
    // Subtracting from the size avoids the overflow that at + 4 could have. A write that does not
    // fit is dropped whole.
    if (at > image.size() || image.size() - at < 4)
        return;
    for (int i = 0; i < 4; ++i)
        image[at + size_t(i)] = uint8_t(value >> (8 * i));
}

void tPXModel::tBuildState::PatchF32(size_t at, float value)
{
    PatchU32(at, FloatBits(value));
}

uint32_t tPXModel::tBuildState::ReadU32(size_t at) const
{
    // Outside the image the result is 0, which cannot be told from a stored 0.
    if (at > image.size() || image.size() - at < 4)
        return 0;
    return uint32_t(image[at]) | uint32_t(image[at + 1]) << 8 | uint32_t(image[at + 2]) << 16 |
           uint32_t(image[at + 3]) << 24;
}

// Writes the header with an empty size word and returns where that word is. An offset is returned
// because the buffer can move as it grows; the value goes back to EndChunk.
size_t tPXModel::tBuildState::BeginChunk(uint32_t code, uint32_t version, uint32_t key)
{
    PutU32(code);
    PutU32(version);
    PutU32(key);
    const size_t sizeAt = image.size();
    PutU32(0);
    return sizeAt;
}

void tPXModel::tBuildState::EndChunk(size_t sizeAt)
{
    // The size counts what follows the size word: with the word at 12 and 8 bytes of content the
    // image is 24 long, and 24 - 12 - 4 = 8. Nothing else may be appended before this call, or it
    // would be counted too.
    PatchU32(sizeAt, uint32_t(image.size() - sizeAt - 4));
}

void tPXModel::tBuildDeleter::operator()(tBuildState* state) const
{
    delete state;
}

void tPXModel::tBuildDeleter::operator()(tLODBuild* table) const
{
    delete table;
}

// Lays out the block header, the model entry and both data chunks at full size, filled with zeros.
// AddVertex and the attribute calls later write into that space, while meshes are appended behind
// it, so the counts given here are fixed for the whole build.
bool tPXModel::BeginCreate(int32_t vertexCount, int32_t wedgeCount, int32_t meshCount, const int8_t* elementCodes,
                           uint8_t flagByte, int32_t lodCount, const char* shadowReferenceName)
{
    // An earlier build is dropped first, so after a failure there is no open build and the adding
    // calls do nothing.
    m_build.reset();
    // The stored codes: every code but the position, up to the end code.
    int8_t codes[kPXModelCreate_MaxCodes + 1];
    int32_t codeCount = 0, stride = 0;
    // A null list counts as ended: the model then has positions and no attributes.
    bool ended = elementCodes == nullptr;
    for (int32_t i = 0; !ended && i < kMaxCodeScan; ++i) {
        const int8_t code = elementCodes[i];
        if (code == kPXModel_CodeEnd) {
            ended = true;
        } else if (code != kPXModelCreate_Position) {
            if (codeCount == kPXModelCreate_MaxCodes) {
                PXDebug_Printf("Model %s: more than %d element codes\n", GetName(), kPXModelCreate_MaxCodes);
                return false;
            }
            codes[codeCount++] = code;
            // Normal and texture coordinate together give a stride of 12 + 8 = 20.
            stride += PXModelCreate_CodeBytes(code);
        }
    }
    // A level count of at least 1 also protects the divisions by it here and in EndCreate.
    if (!ended || vertexCount < 0 || wedgeCount < 0 || meshCount < 0 || lodCount < 1) {
        PXDebug_Printf("Model %s: bad counts or an element list without its end\n", GetName());
        return false;
    }
    // Computed in 64 bits, since twelve bytes for each of up to 2^31 vertices overflow 32. The
    // negative counts have been refused by now, so the casts are sound.
    const uint64_t positionBytes = 12ull * uint64_t(vertexCount);
    const uint64_t attributeBytes = uint64_t(wedgeCount) * uint64_t(stride);
    if (positionBytes > kMaxChunkBytes || attributeBytes > kMaxChunkBytes) {
        PXDebug_Printf("Model %s: %d vertices and %d index entries do not fit an image\n", GetName(), vertexCount,
                       wedgeCount);
        return false;
    }

    // Must come before the entry is written, because the flag word is copied into the image there.
    m_flags |= kRunTime;
    // Held locally until the layout is complete and then moved into m_build.
    auto state = std::unique_ptr<tBuildState, tBuildDeleter>(new tBuildState);
    tBuildState& b = *state;
    b.vertexCount = vertexCount;
    b.wedgeCapacity = wedgeCount;
    b.meshCount = meshCount;
    b.lodCount = lodCount;
    b.flagByte = flagByte;
    b.stride = stride;
    b.codeCount = codeCount;
    std::copy(codes, codes + codeCount, b.codes);
    b.codes[codeCount] = kPXModel_CodeEnd;
    ResetBox(b.boxMin, b.boxMax);

    // A first estimate of the whole image; the buffer grows past it when
    // the meshes need more.
    const uint64_t perLOD = lodCount ? uint64_t(meshCount / lodCount) : 0;
    const uint64_t estimate = 356 + (positionBytes + 36) + (attributeBytes + 36) +
                              4 * (uint64_t(lodCount) * (perLOD + 9) + 2 * (uint64_t(wedgeCount) / 3) +
                                   163 * uint64_t(meshCount) + 5 * uint64_t(wedgeCount)) +
                              64 + 260;
    // Capped at 64 MiB. This sets capacity and not size, so a wrong estimate costs time at most.
    b.image.reserve(size_t(std::min<uint64_t>(estimate, 64ull << 20)));

    // Block header and the model entry.
    b.PutU32(kBlockMagic);
    b.PutU32(kBlockTag);
    b.PutU32(1);
    b.PutU32(1);
    std::vector<uint8_t> shadowName;
    // Built apart because its padded size goes into the entry ahead of the text.
    PXModel_WritePaddedString(shadowName, shadowReferenceName);
    b.PutU32(kPXModel_Code);
    b.PutU32(kModelVersion);
    // The 12 bytes are the three words after the model's name; the name itself is not counted. A
    // null shadow name pads to 4, giving 16.
    b.PutU32(uint32_t(12 + shadowName.size()));
    // The total size of the chunks is unknown until EndCreate, which fills in this word.
    b.entryChunkBytesAt = b.image.size();
    b.PutU32(0);
    PXModel_WritePaddedString(b.image, GetName());
    b.PutU32(0);
    b.PutU32(m_flags);
    b.PutU32(m_flags2);
    b.PutBytes(shadowName.data(), shadowName.size());
    b.chunksStart = b.image.size();

    // Vertex data 1: the positions.
    size_t sizeAt = b.BeginChunk(kPXModel_DataCode, kDataVersion, kPositionKey);
    b.PutU32(flagByte);
    b.PutU32(0);
    b.PutU32(12);
    b.PutU32(uint32_t(vertexCount));
    uint8_t kinds[kKindBytes] = {uint8_t(kPXModelCreate_Position), kKindEnd};
    b.PutBytes(kinds, sizeof kinds);
    // AddVertex finds its place from this offset, and AddIndex and EndCreate read the positions
    // back through it.
    b.positionStart = b.image.size();
    b.PutZeros(size_t(positionBytes));
    b.PutU32(0);  // no animations
    b.EndChunk(sizeAt);

    // Vertex data 2: one attribute record per index entry.
    sizeAt = b.BeginChunk(kPXModel_DataCode, kDataVersion, kAttributeKey);
    b.PutU32(flagByte);
    b.PutU32(0);
    b.PutU32(uint32_t(stride));
    b.PutU32(uint32_t(wedgeCount));
    // The array still holds the position list from the first chunk. Its first byte stays 0 here
    // and the codes start at the second.
    std::memset(kinds, 0, sizeof kinds);
    for (int32_t i = 0; i < codeCount; ++i)
        kinds[1 + i] = uint8_t(codes[i]);
    kinds[1 + codeCount] = kKindEnd;
    b.PutBytes(kinds, sizeof kinds);
    b.attributeStart = b.image.size();
    b.PutZeros(size_t(attributeBytes));
    b.PutU32(0);
    b.EndChunk(sizeAt);

    m_build = std::move(state);
    return true;
}

// Gives nothing once the build is finished, which makes later adding calls harmless. EndCreate
// looks at m_build directly because it must tell a finished build from none.
tPXModel::tBuildState* tPXModel::OpenBuild() const
{
    return m_build && !m_build->finished ? m_build.get() : nullptr;
}

void tPXModel::AddVertex(const pvector& xyz)
{
    tBuildState* b = OpenBuild();
    // Positions beyond the declared count are ignored. Too few are noticed in EndCreate.
    if (!b || b->positionsAdded >= b->vertexCount)
        return;
    // Vertices take their numbers from the order of the calls: the third goes 24 bytes after the
    // start.
    const size_t at = b->positionStart + 12 * size_t(b->positionsAdded++);
    b->PatchF32(at, xyz.x);
    b->PatchF32(at + 4, xyz.y);
    b->PatchF32(at + 8, xyz.z);
}

namespace {

// Writes the open mesh's size, box and triangle count.
void CloseMesh(tPXModel::tBuildState& b)
{
    if (!b.meshOpen)
        return;
    // BeginMesh puts the box, six floats, directly before the count block.
    const size_t box = b.countBlockAt - 24;
    for (int i = 0; i < 3; ++i) {
        b.PatchF32(box + 4 * size_t(i), b.boxMin[i]);
        b.PatchF32(box + 12 + 4 * size_t(i), b.boxMax[i]);
    }
    // The sixth word of the block, at byte 20, holds the triangles.
    b.PatchU32(b.countBlockAt + 20, uint32_t(b.meshTriangles));
    // Measures up to the present end of the image, so a mesh must be closed before any other chunk
    // begins.
    b.EndChunk(b.meshSizeAt);
    b.meshOpen = false;
    b.primitiveOpen = false;
    b.attributeEnd = 0;
}

}  // namespace

void tPXModel::BeginMesh(const char* materialName)
{
    tBuildState* b = OpenBuild();
    if (!b)
        return;
    // Beginning a mesh ends the one before it; there is no separate call for that.
    CloseMesh(*b);
    // Mesh keys count up from 1, and EndCreate relies on this when it lists meshes by key.
    b->meshSizeAt = b->BeginChunk(kPXModel_MeshCode, kMeshVersion, uint32_t(++b->meshesWritten));
    PXModel_WritePaddedString(b->image, materialName);
    b->PutZeros(24);  // the box, written when the mesh closes
    // Later calls find the counts through this offset and raise them in place.
    b->countBlockAt = b->image.size();
    b->PutZeros(28);  // wedge key, vertices, primitives, 0, sort bias, triangles, 0
    // Slots {data key, offset 0, byte A (index bytes), byte B 0}: the
    // positions, then one per stored code.
    b->PutU32(kPositionKey);
    // The index size is the third byte of the word: 4 << 16 is stored as 00 00 04 00.
    b->PutU32(uint32_t(kSlotIndexBytes) << 16);
    for (int32_t i = 0; i < b->codeCount; ++i) {
        b->PutU32(kAttributeKey);
        b->PutU32(uint32_t(kSlotIndexBytes) << 16);
    }
    // Unused slots are zero, which keeps the table at 16 slots of 8 bytes. With two codes 13 stay
    // empty.
    b->PutZeros(8 * size_t(kCreateSlots - 1 - b->codeCount));
    ResetBox(b->boxMin, b->boxMax);
    b->meshTriangles = 0;
    b->meshOpen = true;
    b->primitiveOpen = false;
    b->attributeEnd = 0;
    // The asset's ready flag; the model's own flag word stays as it is.
    tPXAsset::SetFlags(kReady);
}

// Appends the type and a count of 0; AddIndex then raises the count and appends the indices behind
// it. Without an open mesh the call does nothing.
void tPXModel::BeginPrimitive(int32_t type)
{
    tBuildState* b = OpenBuild();
    if (!b || !b->meshOpen)
        return;
    b->PutU32(uint32_t(type));
    b->primitiveCountAt = b->image.size();
    b->PutU32(0);
    b->primitiveOpen = true;
    b->attributeEnd = 0;
    // The number of primitives, the third word of the count block.
    b->PatchU32(b->countBlockAt + 8, b->ReadU32(b->countBlockAt + 8) + 1);
    b->primitiveType = type;
    // Strips and fans describe two triangles fewer than their indices.
    if (type == 0 || type == 2)
        b->meshTriangles -= 2;
}

// Adds one index entry. Besides the position's index it hands out a new attribute record, so a
// vertex used twice can carry different attributes. The position must have been added already,
// since the mesh box is taken from the image and would read zeros.
void tPXModel::AddIndex(int32_t index)
{
    tBuildState* b = OpenBuild();
    if (!b)
        return;
    b->attributeEnd = 0;  // the attributes that follow belong to this index only
    // A refused index leaves no open record, so the attributes meant for it are dropped as well.
    if (!b->primitiveOpen || index < 0 || index >= b->vertexCount || b->wedgeCount >= b->wedgeCapacity)
        return;
    const size_t position = b->positionStart + 12 * size_t(index);
    for (int i = 0; i < 3; ++i) {
        uint32_t bits = b->ReadU32(position + 4 * size_t(i));
        float v;
        std::memcpy(&v, &bits, 4);
        b->boxMin[i] = std::min(b->boxMin[i], v);
        b->boxMax[i] = std::max(b->boxMax[i], v);
    }
    // The vertex word of the count block goes up once per index entry, not per distinct position.
    b->PatchU32(b->countBlockAt + 4, b->ReadU32(b->countBlockAt + 4) + 1);
    const uint32_t indexCount = b->ReadU32(b->primitiveCountAt) + 1;
    b->PatchU32(b->primitiveCountAt, indexCount);
    b->PutU32(uint32_t(index));
    // The record number is repeated for every stored code. With two codes, index 7 as the sixth
    // entry appends 7, 5, 5.
    const uint32_t wedge = uint32_t(b->wedgeCount++);
    for (int32_t i = 0; i < b->codeCount; ++i)
        b->PutU32(wedge);
    // Lists count a triangle per three indices, strips and fans one per index
    // (after the two they start with); points describe none.
    if (b->primitiveType == 1 ? indexCount % 3 == 0 : b->primitiveType != 3)
        ++b->meshTriangles;
    // The range that attribute calls may fill. With a stride of 20, record 3 covers bytes 60 to 80
    // of the attribute data.
    b->attributeAt = b->attributeStart + size_t(wedge) * size_t(b->stride);
    b->attributeEnd = b->attributeAt + size_t(b->stride);
    b->attributeWrites = 0;
}

// Attributes are placed one after another with no check of their kind, so they must be added in
// the order of the element codes. After a normal at bytes 0 to 12, a texture coordinate takes 12
// to 20.
void tPXModel::WriteAttribute(const uint32_t* words, int32_t count)
{
    tBuildState* b = OpenBuild();
    // An attribute that does not fit into the rest of the record is left out whole, and the
    // position stays where it was.
    if (!b || b->attributeEnd == 0 || b->attributeEnd - b->attributeAt < 4 * size_t(count))
        return;
    for (int32_t i = 0; i < count; ++i)
        b->PatchU32(b->attributeAt + 4 * size_t(i), words[i]);
    b->attributeAt += 4 * size_t(count);
    ++b->attributeWrites;
}

namespace {

void FloatWords(uint32_t* out, const float* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = FloatBits(values[i]);
}

}  // namespace

void tPXModel::AddNormal(const tCreateVertex& vertex)
{
    uint32_t words[3];
    FloatWords(words, vertex.normal, 3);
    WriteAttribute(words, 3);
}

void tPXModel::AddTangent(const tCreateVertex& vertex)
{
    uint32_t words[4];
    FloatWords(words, vertex.tangent, 4);
    WriteAttribute(words, 4);
}

void tPXModel::AddTexCoord(const tCreateVertex& vertex)
{
    uint32_t words[2];
    FloatWords(words, vertex.uv, 2);
    WriteAttribute(words, 2);
}

void tPXModel::AddColour(const tCreateVertex& vertex)
{
    // The first component is the lowest byte, so the four lie in the image in array order.
    const uint32_t word = uint32_t(vertex.colour[0]) | uint32_t(vertex.colour[1]) << 8 |
                          uint32_t(vertex.colour[2]) << 16 | uint32_t(vertex.colour[3]) << 24;
    WriteAttribute(&word, 1);
}

void tPXModel::AddTangentXYZW(const pvector& xyz, float w)
{
    const float values[4] = {xyz.x, xyz.y, xyz.z, w};
    uint32_t words[4];
    FloatWords(words, values, 4);
    WriteAttribute(words, 4);
}

void tPXModel::AddBumpMatrix(const pvector& a, const pvector& b, const pvector& c)
{
    // The three vectors follow one another, nine floats or 36 bytes, as PXModelCreate_CodeBytes
    // reports.
    const float values[9] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    uint32_t words[9];
    FloatWords(words, values, 9);
    WriteAttribute(words, 9);
}

// Closes the image and loads it into this model. Null does not mean failure: it is also the result
// when the image is not kept. A returned state stays owned by the model and lasts until
// FreeBuildState or another BeginCreate.
tPXModel::tBuildState* tPXModel::EndCreate(bool keepImage)
{
    tBuildState* b = m_build.get();
    if (!b)
        return nullptr;
    // The image has been loaded by an earlier call, so it is handed out again without a second
    // load.
    if (b->finished)
        return keepImage ? b : nullptr;
    // The counts must match exactly. The build stays open on this path, so the rest can be added
    // and the call repeated.
    if (b->positionsAdded != b->vertexCount || b->wedgeCount != b->wedgeCapacity) {
        PXDebug_Printf("Model %s: %d of %d positions and %d of %d index entries were given\n", GetName(),
                       b->positionsAdded, b->vertexCount, b->wedgeCount, b->wedgeCapacity);
        return nullptr;
    }
    // The last mesh has no successor to close it, and its size must be set before the bounds chunk
    // is appended.
    CloseMesh(*b);

    // Bounds of all positions.
    std::vector<float> points(size_t(b->vertexCount) * 3);
    for (size_t i = 0; i < points.size(); ++i) {
        const uint32_t bits = b->ReadU32(b->positionStart + 4 * i);
        std::memcpy(&points[i], &bits, 4);
    }
    tPXSphere sphere{};
    tPXBox box;
    MS3D_ComputeBounds(points.data(), b->vertexCount, &sphere, &box);
    size_t sizeAt = b->BeginChunk(kPXModel_BoundsCode, kBoundsVersion, 1);
    for (float v : {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z, sphere.centre.x,
                    sphere.centre.y, sphere.centre.z, sphere.radius})
        b->PutF32(v);
    b->EndChunk(sizeAt);

    // The levels share the meshes out evenly in key order. The loader takes
    // the first level listed as the last one, so they are listed from the
    // last: level i is the chunk with key i + 1.
    const int32_t perLOD = b->meshCount / b->lodCount;
    for (int32_t i = b->lodCount - 1; i >= 0; --i) {
        sizeAt = b->BeginChunk(kPXModel_LODCode, kLODVersion, uint32_t(i + 1));
        b->PutF32(kPXModelCreate_Distance);
        PXModel_WritePaddedString(b->image, "");
        b->PutU32(uint32_t(perLOD));
        for (int32_t m = 0; m < perLOD; ++m)
            b->PutU32(uint32_t(i * perLOD + m + 1));
        b->PutU32(1);
        // Two pairs follow, each a data key and its number of records.
        b->PutU32(2);
        b->PutU32(kPositionKey);
        b->PutU32(uint32_t(b->vertexCount));
        b->PutU32(kAttributeKey);
        b->PutU32(uint32_t(b->wedgeCapacity));
        b->EndChunk(sizeAt);
    }
    b->PatchU32(b->entryChunkBytesAt, uint32_t(b->image.size() - b->chunksStart));
    // Set before the load, so the image can no longer change while it is being read under its
    // memory name.
    b->finished = true;

    // The entry names this model: loaded into its group, it fills this model.
    char memoryName[48];
    PXFile_MemoryName(b->image.data(), b->image.size(), memoryName, sizeof memoryName);
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    // The load goes by the current group, so the model's group is put in place for it and the
    // caller's is restored after it, also when loading fails.
    PXAssetPool_SetCurrentGroup(GetGroup());
    if (!PXAssetPool_LoadFile(memoryName, nullptr, 0))
        PXDebug_Printf("Model %s: its image does not load: %s\n", GetName(), PXAssetPool_GetLastError());
    PXAssetPool_SetCurrentGroup(previous);
    // The name refers to the image's memory, so it must be withdrawn before the build state is
    // freed.
    PXFile_ForgetMemory(memoryName);

    if (keepImage)
        return b;
    m_build.reset();
    return nullptr;
}

// Releases an image kept by EndCreate or abandons an open build. Pointers returned by EndCreate
// are invalid afterwards.
void tPXModel::FreeBuildState()
{
    m_build.reset();
}

// ---------------------------------------------------------------------------
// Levels filled mesh by mesh.

bool tPXModel::BeginLODCreate(int32_t meshesPerLOD, int32_t lodCount)
{
    if (lodCount < 1 || lodCount > kPXModelCreate_MaxLODs || meshesPerLOD < 0) {
        PXDebug_Printf("Model %s: %d levels of %d meshes cannot be built\n", GetName(), lodCount, meshesPerLOD);
        return false;
    }
    auto table = std::unique_ptr<tLODBuild, tBuildDeleter>(new tLODBuild);
    m_flags |= uint32_t(kRunTime) | uint32_t(kRunTimeLevels);
    table->lodCount = lodCount;
    for (int32_t i = 0; i < lodCount; ++i) {
        table->levels[i].capacity = meshesPerLOD;
        table->levels[i].meshes.assign(size_t(meshesPerLOD), nullptr);
    }
    m_bounds = static_cast<tBounds*>(FindChunk(1, kPXModel_BoundsCode, true));
    // Taken from the last level down, the order in which EndCreate lists them.
    for (int32_t c = lodCount - 1; c >= 0; --c) {
        auto* lod = static_cast<tLOD*>(FindChunk(uint32_t(c + 1), kPXModel_LODCode, true));
        if (!lod)
            return false;
        lod->level = c;
        // Distances are spread evenly up to 100: four levels get 25, 50, 75 and 100.
        lod->switchDistance = float(c + 1) * 100.0f / float(lodCount);
        table->levels[c].lod = lod;
    }
    m_lodBuild = std::move(table);
    PostLoad(false);
    m_centre = pvector(0.0f, 0.0f, 0.0f);
    if (m_palette && m_paletteCount > 0)
        m_palette[0] = *PXMatrix_GetIdentity();
    return true;
}

// Gives one level its own mesh count. It starts the level's list afresh, so it belongs before the
// first mesh of that level.
void tPXModel::SetLODMeshCount(int32_t lod, int32_t count)
{
    tLODBuild* table = m_lodBuild.get();
    if (!table || lod < 0 || lod >= table->lodCount || count < 0)
        return;
    tLODBuild::tLevel& level = table->levels[lod];
    level.capacity = count;
    // With a count of 0 the level has no room at all, and AddLODMesh moves past it only when given
    // another level.
    level.filled = 0;
    level.meshes.assign(size_t(count), nullptr);
}

// Adds a mesh to the chosen or current level. Filling a level moves on to the next, and filling
// the last one ends the build and makes the model ready. Null means no build, no room or no chunk.
tPXModel::tMesh* tPXModel::AddLODMesh(tPXMaterial* material, const int8_t* elements, int32_t vertexCount,
                                      int32_t indexCount, bool dynamic, const tMesh::tFillGroup* groups, int32_t lod)
{
    tLODBuild* table = m_lodBuild.get();
    if (!table)
        return nullptr;
    // A level outside the range, such as -1, means to go on with the current one.
    if (lod >= 0 && lod < table->lodCount)
        table->current = lod;
    if (table->current >= table->lodCount)
        return nullptr;
    tLODBuild::tLevel& level = table->levels[table->current];
    if (level.filled >= level.capacity || !level.lod) {
        PXDebug_Printf("Model %s: level %d has no room for another mesh\n", GetName(), table->current);
        return nullptr;
    }
    // Keys run on across the levels. The counter goes up only after success, so a failed key is
    // used again.
    auto* mesh = static_cast<tMesh*>(FindChunk(uint32_t(table->created + 1), kPXModel_MeshCode, true));
    if (!mesh)
        return nullptr;
    ++table->created;
    level.meshes[size_t(level.filled++)] = mesh;
    // The level gets its list again after every mesh, so it covers the meshes added so far.
    level.lod->SetMeshes(level.meshes.data(), level.filled);
    mesh->Fill(material, elements, vertexCount, indexCount, dynamic, groups);

    if (level.filled < level.capacity)
        return mesh;
    level.meshes.clear();
    level.meshes.shrink_to_fit();
    // Noted before the step to the next level. It asks for the last level alone, so filling that
    // one first ends the build while earlier levels still have room.
    const bool last = table->current == table->lodCount - 1;
    ++table->current;
    if (last) {
        // Frees the table, so the level reference from above must not be used after this.
        m_lodBuild.reset();
        // Off the main thread the change to ready is queued instead of made here.
        if (PXThread_IsMainThread())
            SetReady();
        else
            PXAsset_QueueReady(this);
    }
    return mesh;
}

tPXModel::tMesh* tPXModel::AddLODMeshByName(const char* materialName, const int8_t* elements, int32_t vertexCount,
                                            int32_t indexCount, bool dynamic, const tMesh::tFillGroup* groups)
{
    // A missing name or an unknown material gives null, and the mesh is still added with it.
    tPXAsset* material = materialName ? PXAssetPool_GetAsset(materialName, kPXMaterial_Code, false) : nullptr;
    tMesh* mesh = AddLODMesh(static_cast<tPXMaterial*>(material), elements, vertexCount, indexCount, dynamic, groups,
                             -1);
    if (material)
        material->DropRef();  // the mesh holds its own reference
    return mesh;
}

// ---------------------------------------------------------------------------
// Triangle order for the vertex cache: each step emits the best-scoring
// triangle, preferring vertices near the front of a simulated 32-entry cache
// and vertices with few triangles left.

namespace {

constexpr int32_t kCacheSize = 32;
constexpr float kCacheDecayPower = 1.5f;
constexpr float kLastTriangleScore = 0.75f;
constexpr float kValenceBoostScale = 2.0f;
constexpr float kValenceBoostPower = 0.5f;

// Sum of a cache part and a part for few triangles left. Position 3 with four triangles left
// scores 1 + 2 / 2 = 2; an uncached vertex with one left also scores 2, so single leftover
// triangles are picked up early.
float VertexScore(int32_t cachePosition, int32_t remaining)
{
    // A finished vertex has no influence on later choices; returning here also keeps 0 away from
    // the negative power.
    if (remaining == 0)
        return -1.0f;
    float score = 0.0f;
    if (cachePosition >= 0) {
        // The three vertices of the last triangle score alike, and less than position 3, so the
        // order does not simply cling to the edge just drawn.
        if (cachePosition < 3)
            score = kLastTriangleScore;
        else
            score = std::pow(1.0f - float(cachePosition - 3) * (1.0f / float(kCacheSize - 3)), kCacheDecayPower);
    }
    return score + kValenceBoostScale * std::pow(float(remaining), -kValenceBoostPower);
}

// State of one ordering. The two counts must be set before Build, and Build must come before Run;
// Run uses up the triangle lists, so another run needs another Build.
struct tCacheOrder {
    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
    std::vector<uint16_t> triangles;   // the original list, three per triangle
    std::vector<int32_t> firstUse;     // per vertex: start of its triangle list
    std::vector<int32_t> remaining;    // per vertex: triangles not yet emitted
    std::vector<int32_t> uses;         // triangle lists, remaining ones first
    std::vector<int32_t> cachePosition;
    std::vector<float> vertexScore;
    std::vector<float> triangleScore;
    std::vector<uint8_t> emitted;

    bool Better(int32_t t, float score, int32_t best, float bestScore) const
    {
        // Equal scores go to the lower triangle number, which makes the result independent of the
        // order of the search.
        return best < 0 || score > bestScore || (score == bestScore && t < best);
    }
    float ScoreTriangle(int32_t t) const
    {
        return vertexScore[triangles[3 * size_t(t)]] + vertexScore[triangles[3 * size_t(t) + 1]] +
               vertexScore[triangles[3 * size_t(t) + 2]];
    }
    // Swaps the triangle behind the live part of the vertex's list and shortens that part. A
    // triangle that names a vertex twice is listed twice and removed once per corner.
    void RemoveUse(int32_t v, int32_t t)
    {
        int32_t* list = uses.data() + firstUse[size_t(v)];
        int32_t& n = remaining[size_t(v)];
        for (int32_t i = 0; i < n; ++i) {
            if (list[i] == t) {
                std::swap(list[i], list[n - 1]);
                --n;
                return;
            }
        }
    }
    void Build(const uint16_t* indices)
    {
        // A copy is needed because Run writes its result over the caller's indices.
        triangles.assign(indices, indices + 3 * size_t(triangleCount));
        firstUse.assign(size_t(vertexCount) + 1, 0);
        // Counts go one place further on, so the running sum turns them into starts: 2, 1 and 3
        // uses give 0, 2, 3, 6.
        for (uint16_t v : triangles)
            ++firstUse[size_t(v) + 1];
        for (int32_t v = 0; v < vertexCount; ++v)
            firstUse[size_t(v) + 1] += firstUse[size_t(v)];
        uses.assign(triangles.size(), 0);
        remaining.assign(size_t(vertexCount), 0);
        for (int32_t t = 0; t < triangleCount; ++t)
            for (int k = 0; k < 3; ++k) {
                const uint16_t v = triangles[3 * size_t(t) + size_t(k)];
                // The remaining count serves as the fill position and ends up as the vertex's
                // number of triangles.
                uses[size_t(firstUse[v] + remaining[v]++)] = t;
            }
        cachePosition.assign(size_t(vertexCount), -1);
        vertexScore.resize(size_t(vertexCount));
        for (int32_t v = 0; v < vertexCount; ++v)
            vertexScore[size_t(v)] = VertexScore(-1, remaining[size_t(v)]);
        triangleScore.resize(size_t(triangleCount));
        for (int32_t t = 0; t < triangleCount; ++t)
            triangleScore[size_t(t)] = ScoreTriangle(t);
        emitted.assign(size_t(triangleCount), 0);
    }
    void Run(uint16_t* out)
    {
        int32_t best = -1;
        float bestScore = 0.0f;
        for (int32_t t = 0; t < triangleCount; ++t)
            if (Better(t, triangleScore[size_t(t)], best, bestScore))
                best = t, bestScore = triangleScore[size_t(t)];
        std::vector<int32_t> cache, next;
        // Room for a full cache and the three vertices of a new triangle, before the surplus is
        // cut off.
        cache.reserve(kCacheSize + 3);
        next.reserve(kCacheSize + 3);
        for (int32_t step = 0; step < triangleCount; ++step) {
            // No cached vertex has a triangle left, so the search covers all that are not emitted.
            // At least one exists, because every step emits exactly one.
            if (best < 0) {
                for (int32_t t = 0; t < triangleCount; ++t)
                    if (!emitted[size_t(t)] && Better(t, triangleScore[size_t(t)], best, bestScore))
                        best = t, bestScore = triangleScore[size_t(t)];
            }
            const uint16_t* tri = &triangles[3 * size_t(best)];
            std::copy(tri, tri + 3, out + 3 * size_t(step));
            emitted[size_t(best)] = 1;
            next.clear();
            // The new triangle goes to the front of the cache, last corner first; the check keeps
            // a repeated vertex from taking two places.
            for (int k = 2; k >= 0; --k) {
                RemoveUse(tri[k], best);
                if (std::find(next.begin(), next.end(), int32_t(tri[k])) == next.end())
                    next.push_back(tri[k]);
            }
            // The older entries follow in their order, without those just moved to the front.
            for (int32_t v : cache)
                if (std::find(next.begin(), next.end(), v) == next.end())
                    next.push_back(v);
            // Vertices pushed past place 32 lose their cache score before they are cut off.
            for (size_t i = kCacheSize; i < next.size(); ++i) {
                const int32_t v = next[i];
                cachePosition[size_t(v)] = -1;
                vertexScore[size_t(v)] = VertexScore(-1, remaining[size_t(v)]);
            }
            if (next.size() > size_t(kCacheSize))
                next.resize(kCacheSize);
            cache.swap(next);
            // All vertex scores must be current before any triangle is scored, since a triangle
            // adds up three of them.
            for (size_t i = 0; i < cache.size(); ++i) {
                const int32_t v = cache[i];
                cachePosition[size_t(v)] = int32_t(i);
                vertexScore[size_t(v)] = VertexScore(int32_t(i), remaining[size_t(v)]);
            }
            best = -1;
            bestScore = 0.0f;
            // Only triangles that touch a cached vertex are rescored and compared, which keeps a
            // step short. A triangle reached through several vertices gets the same score each
            // time.
            for (int32_t v : cache) {
                const int32_t* list = uses.data() + firstUse[size_t(v)];
                for (int32_t i = 0; i < remaining[size_t(v)]; ++i) {
                    const int32_t t = list[i];
                    const float score = triangleScore[size_t(t)] = ScoreTriangle(t);
                    if (Better(t, score, best, bestScore))
                        best = t, bestScore = score;
                }
            }
        }
    }
};

}  // namespace

// Reorders the triangles in place and, when vertex data is given, the vertices too. Everything is
// checked before the first write, so false means the buffers are unchanged.
bool PXModel_OptimiseIndices(uint16_t* indices, int32_t indexCount, int32_t vertexCount, void* vertexData,
                             int32_t vertexStride)
{
    // 0x10000 vertices is the most that 16-bit indices can address.
    if (indexCount < 0 || vertexCount < 0 || vertexCount > 0x10000 || (indexCount > 0 && !indices) ||
        (vertexData && vertexStride <= 0))
        return false;
    for (int32_t i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount)
            return false;
    tCacheOrder order;
    order.vertexCount = vertexCount;
    // One or two indices left over at the end stay in place, but are renumbered with the others.
    order.triangleCount = indexCount / 3;
    order.Build(indices);
    order.Run(indices);
    if (!vertexData)
        return true;

    // Numbers in order of first use; unused vertices follow in their order.
    std::vector<int32_t> number(size_t(vertexCount), -1);
    // Indices 5, 2, 5, 0 give vertex 5 the number 0, vertex 2 the number 1 and vertex 0 the number
    // 2, so the records are read nearly in sequence.
    int32_t next = 0;
    for (int32_t i = 0; i < indexCount; ++i)
        if (number[indices[i]] < 0)
            number[indices[i]] = next++;
    // Unused vertices get numbers as well, so each record has one place of its own and none is
    // overwritten.
    for (int32_t v = 0; v < vertexCount; ++v)
        if (number[size_t(v)] < 0)
            number[size_t(v)] = next++;
    for (int32_t i = 0; i < indexCount; ++i)
        indices[i] = uint16_t(number[indices[i]]);
    const size_t stride = size_t(vertexStride);
    auto* records = static_cast<uint8_t*>(vertexData);
    // The records move to arbitrary places, so they are read from a copy; in place, a record could
    // be overwritten before it was moved.
    const std::vector<uint8_t> copy(records, records + stride * size_t(vertexCount));
    for (int32_t v = 0; v < vertexCount; ++v)
        std::memcpy(records + stride * size_t(number[size_t(v)]), copy.data() + stride * size_t(v), stride);
    return true;
}
