/*
 * Loads a course's tree models into a forest, places instances of them, keeps the cull cells and
 * the collision grid in step, and draws them. Setup creates the forest, reads the tree list and
 * exports collision shapes; placements then arrive through AddTreeInstance, followed by
 * ExportInstanceCollision and RebuildCullCells. SubmitTrees queues the component in a sort bin,
 * and DrawTrees sets fog, light and wind, then calls PrepareView and draws. Setup work that
 * touches the device goes through RunOnMain. Device loss saves the placements and tears everything
 * down, and the reset replays the setup and placing steps in the same order.
 */
#include "Shared/Components/SHArborComponent.h"

#include "Arbor/CommonSource/ArbDeviceFrame.h"
#include "Arbor/CommonSource/ArbImmediateMode.h"
#include "Arbor/CommonSource/ArbReport.h"
#include "Arbor/CommonSource/ArborForest.h"
#include "Core/TreeCollision.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "LoadingManager.h"
#include "MS3DDevice.h"
#include "MS3DState.h"
#include "MSLight.h"
#include "PCModel.h"
#include "PXBitmap.h"
#include "PXCamera.h"
#include "PXDebug.h"
#include "PXFile.h"
#include "PXIni.h"
#include "PXScreen.h"
#include "PXScreenDevice.h"
#include "PXSys.h"
#include "PXSysServices.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Components/SHLighting.h"
#include "Shared/Entities/SHWindEntity.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Records are allocated in blocks of this many, so growing the pool never moves a record that a
// cull engine, view copy or collision instance points at.
constexpr int32_t kArborPoolBlock = 1024;
// Indexed by detail level 0 to 3, in metres; levels 0 to 2 differ only in their far distance.
constexpr float kArborNearTable[tSHArborComponent::kDetailLevels] = {10.0f, 10.0f, 10.0f, 40.0f};
constexpr float kArborFarTable[tSHArborComponent::kDetailLevels] = {50.0f, 80.0f, 120.0f, 180.0f};
// Wind speed at which the strength reaches 1; nothing here clamps it, so a faster wind goes above
// 1.
constexpr float kArborFullWind = 1341.1229f;
constexpr int32_t kArborSortBin = 2;
constexpr float kArborPi = 3.14159265358979f;

// One forest at a time: the running tree index and the current LOD
// distances in metres (main thread, and the loading thread while the
// course loads).
int32_t g_arborTreeIndex = 0;
float g_arborLodNear = 40.0f;
float g_arborLodFar = 180.0f;
// The distances the detail level chose, before the zoom rescales them.
float g_arborLodBase[2] = {40.0f, 180.0f};


// Arguments for LoadTreeOnMain, bundled because a main-thread call takes a single pointer. It
// lives on LoadTrees' stack, so the call must be finished before the loop goes on.
struct tArborTreeLoad {
    CArborForest* forest;
    CArborWrapper* tree;
    const char* path;
    int32_t windMatrices;
};

// Argument of InitGraphicsOnMain, with its own copy of the folder text.
struct tArborGraphicsJob {
    CArborForest* forest;
    std::string folder;
};

tSHLighting* ArborLighting()
{
    return tSHLighting::Find();
}

// Missing lighting counts as not full.
bool ArborIsFullLighting(const tSHLighting* lighting)
{
    return lighting && lighting->GetLevel() == 2;
}

// Wraps to the range above -pi up to and including pi: 3.5 becomes about -2.783, and the -pi that
// remainder can return becomes pi.
float ArborWrapAngle(float a)
{
    a = std::remainder(a, 2.0f * kArborPi);
    return a <= -kArborPi ? a + 2.0f * kArborPi : a;
}

// Without a loading manager the function is called directly, on the caller's thread.
void RunOnMain(void (*function)(void*), void* argument)
{
    if (tLoadingManager* loader = tLoadingManager::Get())
        loader->CallOnMainThread(function, argument);
    else
        function(argument);
}

// The current target's (or else the screen's) width over its height, into
// the float the argument points at.
void ArborScreenAspect(void* aspect)
{
    const tPXBitmap* target = PXScreen_GetCurrentTarget();
    const float w = target ? float(target->GetImageWidth()) : float(PXScreen_GetWidth());
    const float h = target ? float(target->GetImageHeight()) : float(PXScreen_GetHeight());
    *static_cast<float*>(aspect) = h > 0.0f ? w / h : 1.0f;
}

}  // namespace

// ---- Construction --------------------------------------------------------------

tSHArborComponent::tSHArborComponent(tCGEntity* owner, const char* environment)
    : tCGComponentFamily<tSHArborComponent>(owner), MSD3DResource("Undefined")
{
    // Kept as a copy because OnDeviceReset runs Setup again and needs the name then.
    std::snprintf(m_environment, sizeof m_environment, "%s", environment ? environment : "");
    Setup();
    SetInstancePoolSize(kInitialPool);
}

// The order matters: restoring hidden trees follows pointers held in the records, removal resets
// those records, and the forest goes last because its cull engines are used by the steps before
// it.
tSHArborComponent::~tSHArborComponent()
{
    RestoreHiddenTrees();
    RebuildCullCells();
    RemoveAllTreeInstances();
    ClearTreeCollision();
    ReleaseForest();
}

