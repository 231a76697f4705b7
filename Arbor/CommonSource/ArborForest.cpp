/*
 * Holds a forest's trees, wind, light and fog state and per-view cull engines, and draws the
 * visible branches, fronds, leaves and billboards. Trees and wind come first; InitGraphics then
 * packs the tree geometry into shared buffers, gathers textures and loads the effect, whose macros
 * depend on that data. Per frame, AdvanceWind refreshes the sway data, UpdateView culls for the
 * view chosen by SetViewIndex, and Draw walks that view's visible instances. Draw takes the effect
 * path or a fixed-function path, depending on CArbGeometryBuffer::GetEffectsEnabled. Effect
 * constants are reached by their position in one name table, and atmosphere entries by a running
 * count of visible instances that the effect walks over the instances must keep in step.
 */
#include "Arbor/CommonSource/ArborForest.h"

#include "Arbor/CommonSource/ArbEffect.h"
#include "Arbor/CommonSource/ArbImmediateMode.h"
#include "Arbor/CommonSource/ArbReport.h"
#include "PXLib/Include/Shared/PXCamera.h"
#include "PXLib/Include/Shared/PXDebug.h"
#include "PXLib/Include/Shared/PXFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// One row per composite texture kind. `conflict` takes four strings in this order: rejected path,
// its tree, kept path, the tree that reported it. `failure` takes just the path. `smooth` is
// handed to the texture's Load for both of its flags.
struct SArbCompositeKind {
    const char* conflict;
    const char* failure;
    bool smooth;
};
// Rows are indexed by kind, so their order must match the `names` array in
// CollectCompositeMapNames and the kComposite indices used by the draw code.
const SArbCompositeKind kArbCompositeKinds[CArborForest::kCompositeKinds] = {
    {"Conflicting diffuse leaf map reported:\n\t[%s] by [%s]\n\t[%s] by [%s]\n",
     "Failed to load leaf & frond diffuse composite texture [%s]", true},
    {"Conflicting diffuse billboard map reported:\n\t[%s] by [%s]\n\t[%s] by [%s]\n",
     "Failed to load billboard diffuse composite texture [%s]", false},
    {"Conflicting normal-map billboard map reported:\n\t[%s] by [%s]\n\t[%s] by [%s]\n",
     "Failed to load billboard normal-map composite texture [%s]", false},
    {"Conflicting self-shadow map reported:\n\t[%s] by [%s]\n\t[%s] by [%s]\n",
     "Failed to load self-shadow composite texture [%s]", true},
};

// The file-name part of a map name (after its last '/' or '\').
std::string ArbForestFilePart(const char* name)
{
    // A null name gives an empty string, as does one that ends in a slash, and
    // CollectCompositeMapNames skips both. "trees/oak\leaf.dds" gives "leaf.dds", since the last
    // separator of either sort counts.
    if (!name)
        return std::string();
    const std::string text = name;
    const size_t slash = text.find_last_of("/\\");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Read by Draw, written by every SetSunShadowMode.
bool g_bArbForestSunShadowMode = false;

}  // namespace

CArborForest::CArborForest() = default;

// The forest owns the trees given to AddTree and deletes them here. Leaf geometry is dropped
// explicitly because InitGraphics passes no release step for the leaf kinds, unlike branches and
// fronds.
CArborForest::~CArborForest()
{
    for (CArborWrapper*& tree : m_aTrees) {
        if (!tree)
            continue;
        tree->DeleteLeafGeometry();
        delete tree;
        tree = nullptr;
    }
}

// Takes ownership of the tree. Add a given tree just once, because the destructor deletes each
// entry of the list.
void CArborForest::AddTree(CArborWrapper* tree)
{
    if (!tree)
        return;
    // The forest index equals the tree's position in m_aTrees. The draw loops pass that same
    // position to the cull engine to ask for a tree's instances, so the list must not be reordered
    // afterwards.
    tree->SetForestIndex(int(m_aTrees.size()));
    m_aTrees.push_back(tree);
}

// Selects which cull engine and stored matrices the later projection, LOD, UpdateView and Draw
// calls use. An index outside 0 to kViews - 1 returns false and leaves the current view selected.
bool CArborForest::SetViewIndex(int view)
{
    if (view < 0 || view >= kViews)
        return false;
    m_nViewIndex = view;
    return true;
}

void CArborForest::SetProjection(float aspect, float fieldOfView, float nearDistance, float farDistance)
{
    m_acCullEngines[m_nViewIndex].SetProjection(aspect, fieldOfView, nearDistance, farDistance);
}

void CArborForest::SetLodDistances(float start, float end) { m_acCullEngines[m_nViewIndex].SetLodDistances(start, end); }
void CArborForest::SetLodPosition(const float* point) { m_acCullEngines[m_nViewIndex].SetLodPosition(point); }

// Copies as many bytes as the member arrays hold, so both pointers must be non-null and cover that
// many floats. The values reach the effect at the next Draw.
void CArborForest::SetLight(const float* direction, const float* colour, float diffuseScale)
{
    std::memcpy(m_afLightDirection, direction, sizeof(m_afLightDirection));
    std::memcpy(m_afLightColour, colour, sizeof(m_afLightColour));
    m_fDiffuseScale = diffuseScale;
}

// The colour is copied, so the caller's array may go away afterwards. Draw sends it as four floats
// to the effect, while the fixed-function path uses the first three as red, green and blue.
void CArborForest::SetFog(float start, float end, const float* colour)
{
    m_fFogStart = start;
    m_fFogEnd = end;
    std::memcpy(m_afFogColour, colour, sizeof(m_afFogColour));
}

void CArborForest::SetWindDirection(float x, float y, float z)
{
    m_afWindDirection[0] = x;
    m_afWindDirection[1] = y;
    m_afWindDirection[2] = z;
}

// Strength and direction are just stored here; the wind object sees them when ApplyWind runs,
// which lets several settings change before one update.
void CArborForest::SetWindStrength(float strength) { m_fWindStrength = strength; }

void CArborForest::ApplyWind()
{
    m_cWind.SetWindStrengthAndDirection(m_fWindStrength, m_afWindDirection[0], m_afWindDirection[1], m_afWindDirection[2]);
}

// Writes both the member and a file-wide flag. Draw uses the member to decide which device states
// to leave alone and the file-wide flag to drop the second billboard set, so with several forests
// the latest call on any of them decides the latter.
void CArborForest::SetSunShadowMode(bool on)
{
    m_bSunShadowMode = on;
    g_bArbForestSunShadowMode = on;
}

bool CArborForest::GetSunShadowMode() { return g_bArbForestSunShadowMode; }

// Keeps pointers to the wind object's matrices rather than copies, so it runs again after each
// load or advance. The angle arrays are resized to the current leaf angle count; existing values
// stay and new entries start at zero.
void CArborForest::TakeWindOutputs()
{
    m_apWindMatrices.resize(m_cWind.GetNumWindMatrices(), nullptr);
    for (unsigned i = 0; i < m_cWind.GetNumWindMatrices(); ++i)
        m_apWindMatrices[i] = m_cWind.GetWindMatrix(i);
    m_afRockAngles.resize(size_t(m_cWind.GetNumLeafAngles()), 0.0f);
    m_afRustleAngles.resize(size_t(m_cWind.GetNumLeafAngles()), 0.0f);
}

