#include "Game/FrontEnd/TWFade.h"

#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentAssetHolder.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Flow/TWWorldEntity.h"
#include "Game/HUD/TWHUD.h"
#include "Shared/Components/SHComponentRender.h"
#include "Shared/Render/SHShaderHooks.h"
#include "Shared/Utilities/SHUtilities.h"

#include "PX2D.h"
#include "PXAnimList.h"
#include "PXAnimTree.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXFile.h"
#include "PXLight.h"
#include "PXModel.h"
#include "PXScreen.h"
#include "PXSys.h"

#include <cmath>
#include <cstdio>

namespace {
const tCGHash kFadeEntityOn("MSG_FADE_ON");
const tCGHash kFadeEntityOff("MSG_FADE_OFF");
constexpr const char* kWipeGroup = "//Wipes";
constexpr const char* kWipeTree = "//Wipes/Wipe_anims";
constexpr const char* kWipeAnimation = "Hole_1 General";
constexpr const char* kWipeCameraNode = "Camera01";
constexpr float kPi = 3.14159265358979f;

// A 0 ms frame counts as a 60th of a second.
float FadeEntityFrameTime(float dt)
{
    return dt > 0.0f ? dt : 1.0f / 60.0f;
}

// The covered frame: the time of the first event track's key 1.
float FadeEntityCoveredFrame(const tPXAnim* anim)
{
    const tPXAnimEventTrack* track = anim->data ? anim->data->GetTrack(0) : nullptr;
    const tPXAnimEvent* key = track ? track->GetEvent(1) : nullptr;
    return key ? key->frame : 0.0f;
}
}  // namespace

tWFFade::tWFFade(tCGHash name) : tCGEntity(name)
{
    PXScreen_ResetCamera(&m_view.camera);
    m_wipeCamera = &m_view.camera;
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>()) {
        control->AddFunction<tWFFade>(tCGHash("CON_FADE_UPDATE"), this, &tWFFade::Update);
        // The menus hold the world paused, and the wipes between the menus
        // and the course must still run there.
        control->SetRunWhilePaused(true);
    }
    tCGComponentAssetHolder* holder = GetOrCreateComponent<tCGComponentAssetHolder>();
    GetOrCreateComponent<tSHComponentRender>();
    // The wipe's models are drawn with the engine's own shaders: the game's
    // shader hooks are out while they load.
    // The holder makes the group "//Wipes" and keeps it, with the files
    // loaded into it, as long as the entity lives.
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    SH_EnableShaderHooks(1);
    if (holder) {
        for (const char* file : {"Wipes/wipe_anims", "Wipes/wipe_textures", "Wipes/wipe_models"}) {
            char path[64];
            std::snprintf(path, sizeof path, "%s.ast", file);
            if (PXFile_Exists(path))
                holder->LoadAssetFile(kWipeGroup, file);
        }
        PXAsset_FlushReadyQueue();
    }
    SetUpWipe(kWipeAnimation);
    SH_EnableShaderHooks(0);
    m_requested = kFadeEntityOff;
    PXAssetPool_SetCurrentGroup(previous);
}

tWFFade::~tWFFade()
{
    FreeWipe();
    TWWorldEntity_DropFade(this);
}

void tWFFade::FreeWipe()
{
    tCGComponentRender* render = GetComponent<tSHComponentRender>();
    for (int32_t i = 0; i < m_view.modelCount; ++i)
        if (tCGRenderItem* item = m_view.models[size_t(i)].GetRenderItem(); item && render)
            render->RemoveItem(item);
    m_view.models.reset();
    m_view.matrices.reset();
    m_view.modelCount = 0;
    m_view.animation = nullptr;
    m_view.lightCount = 0;
    m_view.frame.Free();
}

void tWFFade::SetUpWipe(const char* animation)
{
    FreeWipe();
    if (!animation)
        return;
    const tPXAnim* anim = nullptr;
    if (tPXAnimTree* tree = tPXAnimTree::Find(kWipeTree)) {
        if (tPXAnimGroup* group = tree->FindAnimation(animation))
            anim = group->GetAnimation(0);
        tree->DropRef();
    }
    // The lights of the group, in group order, each with one shadow map.
    if (tPXAssetGroup* group = PXAssetPool_FindGroup(kWipeGroup)) {
        PXAssetPool_Lock();
        tPXAssetIterator it(group, kPXLight_Code, false);
        while (tPXAsset* asset = it.Next()) {
            if (m_view.lightCount == kMaxLights) {
                PXSys_Print("Wipe: more than %d lights in %s; the rest are left out\n", int(kMaxLights), kWipeGroup);
                break;
            }
            auto* light = static_cast<tPXLight*>(asset);
            light->SetShadowMapParams(1, 1024, 0);
            m_view.lights[m_view.lightCount++] = light;
        }
        PXAssetPool_Unlock();
    }
    if (!anim || !anim->data || !anim->data->CanSample())
        return;
    // One model per bone the animation moves, "//Wipes/<bone name>".
    const tPXAnimSkel* skeleton = anim->data->skeleton;
    const int32_t n = skeleton->boneCount;
    m_view.frame.Allocate(n, n);
    m_view.matrices = std::make_unique<msmatrix[]>(size_t(n));
    m_view.models = std::make_unique<tSHModel[]>(size_t(n));
    m_view.modelCount = n;
    tCGComponentRender* render = GetComponent<tSHComponentRender>();
    const uint32_t pass = CGComponentRender_GetPassMask(PASS_WIPE);
    for (int32_t i = 0; i < n; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "%s/%s", kWipeGroup, skeleton->bones[i].name);
        tPXModel* model = tPXModel::Find(path);
        if (!model)
            continue;
        // The item takes a reference of its own.
        model->AddRef();
        tCGRenderItem* item = render ? render->AddModel(model, pass, tCGHash("Wipes"), 0) : nullptr;
        if (!item) {
            model->DropRef();
        } else {
            item->SetVisible(false);
            // The item draws its own copy of the model; the pose goes into
            // that copy's placement.
            m_view.models[size_t(i)].SetModel(item->GetModel());
            m_view.models[size_t(i)].SetRenderItem(item);
        }
        model->DropRef();
    }
    m_view.animation = anim;
    m_view.coveredFrame = FadeEntityCoveredFrame(anim);
    m_view.frameCount = float(anim->GetFrameCount());
    m_view.frameRate = anim->data->frameRate;
}