// Immediate mode is released only while a forest exists, so a second call, as in the destructor
// after a device loss, does nothing.
void tSHArborComponent::ReleaseForest()
{
    if (!m_forest)
        return;
    CArbImmediateMode::ReleaseImmediateMode();
    m_forest.reset();
}

// Runs through RunOnMain, hence static with a void pointer. The forest must already exist, and the
// device is handed to the Arbor classes before anything is built with it.
void tSHArborComponent::SetupOnMain(void* self)
{
    auto* c = static_cast<tSHArborComponent*>(self);
    plat::d3d::Device* device = PXScreen_GetDevice();
    c->m_device = device;
    CArbTexture::SetDevice(device);
    CArbGeometryBuffer::SetDevice(device);
    CArbGeometryBuffer::SetStateDevice(device);
    CArbEffect::SetDevice(device);
    SArbDeviceCaps caps;
    ArbReadDeviceCaps(device, &caps);
    tDetailInputs in;
    const tPXIni::tVariable* detail = PXIni_FindVariable("config", "Tree Detail");
    const tPXIni::tVariable* depthOfField = PXIni_FindVariable("config", "DepthOfField");
    in.hasTreeDetail = detail != nullptr;
    in.treeDetail = detail ? detail->GetInt() : 0;
    if (const tSHCourseSettingsComponent* settings =
            tCGComponentFamily<tSHCourseSettingsComponent>::FindByEntityName(SETTINGS_ENTITY))
        in.distanceMode = settings->m_treeDetail;
    in.shadowMode = PXRender_GetShadowMode();
    in.depthOfField = depthOfField && depthOfField->GetInt() != 0;
    in.shaderLevel2 = ArbSupportsShaderLevel(caps, 2);
    in.maxVertexIndex = caps.maxVertexIndex;
    // The current distances go in as the fallback for when neither the config nor the course
    // settings choose any.
    const tDetailChoice choice = ChooseDetail(in, g_arborLodNear, g_arborLodFar);
    c->m_detail = choice.level;
    // The base copy is what SetLodZoom multiplies, so it is set together with the live value.
    g_arborLodNear = g_arborLodBase[0] = choice.nearLod;
    g_arborLodFar = g_arborLodBase[1] = choice.farLod;
    CArbGeometryBuffer::SetShortIndices(choice.shortIndices);
    const bool lowEnd = choice.lowEnd;
    c->m_lowEnd = lowEnd;
    CArbImmediateMode::InitImmediateMode(device, c->m_detail, lowEnd);

    CArborForest* forest = c->m_forest.get();
    tSHLighting* lighting = ArborLighting();
    forest->SetAtmosphereEnabled(ArborIsFullLighting(lighting) && lighting->GetAtmosphere());
    // The component goes along as user data, since AtmosphereAt reads the camera position from it.
    forest->SetAtmosphereSource(&tSHArborComponent::AtmosphereAt, c);
    if (lighting) {
        const pvector& sun = lighting->GetSunDirection();
        const float direction[3] = {sun.x, sun.y, sun.z};
        forest->SetLight(direction, lighting->GetSunDiffuse(), 1.0f);
    }
    c->SetupWind();
    CArborRT::SetTextureFlip(true);
}

// Runs at construction and again after a device reset. The device setup comes before the trees
// load, and the collision export comes last because it reads the loaded trees.
void tSHArborComponent::Setup()
{
    g_arborTreeIndex = 0;
    m_forest = std::make_unique<CArborForest>();
    RunOnMain(&tSHArborComponent::SetupOnMain, this);
    LoadTreeList(m_environment);
    ExportTreeCollision();

    // Starting values until PrepareView copies the camera's: near plane, far plane, aspect and
    // field of view in degrees. SetProjection takes them in another order, aspect and field of
    // view first.
    m_projection[0] = 100.0f;
    m_projection[1] = 500000.0f;
    // The screen belongs to the main thread: its aspect is read there.
    RunOnMain(&ArborScreenAspect, &m_projection[2]);
    m_projection[3] = 40.0f;
    // Each view is selected before its projection is set, which leaves the last view selected
    // afterwards.
    for (int v = 0; v < kViews; ++v) {
        m_forest->SetViewIndex(v);
        m_forest->SetProjection(m_projection[2], m_projection[3], m_projection[0], m_projection[1]);
    }
}

// Strength is the cube of speed over kArborFullWind, so half that speed gives 0.125. The direction
// is divided by the full three-axis length but its z stays 0, so a slanting wind yields a vector
// shorter than 1.
void tSHArborComponent::WindFromVelocity(const pvector& v, float* direction, float* strength)
{
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    direction[0] = direction[1] = direction[2] = 0.0f;
    *strength = 0.0f;
    // Written as a negated test so that a NaN speed also ends here, with zero direction and
    // strength.
    if (!(squared > 0.0f))
        return;
    const float length = std::sqrt(squared);
    const float s = length / kArborFullWind;
    *strength = s * s * s;
    direction[0] = v.x / length;
    direction[1] = v.y / length;
}

// Called at setup and again by each SubmitTrees, so the forest follows the wind entity as its
// velocity changes.
void tSHArborComponent::SetupWind()
{
    if (!m_forest)
        return;
    float direction[3];
    float strength = 0.0f;
    WindFromVelocity(SHWind_GetVelocity(), direction, &strength);
    m_forest->SetWindDirection(direction[0], direction[1], 0.0f);
    m_forest->SetWindStrength(strength);
    m_forest->ApplyWind();
}