// Call this before InitGraphics, which hands the wind counts to the geometry set-up and compiles
// them into the effect as array sizes.
void CArborForest::LoadArborWind(const char* path)
{
    if (!m_cWind.Load(path))
        ArbWarning("Failed to load ArborWind file: [%s]", path ? path : "");
    else
        PXDebug_Printf("[%s] arborwind file successfully loaded\n", path);
    // Runs after a failed load too, so the arrays agree with whatever counts the wind object now
    // reports, and the stored strength and direction are applied in either case.
    TakeWindOutputs();
    ApplyWind();
}

SArbWindCounts CArborForest::WindCounts() const
{
    SArbWindCounts counts;
    counts.numWindMatrices = int(m_cWind.GetNumWindMatrices());
    counts.numLeafAngles = m_cWind.GetNumLeafAngles();
    return counts;
}

// Packs one kind of geometry from every tree into a shared buffer. `setup` appends a tree's data,
// `release` (may be null) then frees the tree's own copy, and `has` tells whether the tree has
// that kind. `indexKind` is 0 for geometry drawn without indices, otherwise 1 for short indices or
// 2 for the other size.
void CArborForest::SetupKind(CArbTightlyPackedBuffer& buffer,
                             void (CArborWrapper::*setup)(CArbImmediateModeBuffer&, const SArbWindCounts&),
                             void (CArborRT::*release)(), bool (CArborWrapper::*has)() const, int indexKind)
{
    const SArbWindCounts wind = WindCounts();
    bool any = false;
    for (CArborWrapper* tree : m_aTrees) {
        (tree->*setup)(buffer, wind);
        // Released only after this tree's setup call, which reads the geometry being freed.
        if (release)
            (tree->*release)();
        any = any || (tree->*has)();
    }
    // With no tree of this kind the buffer is left unfinished. The draw methods check its vertex
    // count before they bind it.
    if (!any)
        return;
    buffer.FinishVertices();
    if (indexKind)
        buffer.FinishIndices(indexKind);
}

// The order of steps matters: geometry is packed before the transient data goes, and the
// 360-degree table is built before SetupEffect, which derives macros from its size. The result is
// that of SetupEffect; texture problems only produce warnings.
bool CArborForest::InitGraphics(const char* folder)
{
    // Groups the instances by tree, with instances that have no tree (index -1) in front. Sorting
    // moves the elements, so a pointer or index taken before this call may name a different
    // instance afterwards.
    if (!m_aInstances.empty())
        std::sort(m_aInstances.begin(), m_aInstances.end(), [](const CArborInstance& a, const CArborInstance& b) {
            const int ia = a.GetTree() ? a.GetTree()->GetForestIndex() : -1;
            const int ib = b.GetTree() ? b.GetTree()->GetForestIndex() : -1;
            return ia < ib;
        });
    const int indexKind = CArbGeometryBuffer::GetShortIndices() ? 1 : 2;

    SetupKind(m_cBranchBuffer, &CArborWrapper::SetupBranchGeometry, &CArborRT::DeleteBranchGeometry,
              &CArborWrapper::HasBranches, indexKind);
    SetupKind(m_cFrondBuffer, &CArborWrapper::SetupFrondGeometry, &CArborRT::DeleteFrondGeometry,
              &CArborWrapper::HasFronds, indexKind);
    // Leaf cards are drawn without indices.
    SetupKind(m_cLeafCardBuffer, &CArborWrapper::SetupLeafGeometry, nullptr, &CArborWrapper::HasLeafCards, 0);
    SetupKind(m_cLeafMeshBuffer, &CArborWrapper::SetupLeafMeshGeometry, nullptr, &CArborWrapper::HasLeafMeshes,
              indexKind);
    // Gives each tree the offset of its first image within the forest-wide list. Trees with 8, 0
    // and 12 images get offsets 0, 8 and 8, and the running total ends at 20; a negative count
    // adds nothing.
    int firstImage = 0;
    for (CArborWrapper* tree : m_aTrees) {
        tree->InitGraphics(firstImage);
        firstImage += std::max(tree->GetDrawData().m_nNum360Images, 0);
    }
    // Build360TexCoords and the draw methods read GetDrawData after this point, so the arrays they
    // use must outlive this call.
    for (CArborWrapper* tree : m_aTrees)
        tree->DeleteTransientData();
    Build360TexCoords();
    LoadCompositeTextures(folder);
    return SetupEffect();
}

// Normal and shadow techniques alternate, so an index is the kind's even base plus the pass: leaf
// meshes start at 6, and their shadow pass is 6 + 1 = 7. The billboard sets start at 8 and 10.
const char* const CArborForest::kTechniqueNames[13] = {
    "Branches",  "ShadowBranches",  "Fronds",          "ShadowFronds",      "LeafCards",   "ShadowLeafCards",
    "LeafMeshes", "ShadowLeafMeshes", "Billboards1", "ShadowBillboards1", "Billboards2", "ShadowBillboards2",
    "Overlay",
};

// In look-up order; names used twice are separate records.
const char* const CArborForest::kConstantNames[] = {
    "g_mModelViewProj", "g_vTreePos", "g_vTreeRotationTrig", "g_fTreeScale", "g_amWindMatrices",
    "g_fWindMatrixOffset", "g_vLightDir", "g_vLightDiffuse", "g_vMaterialAmbient", "g_vMaterialDiffuse",
    "g_fAmbientScale", "g_fDiffuseScale", "g_tSelfShadowMap", "g_tCompositeLeafMap", "g_vCameraAngles",
    "g_vCameraAzimuthTrig", "g_vSelfShadowMotion", "g_vPickColor", "g_vOutlineColor", "g_fAlphaTestValue",
    "g_vFogColor", "g_vFogParams", "g_vDoFFocal", "g_tBranchDiffuseMap", "g_tBranchNormalMap",
    "g_tBranchDetailMap", "g_avLeafAngles", "g_vLeafAngleScalars", "g_avLeafAngles", "g_vLeafAngleScalars",
    "g_fLeafLightingAdjust", "g_tBillboardDiffuseMap", "g_tBillboardNormalMap", "g_v360TexCoords",
    "g_fBillboardLightAdjust", "g_fSpecialAzimuth", "g_amBBNormals", "g_amBBBinormals", "g_amBBTangents",
    "g_fSpecialAzimuth", "g_amBBNormals", "g_amBBBinormals", "g_amBBTangents", "g_vOverlayColor",
    "g_vSunDirection", "g_vBetaRPlusBetaM", "g_vHG", "g_vBetaDashR", "g_vBetaDashM", "g_vOneOverBetaRPlusBetaM",
    "g_vMultipliers", "g_vSunColorAndIntensity", "g_vCameraPos", "g_vFex", "g_vLin",
};
const int CArborForest::kConstantCount = int(sizeof(kConstantNames) / sizeof(kConstantNames[0]));
// The position in the name table is the contract: the kArb enumerators and the literal indices 4
// and 16 address m_acConstants by it. A name inserted in the middle shifts every later record, and
// this check catches a changed count but not a changed order.
static_assert(sizeof(CArborForest::kConstantNames) / sizeof(const char*) == 55, "one record per constant use");

