#include "Shared/SHMain.h"

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/CGEntityDebug.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentDebug.h"
#include "CoreGame/Code/Components/CGComponentLight.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "CoreGame/Code/PXLua.h"
#include "Shared/Components/SHArborComponent.h"
#include "Shared/Components/SHBloom.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Components/SHLighting.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/Entities/SHSky.h"
#include "Shared/Render/SHShaderHooks.h"

#include "MSLight.h"
#include "MSShaderGen.h"
#include "PCMaterial.h"
#include "PX2D.h"
#include "PXBinSort.h"
#include "PXBitmap.h"
#include "PXCamera.h"
#include "PXDebugRemote.h"
#include "PXLight.h"
#include "PXMaterial.h"
#include "PXModel.h"
#include "PXModelImpostor.h"
#include "PXScreen.h"
#include "PXShadow.h"
#include "PCShadowMaps.h"

#include <cmath>

namespace {

// A world pass's flush: pending 2D first, sort, draw, empty, reset.
constexpr uint32_t kWorldFlush = PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY;
// Colour, depth and stencil.
constexpr uint32_t kClearAll = 15;
// The shader generator's user constant of the water clip height, and its
// value while no reflection is drawn: far below any course.
constexpr uint32_t kClipHeightConstant = 11;
constexpr float kNoClipHeight = -500000.0f;
// How far below the water the reflected world is clipped.
constexpr float kClipBelowWater = 25.0f;
// The water material's vertex constants: its animation vector and the
// mirrored camera's transposed view-projection.
constexpr uint8_t kWaterAnimationRegister = 4;
constexpr uint8_t kWaterViewProjectionRegister = 0;
constexpr float kWaterRates[4] = {0.32f, 0.2f, 0.16f, 0.1f};
// The sun's shadow maps: two of 2048 pixels, in the split mode.
constexpr int32_t kSunShadowMaps = 2;
constexpr int32_t kSunShadowMapSize = 2048;
constexpr int32_t kSplitShadowMode = 3;
// How far from the eye each map's receivers reach (10 m and 100 m), and the
// height range around the eye they are looked for in.
constexpr float kSunShadowSplits[kSunShadowMaps] = {1000.0f, 10000.0f};
constexpr float kSunShadowBelow = 10000.0f;
constexpr float kSunShadowAbove = 3000.0f;
// The models' shadow-map pass kind.
constexpr uint32_t kShadowMapPassBit = 0x04;
// The game's main sort bins.
constexpr int32_t kBinKeys = 256;
constexpr int32_t kBinItems = 4096;
// Model level-of-detail distances are scaled by 200.
constexpr float kLodScalePercent = 20000.0f;
constexpr uint32_t kModelFeatureMask = 5;

float g_frameDt = 0.0f;
uint8_t g_waterVisible = 0;
float g_waterAnimation[4] = {0.0f, 0.0f, 0.0f, 0.0f};

tSHCourseSettingsComponent* FindSettings()
{
    return tCGComponentFamily<tSHCourseSettingsComponent>::FindByEntityName(SETTINGS_ENTITY);
}

tSHArborComponent* FindForest(tSHCourseEntity* course)
{
    return course ? course->GetForest() : nullptr;
}

void DrawAndFlush(tCGHash pass, uint32_t flushFlags)
{
    CGComponentRender_DrawPass(pass);
    PXBinSort_Draw(flushFlags);
}

void SetClipHeight(float height)
{
    if (tMShader* compiler = tMShader::GetCompiler())
        compiler->SetUserConstants(kClipHeightConstant, &height, sizeof height);
}

// A vertex constant of the material's first effect, copied.
void SetVertexConstant(tPXMaterial* material, uint8_t reg, const float* values, uint8_t count)
{
    static_assert(sizeof(float) == sizeof(uint32_t));
    material->SetParameter(reg, 0, reinterpret_cast<const uint32_t*>(values), true, count, false, 0);
}

// The material by path, not created; the pool keeps it alive after the
// lookup's reference is dropped.
tPXMaterial* FindMaterial(const char* path)
{
    tPXAsset* asset = PXAssetPool_GetAsset(path, kPXMaterial_Code, false);
    if (asset)
        asset->DropRef();
    return static_cast<tPXMaterial*>(asset);
}

}  // namespace