// The config's tree detail wins, then a course distance mode of 0 to 2, then the distances passed
// in. Only the config changes the level, which is otherwise the highest. A tree detail of 7 is
// clamped to 3 and gives 40 and 180 metres; 1 gives 10 and 80 and the low-end path.
tSHArborComponent::tDetailChoice tSHArborComponent::ChooseDetail(const tDetailInputs& in, float nearLod, float farLod)
{
    static constexpr float kModes[3][2] = {{20.0f, 60.0f}, {40.0f, 180.0f}, {200.0f, 500.0f}};
    tDetailChoice out;
    out.level = kDetailLevels - 1;
    out.nearLod = nearLod;
    out.farLod = farLod;
    out.lowEnd = !in.shaderLevel2;
    if (in.hasTreeDetail) {
        // Below 0 is level 0: the tables hold levels 0 to 3 only.
        const int32_t l = in.treeDetail < 0 ? 0 : (in.treeDetail > kDetailLevels - 1 ? kDetailLevels - 1 : in.treeDetail);
        out.level = l;
        out.nearLod = kArborNearTable[l];
        out.farLod = kArborFarTable[l];
        out.lowEnd = out.lowEnd || l <= 1;
    } else if (in.distanceMode >= 0 && in.distanceMode <= 2) {
        out.nearLod = kModes[in.distanceMode][0];
        out.farLod = kModes[in.distanceMode][1];
    }
    // Shadow mode 3 or depth of field cancels a low-end choice made above, whether it came from
    // the shader level or the detail level.
    if (in.shadowMode == 3 || in.depthOfField)
        out.lowEnd = false;
    // A device that indexes no further than 16 bits takes the low-end path.
    out.shortIndices = in.maxVertexIndex < 0x10000;
    // Tested last so that nothing above can undo it. A highest index of 0xFFFF counts as short,
    // 0x10000 does not.
    if (out.shortIndices)
        out.lowEnd = true;
    return out;
}

// Either line-end character ends a name and empty runs are dropped, so CR LF pairs and blank lines
// add nothing. Spaces are kept. The text needs no terminator, since the size bounds both loops.
std::vector<std::string> tSHArborComponent::SplitTreeList(const char* text, size_t size)
{
    std::vector<std::string> names;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\r' && text[end] != '\n')
            ++end;
        if (end > at)
            names.emplace_back(text + at, end - at);
        at = end + 1;
    }
    return names;
}