// Builds a flat list in which each macro name is followed by its value. Macros whose value is "no
// matter" act by being defined at all, so a feature is turned off by leaving its macro out.
// `support360` may be null.
arbor::ArbVector<std::string> CArborForest::EffectMacros(int windMatrices, int leafAngles, size_t tableFloats,
                                                         size_t trees, bool atmosphere, bool* support360)
{
    static const char* const kAnyValue = "no matter";
    // Four floats make one table entry. An empty table still counts as one, so NUM_360_IMAGES is
    // never zero.
    const size_t entries = tableFloats >= 4 ? tableFloats / 4 : 1;
    // Integer division asks for more than one image per tree on average. With 2 trees, 64 floats
    // give 16 entries and 16 / 2 = 8, so it is supported; with 3 trees, 4 entries give 4 / 3 = 1,
    // so it is not. The check on `trees` comes first to avoid dividing by zero.
    const bool supported = trees > 0 && entries / trees > 1;
    if (support360)
        *support360 = supported;
    arbor::ArbVector<std::string> macros;
    auto add = [&macros](const char* name, const std::string& value) {
        macros.push_back(name);
        macros.push_back(value);
    };
    add("BRANCH_DETAIL_LAYER", kAnyValue);
    if (atmosphere)
        add("USE_ATMOS", kAnyValue);
    add("SELF_SHADOW_LAYER", kAnyValue);
    add("BILLBOARD_NORMAL_MAPPING", kAnyValue);
    add("BRANCH_NORMAL_MAPPING", kAnyValue);
    add("NUM_WIND_MATRICES", std::to_string(windMatrices));
    add("MAX_NUM_LEAF_ANGLES", std::to_string(leafAngles));
    add("NUM_360_IMAGES", std::to_string(entries));
    if (supported)
        add("SUPPORT_360_BILLBOARDS", kAnyValue);
    return macros;
}

// Compares the horizontal headings of light and camera and maps their dot product from -1..1 to
// 1..0. The same heading gives 0, a right angle 0.5 and opposite headings 1. Height (the third
// component) is ignored.
float CArborForest::BillboardLightAdjust(const float* light, const float* camera)
{
    auto horizontal = [](const float* v, float* out) {
        const float squared = v[0] * v[0] + v[1] * v[1];
        // A nearly vertical vector has almost no horizontal part. The fixed length avoids a
        // division by zero and leaves a short result instead of a unit vector, which pulls the
        // outcome towards 0.5.
        const float length = squared <= 0.0000119f ? 0.01f : std::sqrt(squared);
        out[0] = v[0] / length;
        out[1] = v[1] / length;
    };
    float l[2], c[2];
    horizontal(light, l);
    horizontal(camera, c);
    const float dot = l[0] * c[0] + l[1] * c[1];
    return 1.0f - (dot + 1.0f) * 0.5f;
}

// Reads the wind counts, the 360-degree table and the tree count as they stand now; a later change
// to any of them is not reflected in the compiled macros. Returns false with no trees or when the
// effect fails to load.
bool CArborForest::SetupEffect()
{
    // Sound form: the macros divide by the number of trees.
    if (m_aTrees.empty())
        return false;
    const arbor::ArbVector<std::string> macros =
        EffectMacros(int(m_cWind.GetNumWindMatrices()), m_cWind.GetNumLeafAngles(), m_a360Table.size(), m_aTrees.size(),
                     m_bAtmosphereEnabled, &m_b360Supported);
    const std::string error = m_cEffect.Load(m_effectFileName.c_str(), macros);
    if (!error.empty()) {
        ArbError("Failed to load FX file [%s]: %s\n", m_effectFileName.c_str(), error.c_str());
        return false;
    }
    // Techniques and constants are looked up only after a successful load, because they belong to
    // the effect just loaded. Each lands at the index of its name, which the draw code depends on.
    for (int i = 0; i < 13; ++i)
        m_acTechniques[i] = m_cEffect.GetTechnique(kTechniqueNames[i]);
    for (int i = 0; i < kConstantCount; ++i)
        m_acConstants[i] = m_cEffect.GetConstant(kConstantNames[i]);
    return true;
}

void CArborForest::UploadWindMatrices()
{
    const CArbEffectConstant& matrices = m_acConstants[4];
    for (unsigned i = 0; i < m_cWind.GetNumWindMatrices(); ++i) {
        const CWindTransform* m = i < m_apWindMatrices.size() ? m_apWindMatrices[i] : nullptr;
        // An empty slot is reported and skipped, and the remaining matrices are still sent at
        // their own index.
        if (!m) {
            ArbInternalError("Attempting to pass NULL matrix into SetMatrixIndex()");
            continue;
        }
        matrices.SetMatrixIndex(m->m, int(i));
    }
}

// Packs each leaf angle as four floats: rock in the first, rustle in the second and zero in the
// rest, turned from degrees to radians. A rock angle of 90 becomes about 1.571. An index beyond
// either source array counts as 0.
void CArborForest::UploadLeafAngles(const CArbEffectConstant& constant)
{
    const size_t count = size_t(m_cWind.GetNumLeafAngles());
    m_afLeafAngleUpload.assign(count * 4, 0.0f);
    for (size_t i = 0; i < count; ++i) {
        m_afLeafAngleUpload[i * 4] = (i < m_afRockAngles.size() ? m_afRockAngles[i] : 0.0f) / 57.29578f;
        m_afLeafAngleUpload[i * 4 + 1] = (i < m_afRustleAngles.size() ? m_afRustleAngles[i] : 0.0f) / 57.29578f;
    }
    constant.Set4fvArray(m_afLeafAngleUpload.data(), int(count), 0);
}

// Appends in tree order, the order in which InitGraphics hands out first-image offsets. The table
// is not cleared here, so it is expected to be empty beforehand.
void CArborForest::Build360TexCoords()
{
    for (const CArborWrapper* tree : m_aTrees) {
        const CArborWrapper::SDrawData& d = tree->GetDrawData();
        if (d.m_nNum360Images > 0 && d.m_pTexCoords360)
            m_a360Table.insert(m_a360Table.end(), d.m_pTexCoords360, d.m_pTexCoords360 + size_t(d.m_nNum360Images) * 4);
    }
}

// Finds one path per composite kind for the whole forest. The first tree whose file exists sets
// the path; a later tree naming a different file gets a warning and its file is ignored. A kind
// that no tree supplies stays empty.
void CArborForest::CollectCompositeMapNames(const char* folder, std::string* paths)
{
    const CArborWrapper* reporters[kCompositeKinds] = {};
    for (int kind = 0; kind < kCompositeKinds; ++kind)
        paths[kind].clear();
    for (CArborWrapper* tree : m_aTrees) {
        CArborRT::SMapBank bank;
        tree->GetMapBank(bank);
        const char* names[kCompositeKinds] = {
            bank.compositeMaps ? bank.compositeMaps[0] : nullptr,
            CArbGeometryBuffer::GetEffectsEnabled() ? (bank.billboardMaps ? bank.billboardMaps[0] : nullptr)
                                                    : "composite_map_diffuse_billboards_ls.dds",
            bank.billboardMaps ? bank.billboardMaps[2] : nullptr,
            bank.selfShadowMap,
        };
        for (int kind = 0; kind < kCompositeKinds; ++kind) {
            const std::string file = ArbForestFilePart(names[kind]);
            if (file.empty())
                continue;
            // The folder is joined to the file name as it is, so it has to end with its own
            // separator.
            const std::string candidate = std::string(folder ? folder : "") + file;
            // A negative size means the file can't be found. Checking this first keeps an absent
            // file from claiming the slot or raising a conflict.
            if (PXFile_GetSizeByName(candidate.c_str()) < 0)
                continue;
            // Whenever a path is set, so is its reporter, which is why the reporter can be
            // dereferenced in the warning. Trees naming the same path agree and pass silently.
            if (!paths[kind].empty() && paths[kind] != candidate) {
                ArbWarning(kArbCompositeKinds[kind].conflict, candidate.c_str(), tree->GetFileName().c_str(),
                           paths[kind].c_str(), reporters[kind]->GetFileName().c_str());
                continue;
            }
            paths[kind] = candidate;
            reporters[kind] = tree;
        }
        // Released once per tree, after the last use of the names, since they were read from the
        // bank.
        bank.Release();
    }
}

