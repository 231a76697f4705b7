#include "Shared/Entities/SHSky.h"

#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentAssetHolder.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Shared/Components/SHBloom.h"
#include "Shared/Components/SHComponentRender.h"
#include "Shared/Components/SHLighting.h"
#include "Shared/SHMain.h"
#include "Shared/Utilities/SHUtilities.h"

#include "LoadingManager.h"
#include "PX2D.h"
#include "PXBinSort.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXMaterial.h"
#include "MS3DState.h"
#include "PCModel.h"
#include "PXModel.h"
#include "pmatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kSkyTwoPi = 6.2831855f;
// Layer and background models are drawn over the dome in their own order:
// no depth test, no depth write, no fog (the model's render flags 0x04, 0x08
// and 0x80), and they receive no sun shadows (model flag 0x01). The model
// flag 0x80 is not theirs: it turns a model to face the eye, which would turn
// a world-placed layer off its place.
constexpr uint32_t kSkyLayerRenderFlags =
    tPCModel::kRenderNoDepthTest | tPCModel::kRenderNoDepthWrite | tPCModel::kRenderNoFog;
constexpr uint32_t kSkyLayerModelFlags = tPCModel::kSeparateShadow;
constexpr const char* kSkyLayerModels[4] = {"//Sky/sky_dome", "//Sky/sky_sun", "//Sky/sky_cloud", "//Sky/sky_haze"};
// The sun's glow: the one layer that follows the course's sun; the sky
// places it and turns it to the eye (PlaceSun).
constexpr int kSkySunLayer = 1;
constexpr const char* kSkyBackgroundModels[4] = {"//Sky/background_01", "//Sky/background_02",
                                                 "//Sky/background_03", "//Sky/background_04"};

// A world pass's flush: pending 2D first, sort, draw, empty, reset. The
// pass's active lights stay: the world drawn after the sky is lit by them.
constexpr uint32_t kSkyFlush =
    PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_KEEPLIGHTS | PXBINSORT_SORT | PXBINSORT_EMPTY;
constexpr uint32_t kSkyClearDepthStencil = 4 | 8;

float g_skyAngle = 0.0f;
// Set while the sky step draws the sky items.
bool g_skyStep = false;
tSHSky* g_sky = nullptr;
// One shared path for the texture set the main thread loads next.
char g_skyTexturePath[128];

// The blended layers leave depth writes (and the depth test) off. Drawers
// that take the device's depth states as they find them (the forest's
// branches) would then draw without depth, and the ground would cover them:
// the world after the sky starts from the default depth states.
void RestoreWorldDepthStates()
{
    tMS3DStateMachine* states = MS3DState_GetMachine();
    if (!states)
        return;
    for (uint32_t code : {plat::d3d::D3DRS_ZENABLE, plat::d3d::D3DRS_ZWRITEENABLE, plat::d3d::D3DRS_ZFUNC}) {
        const int row = MS3DState_RenderStateRowOf(code);
        if (row >= 0)
            states->SetRenderState(uint32_t(row), states->GetDefaultRenderState(uint32_t(row)));
    }
    states->Flush();
}

tPXModel* FindSkyModel(const char* path)
{
    return static_cast<tPXModel*>(PXAssetPool_GetAsset(path, tPXModel::TypeCode(), false));
}

}  // namespace

// ---- Items ------------------------------------------------------------------

tSHRenderItemSkyModel::tSHRenderItemSkyModel(tPXModel* model, uint32_t passMask, tCGHash instanceId)
    : tCGRenderItem(passMask)
{
    if (model && instanceId != tCGHash()) {
        char path[tCGRenderItemAsset::kMaxInstancePath + 1];
        tPXModel* clone = nullptr;
        if (tCGRenderItemAsset::MakeInstancePath(model, instanceId, path, sizeof path))
            clone = static_cast<tPXModel*>(PXAssetPool_CloneAsset(path, tPXModel::TypeCode(), model, 0));
        if (clone) {
            model->DropRef();
            model = clone;
            m_clone = 1;
        }
    }
    m_model = model;
    SetRenderFunction(&tSHRenderItemSkyModel::RenderBatch);
}

tSHRenderItemSkyModel::~tSHRenderItemSkyModel()
{
    if (tSHSky* sky = tSHSky::Find())
        sky->ForgetItem(this);
    if (m_model) {
        if (m_clone)
            m_model->Release();
        else
            m_model->DropRef();
    }
}