void SH_Startup()
{
    // Registration order gives the passes their bits: 0x01 to 0x20.
    for (tCGHash pass : {PASS_NORMAL, PASS_HUD, PASS_HUD2D, PASS_SHADOWS, PASS_REFLECTION, PASS_WIPE})
        CGComponentRender_RegisterPass(pass);
    PXModel_SetFeatureMask(kModelFeatureMask);
    // Models loaded from here on get their shadow-map passes.
    PXModel_SetPassMask(PXModel_GetPassMask() | kShadowMapPassBit);
    PXRender_SetShadowMode(kSplitShadowMode);
    // The generated lit shaders read both of the sun's maps only in this mode.
    tMShader::GetCompiler()->SetShadowMode(kSplitShadowMode);
    PXBinSort_InitCurrent(PXBinSort_GetNumBins(), kBinKeys, kBinItems);
    SH_InitShaders();
    PXModel_SetLODScale(kLodScalePercent);
    CGEntityDebug_Register();
    if (PXLua_Init())
        PXLua_SetAppVersion("Programmer Build", 0, 1, 0);
    CGComponentDebug_SetEnabled(tCGHash(), 1);
}

void SH_UpdateFrame(const tCGTimeStep* step, uint8_t paused)
{
    g_frameDt = step ? step->dt : 0.0f;
    CGComponentTimer_UpdateAll(step);
    CGComponentControl_TickAll(g_frameDt, paused != 0);
    // The pass stops when its time is up; a recorded or played-back run
    // deletes every dead entity each frame, as the real clock would end the
    // pass at another entity in the recording than in its playback.
    const bool replayed = PXDebugRemote_IsRecording() || PXDebugRemote_IsPlaying();
    CGEntity_DeleteDeadEntities(replayed ? UINT32_MAX : 4, 1);
    CGComponentRender_UpdateAll();
    CGComponentLight_UpdateAll();
}

// The trees are told each pass's view in the passes' order: the shadow LOD
// point and the sun-shadow pass around the sun's maps, view 1 for the water
// reflection, then view 0 for the main view.
void SH_RenderFrame()
{
    const pxcamera* camera = tCGComponentCamera::ApplyCurrentCamera(nullptr);
    tSHCourseEntity* course = tSHCourseEntity::Find();
    if (camera && course) {
        tSHArborComponent* forest = course->GetForest();
        SH_RenderSunShadows();
        SH_RenderWaterReflection();
        if (forest)
            forest->SetCullView(0);
        // The player's bloom switch; no settings count as on.
        const tSHCourseSettingsComponent* settings = FindSettings();
        tSHBloom* bloom = !settings || settings->GetBloom() == 1 ? tSHBloom::Find() : nullptr;
        if (!bloom || !bloom->IsActive())
            PXScreen_SetClear(0, kClearAll, kClearAll);
        CGComponentLight_AddActiveAll();
        if (bloom)
            bloom->BeginScene();
        tSHSky::DrawSky(PASS_NORMAL);
        DrawAndFlush(PASS_NORMAL, kWorldFlush);
        // The impostors the bins took show their pictures, tested against depth.
        PXModelImpostor_FlushQueue();
        if (bloom) {
            bloom->EndScene();
            bloom->Process();
            bloom->Composite();
        }
        DrawAndFlush(PASS_HUD2D, kWorldFlush);
    } else {
        PXScreen_SetClear(0, kClearAll, kClearAll);
    }
    CGComponentRender_DrawPass(PASS_HUD);
}