void CArborForest::LoadCompositeTextures(const char* folder)
{
    std::string paths[kCompositeKinds];
    CollectCompositeMapNames(folder, paths);
    for (int kind = 0; kind < kCompositeKinds; ++kind) {
        const bool smooth = kArbCompositeKinds[kind].smooth;
        if (!m_acComposites[kind].Load(paths[kind].c_str(), smooth, smooth))
            ArbWarning(kArbCompositeKinds[kind].failure, paths[kind].c_str());
    }
    m_cWhite.LoadWhite();
    m_cNoDetail.Load("no_detail", 0xFFFFFF00u);
}

// Stores the camera and culls again only when the view or projection matrix differs from the one
// last stored for this view, or when forced. The separate cull matrices and the position are not
// compared, so a change in those alone needs `force`.
void CArborForest::UpdateView(const float* position, const float* projection, const float* view,
                              const float* cullProjection, const float* cullView, bool force, const float* /*focus*/)
{
    float* storedView = m_aafViews[m_nViewIndex];
    float* storedProjection = m_aafProjections[m_nViewIndex];
    // Compares all 16 floats of each matrix byte by byte, so even a tiny difference counts as a
    // change. The stored copies are overwritten only after this test.
    const bool changed = std::memcmp(storedView, view, 64) != 0 || std::memcmp(storedProjection, projection, 64) != 0 ||
                         m_bForceUpdate != 0;
    std::memcpy(storedView, view, 64);
    std::memcpy(storedProjection, projection, 64);
    // The matrices and camera set here are shared by all views, so they are refreshed before the
    // early return. Otherwise a view that hasn't moved would be drawn with the camera of whichever
    // view was updated last.
    CArbEffect::SetModelviewProjection(projection, view);
    const float direction[3] = {view[2], view[6], view[10]};
    CArborRT::SetCamera(position, direction);
    CArbImmediateMode::ComputeCameraVectors(direction);
    if (!changed && !force)
        return;
    CArborCullEngine& engine = m_acCullEngines[m_nViewIndex];
    engine.SetCamera(position, cullView, cullProjection);
    engine.Cull();
}

// `time` is absolute, and the step is its difference from the previous call. Call this before Draw
// so the matrices and angles sent belong to the current time.
void CArborForest::AdvanceWind(float time)
{
    const float dt = time - m_fLastWindTime;
    m_fLastWindTime = time;
    CArborRT::SetTime(time);
    m_cWind.Advance(time, true);
    // Must come between the advance and the angle reads: it refreshes the matrix pointers and
    // resizes the arrays that the two getters are then given.
    TakeWindOutputs();
    m_cWind.GetRockAngles(m_afRockAngles);
    m_cWind.GetRustleAngles(m_afRustleAngles);
    // Adds up strength times elapsed time, so a change of strength alters the speed of the motion
    // without a jump. At strength 0.5 a step of 0.02 adds 0.5 * 40 * 0.02 = 0.4.
    m_fSelfShadowPhase += m_cWind.GetFinalStrength() * 40.0f * dt;
    const float phase = m_fSelfShadowPhase;
    // Products of sines and cosines keep both offsets within 0.0015 of zero. At phase 0 they are 0
    // and 0.0015.
    m_afSelfShadowMotion[0] = std::cos(0.05f * phase) * std::sin(0.075f * phase) * 0.0015f;
    m_afSelfShadowMotion[1] = std::cos(0.1f * phase) * 0.0015f;
    // Constant 16 is g_vSelfShadowMotion; without a loaded effect there is nothing to send it to,
    // but the phase still advances.
    if (m_cEffect.GetEffect())
        m_acConstants[16].Set2f(m_afSelfShadowMotion[0], m_afSelfShadowMotion[1]);
}

namespace {

// Positions in kConstantNames. The gaps are records that are reached by literal index, by an
// offset from a neighbour, or not named here.
enum EArbForestConstant {
    kArbModelViewProj = 0, kArbTreePos = 1, kArbTreeRotationTrig = 2, kArbTreeScale = 3, kArbWindMatrixOffset = 5,
    kArbLightDir = 6, kArbLightDiffuse = 7, kArbMaterialAmbient = 8, kArbMaterialDiffuse = 9, kArbDiffuseScale = 11,
    kArbSelfShadowMap = 12, kArbCompositeLeafMap = 13, kArbCameraAngles = 14, kArbCameraAzimuthTrig = 15,
    kArbAlphaTestValue = 19, kArbFogColor = 20, kArbFogParams = 21, kArbDoFFocal = 22, kArbBranchDiffuseMap = 23,
    kArbBranchNormalMap = 24, kArbBranchDetailMap = 25, kArbLeafAngles = 26, kArbLeafAngleScalars = 27,
    kArbLeafLightingAdjust = 30, kArbBillboardDiffuseMap = 31, kArbBillboardNormalMap = 32, kArb360TexCoords = 33,
    kArbBillboardLightAdjust = 34, kArbSpecialAzimuth = 35, kArbFex = 53, kArbLin = 54,
};

}  // namespace

int CArborForest::VisibleCount(int tree)
{
    return m_acCullEngines[m_nViewIndex].VisibleInstanceCount(tree);
}

// Writes eight floats per visible instance of the current view: four for g_vFex, then four for
// g_vLin. Entry 3 fills floats 24 to 31. Entries follow tree order, then cull order, which the
// effect draw walks repeat with their own `k`.
void CArborForest::FillAtmosphere()
{
    // Sound form: an effect built without the atmosphere holds no entries
    // to send, so none are asked for.
    if (!m_pAtmosphereSource || !m_bAtmosphereEnabled) {
        m_afAtmosphere.clear();
        return;
    }
    CArborCullEngine& engine = m_acCullEngines[m_nViewIndex];
    size_t k = 0;
    for (size_t t = 0; t < m_aTrees.size(); ++t)
        for (CArborInstance* in = engine.FirstInstance(int(t)); in; in = engine.NextInstance(), ++k) {
            // Sound form: the table grows past 1,000 visible instances.
            if (m_afAtmosphere.size() < (k + 1) * 8)
                m_afAtmosphere.resize((k + 1) * 8, 0.0f);
            const float point[4] = {in->GetPosition()[0], in->GetPosition()[1], in->GetPosition()[2], 0.0f};
            m_pAtmosphereSource(point, &m_afAtmosphere[k * 8], &m_afAtmosphere[k * 8 + 4], m_pAtmosphereUser);
        }
}

// Binds the self-shadow map or the white texture, but only when the choice differs from the one
// already bound. Returns true when the binding changed. m_bSelfShadowBound must match the
// constant, so Draw sets both together at its start.
bool CArborForest::SetSelfShadow(bool on)
{
    if (on == m_bSelfShadowBound)
        return false;
    m_acConstants[kArbSelfShadowMap].SetTexture(on ? m_acComposites[kCompositeSelfShadow] : m_cWhite, 0, 0.0f);
    m_bSelfShadowBound = on;
    return true;
}

