#include "PCAvatar.h"

#include "PCModel.h"
#include "PXCamera.h"
#include "PXModel.h"
#include "PXSkeleton.h"
#include "MS3DCull.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_pathLock;
// Handle h is entry h - 1; a deque keeps the texts where they are.
std::deque<std::string> g_paths;

}  // namespace

uint32_t PXAvatar_AddModelPath(const char* path)
{
    if (!path)
        return 0;
    std::lock_guard<std::mutex> lock(g_pathLock);
    for (size_t i = 0; i < g_paths.size(); ++i)
        if (g_paths[i] == path)
            return uint32_t(i + 1);
    g_paths.emplace_back(path);
    return uint32_t(g_paths.size());
}

const char* PXAvatar_GetModelPath(uint32_t handle)
{
    std::lock_guard<std::mutex> lock(g_pathLock);
    return handle == 0 || handle > g_paths.size() ? nullptr : g_paths[handle - 1].c_str();
}

// ---- The shared avatar -----------------------------------------------------

tPXAvatar::tPXAvatar(const char* name) : tPXAssetReferenceable(name)
{
    PXMatrix_Copy(&m_transform, PXMatrix_GetIdentity());
}

void tPXAvatar::FreeData()
{
    m_state = kEmpty;
    PXMatrix_Copy(&m_transform, PXMatrix_GetIdentity());
    m_extra = 0;
}

// ---- The platform avatar ---------------------------------------------------

tPXAsset::tType* PCAvatar_GetType()
{
    static tPCAvatar::tType* type = new tPCAvatar::tType;
    return type;
}

bool PCAvatar_Startup()
{
    static bool started = false;
    if (started)
        return false;
    started = true;
    PXAssetPool_RegisterType(PCAvatar_GetType());
    return true;
}

tPCAvatar::~tPCAvatar()
{
    FreeData();
}

tPXAsset::tType* tPCAvatar::GetType()
{
    return PCAvatar_GetType();
}

void tPCAvatar::FreeData()
{
    tPXAvatar::FreeData();
    if (m_model)
        m_model->ReleaseDeferred();
    m_model = nullptr;
}

bool tPCAvatar::Setup(const tPXAvatarSetup& record)
{
    FreeData();
    const char* path = PXAvatar_GetModelPath(record.modelPath);
    if (!path)
        return false;
    tPXAsset* source = PXAssetPool_GetAsset(path, kPXModel_Code, false);
    if (!source)
        return false;
    char name[64];
    std::snprintf(name, sizeof name, "%s_model_%u", GetName(), m_copies++);
    // Copy flag 0x04: the copy owns its morph state.
    tPXAsset* copy = PXAssetPool_CloneAsset(name, kPXModel_Code, source, 0x04);
    source->Release();
    if (!copy)
        return false;
    if (copy->GetType() != tPCModel::Type()) {
        copy->ReleaseDeferred();
        return false;
    }
    m_model = static_cast<tPCModel*>(copy);
    m_record = record;
    m_state = kSetUp;
    return true;
}

void tPCAvatar::SetNodeCount(const tPXSkeleton* skeleton)
{
    m_nodeCount = skeleton ? int32_t(uint16_t(skeleton->GetBoneCount())) : 0;
}

void tPCAvatar::Update(const msmatrix* source, const tPXAvatarWeights* weights)
{
    if (!m_model)
        return;
    msmatrix scale, placed;
    PXMatrix_Scaling(&scale, 10.0f, 10.0f, 10.0f);
    // The transform first, then the scale (row vectors).
    PXMatrix_Multiply(&placed, &scale, &m_transform);
    const int32_t nodes = source ? std::min(m_nodeCount, m_model->GetPaletteCount()) : 0;
    for (int32_t i = 0; i < nodes; ++i)
        PXMatrix_Multiply(m_model->GetNodeMatrix(i), &placed, &source[i]);
    if (m_model->GetMorphMode() != 1 || !weights || weights->count == 0 || !m_model->GetMorphWeights())
        return;
    // The model reads one weight a target: a shorter block keeps the
    // remaining weights as they are.
    const int32_t targets = m_model->GetMorphTargetCount();
    std::vector<float> all(m_model->GetMorphWeights(), m_model->GetMorphWeights() + targets);
    const size_t n = size_t(std::min<int32_t>(weights->count, targets));
    if (n)
        std::memcpy(all.data(), weights + 1, n * sizeof(float));
    m_model->SetMorphWeights(all.data());
}

void tPCAvatar::Draw()
{
    if (!m_model || !m_model->IsReady())
        return;
    const pxcamera* camera = PXScreen_GetCurrentCamera();
    const int32_t state = m_model->Cull(PXCULL_UNDEFINED, camera);
    if (state != PXCULL_CULLED)
        m_model->Render(camera, state);
}