void tSHRenderItemSkyModel::RenderBatch(tCGRenderItem** items, uint32_t count)
{
    // The sky step of the pass has drawn them before its world.
    if (!g_skyStep)
        return;
    tSHSky* sky = tSHSky::Find();
    // The pass's own camera (mirrored in the reflection pass) comes back
    // after the sky.
    static pxcamera s_passCamera{"tPXCamera"};
    if (sky) {
        s_passCamera = PXScreen_CurrentCamera;
        sky->UpdateTransform(SH_GetFrameDt());
        PXScreen_SetCamera(nullptr, &sky->GetSkyCamera());
    }
    for (uint32_t i = 0; i < count; ++i) {
        auto* item = static_cast<tSHRenderItemSkyModel*>(items[i]);
        tPXModel* model = item->m_model;
        if (!model)
            continue;
        if (item->GetNodeMatrices() && model->GetNodeMatrices()) {
            const int32_t n = std::min(item->GetNodeCount(), model->GetMatrixCount());
            for (int32_t j = 0; j < n; ++j)
                PXMatrix_Multiply(&model->GetNodeMatrices()[j], &item->GetNodeTransform(), &item->GetNodeMatrices()[j]);
        }
        const pxcamera* view = &PXScreen_CurrentCamera;
        item->m_cullState = model->Cull(8, view);
        if (item->m_cullState != 1)
            model->Render(view, item->m_cullState);
    }
    // Drawn now, with the sky's own camera; the world's depth starts afresh.
    PXBinSort_Draw(kSkyFlush);
    RestoreWorldDepthStates();
    PX2D_Clear(0, kSkyClearDepthStencil);
    if (sky)
        PXScreen_SetCamera(nullptr, &s_passCamera);
}

void tSHSky::DrawSky(tCGHash pass)
{
    tSHSky* sky = Find();
    if (!sky)
        return;
    const uint32_t mask = CGComponentRender_GetPassMask(pass);
    tCGRenderItem* items[9];
    uint32_t count = 0;
    const auto add = [&](tSHRenderItemSkyModel* item) {
        if (item && item->IsVisible() && (item->GetPassMask() & mask))
            items[count++] = item;
    };
    add(sky->m_mainItem);
    for (tSHRenderItemSkyModel* item : sky->m_layers)
        add(item);
    for (tSHRenderItemSkyModel* item : sky->m_backgrounds)
        add(item);
    if (!count)
        return;
    g_skyStep = true;
    tSHRenderItemSkyModel::RenderBatch(items, count);
    g_skyStep = false;
}

// ---- Sky --------------------------------------------------------------------

tSHSky::tSHSky(tCGHash name, const char* textureSet) : tCGEntity(name)
{
    PXScreen_ResetCamera(&m_skyCamera);
    AddComponent(new tSHComponentRender(this));
    auto* holder = new tCGComponentAssetHolder(this);
    AddComponent(holder);
    m_lighting = new tSHLighting(this);
    AddComponent(m_lighting);
    AddComponent(new tSHBloom(this));

    auto* control = GetComponent<tCGComponentControl>();
    if (!control) {
        control = new tCGComponentControl(this);
        AddComponent(control);
    }
    control->AddFunction(CON_SKY_UPDATE, this, &tSHSky::Update);
    control->SetRunWhilePaused(false);

    char path[128];
    if (textureSet) {
        std::snprintf(path, sizeof path, "Sky/%s_textures.ast", textureSet);
        holder->LoadAssetFile("//Sky", path);
    }
    holder->LoadAssetFile("//Sky", "Sky/flare.ast");
    holder->LoadAssetFile("//Sky", "Sky/sky_models.ast");
    PXAsset_FlushReadyQueue();

    // The sky's materials never alpha-test.
    if (tPXAssetGroup* group = PXAssetPool_FindGroup("//Sky")) {
        tPXAssetIterator materials(group, kPXMaterial_Code, false);
        while (auto* material = static_cast<tPXMaterial*>(materials.Next()))
            material->SetAlphaTest(0, 8);
    }
    if (name == SKY_ENTITY && !g_sky)
        g_sky = this;
}

tSHSky::~tSHSky()
{
    if (g_sky == this)
        g_sky = nullptr;
}

tSHSky* tSHSky::Find()
{
    return g_sky && !g_sky->IsDead() ? g_sky : nullptr;
}

float tSHSky::GetAngle()
{
    return g_skyAngle;
}

void tSHSky::SetAngle(float radians)
{
    g_skyAngle = radians;
}

void tSHSky::Update(float /*dt*/)
{
    if (m_lighting)
        m_lighting->ApplySun();
}

void tSHSky::LoadTextureSetOnMainThread(void* argument)
{
    auto* sky = static_cast<tSHSky*>(argument);
    if (sky != tSHSky::Find())
        return;
    if (auto* holder = sky->GetComponent<tCGComponentAssetHolder>())
        holder->LoadAssetFile("//Sky", g_skyTexturePath);
}

void tSHSky::SetTextureSet(const char* name)
{
    if (!name || !name[0])
        return;
    std::snprintf(g_skyTexturePath, sizeof g_skyTexturePath, "Sky/%s_textures.ast", name);
    if (tLoadingManager* loader = tLoadingManager::Get())
        loader->CallOnMainThread(&tSHSky::LoadTextureSetOnMainThread, this);
    else
        LoadTextureSetOnMainThread(this);
}