// `material` must hold at least seven floats. `shaderParam` picks the kind's own factor (1 for
// branches, 2 for fronds, 3 for leaves), which is multiplied by the tree's common factor params[0]
// and the forest's scale.
void CArborForest::SetMaterial(const CArborWrapper& tree, const float* material, int shaderParam)
{
    m_acConstants[kArbMaterialAmbient].Set3fv(material);      // the diffuse colour
    m_acConstants[kArbMaterialDiffuse].Set3fv(material + 4);  // the ambient colour
    const float* params = tree.GetStandardShaderParams();
    m_acConstants[kArbDiffuseScale].Set1f(params[shaderParam] * params[0] * m_fDiffuseScale);
}

// Alpha runs from 0 to 255. Pass 0 sends it to the shader as a fraction, so 84 becomes about
// 0.329, while pass 1 sets it as device state. After pass 0 the caller still has to commit the
// effect's changes before it draws.
void CArborForest::SendAlpha(float alpha, float& last, int pass)
{
    // Callers start `last` at -2, outside the normal alpha range, so that the first instance sends
    // its value.
    if (alpha == last)
        return;
    last = alpha;
    if (pass == 0)
        m_acConstants[kArbAlphaTestValue].Set1f(alpha / 255.0f);
    else
        CArbGeometryBuffer::SetAlphaFunction(1, alpha);
}

// Sets the constants of one instance; the caller commits them afterwards. `k` is the instance's
// number among the visible instances of all trees.
void CArborForest::SetInstance(const CArborInstance& in, int k, bool atmosphere)
{
    // When the atmosphere is off the table is empty, and this size check then skips both
    // constants.
    if (atmosphere && size_t(k + 1) * 8 <= m_afAtmosphere.size()) {
        m_acConstants[kArbFex].Set4fv(&m_afAtmosphere[size_t(k) * 8]);
        m_acConstants[kArbLin].Set4fv(&m_afAtmosphere[size_t(k) * 8 + 4]);
    }
    m_acConstants[kArbTreePos].Set3fv(in.GetPosition());
    m_acConstants[kArbTreeRotationTrig].Set4fv(in.GetRotationTrig());
    m_acConstants[kArbTreeScale].Set1f(in.GetScale());
    m_acConstants[kArbWindMatrixOffset].Set1f(in.GetWindMatrixOffset());
}

// A tree without geometry of the kind, or without visible instances, still
// takes its instances' atmosphere entries.
bool CArborForest::SkipTree(int tree, bool has, int& k)
{
    const int visible = VisibleCount(tree);
    if (has && visible > 0)
        return false;
    // With 3, 2 and 4 visible instances, skipping the second tree moves `k` from 3 to 5, so the
    // third tree still begins at entry 5.
    k += visible;
    return true;
}

// Called by the draw methods at the first tree that has something to draw, so no technique is
// opened for nothing. It returns true to let the caller set its `begun` flag, which later decides
// whether End is due.
bool CArborForest::BeginKind(const CArbTechnique& technique, CArbTightlyPackedBuffer& buffer, bool indexed)
{
    technique.Begin(0);
    buffer.BindFormat();
    buffer.BindVertexBuffer();
    if (indexed)
        buffer.BindIndexBuffer();
    return true;
}

// The visible instances of every tree with branches (or fronds): perTree
// once for each such tree, perInstance with the strip of the instance's
// level. `frondMask`: fronds only where the instance's geometry mask has them.
template <class PerTree, class PerInstance>
void CArborForest::WalkStrips(bool branches, bool frondMask, PerTree perTree, PerInstance perInstance)
{
    // NextInstance takes no argument, so the engine itself remembers the position. Neither
    // callback may start another instance walk on this engine while the loop runs.
    CArborCullEngine& engine = m_acCullEngines[m_nViewIndex];
    int k = 0;
    for (size_t t = 0; t < m_aTrees.size(); ++t) {
        CArborWrapper& tree = *m_aTrees[t];
        if (SkipTree(int(t), branches ? tree.HasBranches() : tree.HasFronds(), k))
            continue;
        perTree(tree);
        const CArborWrapper::SDrawData& d = tree.GetDrawData();
        const int* starts = branches ? d.m_pBranchIndexDataStart : d.m_pFrondIndexDataStart;
        const int* lengths = branches ? d.m_pBranchStripLengths : d.m_pFrondStripLengths;
        for (CArborInstance* in = engine.FirstInstance(int(t)); in; in = engine.NextInstance(), ++k) {
            const int level = branches ? in->GetBranchLevel() : in->GetFrondLevel();
            // Skipping an instance with `continue` still runs the loop's step, so `k` moves on and
            // the atmosphere entries stay aligned.
            if (!branches && frondMask && !(in->m_uiGeometryMask & 0x04))
                continue;
            // A level below zero or past the end of the array has no strip to draw. The lengths
            // array is read at the same index, so it must have at least as many entries as the
            // starts.
            if (level < 0 || !starts || level >= int(arbor::TreeArrayCount(starts)))
                continue;
            perInstance(*in, k, starts[level], lengths[level]);
        }
    }
}

// Branches (kind 0) or fronds (kind 1): one strip per instance at its level.
void CArborForest::DrawStrips(int kind, int pass, CArbTightlyPackedBuffer& buffer)
{
    if (buffer.GetNumVertices() < 1 || buffer.GetNumIndices() < 1)
        return;
    const bool branches = kind == 0;
    // Branches use techniques 0 and 1 and fronds 2 and 3, with the pass picking within the pair.
    const CArbTechnique& technique = m_acTechniques[(branches ? 0 : 2) + pass];
    bool begun = false;
    float lastAlpha = -2.0f;
    WalkStrips(
        branches, true,
        [&](CArborWrapper& tree) {
            // The technique begins before the first tree's textures and material are set, and it
            // stays open across all later trees.
            if (!begun)
                begun = BeginKind(technique, buffer, true);
            if (branches) {
                m_acConstants[kArbBranchDiffuseMap].SetTexture(tree.GetBranchTexture(0), 0, m_fMipBias);
                m_acConstants[kArbBranchNormalMap].SetTexture(tree.GetBranchTexture(2), 2, m_fMipBias);
                const CArbTexture& detail = tree.GetBranchTexture(1).GetTexture() ? tree.GetBranchTexture(1) : m_cNoDetail;
                m_acConstants[kArbBranchDetailMap].SetTexture(detail, 1, m_fMipBias);
            }
            SetMaterial(tree, branches ? tree.GetBranchMaterial() : tree.GetFrondMaterial(), branches ? 1 : 2);
            SetSelfShadow(branches ? tree.HasBranchShadowLayer() : tree.HasFrondShadowLayer());
        },
        [&](CArborInstance& in, int k, int start, int length) {
            SendAlpha(branches ? in.GetBranchAlpha() : in.GetFrondAlpha(), lastAlpha, pass);
            SetInstance(in, k, true);
            // Committed after the alpha and all instance constants are set and before the draw, so
            // the strip uses this instance's values.
            m_cEffect.CommitChanges();
            buffer.DrawIndexed(ARB_TRIANGLE_STRIP, start, length, false);
        });
    if (begun)
        technique.End();
}