void SH_RenderSunShadows()
{
    tPXLight* sun = tPXLight::Find("//Environment/sun");
    if (sun)
        sun->DropRef();
    tSHArborComponent* forest = FindForest(tSHCourseEntity::Find());
    if (!sun)
        return;
    sun->SetShadowMapParams(kSunShadowMaps, kSunShadowMapSize, 0);
    if (PXRender_GetShadowMode() != kSplitShadowMode)
        return;
    PCShadow_SetFilter(sun->GetShadowMode(), true);
    const pxcamera* camera = PXScreen_GetCurrentCamera();
    if (!camera)
        return;
    if (forest) {
        const tCGEntity* viewer = tCGComponentCamera::GetCurrentEntity();
        if (!viewer || viewer->GetName() != tCGHash("TargetCamera"))
            forest->SetShadowLodPoint(camera->position);
        forest->SetSunShadowPass(true);
    }
    // A steeper sun for the maps.
    pvector saved;
    sun->GetDirection(&saved);
    const pvector steep = tSHLighting::SteepenTowardSun(saved);
    sun->SetDirection(steep.x, steep.y, steep.z);
    // The light's direction points towards the sun; its light travels the
    // other way.
    const pvector travel(-steep.x, -steep.y, -steep.z);
    const pxcamera view = *camera;
    tPXShadowViewFrustum frustum;
    PXShadow_ViewFrustum(view, &frustum);
    PCShadow_ClearMaps();
    for (int32_t i = 0; i < kSunShadowMaps; ++i) {
        // Map 0 covers the receivers near the eye, map 1 those out to the
        // far split, both around the eye.
        const float reach = kSunShadowSplits[i];
        const pvector lowest(view.position.x - reach, view.position.y - reach, view.position.z - kSunShadowBelow);
        const pvector highest(view.position.x + reach, view.position.y + reach, view.position.z + kSunShadowAbove);
        tPXShadowFit fit;
        PXShadow_FitDirectional(view, frustum, lowest, highest, travel, 0.0f, &fit);
        if (!PCShadow_BeginMap(i, kSunShadowMapSize, fit, reach))
            continue;
        if (forest)
            forest->SetCullView(2 + i);
        CGComponentLight_AddActiveAll();
        DrawAndFlush(PASS_SHADOWS, kWorldFlush);
        PCShadow_EndMap();
    }
    tCGComponentCamera::ApplyCurrentCamera(nullptr);
    sun->SetDirection(saved.x, saved.y, saved.z);
    if (forest)
        forest->SetSunShadowPass(false);
}

void SH_RenderWaterReflection()
{
    const pxcamera* camera = tCGComponentCamera::ApplyCurrentCamera(nullptr);
    if (!camera)
        return;
    const tSHCourseSettingsComponent* settings = FindSettings();
    for (int k = 0; k < 4; ++k)
        g_waterAnimation[k] += g_frameDt * kWaterRates[k];
    tPXMaterial* water = FindMaterial("//environment/water");
    if (water)
        SetVertexConstant(water, kWaterAnimationRegister, g_waterAnimation, 4);

    tSHCourseEntity* course = tSHCourseEntity::Find();
    if (g_waterVisible && course && (!settings || settings->GetReflections() == 1)) {
        if (tSHArborComponent* forest = course->GetForest())
            forest->SetCullView(1);
        const float h = course->GetNearestWaterLevel(camera->position);
        SetClipHeight(h - kClipBelowWater);
        const pvector plane(0.0f, 0.0f, 1.0f, -h);
        const pxcamera* mirrored = tCGComponentCamera::ApplyCurrentCamera(&plane);
        if (water && mirrored)
            SetVertexConstant(water, kWaterViewProjectionRegister, &mirrored->viewProjectionTransposed.m[0][0], 16);
        // Without its target the reflection is not drawn: the screen's
        // target is not pushed, so nothing is popped either.
        tPXRenderTargetDesc target;
        target.bitmap = tPXBitmap::Find("//Water/waterreflection");
        if (target.bitmap && PXScreen_SetRenderTarget(target)) {
            PX2D_Clear(0, kClearAll);
            tPCMaterial::SetMirrored(true);
            CGComponentLight_AddActiveAll();
            tSHSky::DrawSky(PASS_REFLECTION);
            DrawAndFlush(PASS_REFLECTION, kWorldFlush);
            PXScreen_SetRenderTarget(tPXRenderTargetDesc());
            tPCMaterial::SetMirrored(false);
        }
        tCGComponentCamera::ApplyCurrentCamera(nullptr);
    }
    SetClipHeight(kNoClipHeight);
}

void SH_SetWaterVisible(uint8_t visible)
{
    g_waterVisible = visible;
}

uint8_t SH_GetWaterVisible()
{
    return g_waterVisible;
}

const float* SH_GetWaterAnimation()
{
    return g_waterAnimation;
}

float SH_GetFrameDt()
{
    return g_frameDt;
}