// Keeps the closing slash, so a file name can be appended directly; a path without a slash gives
// an empty string.
std::string tSHArborComponent::GetPathFolder(const char* path)
{
    const std::string p = path ? path : "";
    const size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

// Appends to paths without clearing it. True means the file was read, even if it held no usable
// name.
bool tSHArborComponent::ReadTreeList(const char* path, const char* folder, std::vector<std::string>* paths)
{
    const int64_t size = PXFile_GetSizeByName(path);
    if (size < 1)
        return false;
    void* text = nullptr;
    const uint64_t bytes = PXFile_Load(path, 0x80100000u, &text, 0);
    bool ok = false;
    if (text && bytes > 0) {
        for (const std::string& name : SplitTreeList(static_cast<const char*>(text), size_t(bytes))) {
            char treePath[kTextSize * 2 + 8];
            // Names that do not fit the path are refused, never cut.
            const int n = std::snprintf(treePath, sizeof treePath, "%s\\%s.atr", folder, name.c_str());
            // snprintf returns the length it wanted to write, so a result of kTextSize or more
            // marks a path over the limit, although the local buffer is larger than that.
            if (n < 0 || size_t(n) >= kTextSize) {
                PXDebug_Printf("Arbor: tree name too long for its path: %s\n", name.c_str());
                continue;
            }
            paths->push_back(treePath);
        }
        ok = true;
    }
    // Also reached when a buffer came back with zero bytes, so it is freed then too.
    if (text)
        PXFile_Free(text);
    return ok;
}

// Builds the list's path from the environment name and keeps the folder in m_treeFolder, where
// LoadTrees looks for the wind file. True means the list was read, not that any tree loaded.
bool tSHArborComponent::LoadTreeList(const char* environment)
{
    const int e = std::snprintf(m_listEnvironment, sizeof m_listEnvironment, "%s", environment ? environment : "");
    const int f = std::snprintf(m_treeFolder, sizeof m_treeFolder, "Environments\\%s\\%s", m_listEnvironment, "Arbors");
    char listPath[kTextSize];
    const int l = std::snprintf(listPath, sizeof listPath, "%s\\ArborList.txt", m_treeFolder);
    // Names past the 256-byte fields are refused, never cut.
    if (e < 0 || size_t(e) >= kTextSize || f < 0 || size_t(f) >= kTextSize || l < 0 || size_t(l) >= kTextSize) {
        // Emptied so that no cut-off folder name stays behind for later use.
        m_treeFolder[0] = '\0';
        PXDebug_Printf("Arbor: environment name too long: %s\n", environment);
        return false;
    }
    std::vector<std::string> paths;
    if (!ReadTreeList(listPath, m_treeFolder, &paths))
        return false;
    LoadTrees(paths);
    return true;
}

// An empty error string means success: the forest then takes the tree pointer, while a tree that
// failed is deleted here. Placement indices refer to the forest's list, which a failed tree never
// joins.
void tSHArborComponent::LoadTreeOnMain(void* job)
{
    auto* load = static_cast<tArborTreeLoad*>(job);
    const std::string error = load->tree->LoadTree(load->path, load->windMatrices, 1, -1.0f, -1.0f);
    if (error.empty()) {
        load->forest->AddTree(load->tree);
    } else {
        ArbError("ATR load failure - %s", load->path);
        delete load->tree;
    }
    load->tree = nullptr;
}

void tSHArborComponent::InitGraphicsOnMain(void* job)
{
    auto* g = static_cast<tArborGraphicsJob*>(job);
    g->forest->InitGraphics(g->folder.c_str());
}

// Loads the wind, then the trees, then the graphics and cull engines, each step needing the one
// before. A tree that fails is skipped; only when none is left does the method stop early.
void tSHArborComponent::LoadTrees(const std::vector<std::string>& paths)
{
    if (!m_forest)
        return;
    char windPath[kTextSize + 16];
    std::snprintf(windPath, sizeof windPath, "%s\\ArborWind.ini", m_treeFolder);
    m_forest->LoadArborWind(windPath);
    // Read after the wind file and before the first tree, because each tree is loaded for this
    // number of matrices.
    const int32_t windMatrices = int32_t(m_forest->GetWind().GetNumWindMatrices());
    for (const std::string& path : paths) {
        tArborTreeLoad load{m_forest.get(), new CArborWrapper, path.c_str(), windMatrices};
        ++g_arborTreeIndex;
        RunOnMain(&tSHArborComponent::LoadTreeOnMain, &load);
    }
    if (m_forest->GetTrees().empty()) {
        ArbError("No ATR files loaded");
        return;
    }
    // Any path would do for the folder, since ReadTreeList puts the same one in front of every
    // name.
    tArborGraphicsJob graphics{m_forest.get(), GetPathFolder(paths.empty() ? "" : paths.front().c_str())};
    RunOnMain(&tSHArborComponent::InitGraphicsOnMain, &graphics);
    // The cull engines are given the tree count, so they can be set up only after all loads are
    // done.
    const int trees = int(m_forest->GetTrees().size());
    for (int v = 0; v < kViews; ++v)
        m_forest->GetCullEngine(v).Init(kForestExtent, kForestExtent, trees, 16, 16);
}

size_t tSHArborComponent::GetTreeCount() const
{
    return m_forest ? m_forest->GetTrees().size() : 0;
}

// ---- Placement -----------------------------------------------------------------

void tSHArborComponent::SetInstancePoolSize(int32_t n)
{
    if (n < 0)
        n = 0;
    // Capacity grows by whole blocks and never shrinks: a request for 1500 allocates two blocks,
    // 2048 records, while the pool size becomes 1500.
    while (m_poolCapacity < n) {
        m_blocks.emplace_back(new CArborInstance[kArborPoolBlock]);
        m_poolCapacity += kArborPoolBlock;
    }
    // A smaller size must not cut off a record in use, so the pool ends no lower than the last
    // taken slot. Asking for 10 with slot 40 taken gives 41.
    int32_t highest = 0;
    for (int32_t i = 0; i < m_poolSize; ++i)
        if (GetPoolRecord(i)->GetSlotOwner())
            highest = i + 1;
    m_poolSize = n > highest ? n : highest;
}

// The range is the allocated capacity, not the pool size, so that full walks reach each record.
// Index 1500 is record 476 of the second block.
CArborInstance* tSHArborComponent::GetPoolRecord(int32_t i) const
{
    if (i < 0 || i >= m_poolCapacity)
        return nullptr;
    return &m_blocks[size_t(i / kArborPoolBlock)][size_t(i % kArborPoolBlock)];
}

// The caller keeps k and taken between calls, so the views of one placement share a single sweep
// that passes each slot at most once. On success k stays at the free slot; once the caller sets
// its owner, the next call steps over it.
CArborInstance* tSHArborComponent::FindFreeRecord(int32_t& k, int32_t& taken)
{
    const int32_t n = m_poolSize;
    if (n <= 0)
        return nullptr;
    if (k < 0 || k >= n)
        k = 0;
    while (taken < n) {
        CArborInstance* r = GetPoolRecord(k);
        if (!r->GetSlotOwner())
            return r;
        ++taken;
        k = k + 1 < n ? k + 1 : 0;
    }
    return nullptr;
}

// Creates one record per wanted view, linked from view 0's record, which is returned. With
// previous set, its records are reused and moved. A tree index past the list is refused and leaves
// previous untouched; a negative one removes it. The caller must run RebuildCullCells afterwards.
CArborInstance* tSHArborComponent::AddTreeInstance(const tSHTreePlacement& placement, void* owner, uint32_t colour,
                                                   CArborInstance* previous, int32_t startIndex)
{
    (void)owner;
    if (!m_forest || placement.tree >= int32_t(m_forest->GetTrees().size()))
        return nullptr;
    CArborWrapper* tree = placement.tree >= 0 ? m_forest->GetTrees()[size_t(placement.tree)] : nullptr;
    int32_t k = startIndex == -1 ? 0 : startIndex;
    int32_t taken = 0;
    CArborInstance* result = previous;
    for (int v = 0; v < 4; ++v) {
        CArborInstance* p = previous ? (v == 0 ? previous : previous->m_apViewCopies[v]) : nullptr;
        // An existing record leaves its cull engine before it moves and joins again after
        // PlaceInstance.
        if (p)
            m_forest->GetCullEngine(v).RemoveInstance(p);
        // Bit v asks for view v, so a mask of 5 means views 0 and 2. Views 2 and 3 are granted
        // only in shadow mode 3, so view 2 is dropped in other modes.
        bool wanted = (placement.viewMask >> v & 1) != 0;
        if (v >= 2 && PXRender_GetShadowMode() != 3)
            wanted = false;
        if (!wanted || !tree) {
            // For view 0 this frees the linked copies as well, so no result is left; for a later
            // view it frees that copy alone and its link is cleared.
            RemoveTreeInstance(p);
            if (result && v > 0)
                result->m_apViewCopies[v] = nullptr;
            if (v == 0)
                result = nullptr;
            continue;
        }
        CArborInstance* record = p;
        if (!record) {
            // When the pool is full the loop stops, and the views placed so far remain.
            record = FindFreeRecord(k, taken);
            if (!record)
                break;
            *record = CArborInstance();
            record->SetTree(tree);
            // A non-null owner is what marks the slot as taken for FindFreeRecord.
            record->SetSlotOwner(tree);
            record->m_uiView = uint8_t(v);
            record->m_uiGeometryMask = 0x0F;
            if (v > 0) {
                // Copies for the other views drop this geometry bit when the tree has leaf cards,
                // turning 0x0F into 0x0B.
                if (tree->HasLeafCards())
                    record->m_uiGeometryMask &= uint8_t(~0x04);
            } else {
                // The bytes are inverted: 0 is stored as 1.0 and 255 as 0.0. Only a new view 0
                // record gets them, so a moved one keeps its old colour.
                record->m_afPickColour[0] = float(255 - (colour & 0xFF)) / 255.0f;
                record->m_afPickColour[1] = float(255 - (colour >> 8 & 0xFF)) / 255.0f;
                record->m_fExtraValue = 4294967296.0f;
                result = record;
            }
        }
        if (v == 0)
            result = record;
        PlaceInstance(record, placement);
        m_forest->GetCullEngine(v).AddInstance(record);
        if (result)
            result->m_apViewCopies[v] = record;
    }
    return result;
}

void tSHArborComponent::PlaceInstance(CArborInstance* record, const tSHTreePlacement& placement)
{
    // Entry 0 points at the record itself, in view copies too, so RemoveTreeInstance works on
    // whichever record it is given.
    record->m_apViewCopies[0] = record;
    record->SetScale(placement.scale);
    record->SetPosition(placement.position);
    record->SetRotation(placement.rotation);
    record->SetWindMatrixOffset(float(std::rand()) / 32767.0f);
    // Without effects the fixed-function passes draw from world matrices and
    // leaf centres, built here once.
    if (!CArbGeometryBuffer::GetEffectsEnabled() && record->GetTree()) {
        record->UpdateTransform();
        record->ComputeLeafPositions(record->GetTree(), false);
    }
}

// Frees the record together with the copies linked from it, and takes each out of the cull engine
// of its own view. The slots become free for reuse, so pointers to them must be dropped by the
// caller.
void tSHArborComponent::RemoveTreeInstance(CArborInstance* record)
{
    if (!record)
        return;
    record->m_apViewCopies[0] = record;
    // The links are copied out first because resetting a record wipes its own array of them.
    CArborInstance* copies[kViews];
    for (int v = 0; v < kViews; ++v)
        copies[v] = record->m_apViewCopies[v];
    for (CArborInstance* copy : copies) {
        if (!copy)
            continue;
        copy->ReleaseLeafPositions();
        if (m_forest && copy->m_uiView < kViews)
            m_forest->GetCullEngine(copy->m_uiView).RemoveInstance(copy);
    }
    // Runs downwards so that the record passed in, entry 0, is reset last.
    for (int v = kViews - 1; v >= 0; --v)
        if (copies[v])
            *copies[v] = CArborInstance();
}

void tSHArborComponent::RemoveAllTreeInstances()
{
    if (!m_forest)
        return;
    // Walks the whole capacity rather than the pool size. Copies freed along with their view 0
    // record have no tree any more and are passed over.
    for (int32_t i = 0; i < m_poolCapacity; ++i) {
        CArborInstance* r = GetPoolRecord(i);
        if (r->GetTree())
            RemoveTreeInstance(r);
    }
    RebuildCullCells();
    for (int v = 0; v < kViews; ++v)
        m_forest->GetCullEngine(v).ReleaseRenderBuffers();
    // RemoveTreeInstance has reset the records by now, so none of them still points at a collision
    // instance.
    TreeCollision_Get().FreeInstances();
}

// Run once after a batch of adds or removes rather than after each; AddTreeInstance and
// RestoreHiddenTrees leave the call to their callers.
void tSHArborComponent::RebuildCullCells()
{
    if (!m_forest)
        return;
    for (int v : {1, 2, 3, 4, 0})
        m_forest->GetCullEngine(v).UpdateCull();
}

// Hides trees inside a radius that is nearRadius beside and behind the heading and swells to
// farRadius straight ahead. With 100 and 500, a tree 60 degrees off the heading is hidden within
// 100 + 0.5 * 400 = 300. The earlier set is restored first, so calls replace each other. farRadius
// must not be below nearRadius, as it bounds the cell search.
void tSHArborComponent::HideTreesNear(const pvector& p, float nearRadius, float farRadius, float heading)
{
    RestoreHiddenTrees();
    RebuildCullCells();
    const tTreeCollision& grid = TreeCollision_Get();
    tCollisionCell cells[tCollisionGrid::kSweepCells];
    const int32_t count = grid.CellsInSquare(p, farRadius, cells, tCollisionGrid::kSweepCells);
    const float h = ArborWrapAngle(heading);
    for (int32_t c = 0; c < count; ++c) {
        for (const tCollisionGrid::tEntry* e = grid.GetCellList(cells[c]); e; e = e->next) {
            // A list may also carry entries of other cells, which are skipped here.
            if (!(e->cell == cells[c]))
                continue;
            auto* tree = static_cast<tTreeCollision::tTreeInstance*>(e->object);
            if (!tree || tree->HasFlags(tTreeCollision::kFlagHidden))
                continue;
            const float dx = tree->position.x - p.x, dy = tree->position.y - p.y;
            // The difference is wrapped again, so that bearings of 170 and -170 degrees count as
            // 20 apart, not 340.
            const float alpha = std::fabs(ArborWrapAngle(ArborWrapAngle(std::atan2(dy, dx)) - h));
            const float radius =
                alpha > kArborPi / 2.0f ? nearRadius : nearRadius + std::cos(alpha) * (farRadius - nearRadius);
            if (dx * dx + dy * dy >= radius * radius)
                continue;
            // The flag also keeps a tree met a second time from entering m_hidden twice, through
            // the test above.
            tree->SetFlags(tTreeCollision::kFlagHidden, true);
            // Set by ExportInstanceCollision; a tree without an owner is only flagged, with no
            // record to take out of view.
            auto* record = static_cast<CArborInstance*>(tree->owner);
            if (!record)
                continue;
            m_hidden.push_back(record);
            for (CArborInstance* copy : record->m_apViewCopies)
                if (copy && m_forest && copy->m_uiView < kViews)
                    m_forest->GetCullEngine(copy->m_uiView).RemoveInstance(copy);
        }
    }
    RebuildCullCells();
}

// m_hidden holds plain pointers into the pool, so this must run before the records are reset or
// the collision instances freed.
void tSHArborComponent::RestoreHiddenTrees()
{
    for (CArborInstance* record : m_hidden) {
        if (auto* tree = static_cast<tTreeCollision::tTreeInstance*>(record->GetCollisionInstance()))
            tree->SetFlags(tTreeCollision::kFlagHidden, false);
        for (CArborInstance* copy : record->m_apViewCopies)
            if (copy && m_forest && copy->m_uiView < kViews)
                m_forest->GetCullEngine(copy->m_uiView).AddInstance(copy);
    }
    m_hidden.clear();
}

// Makes one collision type per loaded tree, at the same index as in the forest, so that
// ExportInstanceCollision can find it through GetForestIndex.
void tSHArborComponent::ExportTreeCollision()
{
    if (!m_forest)
        return;
    ClearTreeCollision();
    tTreeCollision& grid = TreeCollision_Get();
    const auto& trees = m_forest->GetTrees();
    grid.AllocTreeTypes(int32_t(trees.size()));
    grid.InitGrid(kForestExtent, kForestExtent, 32, 32, 1024);
    m_treeModels.assign(trees.size(), nullptr);
    for (size_t i = 0; i < trees.size(); ++i) {
        tTreeCollision::tTreeType* model = grid.GetTreeType(int32_t(i));
        if (!model)
            continue;
        const int n = trees[i]->GetNumCollisionObjects();
        model->AllocShapes(n);
        for (int j = 0; j < n; ++j) {
            // Starts at -1 so that an object reporting no kind is skipped; kinds 0 to 2 are passed
            // on.
            int kind = -1;
            float position[3] = {}, dimensions[3] = {}, angles[3] = {};
            trees[i]->GetCollisionObject(j, &kind, position, dimensions, angles);
            if (kind < 0 || kind > 2)
                continue;
            model->SetShape(j, kind, pvector(position[0], position[1], position[2]), dimensions[0], dimensions[1],
                            pvector(angles[0], angles[1], angles[2]));
        }
        m_treeModels[i] = model;
    }
}

// Call after the trees are placed. The first pass counts and the second fills, so the instances
// are allocated in one go. Only view 0 records count, which gives each tree one collision instance
// however many views draw it.
void tSHArborComponent::ExportInstanceCollision()
{
    if (!m_forest)
        return;
    tTreeCollision& grid = TreeCollision_Get();
    int32_t count = 0;
    for (int32_t i = 0; i < m_poolCapacity; ++i) {
        const CArborInstance* r = GetPoolRecord(i);
        count += r->GetTree() && r->m_uiView == 0;
    }
    grid.AllocInstances(count);
    int32_t next = 0;
    for (int32_t i = 0; i < m_poolCapacity; ++i) {
        CArborInstance* r = GetPoolRecord(i);
        if (!r->GetTree() || r->m_uiView != 0)
            continue;
        const int index = r->GetTree()->GetForestIndex();
        auto* model = index >= 0 && size_t(index) < m_treeModels.size()
                          ? static_cast<tTreeCollision::tTreeType*>(m_treeModels[size_t(index)])
                          : nullptr;
        // The count is therefore an upper limit: next advances only for records that have a
        // collision type.
        if (!model)
            continue;
        tTreeCollision::tTreeInstance* tree = grid.GetInstance(next++);
        const float* at = r->GetPosition();
        tree->Set(model, pvector(at[0], at[1], at[2]), r->GetScale(), r->GetRotation());
        // The link runs both ways: HideTreesNear goes from the collision tree to its record,
        // RestoreHiddenTrees back again.
        tree->owner = r;
        r->SetCollisionInstance(tree);
        grid.AddInstance(tree);
    }
}

// Keeps the length of m_treeModels but nulls its entries, and clears the records' pointers, since
// what both referred to has been freed.
void tSHArborComponent::ClearTreeCollision()
{
    TreeCollision_Get().FreeAll();
    m_treeModels.assign(m_treeModels.size(), nullptr);
    for (int32_t i = 0; i < m_poolCapacity; ++i)
        GetPoolRecord(i)->SetCollisionInstance(nullptr);
}

// ---- Frame ---------------------------------------------------------------------

void tSHArborComponent::SetCullView(int32_t v)
{
    if (m_forest)
        m_forest->SetViewIndex(v);
}

// The flag is kept here as well because PrepareView takes its alpha test setting from it and
// DrawTrees passes it to the draw.
void tSHArborComponent::SetSunShadowPass(bool on)
{
    m_sunShadowPass = on ? 1 : 0;
    if (m_forest)
        m_forest->SetSunShadowMode(on);
}

// Changes the live distances only; the next SetLodZoom replaces them with scaled base values.
void tSHArborComponent::SetLodDistances(float nearDistance, float farDistance)
{
    g_arborLodNear = nearDistance;
    g_arborLodFar = farDistance;
}

// Scales from the base, so repeated calls do not build up: from 40 and 180, a zoom of 2 gives 80
// and 360, and a zoom of 1 brings back 40 and 180.
void tSHArborComponent::SetLodZoom(float zoom)
{
    g_arborLodNear = g_arborLodBase[0] * zoom;
    g_arborLodFar = g_arborLodBase[1] * zoom;
}

float tSHArborComponent::GetLodNear()
{
    return g_arborLodNear;
}

float tSHArborComponent::GetLodFar()
{
    return g_arborLodFar;
}

int32_t tSHArborComponent::SubmitTrees()
{
    // Without a forest, or a forest without trees, nothing is drawn.
    if (!m_forest || m_forest->GetTrees().empty())
        return 1;
    SetupWind();
    int16_t* counter = PXBinSort_GetCounterA(kArborSortBin);
    // Taking the bin's counter as key gives successive submissions rising keys; without a counter
    // the key is 0.
    const int32_t key = counter ? (*counter)++ : 0;
    PXBinSort_Add(kArborSortBin, this, nullptr, key, 0);
    m_forest->SetSunShadowMember(true);
    return 1;
}

void tSHArborComponent::PrepareView(const pxcamera& camera, int32_t modelPass)
{
    if (!m_forest)
        return;
    m_projection[0] = camera.nearPlane;
    m_projection[1] = camera.farPlane;
    m_projection[2] = camera.aspect;
    // The camera holds radians, while the forest's projection is given degrees.
    m_projection[3] = camera.fov * 180.0f / kArborPi;
    m_forest->SetProjection(m_projection[2], m_projection[3], m_projection[0], m_projection[1]);

    if (modelPass == 2) {
        // Pass 2 measures detail from m_shadowLodPoint instead of the camera and uses only the far
        // distance. The factor 100 turns metres into world units: 180 gives 7200 and 9000.
        m_forest->SetLodDistances(g_arborLodFar * 100.0f * 0.4f, g_arborLodFar * 100.0f * 0.5f);
        const float point[3] = {m_shadowLodPoint.x, m_shadowLodPoint.y, m_shadowLodPoint.z};
        m_forest->SetLodPosition(point);
        m_forest->SetAlphaTestEnabled(false);
    } else {
        m_forest->SetLodDistances(g_arborLodNear * 100.0f, g_arborLodFar * 100.0f);
        const float point[3] = {camera.position.x, camera.position.y, camera.position.z};
        m_forest->SetLodPosition(point);
        m_forest->SetAlphaTestEnabled(m_sunShadowPass != 0);
    }
    // Stored before UpdateView and the draw, since AtmosphereAt measures its fog from this
    // position.
    m_cameraPosition[0] = camera.position.x;
    m_cameraPosition[1] = camera.position.y;
    m_cameraPosition[2] = camera.position.z;
    const float focus[3] = {0.0f, 0.0f, 0.0f};
    m_forest->UpdateView(m_cameraPosition, &camera.projection.m[0][0], &camera.view.m[0][0],
                         &camera.projection.m[0][0], &camera.view.m[0][0], m_viewRefresh != 0, focus);
    // The refresh is asked for once; OnDeviceReset sets it again.
    m_viewRefresh = 0;
}

// Both outputs take four floats, the last being 1 for extinction and 0 for inscattering. Without
// an atmosphere it returns false and leaves them unwritten.
bool tSHArborComponent::AtmosphereAt(const float* point, float* extinction, float* inscattering, void* user)
{
    auto* c = static_cast<tSHArborComponent*>(user);
    const tSHLighting* lighting = ArborLighting();
    const tSHAtmosphere* atmosphere = lighting ? lighting->GetAtmosphere() : nullptr;
    if (!atmosphere)
        return false;
    pvector e, s;
    atmosphere->GetFogFrom(pvector(c->m_cameraPosition[0], c->m_cameraPosition[1], c->m_cameraPosition[2]),
                           pvector(point[0], point[1], point[2]), &e, &s);
    const float ev[4] = {e.x, e.y, e.z, 1.0f}, sv[4] = {s.x, s.y, s.z, 0.0f};
    std::memcpy(extinction, ev, sizeof ev);
    std::memcpy(inscattering, sv, sizeof sv);
    return true;
}

void tSHArborComponent::DrawTrees()
{
    if (!m_forest)
        return;
    auto* device = static_cast<plat::d3d::Device*>(m_device);
    const bool effects = CArbGeometryBuffer::GetEffectsEnabled();
    const pxcamera* camera = PXScreen_GetCurrentCamera();
    if (!camera)
        return;
    // The projection is passed only when effects are off; with effects on the argument is null.
    ArbBeginForestDraw(device, effects, effects ? nullptr : &camera->projection.m[0][0]);
    // The forest sets device state without going through the state machine, so the machine's
    // cached values are dropped here and again after the draw.
    if (tMS3DStateMachine* machine = MS3DState_GetMachine())
        machine->Invalidate();
    const float time = float(PXSys_GetTime()) / 1000.0f;
    const uint32_t fog = camera->fogColour;
    // The packed colour has alpha in its top byte, then red, green and blue; the array puts alpha
    // last.
    const float fogColour[4] = {float(fog >> 16 & 0xFF) / 255.0f, float(fog >> 8 & 0xFF) / 255.0f,
                                float(fog & 0xFF) / 255.0f, float(fog >> 24 & 0xFF) / 255.0f};
    m_forest->SetFog(camera->fogStart, camera->fogEnd, fogColour);
    tSHLighting* lighting = ArborLighting();
    // Without lighting the sun stays a zero vector with white light.
    float sun[3] = {0.0f, 0.0f, 0.0f};
    const float white[3] = {1.0f, 1.0f, 1.0f};
    const float* sunColour = lighting ? lighting->GetSunDiffuse() : white;
    if (lighting) {
        const pvector& d = lighting->GetSunDirection();
        sun[0] = d.x;
        sun[1] = d.y;
        sun[2] = d.z;
    }
    m_forest->SetLight(sun, sunColour, 1.0f);
    m_forest->AdvanceWind(time);
    if (!effects)
        ArbSetFixedFunctionLight(device, sun, sunColour);

    PrepareView(*camera, PXModel_RenderPass(8));
    m_forest->Draw(0x0F, m_sunShadowPass);
    if (tMS3DStateMachine* machine = MS3DState_GetMachine())
        machine->Invalidate();
    ArbEndForestDraw(device);
    // The forest set declarations and shaders behind the engine's records.
    MS3D_ClearStateRecords();
    // Copied first because the camera pointer refers to the current camera, the very thing this
    // call sets again.
    pxcamera current = *camera;
    PXScreen_SetCamera(nullptr, &current);
}

// ---- Device loss ---------------------------------------------------------------

bool tSHArborComponent::OnDeviceLost(int32_t)
{
    // Saves one placement per view 0 record, with its copies folded into the view mask, so
    // OnDeviceReset can rebuild them all through AddTreeInstance.
    m_saved.clear();
    if (m_forest) {
        const auto& trees = m_forest->GetTrees();
        for (int32_t i = 0; i < m_poolCapacity; ++i) {
            CArborInstance* r = GetPoolRecord(i);
            if (!r->GetTree() || r->m_uiView != 0)
                continue;
            tSHTreePlacement saved;
            saved.tree = -1;
            // The tree is saved as an index because the pointers die with the forest. One that is
            // not found stays -1, which AddTreeInstance places nothing for.
            for (size_t t = 0; t < trees.size(); ++t)
                if (trees[t] == r->GetTree())
                    saved.tree = int32_t(t);
            std::memcpy(saved.position, r->GetPosition(), sizeof saved.position);
            saved.rotation = r->GetRotation();
            saved.scale = r->GetScale();
            saved.viewMask = 1;
            // Copies in views 1 and 3 give a mask of 1 + 2 + 8 = 11.
            for (int v = 1; v < kViews; ++v)
                if (r->m_apViewCopies[v])
                    saved.viewMask |= 1 << v;
            m_saved.push_back(saved);
        }
    }
    // Hidden trees come back first, so their copies are freed with the rest.
    RestoreHiddenTrees();
    // Must come before ReleaseForest, as the removal works through the forest's cull engines.
    RemoveAllTreeInstances();
    ReleaseForest();
    m_deviceLost = 1;
    return true;
}

bool tSHArborComponent::OnDeviceReset(int32_t)
{
    // A reset with no loss before it has nothing to rebuild.
    if (!m_deviceLost)
        return true;
    Setup();
    // Reserves five records per placement before any is added, because FindFreeRecord searches
    // only within the pool size: 300 trees ask for 1500.
    SetInstancePoolSize(int32_t(m_saved.size()) * 5);
    for (const tSHTreePlacement& saved : m_saved)
        AddTreeInstance(saved, nullptr, 0, nullptr, -1);
    m_saved.clear();
    // Needs all the placements in, since it counts the records before it allocates.
    ExportInstanceCollision();
    RebuildCullCells();
    m_deviceLost = 0;
    m_viewRefresh = 1;
    return true;
}