// Without vertex shaders: branches (kind 0) or fronds (kind 1) from the
// fixed-format buffer, each visible instance through its world matrix.
void CArborForest::DrawStripsFixed(int kind, CArbTightlyPackedBuffer& buffer)
{
    if (buffer.GetNumVertices() < 1 || buffer.GetNumIndices() < 1)
        return;
    plat::d3d::Device* device = CArbTexture::GetDevice();
    const bool branches = kind == 0;
    if (device) {
        device->SetRenderState(plat::d3d::D3DRS_LIGHTING, 1);
        // Replaces the culling mode that Draw selected just before the branches, so both sides of
        // the strips are drawn on this path.
        if (branches)
            device->SetRenderState(plat::d3d::D3DRS_CULLMODE, plat::d3d::D3DCULL_NONE);
        for (plat::d3d::SamplerState state : {plat::d3d::D3DSAMP_MIPFILTER, plat::d3d::D3DSAMP_MINFILTER, plat::d3d::D3DSAMP_MAGFILTER})
            device->SetSamplerState(0, state, plat::d3d::D3DTEXF_LINEAR);
    }
    bool bound = false;
    float lastAlpha = -2.0f;
    // The instance's geometry mask is not consulted here, unlike in DrawStrips, so a frond with a
    // valid level is drawn regardless of its mask.
    WalkStrips(
        branches, false,
        [&](CArborWrapper& tree) {
            if (!bound) {
                buffer.BindFormat();
                buffer.BindVertexBuffer();
                buffer.BindIndexBuffer();
                bound = true;
            }
            // Fronds set no texture of their own and use the composite leaf map that Draw bound
            // earlier.
            if (branches)
                m_acConstants[kArbBranchDiffuseMap].SetTexture(tree.GetBranchTexture(0), 0, 0.0f);
            SetFixedFunctionMaterial(branches ? tree.GetBranchMaterial() : tree.GetFrondMaterial());
        },
        [&](CArborInstance& in, int, int start, int length) {
            const float alpha = branches ? in.GetBranchAlpha() : in.GetFrondAlpha();
            if (alpha != lastAlpha) {
                lastAlpha = alpha;
                CArbGeometryBuffer::SetAlphaFunction(1, alpha);
            }
            // The buffer holds geometry shared by all instances of a tree, so the world matrix has
            // to be set before each draw call.
            if (device)
                device->SetTransform(plat::d3d::D3DTS_WORLD, reinterpret_cast<const plat::d3d::Matrix*>(&in.GetWorldMatrix()));
            buffer.DrawIndexed(ARB_TRIANGLE_STRIP, start, length, false);
        });
}

void CArborForest::SetFixedFunctionMaterial(const float* material)
{
    plat::d3d::Device* device = CArbTexture::GetDevice();
    if (!device)
        return;
    // The wrapper keeps the diffuse colour first and the ambient one second;
    // the device takes them the other way round.
    plat::d3d::Material m{};
    m.Diffuse = {material[4], material[5], material[6], material[7]};
    m.Ambient = {material[0], material[1], material[2], material[3]};
    device->SetMaterial(&m);
}

// Draws leaf cards without indices or leaf meshes with them, through the effect. Each instance has
// two leaf slots, each with its own level and alpha, and both are drawn when both have a valid
// level.
void CArborForest::DrawLeaves(bool cards, int pass)
{
    CArbTightlyPackedBuffer& buffer = cards ? m_cLeafCardBuffer : m_cLeafMeshBuffer;
    if (buffer.GetNumVertices() < 1)
        return;
    if (cards)
        buffer.UnbindIndexBuffer();
    const CArbTechnique& technique = m_acTechniques[(cards ? 4 : 6) + pass];
    // The leaf angle names appear twice in the constant table: cards use records 26 and 27, meshes
    // 28 and 29.
    const CArbEffectConstant& angles = m_acConstants[kArbLeafAngles + (cards ? 0 : 2)];
    const CArbEffectConstant& scalars = m_acConstants[kArbLeafAngleScalars + (cards ? 0 : 2)];
    CArborCullEngine& engine = m_acCullEngines[m_nViewIndex];
    bool begun = false;
    float lastAlpha = -2.0f;
    int k = 0;
    for (size_t t = 0; t < m_aTrees.size(); ++t) {
        CArborWrapper& tree = *m_aTrees[t];
        if (SkipTree(int(t), cards ? tree.HasLeafCards() : tree.HasLeafMeshes(), k))
            continue;
        if (!begun) {
            begun = BeginKind(technique, buffer, !cards);
            if (cards) {
                float azimuth = 0.0f, pitch = 0.0f;
                CArborRT::GetCameraAngles(azimuth, pitch);
                float az = azimuth / 57.29578f;
                // Brings a negative heading into the range from 0 to two pi: -90 degrees is
                // -1.571, which becomes about 4.712. One turn is added at most, so the input must
                // not lie below -360 degrees.
                if (az < 0.0f)
                    az += 6.2831853f;
                m_acConstants[kArbCameraAngles].Set2f(az, pitch / 57.29578f);
            }
            UploadLeafAngles(angles);
            m_acConstants[kArbLeafLightingAdjust].Set1f(tree.GetLeafLightingAdjustment());
        }
        SetMaterial(tree, tree.GetLeafMaterial(), 3);
        scalars.Set2f(tree.GetLeafRockScalar(), tree.GetLeafRustleScalar());
        const CArborWrapper::SDrawData& d = tree.GetDrawData();
        const int* starts = cards ? d.m_pLeafCardVertexDataStart : d.m_pLeafMeshIndexDataStart;
        const int* lengths = cards ? d.m_pLeafCardVertexDataLengths : d.m_pLeafMeshTriListLengths;
        for (CArborInstance* in = engine.FirstInstance(int(t)); in; in = engine.NextInstance(), ++k) {
            // Only cards obey the instance's mask bit. The loop step still counts the skipped
            // instance in `k`.
            if (cards && !(in->m_uiGeometryMask & 0x02))
                continue;
            // Atmosphere entries are sent for cards only.
            SetInstance(*in, k, cards);
            m_cEffect.CommitChanges();
            for (int slot = 0; slot < 2; ++slot) {
                const int level = in->GetLeafLevel(slot);
                if (level < 0 || !starts || level >= int(arbor::TreeArrayCount(starts)))
                    continue;
                SendAlpha(in->GetLeafAlpha(slot), lastAlpha, pass);
                // The slot's alpha was set after the instance commit above, so pass 0 needs a
                // second commit before drawing. Pass 1 sets the alpha on the device directly and
                // needs none.
                if (pass == 0)
                    m_cEffect.CommitChanges();
                if (cards)
                    buffer.DrawArrays(ARB_TRIANGLE_LIST, starts[level], lengths[level], false);
                else
                    buffer.DrawIndexed(ARB_TRIANGLE_LIST, starts[level], lengths[level], false);
            }
        }
    }
    if (begun)
        technique.End();
}

// Without vertex shaders: the leaf cards built on the CPU around each
// visible instance's world leaf centres, both leaf slots, in batches.
void CArborForest::DrawLeafCardsFixed()
{
    CArbImmediateMode::BeginLeafCards();
    if (m_cLeafCardBuffer.GetNumVertices() < 1)
        return;
    CArborCullEngine& engine = m_acCullEngines[m_nViewIndex];
    float lastAlpha = -2.0f;
    for (size_t t = 0; t < m_aTrees.size(); ++t) {
        CArborWrapper& tree = *m_aTrees[t];
        if (!tree.HasLeafCards())
            continue;
        for (CArborInstance* in = engine.FirstInstance(int(t)); in; in = engine.NextInstance())
            for (int slot = 0; slot < 2; ++slot) {
                const int level = in->GetLeafLevel(slot);
                if (level < 0)
                    continue;
                if (in->GetLeafAlpha(slot) != lastAlpha) {
                    // Cards already batched were built for the previous alpha, so they must be
                    // drawn before the device state changes. Reversing these steps would draw them
                    // with the new value.
                    CArbImmediateMode::FlushLeafCards();
                    lastAlpha = in->GetLeafAlpha(slot);
                    CArbGeometryBuffer::SetAlphaFunction(1, lastAlpha);
                }
                CArbImmediateMode::BuildLeafCards(tree, *in, level);
            }
    }
    // Draws the last batch, which no further change of alpha would flush.
    CArbImmediateMode::FlushLeafCards();
}

