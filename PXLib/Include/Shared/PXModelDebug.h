#pragma once
// Developer views of models: the text lines each model chunk's DebugDraw
// prints, the mesh view's selection and statistics, and the mesh items of
// an asset's debug menu. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "PXCamera.h"
#include "PXModel.h"
#include "PXModelChunks.h"

class tPXAssetDebugList;

// The argument a model chunk's DebugDraw takes: where its lines start.
struct tPXModelDebugAt {
    float x = 0.0f, y = 0.0f;
};

// The counts a mesh shows (the platform mesh holds them).
struct tPXModelMeshCounts {
    int32_t vertices = 0;
    int32_t primitives = 0;
    int32_t triangles = 0;
    int32_t renderTriangles = 0;
    int32_t degenerates = 0;
};

// What a model's panel counts and shows below its turning preview.
struct tPXModelDebugSummary {
    const char* skeleton = nullptr;  // null: no skeleton line
    const char* user = nullptr;      // null: no information chunk
    int32_t lods = 0;
    int32_t dataChunks = 0;
    int32_t meshChunks = 0;
    int32_t vertices = 0;  // of the vertex data holding positions
    tPXModelMeshCounts counts;  // summed over the meshes (vertices unused)
    uint32_t modelFlags = 0;
    uint32_t shadowFlags = 0;
    uint32_t userGroups = 0;
    int32_t alpha = 0;
    int32_t maxInstances = 0;
    const int8_t* instancedStreams = nullptr;  // ended by -128, for models with flag 0x40
};
// The panel's statistics lines, from "Skeleton:" to the instanced streams.
std::vector<std::string> PXModelDebug_ModelLines(const tPXModelDebugSummary& summary);
// The count lines of those, "Total prims:" to "Strip length:", appended.
void PXModelDebug_CountLines(const tPXModelMeshCounts& counts, std::vector<std::string>* out);
// The model viewer's information lines: with `profile` (the profile page
// open) the counts of what its last frame drew first, then "LOD:" (level /
// levels), "Meshes:" and "Model Size:" (the bounding box's spans).
std::vector<std::string> PXModelDebug_ViewerLines(const tPXModelMeshCounts* profile, int32_t lod, int32_t lods,
                                                  int32_t meshes, const pvector& size);

// The lines of each chunk's debug display, in order ("" is an empty line).
std::vector<std::string> PXModelDebug_BoundsLines(const tPXModel::tBounds& bounds);
std::vector<std::string> PXModelDebug_LODLines(const tPXModel::tLOD& lod);
std::vector<std::string> PXModelDebug_WeightLines(const tPXModel::tWeight& weights);
// The information lines up to "Comment:\t " (the comment itself is drawn
// beside that line).
std::vector<std::string> PXModelDebug_InfoLines(const tPXModel::tInfo& info);
std::vector<std::string> PXModelDebug_RTreeLines(const tPXModel::tRTree& tree);
// A mesh's lines: `lodNumber` below 0 leaves the LOD line out, a null or
// empty `infoText` the information line.
std::vector<std::string> PXModelDebug_MeshLines(const char* material, float sortBias, const tPXBox& box,
                                                const tPXModelMeshCounts& counts, int32_t lodNumber,
                                                const char* infoText);
// Prints the lines from (x, y), one line height apart; the y below them.
float PXModelDebug_PrintLines(const std::vector<std::string>& lines, float x, float y);

// Makes a camera at `eye` looking at `target` (z up) current, for the
// debug views; the camera that was current goes to `previous` when given.
// PXModelDebug_RestoreCamera puts it back.
struct tPXModelDebugCamera {
    bool had = false;
    pxcamera camera;
};
void PXModelDebug_LookAt(const pvector& eye, const pvector& target, tPXModelDebugCamera* previous);
void PXModelDebug_RestoreCamera(const tPXModelDebugCamera& previous);

// The mesh view's counts into the debug statistics.
void PXModelDebug_SetStats(const tPXModelMeshCounts& counts);
// The first LOD of the model that lists the mesh, or -1.
int32_t PXModelDebug_FindLOD(const tPXModel& model, const tPXModel::tMesh* mesh);

// The selection PXModel_ShowMeshDebug holds while the display runs (null
// and -1 otherwise).
extern tPXModel::tMesh* PXModel_DebugMesh;
extern int32_t PXModel_DebugLOD;
// The model debug display: the selected mesh's lines when one is held,
// then the model's bounds lines; one frame's worth of text.
void PXModel_DebugDisplay(tPXModel* model);
// Holds the mesh and its LOD in the globals, runs the display of the mesh's
// model, and clears them; the debug list's "stay" result.
int PXModel_ShowMeshDebug(tPXModel::tMesh* mesh);
// The mesh items of an asset's debug menu: "Display Mesh" and "Display
// MShader Header" (the mesh's material and sort lines).
void PXModelDebug_AddMeshItems(tPXAssetDebugList* menu, tPXModel::tMesh* mesh);
