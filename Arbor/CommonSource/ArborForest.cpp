#include "Arbor/CommonSource/ArborForest.h"

#include "Arbor/CommonSource/ArbEffect.h"
#include "Arbor/CommonSource/ArbImmediateMode.h"
#include "Arbor/CommonSource/ArbReport.h"
#include "PXLib/Include/Shared/PXDebug.h"
#include "PXLib/Include/Shared/PXFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

struct SArbCompositeKind {
    const char* conflict;
    const char* failure;
    bool smooth;
};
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

void CArborForest::AddTree(CArborWrapper* tree)
{
    if (!tree)
        return;
    tree->SetForestIndex(int(m_aTrees.size()));
    m_aTrees.push_back(tree);
}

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

void CArborForest::SetLight(const float* direction, const float* colour, float diffuseScale)
{
    std::memcpy(m_afLightDirection, direction, sizeof(m_afLightDirection));
    std::memcpy(m_afLightColour, colour, sizeof(m_afLightColour));
    m_fDiffuseScale = diffuseScale;
}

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

void CArborForest::SetWindStrength(float strength) { m_fWindStrength = strength; }

void CArborForest::ApplyWind()
{
    m_cWind.SetWindStrengthAndDirection(m_fWindStrength, m_afWindDirection[0], m_afWindDirection[1], m_afWindDirection[2]);
}

void CArborForest::SetSunShadowMode(bool on)
{
    m_bSunShadowMode = on;
    g_bArbForestSunShadowMode = on;
}

bool CArborForest::GetSunShadowMode() { return g_bArbForestSunShadowMode; }

void CArborForest::TakeWindOutputs()
{
    m_apWindMatrices.resize(m_cWind.GetNumWindMatrices(), nullptr);
    for (unsigned i = 0; i < m_cWind.GetNumWindMatrices(); ++i)
        m_apWindMatrices[i] = m_cWind.GetWindMatrix(i);
    m_afRockAngles.resize(size_t(m_cWind.GetNumLeafAngles()), 0.0f);
    m_afRustleAngles.resize(size_t(m_cWind.GetNumLeafAngles()), 0.0f);
}

void CArborForest::LoadArborWind(const char* path)
{
    if (!m_cWind.Load(path))
        ArbWarning("Failed to load ArborWind file: [%s]", path ? path : "");
    else
        PXDebug_Printf("[%s] arborwind file successfully loaded\n", path);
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

void CArborForest::SetupKind(CArbTightlyPackedBuffer& buffer,
                             void (CArborWrapper::*setup)(CArbImmediateModeBuffer&, const SArbWindCounts&),
                             void (CArborRT::*release)(), bool (CArborWrapper::*has)() const, int indexKind)
{
    const SArbWindCounts wind = WindCounts();
    bool any = false;
    for (CArborWrapper* tree : m_aTrees) {
        (tree->*setup)(buffer, wind);
        if (release)
            (tree->*release)();
        any = any || (tree->*has)();
    }
    if (!any)
        return;
    buffer.FinishVertices();
    if (indexKind)
        buffer.FinishIndices(indexKind);
}

bool CArborForest::InitGraphics(const char* folder)
{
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
    int firstImage = 0;
    for (CArborWrapper* tree : m_aTrees) {
        tree->InitGraphics(firstImage);
        firstImage += std::max(tree->GetDrawData().m_nNum360Images, 0);
    }
    for (CArborWrapper* tree : m_aTrees)
        tree->DeleteTransientData();
    Build360TexCoords();
    LoadCompositeTextures(folder);
    return SetupEffect();
}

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
static_assert(sizeof(CArborForest::kConstantNames) / sizeof(const char*) == 55, "one record per constant use");

arbor::ArbVector<std::string> CArborForest::EffectMacros(int windMatrices, int leafAngles, size_t tableFloats,
                                                         size_t trees, bool atmosphere, bool* support360)
{
    static const char* const kAnyValue = "no matter";
    const size_t entries = tableFloats >= 4 ? tableFloats / 4 : 1;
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

float CArborForest::BillboardLightAdjust(const float* light, const float* camera)
{
    auto horizontal = [](const float* v, float* out) {
        const float squared = v[0] * v[0] + v[1] * v[1];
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
        if (!m) {
            ArbInternalError("Attempting to pass NULL matrix into SetMatrixIndex()");
            continue;
        }
        matrices.SetMatrixIndex(m->m, int(i));
    }
}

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

void CArborForest::Build360TexCoords()
{
    for (const CArborWrapper* tree : m_aTrees) {
        const CArborWrapper::SDrawData& d = tree->GetDrawData();
        if (d.m_nNum360Images > 0 && d.m_pTexCoords360)
            m_a360Table.insert(m_a360Table.end(), d.m_pTexCoords360, d.m_pTexCoords360 + size_t(d.m_nNum360Images) * 4);
    }
}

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
            const std::string candidate = std::string(folder ? folder : "") + file;
            if (PXFile_GetSizeByName(candidate.c_str()) < 0)
                continue;
            if (!paths[kind].empty() && paths[kind] != candidate) {
                ArbWarning(kArbCompositeKinds[kind].conflict, candidate.c_str(), tree->GetFileName().c_str(),
                           paths[kind].c_str(), reporters[kind]->GetFileName().c_str());
                continue;
            }
            paths[kind] = candidate;
            reporters[kind] = tree;
        }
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

void CArborForest::UpdateView(const float* position, const float* projection, const float* view,
                              const float* cullProjection, const float* cullView, bool force, const float* /*focus*/)
{
    float* storedView = m_aafViews[m_nViewIndex];
    float* storedProjection = m_aafProjections[m_nViewIndex];
    const bool changed = std::memcmp(storedView, view, 64) != 0 || std::memcmp(storedProjection, projection, 64) != 0 ||
                         m_bForceUpdate != 0;
    std::memcpy(storedView, view, 64);
    std::memcpy(storedProjection, projection, 64);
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

void CArborForest::AdvanceWind(float time)
{
    const float dt = time - m_fLastWindTime;
    m_fLastWindTime = time;
    CArborRT::SetTime(time);
    m_cWind.Advance(time, true);
    TakeWindOutputs();
    m_cWind.GetRockAngles(m_afRockAngles);
    m_cWind.GetRustleAngles(m_afRustleAngles);
    m_fSelfShadowPhase += m_cWind.GetFinalStrength() * 40.0f * dt;
    const float phase = m_fSelfShadowPhase;
    m_afSelfShadowMotion[0] = std::cos(0.05f * phase) * std::sin(0.075f * phase) * 0.0015f;
    m_afSelfShadowMotion[1] = std::cos(0.1f * phase) * 0.0015f;
    if (m_cEffect.GetEffect())
        m_acConstants[16].Set2f(m_afSelfShadowMotion[0], m_afSelfShadowMotion[1]);
}