// Without vertex shaders: the leaf meshes from the fixed-format buffer, whose
// points were placed about their leaves at set-up, through each instance's
// world matrix.
void CArborForest::DrawLeafMeshesFixed()
{
    if (m_cLeafMeshBuffer.GetNumVertices() < 1 || m_cLeafMeshBuffer.GetNumIndices() < 1)
        return;
    plat::d3d::Device* device = CArbTexture::GetDevice();
    if (device) {
        device->SetRenderState(plat::d3d::D3DRS_LIGHTING, 1);
        for (plat::d3d::SamplerState state : {plat::d3d::D3DSAMP_MIPFILTER, plat::d3d::D3DSAMP_MINFILTER, plat::d3d::D3DSAMP_MAGFILTER})
            device->SetSamplerState(0, state, plat::d3d::D3DTEXF_LINEAR);
    }
    m_cLeafMeshBuffer.BindFormat();
    m_cLeafMeshBuffer.BindVertexBuffer();
    m_cLeafMeshBuffer.BindIndexBuffer();
    CArborCullEngine& engine = m_acCullEngines[m_nViewIndex];
    float lastAlpha = -2.0f;
    for (size_t t = 0; t < m_aTrees.size(); ++t) {
        CArborWrapper& tree = *m_aTrees[t];
        const CArborWrapper::SDrawData& d = tree.GetDrawData();
        const int* starts = d.m_pLeafMeshIndexDataStart;
        const int* lengths = d.m_pLeafMeshTriListLengths;
        // The arrays are checked once per tree, so the slot loop only has to test the level. Trees
        // without meshes set neither material nor transform.
        if (!tree.HasLeafMeshes() || !starts || !lengths)
            continue;
        SetFixedFunctionMaterial(tree.GetLeafMaterial());
        for (CArborInstance* in = engine.FirstInstance(int(t)); in; in = engine.NextInstance()) {
            // The instance's whole transform, its turn included, so the meshes
            // stay on the branches that are drawn turned.
            if (device)
                device->SetTransform(plat::d3d::D3DTS_WORLD, reinterpret_cast<const plat::d3d::Matrix*>(&in->GetWorldMatrix()));
            for (int slot = 0; slot < 2; ++slot) {
                const int level = in->GetLeafLevel(slot);
                if (level < 0 || level >= int(arbor::TreeArrayCount(starts)))
                    continue;
                if (in->GetLeafAlpha(slot) != lastAlpha) {
                    lastAlpha = in->GetLeafAlpha(slot);
                    CArbGeometryBuffer::SetAlphaFunction(1, lastAlpha);
                }
                m_cLeafMeshBuffer.DrawIndexed(ARB_TRIANGLE_LIST, starts[level], lengths[level], false);
            }
        }
    }
}

void CArborForest::SetFixedFunctionFog()
{
    plat::d3d::Device* device = CArbTexture::GetDevice();
    if (!device)
        return;
    // SetRenderState takes 32-bit integers, so fog distances are passed as the bit pattern of the
    // float: 1.0 goes in as 0x3F800000, not as 1.
    const auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return u;
    };
    // Clamps to 0..1 and cuts off the fraction, so 0.5 gives 127 and 1.2 gives 255. The colour (1,
    // 0.5, 0) is packed as 0xFFFF7F00, with alpha fixed at 255.
    const auto channel = [](float f) { return uint32_t(std::clamp(f, 0.0f, 1.0f) * 255.0f) & 0xFFu; };
    device->SetRenderState(plat::d3d::D3DRS_FOGENABLE, 1);
    device->SetRenderState(plat::d3d::D3DRS_FOGTABLEMODE, plat::d3d::D3DFOG_NONE);
    device->SetRenderState(plat::d3d::D3DRS_FOGVERTEXMODE, plat::d3d::D3DFOG_LINEAR);
    device->SetRenderState(plat::d3d::D3DRS_FOGSTART, bits(m_fFogStart));
    device->SetRenderState(plat::d3d::D3DRS_FOGEND, bits(m_fFogEnd));
    device->SetRenderState(plat::d3d::D3DRS_FOGCOLOR, 0xFF000000u | channel(m_afFogColour[0]) << 16 |
                                                          channel(m_afFogColour[1]) << 8 | channel(m_afFogColour[2]));
}

// The runtime's billboard lighting data for the current camera (four
// normals, ups and sides, one per corner) as the rows of the image set's
// normal, binormal and tangent matrices.
void CArborForest::SetBillboardLighting(int set)
{
    if (m_aTrees.empty())
        return;
    CArborRT::SGeometry g;
    // The first tree's data serves the whole forest, as these matrices are set once per image set
    // and not per tree.
    m_aTrees[0]->GetGeometry(g, CArborRT::kBillboard);
    m_aTrees[0]->UpdateBillboardGeometry(g);
    const float* rows[3] = {g.billboard.normals, g.billboard.ups, g.billboard.sides};
    for (int k = 0; k < 3; ++k) {
        if (!rows[k])
            continue;
        // Each row takes three floats and leaves the fourth at zero, so each source array must
        // hold 12 floats.
        float m[16] = {};
        for (int r = 0; r < 4; ++r)
            std::copy(rows[k] + 3 * r, rows[k] + 3 * r + 3, m + 4 * r);
        // Each image set owns four consecutive records: azimuth, normals, binormals and tangents.
        // For set 1 and k = 2 the index is 35 + 4 + 1 + 2 = 42, the second g_amBBTangents.
        m_acConstants[kArbSpecialAzimuth + 4 * set + 1 + k].SetMatrix(m);
    }
}

// Draws every billboard buffer of the current view with one image set. When the engine offers no
// buffer it returns before touching any constant or technique.
void CArborForest::DrawBillboardSet(int set, int pass)
{
    CArborCullEngine& engine = m_acCullEngines[m_nViewIndex];
    int count = 0;
    CArbInterleavedBuffer* buffer = engine.FirstBillboardBuffer(count);
    if (!buffer)
        return;
    float azimuth = 0.0f, pitch = 0.0f, position[3] = {}, d[3] = {};
    CArborRT::GetCameraAngles(azimuth, pitch);
    CArborRT::GetCamera(position, d);
    float az = azimuth / 57.29578f;
    if (az < 0.0f)
        az += 6.2831853f;
    // The heading from the scene back towards the camera, that is, the reversed view direction
    // seen from above, brought into 0 to two pi.
    float special = std::atan2(-d[1], -d[0]);
    if (special < 0.0f)
        special += 6.2831853f;
    else if (special >= 6.2831853f)
        special = std::fmod(special, 6.2831853f);
    m_acConstants[kArbCameraAngles].Set2f(az, pitch / 57.29578f);
    m_acConstants[kArbCameraAzimuthTrig].Set4f(std::sin(-az), std::cos(-az), -std::sin(-az), 0.0f);
    m_acConstants[kArbSpecialAzimuth + 4 * set].Set1f(special);
    SetBillboardLighting(set);
    const CArbTechnique& technique = m_acTechniques[8 + 2 * set + pass];
    technique.Begin(0);
    if (pass == 0) {
        // Billboards share one fixed alpha threshold of 84 instead of a value per instance. It is
        // set after Begin, which is why pass 0 commits here.
        m_acConstants[kArbAlphaTestValue].Set1f(84.0f / 255.0f);
        m_cEffect.CommitChanges();
    } else {
        CArbGeometryBuffer::SetAlphaFunction(1, 84.0f);
    }
    bool first = true;
    for (; buffer; buffer = engine.NextBillboardBuffer(count)) {
        if (count < 1)
            continue;
        // The vertex format is bound once, at the first buffer that isn't empty; empty ones are
        // skipped before the flag is cleared.
        if (first)
            buffer->BindFormat();
        first = false;
        // Each billboard is two triangles, so 5 billboards draw 30 vertices.
        buffer->DrawArrays(ARB_TRIANGLE_LIST, 0, 6 * count, true);
    }
    technique.End();
}

