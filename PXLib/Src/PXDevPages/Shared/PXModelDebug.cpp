#include "PXModelDebug.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "PXAssetDebugList.h"
#include "PXDebugDraw.h"
#include "PXFont.h"
#include "PXMaterial.h"
#include "PXModelDebugLights.h"
#include "pmatrix.h"

tPXModel::tMesh* PXModel_DebugMesh = nullptr;
int32_t PXModel_DebugLOD = -1;

namespace {

void Add(std::vector<std::string>& lines, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Add(std::vector<std::string>& lines, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    lines.emplace_back(text);
}

// The header view of a mesh's material: its name and the mesh's sort values.
void DrawShaderHeader(void* user)
{
    const auto* mesh = static_cast<const tPXModel::tMesh*>(user);
    std::vector<std::string> lines;
    Add(lines, "Material:\t%s", mesh->material ? mesh->material->GetName() : "(none)");
    Add(lines, "Sort Bias:\t%.1f", double(mesh->depthOffset));
    Add(lines, "Bin:\t\t%d", mesh->bin);
    PXModelDebug_PrintLines(lines, 32.0f, 32.0f);
}

int SelectMesh(void* user)
{
    return PXModel_ShowMeshDebug(static_cast<tPXModel::tMesh*>(user));
}

void DrawMesh(void* user)
{
    auto* mesh = static_cast<tPXModel::tMesh*>(user);
    if (mesh && mesh->m_owner)
        PXModel_ShowMeshDebug(mesh);
}

} // namespace

std::vector<std::string> PXModelDebug_BoundsLines(const tPXModel::tBounds& b)
{
    std::vector<std::string> lines;
    const pvector& lo = b.box.min;
    const pvector& hi = b.box.max;
    const double volume = double(hi.x - lo.x) * double(hi.y - lo.y) * double(hi.z - lo.z);
    const double r = double(b.sphere.radius);
    const double sphere = 4.1887903 * r * r * r;
    Add(lines, "Box Min:\t(%.2f,%.2f,%.2f)", double(lo.x), double(lo.y), double(lo.z));
    Add(lines, "Box Max:\t(%.2f,%.2f,%.2f)", double(hi.x), double(hi.y), double(hi.z));
    Add(lines, "Box Size:\t%.2f", volume);
    lines.emplace_back();
    Add(lines, "Sphere centre:\t(%.2f, %.2f, %.2f)", double(b.sphere.centre.x), double(b.sphere.centre.y),
        double(b.sphere.centre.z));
    Add(lines, "Sphere radius:\t%.2f", r);
    Add(lines, "Sphere size:\t%.2f", sphere);
    lines.emplace_back();
    if (volume > 0.001)
        Add(lines, "Sphere / Box:\t%.3f", sphere / volume);
    Add(lines, "Prefer:\t%s", (b.flags & 1) ? "Box Test" : "Sphere Test");
    Add(lines, "Volume padding:\t%.2f", double(b.padding));
    return lines;
}

void PXModelDebug_CountLines(const tPXModelMeshCounts& c, std::vector<std::string>* out)
{
    std::vector<std::string>& lines = *out;
    Add(lines, "Total prims:\t%d", c.primitives);
    Add(lines, "Mesh polys:\t%d", c.triangles);
    Add(lines, "Render polys:\t%d", c.renderTriangles);
    Add(lines, "Total degens:\t%d", c.degenerates);
    const int64_t all = int64_t(c.triangles) + int64_t(c.degenerates);
    if (all > 0)
        Add(lines, "Degenerate %%:%.1f", double(c.degenerates) * 100.0 / double(all));
    if (c.primitives > 0)
        Add(lines, "Strip length:\t%.2f", double(all) / double(c.primitives));
}

std::vector<std::string> PXModelDebug_ViewerLines(const tPXModelMeshCounts* profile, int32_t lod, int32_t lods,
                                                  int32_t meshes, const pvector& size)
{
    std::vector<std::string> lines;
    if (profile)
        PXModelDebug_CountLines(*profile, &lines);
    Add(lines, "LOD:\t\t%d / %d", lod, lods);
    Add(lines, "Meshes:\t\t%d", meshes);
    Add(lines, "Model Size:\t(%.1f, %.1f, %.1f)", double(size.x), double(size.y), double(size.z));
    return lines;
}

std::vector<std::string> PXModelDebug_ModelLines(const tPXModelDebugSummary& s)
{
    std::vector<std::string> lines;
    if (s.skeleton)
        Add(lines, "Skeleton:\t%s", s.skeleton);
    if (s.user)
        Add(lines, "User:\t\t%s", s.user);
    Add(lines, "LODs:\t\t%d", s.lods);
    Add(lines, "DATA chunks:\t%d", s.dataChunks);
    Add(lines, "MESH chunks:\t%d", s.meshChunks);
    Add(lines, "Total verts:\t%d", s.vertices);
    PXModelDebug_CountLines(s.counts, &lines);
    if (s.modelFlags)
        Add(lines, "Model Flags:\t0x%x\t(%s)", s.modelFlags,
            PXModelDebug_FlagsText(s.modelFlags, kPXModelDebug_ModelFlagNames, 15).c_str());
    else
        Add(lines, "Model Flags:\t0x%x", s.modelFlags);
    if (s.shadowFlags)
        Add(lines, "Shadow Flags:\t0x%x\t(%s)", s.shadowFlags,
            PXModelDebug_FlagsText(s.shadowFlags, kPXModelDebug_ShadowFlagNames, 2).c_str());
    else
        Add(lines, "Shadow Flags:\t0x%x", s.shadowFlags);
    std::string groups;
    for (int32_t bit = 0; bit < 32; ++bit)
        if (s.userGroups & (1u << bit))
            groups += std::to_string(bit) + ",";
    Add(lines, "User groups:\t%s", groups.c_str());
    Add(lines, "Alpha:\t%d", s.alpha);
    if (s.modelFlags & tPXModel::kInstanceData) {
        Add(lines, "Max Instances:\t%d", s.maxInstances);
        std::string streams = "Instanced Streams:\t";
        bool any = false;
        for (int32_t i = 0; s.instancedStreams && i < kPXModel_MaxInstanceCodes && s.instancedStreams[i] != kPXModel_CodeEnd;
             ++i) {
            const int8_t code = s.instancedStreams[i];
            streams += code >= 0 && code < 7 ? kPXModelDebug_StreamNames[code] : "?";
            streams += " | ";
            any = true;
        }
        if (any)
            streams.resize(streams.size() - 3);
        lines.push_back(streams);
    }
    return lines;
}

std::vector<std::string> PXModelDebug_LODLines(const tPXModel::tLOD& lod)
{
    std::vector<std::string> lines;
    Add(lines, "LOD number:\t%d", lod.level);
    Add(lines, "Distance:\t%.2f", double(lod.switchDistance));
    Add(lines, "Num meshes:\t%d", lod.meshCount);
    return lines;
}

std::vector<std::string> PXModelDebug_WeightLines(const tPXModel::tWeight& w)
{
    std::vector<std::string> lines;
    Add(lines, "Num verts:\t%d", w.vertexCount);
    Add(lines, "Max weights:\t%d", w.maxWeights);
    return lines;
}

std::vector<std::string> PXModelDebug_InfoLines(const tPXModel::tInfo& info)
{
    std::vector<std::string> lines;
    Add(lines, "Date:\t\t%s", info.Get(tPXModel::tInfo::kDate));
    Add(lines, "Time:\t\t%s", info.Get(tPXModel::tInfo::kTime));
    Add(lines, "User:\t\t%s", info.Get(tPXModel::tInfo::kUser));
    Add(lines, "Exporter:\t%s", info.Get(tPXModel::tInfo::kExporter));
    Add(lines, "Version:\t%s", info.Get(tPXModel::tInfo::kVersion));
    Add(lines, "Comment:\t ");
    return lines;
}

std::vector<std::string> PXModelDebug_RTreeLines(const tPXModel::tRTree& tree)
{
    std::vector<std::string> lines;
    Add(lines, "Flags:\t\t%d", int32_t(tree.flags));
    Add(lines, "Num Records:\t\t%d", tree.recordCount);
    return lines;
}

std::vector<std::string> PXModelDebug_MeshLines(const char* material, float sortBias, const tPXBox& box,
                                                const tPXModelMeshCounts& c, int32_t lodNumber, const char* infoText)
{
    std::vector<std::string> lines;
    Add(lines, "Material:\t%s", material ? material : "");
    Add(lines, "Sort Bias:\t%.1f", double(sortBias));
    Add(lines, "Bound min:\t(%.1f, %.1f, %.1f)", double(box.min.x), double(box.min.y), double(box.min.z));
    Add(lines, "Bound max:\t(%.1f, %.1f, %.1f)", double(box.max.x), double(box.max.y), double(box.max.z));
    Add(lines, "Vertices:\t%d", c.vertices);
    Add(lines, "Primitives:\t%d", c.primitives);
    Add(lines, "Input polys:\t%d", c.triangles);
    Add(lines, "Render polys:\t%d", c.renderTriangles);
    Add(lines, "Degenerates:\t%d", c.degenerates);
    const int64_t all = int64_t(c.degenerates) + int64_t(c.triangles);
    if (all > 0)
        Add(lines, "Degenerate %%:\t%.1f", 100.0 * double(c.degenerates) / double(all));
    if (c.primitives > 0)
        Add(lines, "Strip length:\t%.2f", double(all) / double(c.primitives));
    if (lodNumber >= 0)
        Add(lines, "LOD number:\t%d", lodNumber);
    if (infoText && *infoText)
        Add(lines, "Mesh info: \t%s", infoText);
    return lines;
}

float PXModelDebug_PrintLines(const std::vector<std::string>& lines, float x, float y)
{
    std::vector<const char*> texts(lines.size());
    std::transform(lines.begin(), lines.end(), texts.begin(), [](const std::string& l) { return l.c_str(); });
    return PXFont_PrintLines(x, y, PXFont_GetLineHeight(nullptr, true), texts.data(), int32_t(texts.size()));
}

void PXModelDebug_SetStats(const tPXModelMeshCounts& counts)
{
    tPXDebugStats& s = PXDebug_GetStats();
    s.primitives = counts.primitives;
    s.triangles = counts.triangles;
    s.renderTriangles = counts.renderTriangles;
    s.degenerates = counts.degenerates;
}

int32_t PXModelDebug_FindLOD(const tPXModel& model, const tPXModel::tMesh* mesh)
{
    for (int32_t i = 0; i < model.GetLODCount(); ++i) {
        const tPXModel::tLOD* lod = model.GetLOD(i);
        if (!lod || !lod->meshes)
            continue;
        for (int32_t m = 0; m < lod->meshCount; ++m)
            if (lod->meshes[m] == mesh)
                return i;
    }
    return -1;
}

void PXModel_DebugDisplay(tPXModel* model)
{
    if (!model)
        return;
    tPXModelDebugAt at{32.0f, 32.0f};
    if (PXModel_DebugMesh) {
        PXModel_DebugMesh->DebugDraw(&at);
        return;
    }
    if (tPXModel::tBounds* bounds = model->GetBounds())
        PXModelDebug_PrintLines(PXModelDebug_BoundsLines(*bounds), at.x, at.y);
}

int PXModel_ShowMeshDebug(tPXModel::tMesh* mesh)
{
    auto* model = mesh && mesh->m_owner && mesh->m_owner->GetTypeCode() == kPXModel_Code
                      ? static_cast<tPXModel*>(mesh->m_owner)
                      : nullptr;
    if (!model)
        return tPXAssetDebugList::kActionStay;
    PXModel_DebugMesh = mesh;
    PXModel_DebugLOD = PXModelDebug_FindLOD(*model, mesh);
    PXModel_DebugDisplay(model);
    PXModel_DebugMesh = nullptr;
    PXModel_DebugLOD = -1;
    return tPXAssetDebugList::kActionStay;
}

void PXModelDebug_AddMeshItems(tPXAssetDebugList* menu, tPXModel::tMesh* mesh)
{
    if (!menu || !mesh)
        return;
    menu->AddItem(DrawMesh, SelectMesh, mesh, nullptr, "Display Mesh");
    menu->AddItem(DrawShaderHeader, nullptr, mesh, nullptr, "Display MShader Header");
}

// ---------------------------------------------------------------------------
// Cameras of the debug views.

void PXModelDebug_LookAt(const pvector& eye, const pvector& target, tPXModelDebugCamera* previous)
{
    if (previous) {
        const pxcamera* current = PXScreen_GetCurrentCamera();
        previous->had = current != nullptr;
        if (current)
            previous->camera = *current;
    }
    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    camera.position = eye;
    camera.target = target;
    camera.up.Set(0.0f, 0.0f, 1.0f);
    // A model a few units across is seen from closer than the default near
    // plane: bring the plane in front of the target.
    camera.nearPlane = std::min(camera.nearPlane, eye.Distance(target) * 0.05f);
    PXScreen_SetCamera(nullptr, &camera);
}

void PXModelDebug_RestoreCamera(const tPXModelDebugCamera& previous)
{
    if (!previous.had)
        return;
    pxcamera camera = previous.camera;
    PXScreen_SetCamera(nullptr, &camera);
}

// ---------------------------------------------------------------------------
// The chunks' displays.

namespace {

const tPXModelDebugAt& At(const void* at)
{
    static const tPXModelDebugAt kCorner{32.0f, 32.0f};
    return at ? *static_cast<const tPXModelDebugAt*>(at) : kCorner;
}

} // namespace

void tPXModel::tBounds::DebugDraw(const void* at)
{
    const tPXModelDebugAt& a = At(at);
    PXModelDebug_PrintLines(PXModelDebug_BoundsLines(*this), a.x, a.y);
    // The box turning about the z axis through its centre, seen from the side.
    static int32_t angle = 0;
    angle = (angle + 5) & 0xFFF;
    const pvector centre((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                         (box.min.z + box.max.z) * 0.5f);
    const float extent = box.GetMaxExtent();
    tPXModelDebugCamera previous;
    PXModelDebug_LookAt(pvector(centre.x, centre.y + extent / 0.3f, centre.z), centre, &previous);
    msmatrix toOrigin, turn, back, partial, matrix;
    PXMatrix_Translation(&toOrigin, -centre.x, -centre.y, -centre.z);
    PXMatrix_RotationXYZ(&turn, 0, 0, angle);
    PXMatrix_Translation(&back, centre.x, centre.y, centre.z);
    PXMatrix_Multiply(&partial, &turn, &toOrigin);  // toOrigin first
    PXMatrix_Multiply(&matrix, &back, &partial);
    PXDebug_DrawBox(box, matrix, 0xFFFFFFFFu);
    PXModelDebug_RestoreCamera(previous);
}

void tPXModel::tLOD::DebugDraw(const void* at)
{
    const tPXModelDebugAt& a = At(at);
    PXModelDebug_PrintLines(PXModelDebug_LODLines(*this), a.x, a.y);
}

void tPXModel::tWeight::DebugDraw(const void* at)
{
    const tPXModelDebugAt& a = At(at);
    PXModelDebug_PrintLines(PXModelDebug_WeightLines(*this), a.x, a.y);
}

void tPXModel::tInfo::DebugDraw(const void* at)
{
    const tPXModelDebugAt& a = At(at);
    const std::vector<std::string> lines = PXModelDebug_InfoLines(*this);
    const float bottom = PXModelDebug_PrintLines(lines, a.x, a.y);
    const float comment = bottom - PXFont_GetLineHeight(nullptr, true);
    PXFont_Printf(a.x + PXFont_GetTextWidth(nullptr, "Comment:        ", nullptr), comment, "%s", Get(kComment));
}

void tPXModel::tRTree::DebugDraw(const void* at)
{
    const tPXModelDebugAt& a = At(at);
    PXModelDebug_PrintLines(PXModelDebug_RTreeLines(*this), a.x, a.y);
}

void tPXModel::tMesh::DebugMenu(void* menu)
{
    PXModelDebug_AddMeshItems(static_cast<tPXAssetDebugList*>(menu), this);
}