void tSHSky::CreateRenderItems(tCGComponentRender* render)
{
    if (!render)
        return;
    const uint32_t mask =
        CGComponentRender_GetPassMask(PASS_NORMAL) | CGComponentRender_GetPassMask(PASS_REFLECTION);
    const bool high = m_lighting && m_lighting->IsHighQuality();
    auto* main = new tSHRenderItemSkyModel(FindSkyModel(high ? "//Sky/sky_high" : "//Sky/sky_low"), mask, tCGHash());
    m_mainItem = static_cast<tSHRenderItemSkyModel*>(render->AddItem(main));
    PXScreen_ResetCamera(&m_skyCamera);
    const auto addAll = [&](const char* const* paths, tSHRenderItemSkyModel** slots) {
        for (int i = 0; i < 4; ++i) {
            tPXModel* model = FindSkyModel(paths[i]);
            if (!model)
                continue;
            model->SetFlags(model->GetFlags() | kSkyLayerModelFlags);
            if (auto* pc = dynamic_cast<tPCModel*>(model))
                pc->AddRenderFlags(kSkyLayerRenderFlags);
            slots[i] = static_cast<tSHRenderItemSkyModel*>(render->AddItem(new tSHRenderItemSkyModel(model, mask, tCGHash())));
        }
    };
    addAll(kSkyLayerModels, m_layers);
    addAll(kSkyBackgroundModels, m_backgrounds);
}

void tSHSky::ForgetItem(const tSHRenderItemSkyModel* item)
{
    if (m_mainItem == item)
        m_mainItem = nullptr;
    for (int i = 0; i < 4; ++i) {
        if (m_layers[i] == item)
            m_layers[i] = nullptr;
        if (m_backgrounds[i] == item)
            m_backgrounds[i] = nullptr;
    }
}

void tSHSky::PlaceSun(const pvector& eye)
{
    tPXModel* sun = m_layers[kSkySunLayer] ? m_layers[kSkySunLayer]->GetSkyModel() : nullptr;
    msmatrix* nodes = sun ? sun->GetNodeMatrices() : nullptr;
    if (!nodes || sun->GetMatrixCount() < 1 || !m_lighting)
        return;
    // The course's sun direction is the way sunlight travels.
    const pvector& travel = m_lighting->GetSunDirection();
    pvector toward(-travel.x, -travel.y, -travel.z);
    if (!(toward.LengthSq() > 0.0f))
        return;
    toward.Normalize();
    // Its face (the model's y axis) turned back to the eye, its z axis as
    // near the world's up as that allows.
    const pvector face(-toward.x, -toward.y, -toward.z);
    pvector up(0.0f, 0.0f, 1.0f);
    up = up - face * face.Dot(up);
    if (!(up.LengthSq() > 1e-6f))
        up = pvector(0.0f, 1.0f, 0.0f) - face * face.y;
    up.Normalize();
    const pvector side = face.Cross(up);
    msmatrix m = *PXMatrix_GetIdentity();
    const pvector* rows[3] = {&side, &face, &up};
    for (int r = 0; r < 3; ++r) {
        m.m[r][0] = rows[r]->x;
        m.m[r][1] = rows[r]->y;
        m.m[r][2] = rows[r]->z;
    }
    m.m[3][0] = eye.x + toward.x * kSunDistance;
    m.m[3][1] = eye.y + toward.y * kSunDistance;
    m.m[3][2] = eye.z + toward.z * kSunDistance;
    nodes[0] = m;
}

void tSHSky::UpdateTransform(float dt)
{
    tPXModel* model = m_mainItem ? m_mainItem->GetSkyModel() : nullptr;
    if (!model)
        return;
    // The dome keeps its depth writes: the sky step clears depth after the
    // sky, so the world never sees them.
    // The camera of the pass being drawn: the game camera, mirrored in the
    // reflection pass.
    const pxcamera* game = &PXScreen_CurrentCamera;
    m_skyCamera = *game;
    m_skyCamera.fogOn = 0;
    pvector p = game->position;
    {
        if (game->reflectionOn) {
            const msmatrix& r = game->reflection;
            const pvector q = p;
            p.Set(q.x * r.m[0][0] + q.y * r.m[1][0] + q.z * r.m[2][0] + r.m[3][0],
                  q.x * r.m[0][1] + q.y * r.m[1][1] + q.z * r.m[2][1] + r.m[3][1],
                  q.x * r.m[0][2] + q.y * r.m[1][2] + q.z * r.m[2][2] + r.m[3][2]);
        }
    }
    m_skyCamera.nearPlane = kNearPlane;
    m_skyCamera.farPlane = kFarPlane;
    PlaceSun(p);
    g_skyAngle += dt * kTurnRate;
    if (g_skyAngle > kSkyTwoPi)
        g_skyAngle -= kSkyTwoPi;
    msmatrix* nodes = model->GetNodeMatrices();
    if (!nodes || model->GetMatrixCount() < 1)
        return;
    msmatrix m = SH_TurnAboutZ(g_skyAngle);
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    nodes[0] = m;
}