// Draws the current view. `mask` selects the kinds: 0x01 branches, 0x02 leaves, 0x04 fronds, 0x08
// billboards, so 0x0F draws them all. `pass` is 0 for normal and 1 for shadow drawing. UpdateView
// must have run for this view, because the cull results are read here and not computed.
bool CArborForest::Draw(int mask, int pass)
{
    // Sound form: the pass picks a technique of a pair; others would pick
    // another kind's technique or one past the table.
    if (pass != 0 && pass != 1)
        return false;
    const bool effects = CArbGeometryBuffer::GetEffectsEnabled();
    // The shadow pass needs the effect's depth writers: the fixed-function
    // path would put the trees' colour into the depth map.
    if (pass == 1 && !effects)
        return true;
    plat::d3d::Device* device = CArbTexture::GetDevice();
    // The tiny default stands in when there is no current camera or when its target coincides with
    // its position, so the focal distance is never zero.
    float focal = 0.00000001f;
    if (const pxcamera* camera = PXScreen_GetCurrentCamera()) {
        const float dx = camera->target.x - camera->position.x, dy = camera->target.y - camera->position.y,
                    dz = camera->target.z - camera->position.z;
        const float squared = dx * dx + dy * dy + dz * dz;
        if (!(squared > -0.000001f && squared < 0.000001f))
            focal = std::sqrt(squared);
    }
    CArbGeometryBuffer::SetAlphaTest(m_bAlphaTestEnabled);
    if (effects) {
        m_acConstants[kArbLightDiffuse].Set3fv(m_afLightColour);
        m_acConstants[kArbLightDir].Set3fv(m_afLightDirection);
        m_acConstants[kArbModelViewProj].SetModelviewProjectionMatrix();
        m_acConstants[kArbFogColor].Set4fv(m_afFogColour);
        const float fog[3] = {m_fFogStart, m_fFogEnd, m_fFogEnd - m_fFogStart};
        m_acConstants[kArbFogParams].Set3fv(fog);
        const float dof[4] = {focal, 0.0f, m_acCullEngines[m_nViewIndex].GetNear(), m_acCullEngines[m_nViewIndex].GetFar()};
        m_acConstants[kArbDoFFocal].Set3fv(dof);
        m_acConstants[kArbSelfShadowMap].SetTexture(m_acComposites[kCompositeSelfShadow], 0, 0.0f);
        // Keeps the flag in agreement with the texture just set. With a stale flag, SetSelfShadow
        // could skip a change that is needed.
        m_bSelfShadowBound = true;
        UploadWindMatrices();
        // The wind matrices and atmosphere entries must be ready before the first draw below, and
        // the entries hold for this view's current cull result only.
        FillAtmosphere();
    }
    // The forest's fog is its own: the device's fog switch is given back at the end.
    uint32_t fogWas = 0;
    if (!effects && device) {
        device->GetRenderState(plat::d3d::D3DRS_FOGENABLE, &fogWas);
        SetFixedFunctionFog();
    }
    m_acConstants[kArbCompositeLeafMap].SetTexture(m_acComposites[kCompositeLeaf], 0, m_fMipBias);
    // Makes each stage read the texture coordinate set of the same number, undoing any other
    // mapping left on the device.
    if (effects && device)
        for (uint32_t stage = 0; stage < 8; ++stage)
            device->SetTextureStageState(stage, plat::d3d::D3DTSS_TEXCOORDINDEX, stage);
    CArbGeometryBuffer::SetFaceCulling(0);
    if (mask & 0x02) {
        if (effects) {
            DrawLeaves(true, pass);
            DrawLeaves(false, pass);
        } else {
            DrawLeafCardsFixed();
            DrawLeafMeshesFixed();
        }
    }
    if (mask & 0x04) {
        if (effects)
            DrawStrips(1, pass, m_cFrondBuffer);
        else
            DrawStripsFixed(1, m_cFrondBuffer);
    }
    CArbGeometryBuffer::SetFaceCulling(2);
    if (mask & 0x01) {
        if (effects)
            DrawStrips(0, pass, m_cBranchBuffer);
        else
            DrawStripsFixed(0, m_cBranchBuffer);
    }
    if (device) {
        device->SetTexture(1, nullptr);
        // In sun shadow mode blending and depth writing stay as they were set, and the alpha
        // function further down is likewise not set to D3DCMP_ALWAYS.
        if (!m_bSunShadowMode) {
            device->SetRenderState(plat::d3d::D3DRS_ALPHABLENDENABLE, 0);
            device->SetRenderState(plat::d3d::D3DRS_ZWRITEENABLE, 1);
        }
    }
    CArbGeometryBuffer::SetFaceCulling(0);
    if (mask & 0x08) {
        m_acConstants[kArbBillboardDiffuseMap].SetTexture(m_acComposites[kCompositeBillboard], 0, 0.0f);
        if (effects) {
            m_acConstants[kArbBillboardNormalMap].SetTexture(m_acComposites[kCompositeBillboardNormal], 1, 0.0f);
            float position[3] = {}, direction[3] = {};
            CArborRT::GetCamera(position, direction);
            m_acConstants[kArbBillboardLightAdjust].Set1f(BillboardLightAdjust(m_afLightDirection, direction));
            if (!m_a360Table.empty())
                m_acConstants[kArb360TexCoords].Set4fvArray(m_a360Table.data(), int(m_a360Table.size() / 4), 0);
            DrawBillboardSet(0, pass);
            // The second image set needs an effect compiled with SUPPORT_360_BILLBOARDS, which is
            // what m_b360Supported records.
            if (m_b360Supported && !GetSunShadowMode())
                DrawBillboardSet(1, pass);
        } else {
            CArbImmediateMode::DrawBillboards(m_acCullEngines[m_nViewIndex], 0);
        }
    }
    if (device) {
        if (!m_bSunShadowMode)
            device->SetRenderState(plat::d3d::D3DRS_ALPHAFUNC, plat::d3d::D3DCMP_ALWAYS);
        // Runs under the same condition as the fog read near the top, so the saved value is one
        // that was really fetched from the device.
        if (!effects) {
            device->SetRenderState(plat::d3d::D3DRS_LIGHTING, 0);
            device->SetRenderState(plat::d3d::D3DRS_FOGENABLE, fogWas);
        }
    }
    CArbGeometryBuffer::SetAlphaFunction(1, 0.0f);
    CArbGeometryBuffer::SetAlphaTest(false);
    return true;
}
