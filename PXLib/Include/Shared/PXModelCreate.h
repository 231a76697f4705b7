#pragma once
// Models built at run time.
//
// The image builder writes a complete one-model asset file in memory (block
// header, the model entry, vertex data 1 with the positions, vertex data 2
// with one attribute record per index entry, the meshes, the bounds and the
// levels) and loads it into the model through the asset loader, so the model
// ends up as if read from a file. The image lives in a buffer that grows as
// it is written; every write stays inside it, and a writer called out of
// turn (an attribute without its index, an index without a primitive, more
// attribute bytes than a record holds) is ignored.
//
// The level builder makes the bounds and level chunks up front and fills the
// meshes one by one through the mesh's Fill; the model is made ready when the
// last mesh of the last level has arrived.
//
// PXModel_OptimiseIndices reorders a triangle list for a 32-entry vertex
// cache and can renumber the vertices in order of first use.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "PXModel.h"

// Element codes of the image builder and the bytes each adds to an attribute
// record. Positions always go to their own vertex data.
enum : int8_t {
    kPXModelCreate_Position = 1,
    kPXModelCreate_Normal = 2,
    kPXModelCreate_Colour = 3,
    kPXModelCreate_TexCoord = 4,
    kPXModelCreate_BumpMatrix = 5,
    kPXModelCreate_Tangent = 6,
};
// At most this many codes other than the position per build.
constexpr int32_t kPXModelCreate_MaxCodes = 14;
// At most this many levels in the level builder.
constexpr int32_t kPXModelCreate_MaxLODs = 10;
// The switch distance of every level of an image.
constexpr float kPXModelCreate_Distance = 100.0f;

// The bytes code `code` adds to an attribute record (0 for codes without data).
int32_t PXModelCreate_CodeBytes(int32_t code);

// The record the attribute writers read.
struct tPXModel::tCreateVertex {
    float position[3];
    float normal[3];
    float tangent[4];  // x, y, z and the handedness w
    float uv[2];
    uint8_t colour[4];  // red, green, blue, alpha
};
static_assert(sizeof(tPXModel::tCreateVertex) == 52, "a create vertex is 13 words");

// A primitive group of a mesh filled at run time.
struct tPXModel::tMesh::tFillGroup {
    int32_t type;  // 0 strip, 1 list, 2 fan, 3 points
    int32_t start;
    int32_t count;  // 0 ends a list
};
static_assert(sizeof(tPXModel::tMesh::tFillGroup) == 12, "a fill group is three words");

// The image build of one model. Every position is an offset into the image.
class tPXModel::tBuildState {
public:
    // The image written so far (the whole file after EndCreate).
    const std::vector<uint8_t>& Image() const { return image; }

    // Little-endian writes at the end (Put) or over bytes already written
    // (Patch); a patch outside the image does nothing.
    void PutU32(uint32_t value);
    void PutF32(float value);
    void PutBytes(const void* bytes, size_t count);
    void PutZeros(size_t count);
    void PatchU32(size_t at, uint32_t value);
    void PatchF32(size_t at, float value);
    uint32_t ReadU32(size_t at) const;
    // Starts a chunk header {code, version, key, size}; returns the offset of
    // its size word.
    size_t BeginChunk(uint32_t code, uint32_t version, uint32_t key);
    // Sets a chunk's size to the bytes written after its header.
    void EndChunk(size_t sizeAt);

    std::vector<uint8_t> image;
    bool finished = false;  // EndCreate wrote and loaded the whole image
    size_t entryChunkBytesAt = 0;
    size_t chunksStart = 0;
    bool meshOpen = false;
    size_t meshSizeAt = 0;
    int32_t vertexCount = 0;
    size_t positionStart = 0;
    int32_t positionsAdded = 0;
    int32_t wedgeCapacity = 0;
    int32_t wedgeCount = 0;
    size_t attributeStart = 0;
    size_t attributeAt = 0;
    size_t attributeEnd = 0;  // end of the open index entry's record; 0 = none open
    int32_t stride = 0;
    int32_t meshTriangles = 0;
    int32_t lodCount = 0;
    bool primitiveOpen = false;
    size_t primitiveCountAt = 0;
    int32_t primitiveType = 1;  // the type AddIndex counts triangles by
    int32_t meshCount = 0;
    int32_t meshesWritten = 0;
    size_t countBlockAt = 0;
    uint8_t flagByte = 0;
    int8_t codes[kPXModelCreate_MaxCodes + 1] = {};
    int32_t codeCount = 0;
    int32_t attributeWrites = 0;
    float boxMin[3] = {};
    float boxMax[3] = {};
};

// The level build of one model.
class tPXModel::tLODBuild {
public:
    struct tLevel {
        int32_t capacity = 0;
        int32_t filled = 0;
        tLOD* lod = nullptr;
        std::vector<tMesh*> meshes;  // the temporary list, `capacity` slots
    };
    int32_t lodCount = 0;
    int32_t current = 0;
    int32_t created = 0;
    tLevel levels[kPXModelCreate_MaxLODs];
};

// Writes `text` (null: empty), then NUL bytes up to a multiple of 4, at least
// one. Returns the bytes written.
size_t PXModel_WritePaddedString(std::vector<uint8_t>& out, const char* text);

// Reorders the triangles of a 16-bit triangle list for the vertex cache;
// each triangle keeps its three indices in their order. With vertexData, the
// vertices are then renumbered in order of first use and their records
// (vertexStride bytes each) moved to match; vertices no index uses follow in
// their old order. False, and nothing changed, for an index not below
// vertexCount or a bad count or stride. Indices past the last whole triangle
// stay where they are.
bool PXModel_OptimiseIndices(uint16_t* indices, int32_t indexCount, int32_t vertexCount, void* vertexData,
                             int32_t vertexStride);

// The model at a path, created when missing, marked as built at run time
// (flag 0x8000); one reference to the caller. Null for a path that does not
// resolve.
tPXModel* PXModel_Create(const char* path);