float tWFFade::GetWipeStep(float dt) const
{
    dt = FadeEntityFrameTime(dt);
    // Without the 3D wipe animation a full wipe takes a quarter second.
    if (!m_view.animation)
        return dt * 4.0f;
    // The covering part of the animation, or the clearing part, plays at
    // the animation's own rate.
    const float span =
        m_requested == kFadeEntityOn ? m_view.coveredFrame : (m_view.frameCount - 1.0f) - m_view.coveredFrame;
    return span > 0.0f ? m_view.frameRate / span * dt : dt * 2.0f;
}

void tWFFade::Update(float dt)
{
    if (m_onListener && m_onListener->IsDead())
        m_onListener = nullptr;
    if (m_offListener && m_offListener->IsDead())
        m_offListener = nullptr;
    const float step = m_plainFade ? FadeEntityFrameTime(dt) * 4.0f : GetWipeStep(dt);
    if (m_requested == kFadeEntityOff) {
        m_amount -= step;
        if (m_amount <= 0.0f) {
            m_amount = 0.0f;
            if (m_offListener)
                m_offListener->SendEvent(kFadeEntityOff, nullptr);
            TWHUD_OnWipe(1);
        }
    } else if (m_requested == kFadeEntityOn) {
        m_amount += step;
        if (m_amount >= 1.0f) {
            m_amount = 1.0f;
            // Told every frame at the end: a listener acts once and then
            // changes the request.
            if (m_onListener) {
                m_onListenerTold = true;
                m_onListener->SendEvent(kFadeEntityOn, nullptr);
            }
            TWHUD_OnWipe(0);
        }
    }
    if (m_view.animation && m_plainFade != 1)
        PoseWipe(m_requested, m_amount);
    else
        PXScreen_SetFadeLevel(SH_EaseInOut(m_amount));
}

void tWFFade::PoseWipe(tCGHash requested, float amount)
{
    const tPXAnim* anim = m_view.animation;
    if (!anim || amount == 0.0f) {
        for (int32_t i = 0; i < m_view.modelCount; ++i)
            if (tCGRenderItem* item = m_view.models[size_t(i)].GetRenderItem())
                item->SetVisible(false);
        return;
    }
    // Covering plays frames 0 to k, clearing k to the last frame, so a
    // reversed wipe goes on from the matching frame.
    const float k = m_view.coveredFrame, last = m_view.frameCount - 1.0f;
    const float frame = requested == kFadeEntityOff ? k + (last - k) * (1.0f - amount) : k * amount;
    m_view.posedFrame = frame;
    m_view.frame.SampleAnimation(anim, frame);
    m_view.frame.BuildBoneMatrices(m_view.matrices.get());

    pvector position, target = m_view.camera.target;
    float fov = 0.0f, unused = 0.0f;
    if (anim->SampleRootCamera(kWipeCameraNode, &position, &fov, &unused, frame, &target)) {
        m_view.camera.position = position;
        m_view.camera.target = target;
        // The node's lens is in degrees across a 4:3 frame.
        const float width = float(PXScreen_GetWidth()), height = float(PXScreen_GetHeight());
        if (width > 0.0f && height > 0.0f) {
            m_view.camera.fov = fov * height / width * kPi / 180.0f;
            m_view.camera.aspect = width / height;
        }
    }
    for (int32_t i = 0; i < m_view.modelCount; ++i) {
        tSHModel& model = m_view.models[size_t(i)];
        tCGRenderItem* item = model.GetRenderItem();
        if (!item)
            continue;
        // The course layer's render component leaves its items' models
        // placed as their holders place them.
        model.SetMatrix(m_view.matrices[size_t(i)]);
        item->SetVisible(true);
    }
}

void tWFFade::DrawWipe()
{
    if (m_amount <= 0.0f || m_plainFade != 0 || !m_view.animation)
        return;
    PX2D_Clear(0, 12);
    PXScreen_SetCamera(nullptr, &m_view.camera);
    for (int32_t i = 0; i < m_view.lightCount; ++i)
        m_view.lights[i]->AddActive();
    CGComponentRender_DrawPass(PASS_WIPE);
    PXBinSort_Draw(27);
}

tWFFade* TWFade_Create(tCGHash name)
{
    return new tWFFade(name);
}
