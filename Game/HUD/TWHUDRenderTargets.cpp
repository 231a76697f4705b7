// The HUD's three pictures drawn into its render targets every frame: the
// head of the current club turned by the face and tilted by the loft, the
// hole's flag seen along the aim, and the predicted shot from above with the
// start direction's arrow; and the render functions that show them.

#include "Game/HUD/TWHUDEntity.h"
#include "Game/HUD/TWHUDPanels.h"
#include "Game/HUD/TWHUDRenderTargets.h"

#include "Core/Ball.h"
#include "Core/BallHistory.h"
#include "Core/Club.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWShotShaper.h"
#include "MSLight.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLFunc.h"
#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PCModel.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXBinSort.h"
#include "PXCamera.h"
#include "PXLight.h"
#include "PXModel.h"
#include "PXScreen.h"
#include "Shared/Components/SHFlagComponent.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr float kHUDPicturesPi = 3.14159265f;
constexpr float kHUDPicturesFov = 0.17453293f;
const pvector kHUDClubLight(1.0f, 0.2f, -0.25f);
// The 2D layer's blend modes the pictures use: written as they stand,
// added, taken away, and laid over by their alpha.
constexpr uint32_t kHUDPicturesWrite = 1;
constexpr uint32_t kHUDPicturesAdd = 4;
constexpr uint32_t kHUDPicturesTakeAway = 7;
constexpr uint32_t kHUDPicturesBlend = 3;

// The strip the swing picture draws: a fixed buffer, no allocation a frame.
struct tHUDStrip {
    tTWHUDStripVertex vertices[kTWHUDStripCapacity];
    int32_t count = 0;
    uint8_t leftHanded = 0;
};
tHUDStrip g_hudStrip;

// The frame's pictures drawn one after another: a picture's target stays
// current after it until the next picture's replaces it, and the screen is
// put back (its size and camera applied) once, after the last. Nothing
// draws between the pictures, so what each holds is what it holds drawn
// alone.
struct tHUDPicturesRun {
    bool on = false;
    bool open = false;  // a picture's target is current, pushed by the run
    // The screen's viewport as a picture's switch back to it would leave it.
    tPXCameraViewport screen{};
};
tHUDPicturesRun g_hudRun;

bool HUDPicturesPush(tPXBitmap* target, uint32_t clearColour)
{
    tPXRenderTargetDesc desc;
    desc.bitmap = target;
    desc.depthMode = 1;
    if (!(g_hudRun.open ? PXScreen_SwitchRenderTarget(desc) : PXScreen_SetRenderTarget(desc)))
        return false;
    g_hudRun.open = g_hudRun.on;
    PX2D_Clear(clearColour, 15);
    return true;
}

void HUDPicturesPop()
{
    PXScreen_Resolve();
    if (!g_hudRun.on)
        PXScreen_SetRenderTarget(tPXRenderTargetDesc{});
}

void HUDPicturesRunBegin()
{
    const tPX2DRect screen = PX2D_GetScreenRect();
    g_hudRun.screen = {float(PXScreen_GetWidth()), float(PXScreen_GetHeight()),
                       {screen.x0, screen.y0, screen.x1, screen.y1}};
    g_hudRun.on = true;
    g_hudRun.open = false;
}

void HUDPicturesRunEnd()
{
    if (g_hudRun.open)
        PXScreen_SetRenderTarget(tPXRenderTargetDesc{});
    g_hudRun = tHUDPicturesRun{};
}

// A picture's camera, built for the screen's viewport as a camera made
// current is, and kept while what it is built from stays the same.
struct tHUDPictureCamera {
    pxcamera camera{"tPXCamera"};
    float inputs[8] = {};
    tPXCameraViewport viewport{};
    bool built = false;
};
tHUDPictureCamera g_clubCamera;
tHUDPictureCamera g_flagCamera;
// The camera current before a picture, put back after it.
pxcamera g_hudPreviousCamera{"tPXCamera"};

tPXCameraViewport HUDPicturesScreenViewport()
{
    if (g_hudRun.open)
        return g_hudRun.screen;
    const tPX2DRect vp = PX2D_GetViewport();
    return {float(PXScreen_GetWidth()), float(PXScreen_GetHeight()), {vp.x0, vp.y0, vp.x1, vp.y1}};
}

// The cached camera for `inputs`; `aim` places it (from a reset camera)
// when the inputs or the screen's viewport changed since its last build.
// Null for a lens that cannot be built.
template <class tAim>
pxcamera* HUDPicturesCamera(tHUDPictureCamera& cache, const float (&inputs)[8], tAim&& aim)
{
    const tPXCameraViewport viewport = HUDPicturesScreenViewport();
    bool same = cache.built && std::memcmp(&viewport, &cache.viewport, sizeof viewport) == 0;
    for (int i = 0; same && i < 8; ++i)
        same = inputs[i] == cache.inputs[i];
    if (same)
        return &cache.camera;
    cache.built = false;
    PXScreen_ResetCamera(&cache.camera);
    aim(cache.camera);
    if (!PXCamera_Build(&cache.camera, viewport))
        return nullptr;
    std::memcpy(cache.inputs, inputs, sizeof cache.inputs);
    cache.viewport = viewport;
    cache.built = true;
    return &cache.camera;
}

// Switches to the picture's target with its camera current. The switch
// applies the current camera to the target's size, so the picture's camera
// is put in place just before it and built there once; the camera current
// before is kept, not rebuilt.
bool HUDPicturesBegin(tPXBitmap* target, const pxcamera& camera)
{
    g_hudPreviousCamera = PXScreen_CurrentCamera;
    if (!PXScreen_GetCurrentCamera()) {
        // Nothing applies a camera on the switch before the first is made.
        pxcamera first = camera;
        PXScreen_SetCamera(nullptr, &first);
    } else {
        PXScreen_CurrentCamera = camera;
    }
    if (HUDPicturesPush(target, 0))
        return true;
    // No switch: the device still has the camera it had.
    PXScreen_CurrentCamera = g_hudPreviousCamera;
    return false;
}

// Back to the screen with the previous camera, which the switch applies.
void HUDPicturesEnd()
{
    PXScreen_CurrentCamera = g_hudPreviousCamera;
    HUDPicturesPop();
}

void HUDPicturesDrawStrip()
{
    if (g_hudStrip.count < 3)
        return;
    tPX2DVertex strip[kTWHUDStripCapacity];
    for (int32_t i = 0; i < g_hudStrip.count; ++i)
        strip[i] = {g_hudStrip.vertices[i].x, g_hudStrip.vertices[i].y, g_hudStrip.vertices[i].colour};
    // Written as they stand, alpha too: the HUD lays the picture over the
    // screen by its alpha, and a blended strip would leave the cleared
    // target's alpha of 0 under it (blending writes colour only).
    PX2D_DrawPolygon(strip, g_hudStrip.count, kHUDPicturesWrite);
}

// Coverage in the alpha of a picture the course's shaders drew: they write
// luminance, or 0, into alpha, so what they drew would show faint or not at
// all through the HUD's blend. Opaque black added over the whole target
// takes alpha to 1 and leaves the colours as they are; then the texels that
// nothing drew, still at the cleared far depth, have it taken away again.
// (A strip of alpha 0 would not be written at all.)
void HUDPicturesCoverAlpha()
{
    bool depth = false, stencil = false;
    PXScreen_TargetDepthStencil(&depth, &stencil);
    if (!depth)
        return;  // without depth the drawn texels cannot be told apart
    const tPX2DRect r = PX2D_GetScreenRect();
    constexpr uint32_t kBlack = 0xFF000000u;
    const tPX2DVertex whole[4] = {{r.x0, r.y0, kBlack}, {r.x1, r.y0, kBlack}, {r.x0, r.y1, kBlack}, {r.x1, r.y1, kBlack}};
    PX2D_DrawPolygon(whole, 4, kHUDPicturesAdd);
    constexpr float kFar = -0.9999f;  // depth 0.9999: behind all that was drawn
    const tPX2DVertex3D behind[4] = {{r.x0, r.y0, kFar, kBlack}, {r.x1, r.y0, kFar, kBlack},
                                     {r.x0, r.y1, kFar, kBlack}, {r.x1, r.y1, kFar, kBlack}};
    PX2D_DrawPolygon(behind, 4, kHUDPicturesTakeAway);
    PX2D_Flush();
}

tPXBitmap* HUDPicturesMakeTarget(const char* name)
{
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    PXAssetPool_CreateGroup("//menulib/main", true);
    tPXBitmap* target = MSBitmap_Create(name, kTWHUDPictureSize, kTWHUDPictureSize, PXBITMAP_RENDERBUFFER, 2,
                                        nullptr, 0, 1);
    // Back to where the caller was, the pool's root when it had no group.
    PXAssetPool_SetCurrentGroup(previous ? previous : PXAssetPool_GetRoot());
    if (target) {
        target->SetFilterMode(1);
        target->Header().clampX = 1;
        target->Header().clampY = 1;
    }
    return target;
}

tPXLight* HUDPicturesMakeSun()
{
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    PXAssetPool_CreateGroup("//menulib/main", true);
    auto* light = static_cast<tPXLight*>(PXAssetPool_GetAsset("sun", kPXLight_Code, true));
    // Back to where the caller was, the pool's root when it had no group.
    PXAssetPool_SetCurrentGroup(previous ? previous : PXAssetPool_GetRoot());
    if (light) {
        light->SetType(0);
        light->SetCastShadows(false);
        light->SetPosition(0, 0, 0);
        light->SetDirection(0, 0, -1);
        light->SetDiffuse(1, 1, 1);
        light->SetConstantAttenuation(1);
        light->SetLinearAttenuation(0);
        light->SetQuadraticAttenuation(0);
        light->SetSpotCutoff(568);
        light->SetShadowMapParams(1, 2048, 0);
    }
    return light;
}

void HUDPicturesSubmit(tPXWorldProcessAPI* item, pxcamera* camera)
{
    if (item)
        item->Render(camera, item->Cull(PXCULL_ONSCREEN, camera));
}

tTWGolferEntity* HUDPicturesGolfer()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    return game ? tTWGameEntity::GetCurrentGolfer(game) : nullptr;
}

// The picture's quad over the control, opaque, when the control's colour is
// at least three quarters opaque.
bool HUDPicturesRender(tMLBaseControl* control, uint32_t colour, tPXBitmap* target)
{
    if (!target || !control || (colour >> 24) < 0xC0)
        return true;
    float x0 = 0.0f, y0 = 0.0f;
    MLControl_GetDrawOrigin(&x0, &y0);
    const float w = float(control->m_width), h = float(control->m_height);
    const tPX2DTexVertex quad[4] = {{x0, y0, 0xFFFFFFFFu, 0, 0},
                                    {x0 + w, y0, 0xFFFFFFFFu, 1, 0},
                                    {x0, y0 + h, 0xFFFFFFFFu, 0, 1},
                                    {x0 + w, y0 + h, 0xFFFFFFFFu, 1, 1}};
    // Laid over the HUD by the picture's alpha (a strip of mode 0 is never
    // drawn).
    PX2D_DrawTexturedPolygon(target, quad, 4, kHUDPicturesBlend);
    return true;
}

bool HUDPicturesClubRender(tMLBaseControl* control, uint32_t colour)
{
    tTWHUDEntity* hud = tTWHUDEntity::Get();
    return HUDPicturesRender(control, colour, hud ? hud->GetClubTarget() : nullptr);
}
bool HUDPicturesFlagRender(tMLBaseControl* control, uint32_t colour)
{
    tTWHUDEntity* hud = tTWHUDEntity::Get();
    return HUDPicturesRender(control, colour, hud ? hud->GetFlagTarget() : nullptr);
}
bool HUDPicturesSwingRender(tMLBaseControl* control, uint32_t colour)
{
    tTWHUDEntity* hud = tTWHUDEntity::Get();
    return HUDPicturesRender(control, colour, hud ? hud->GetSwingTarget() : nullptr);
}

}  // namespace

// ---- The strip ------------------------------------------------------------------

void TWHUD_ResetStrip(bool leftHanded)
{
    g_hudStrip.count = 0;
    g_hudStrip.leftHanded = leftHanded ? 1 : 0;
}

const tTWHUDStripVertex* TWHUD_GetStrip(int32_t* count)
{
    *count = g_hudStrip.count;
    return g_hudStrip.vertices;
}

void TWHUD_AddRibbonPoint(float x, float y, float w, uint32_t colour)
{
    tHUDStrip& s = g_hudStrip;
    if (s.count + 2 > kTWHUDStripCapacity)
        return;
    float sx = 0.0f, sy = 1.0f;
    if (s.count >= 2) {
        const tTWHUDStripVertex& a = s.vertices[s.count - 2];
        const tTWHUDStripVertex& b = s.vertices[s.count - 1];
        const float angle = std::atan2(y - (a.y + b.y) * 0.5f, x - (a.x + b.x) * 0.5f);
        sx = s.leftHanded ? -std::sin(angle) : std::sin(angle);
        sy = s.leftHanded ? std::cos(angle) : -std::cos(angle);
    }
    s.vertices[s.count++] = {x + w * sx, y + w * sy, colour};
    s.vertices[s.count++] = {x - w * sx, y - w * sy, colour};
}

void TWHUD_AddArrowHead(float a, float b)
{
    tHUDStrip& s = g_hudStrip;
    // The head needs the last pair of the ribbon, and room for three more.
    if (s.count < 2 || s.count + 3 > kTWHUDStripCapacity)
        return;
    const tTWHUDStripVertex& p = s.vertices[s.count - 2];
    const tTWHUDStripVertex& q = s.vertices[s.count - 1];
    const float mx = (p.x + q.x) * 0.5f, my = (p.y + q.y) * 0.5f;
    float dx = q.x - p.x, dy = q.y - p.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length <= 0.0f)
        return;
    dx /= length;
    dy /= length;
    const float fx = s.leftHanded ? -dy : dy, fy = s.leftHanded ? dx : -dx;
    const uint32_t colour = p.colour;
    s.vertices[s.count++] = {mx + b * fx, my + b * fy, colour};
    s.vertices[s.count++] = {mx + a * dx, my + a * dy, colour};
    s.vertices[s.count++] = {mx - a * dx, my - a * dy, colour};
}

int32_t TWHUD_BuildSwingTrail(const tTWHUDFlightSampler& at, float duration, float heading, float width,
                              float height, bool leftHanded)
{
    g_hudStrip.count = 0;
    g_hudStrip.leftHanded = leftHanded ? 1 : 0;
    if (duration <= 0.0f)
        return 0;
    const pvector start = at(0.0f);
    const float ax = std::cos(heading), ay = std::sin(heading);
    const float cx = -std::sin(heading), cy = std::cos(heading);
    const pvector end = at(duration) - start;
    const float along = ax * end.x + ay * end.y;
    const float across = cx * end.x + cy * end.y;
    // A ball that ends behind its start or level with it has no trail.
    if (along <= 0.0f)
        return 0;
    float sy = 2.0f * height;
    if (std::fabs(across) / along * sy > 0.4f * height)
        sy = 0.4f * height / (std::fabs(across) / along);
    const float step = duration / 20.0f;
    constexpr uint32_t kTrailColour = 0xC0FFFF00u;
    for (int32_t i = 0; float(i) * step < duration; ++i) {
        const pvector p = at(float(i) * step) - start;
        const float x = (ax * p.x + ay * p.y) / along * (width - 12.0f);
        const float y = (cx * p.x + cy * p.y) / along * sy;
        if (leftHanded)
            TWHUD_AddRibbonPoint(320.0f - width * 0.5f + x, 240.0f - y, 3.0f, kTrailColour);
        else
            TWHUD_AddRibbonPoint(320.0f + width * 0.5f - x, 240.0f + y, 3.0f, kTrailColour);
    }
    if (g_hudStrip.count < 4) {
        g_hudStrip.count = 0;
        return 0;
    }
    TWHUD_AddArrowHead(10.0f, 16.0f);
    return g_hudStrip.count;
}

int32_t TWHUD_BuildDirectionArrow(float direction, bool leftHanded)
{
    g_hudStrip.count = 0;
    g_hudStrip.leftHanded = leftHanded ? 1 : 0;
    const float sx = leftHanded ? 256.0f : 384.0f;
    const float vx = 112.0f * (leftHanded ? std::cos(direction) : -std::cos(direction));
    const float vy = 112.0f * (leftHanded ? -std::sin(direction) : std::sin(direction));
    constexpr uint32_t kArrowColour = 0x8040C040u;
    TWHUD_AddRibbonPoint(sx, 240.0f, 2.0f, kArrowColour);
    TWHUD_AddRibbonPoint(sx + vx, 240.0f + vy, 2.0f, kArrowColour);
    TWHUD_AddArrowHead(8.0f, 12.0f);
    return g_hudStrip.count;
}

// ---- The entity's pictures --------------------------------------------------------

void tTWHUDEntity::CreateRenderTargets()
{
    m_clubTarget = HUDPicturesMakeTarget("club_rt");
    m_flagTarget = HUDPicturesMakeTarget("flag_rt");
    m_swingTarget = HUDPicturesMakeTarget("swing_rt");
    m_sun = HUDPicturesMakeSun();
}

void tTWHUDEntity::ReleaseRenderTargets()
{
    for (tPXBitmap** target : {&m_clubTarget, &m_flagTarget, &m_swingTarget}) {
        if (*target)
            (*target)->DropRef();
        *target = nullptr;
    }
    if (m_sun)
        m_sun->DropRef();
    m_sun = nullptr;
    if (m_clubModel)
        m_clubModel->DropRef();
    m_clubModel = nullptr;
    m_clubModelName[0] = 0;
}

void tTWHUDEntity::BindRenderFunctions()
{
    MenuLib_BindRenderFunction("//MenuLib/ClubRender", &HUDPicturesClubRender);
    MenuLib_BindRenderFunction("//MenuLib/FlagRender", &HUDPicturesFlagRender);
    MenuLib_BindRenderFunction("//MenuLib/SwingDirectionRender", &HUDPicturesSwingRender);
    PowerBar_BindRenderFunctions();
}

void tTWHUDEntity::UpdateRenderTargets()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    if (!game || game->IsDead())
        return;
    HUDPicturesRunBegin();
    RenderClubTarget();
    RenderFlagTarget();
    RenderSwingTarget();
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    // The swing methods draw nothing of their own into the picture; without
    // a local human's turn it ends the frame empty.
    if ((!golfer || !golfer->GetInput()) && m_swingTarget && HUDPicturesPush(m_swingTarget, 0))
        HUDPicturesPop();
    HUDPicturesRunEnd();
}

void tTWHUDEntity::RenderClubTarget()
{
    tTWGolferEntity* golfer = HUDPicturesGolfer();
    tTWGolfBagComponent* bag = golfer ? golfer->GetGolfBagComponent() : nullptr;
    const tClub* club = bag ? bag->GetCurrentClub() : nullptr;
    tTWShotComponent* shot = golfer ? golfer->GetShotComponent() : nullptr;
    if (!club || !shot || !m_clubTarget)
        return;
    const bool left = golfer->IsLeftHanded();
    pvector light = kHUDClubLight;
    // The head is looked up by name only when the club or the hand changes
    // (or until it is found).
    const char* name = tTWGolfBagComponent::ClubModelName(club);
    if (!m_clubModel || m_clubModelLeft != (left ? 1 : 0) || std::strcmp(m_clubModelName, name) != 0) {
        if (m_clubModel)
            m_clubModel->DropRef();
        char path[128];
        std::snprintf(path, sizeof path, left ? "//clubs/hud_%s_left" : "//clubs/hud_%s", name);
        m_clubModel = tPXModel::Find(path);
        std::snprintf(m_clubModelName, sizeof m_clubModelName, "%s", name);
        m_clubModelLeft = left ? 1 : 0;
    }
    if (!left)
        light.x = -light.x;
    tPXModel* model = m_clubModel;
    if (!model || !model->IsReady() || !model->GetNodeMatrices())
        return;
    pvector d = light;
    d.Normalize();
    if (m_sun)
        m_sun->SetDirection(d.x, d.y, d.z);
    const int32_t type = club->GetType();
    const float inputs[8] = {float(type), left ? 1.0f : 0.0f};
    pxcamera* camera = HUDPicturesCamera(g_clubCamera, inputs, [&](pxcamera& c) {
        c.up = pvector(0.0f, 1.0f, 0.0f);
        c.target = type == 9 || type == 8 ? pvector(6.5f, -1.0f, 0.0f) : pvector(4.0f, -1.0f, 0.0f);
        c.position = pvector(0.0f, 0.0f, type == 9 ? 120.000008f : type == 8 || type == 0 ? 100.0f : 80.0f);
        if (left)
            c.target.x = -c.target.x;
        c.SetFov(kHUDPicturesFov);
        c.aspect = 1.0f;
        c.nearPlane = 10.0f;
        c.farPlane = 500.0f;
    });
    if (camera && HUDPicturesBegin(m_clubTarget, *camera)) {
        msmatrix* node = model->GetNodeMatrices();
        const msmatrix saved = *node;
        msmatrix turn;
        const float face = shot->GetFaceAngle();
        PXMatrix_RotationXYZ(&turn, int(-face * 4096.0f / (2.0f * kHUDPicturesPi)), 0, 0);
        PXMatrix_Multiply(node, node, &turn);
        const int32_t number = club->GetClubNumber();
        const float tilt = type == 6 ? float(number - 1) * 0.0436332f
                           : type == 3 ? 0.17453293f
                           : type == 2 ? 0.2617994f
                                       : 0.0f;
        const float b =
            (shot->GetBallPositionAngle() + shot->GetLoftAdjustment() + tilt) * 4096.0f / (2.0f * kHUDPicturesPi);
        msmatrix lean;
        PXMatrix_RotationXYZ(&lean, 0, int(left ? -b : b), 0);
        PXMatrix_Multiply(node, &lean, node);
        MSLight_SetAmbient(0x404040);
        PXLight_ClearActive();
        if (m_sun)
            m_sun->AddActive();
        HUDPicturesSubmit(model, camera);
        PXBinSort_Draw(27);
        HUDPicturesEnd();
        *node = saved;
    }
}

void tTWHUDEntity::RenderFlagTarget()
{
    tTWGolferEntity* golfer = HUDPicturesGolfer();
    if (!m_flagTarget || !golfer)
        return;
    const tTWGolferCardComponent* card = golfer->GetCardComponent();
    const int32_t hole = card ? card->GetCurrentHole() : 1;
    pvector pin;
    if (!golfer->GetPinPosition(&pin))
        return;
    tSHFlagComponent* flags = tSHFlagComponent::Find();
    tSHFlagPoleModel* pole = flags ? flags->GetPole(hole) : nullptr;
    tSHFlagClothModel* cloth = flags ? flags->GetCloth(hole) : nullptr;
    const bool poleShown = pole && pole->IsVisible();
    const bool clothShown = cloth && cloth->IsVisible();
    // The pole's material's first blend value: the pole is drawn without it
    // (opaque, into depth) and given it back.
    tPCMaterialBlend* poleBlend = nullptr;
    if (tPXMaterial* material = flags ? flags->GetPoleMaterial() : nullptr)
        if (auto* effect = static_cast<tPCMaterial::tEffect*>(material->GetEffect(0)))
            poleBlend = &effect->m_blends[0];
    const uint32_t poleBlendMode = poleBlend ? poleBlend->mode : 0;
    const float aim = golfer->GetAimAngle();
    const float inputs[8] = {pin.x, pin.y, pin.z, aim};
    pxcamera* camera = HUDPicturesCamera(g_flagCamera, inputs, [&](pxcamera& c) {
        c.up = pvector(0.0f, 0.0f, 1.0f);
        c.target = pin + pvector(0.0f, 0.0f, 155.0f);
        c.position = c.target + pvector(-std::cos(aim), -std::sin(aim), 0.0f) * 400.0f;
        c.SetFov(kHUDPicturesFov);
        c.aspect = 1.0f;
        c.nearPlane = 10.0f;
        c.farPlane = 1500.0f;
    });
    if (camera && HUDPicturesBegin(m_flagTarget, *camera)) {
        MSLight_SetAmbient(0x808080);
        PXLight_ClearActive();
        if (tPXLight* sun = tPXLight::Find("//Environment/sun")) {
            sun->AddActive();
            sun->DropRef();
        }
        if (pole && pole->GetModel()) {
            if (poleBlend)
                poleBlend->mode = 0;
            pole->SetVisible(true);
            HUDPicturesSubmit(pole->GetModel(), camera);
        }
        if (cloth && cloth->GetModel()) {
            cloth->SetVisible(true);
            HUDPicturesSubmit(cloth->GetModel(), camera);
        }
        PXBinSort_Draw(27);
        HUDPicturesCoverAlpha();
        HUDPicturesEnd();
    }
    if (poleBlend)
        poleBlend->mode = poleBlendMode;
    if (pole)
        pole->SetVisible(poleShown);
    if (cloth)
        cloth->SetVisible(clothShown);
    // The cloth leaves the picture fully opaque, whatever fade it came with.
    if (auto* clothModel = cloth ? dynamic_cast<tPCModel*>(cloth->GetModel()) : nullptr)
        clothModel->SetAlpha(255);
}

void tTWHUDEntity::RenderSwingTarget()
{
    if (!m_swingTarget)
        return;
    tTWGolferEntity* golfer = HUDPicturesGolfer();
    static constexpr tCGHash kShaper("SHOT_SHAPER_ENTITY");
    auto* shaper = dynamic_cast<tTWShotShaperEntity*>(CGEntity_Find(kShaper));
    if (!golfer || !golfer->GetInput()) {
        if (HUDPicturesPush(m_swingTarget, 0x00FFFFFFu))
            HUDPicturesPop();
        return;
    }
    const bool left = golfer->IsLeftHanded();
    const float direction = golfer->GetShotComponent() ? golfer->GetShotComponent()->GetShotDirectionAngle() : 0.0f;
    g_hudStrip.leftHanded = left ? 1 : 0;
    if (!shaper)
        return;
    const float w = float(m_swingTarget->Header().textureWidth), h = float(m_swingTarget->Header().textureHeight);
    const tBallHistory* history = shaper->GetScratchBall().GetHistory();
    if (!history || !HUDPicturesPush(m_swingTarget, 0x00FFFFFFu))
        return;
    const tTWHUDFlightSampler sampler = [history](float ms) { return history->GetPositionAtTime(ms); };
    if (TWHUD_BuildSwingTrail(sampler, history->GetDuration(), shaper->GetHeading(), w, h, left) > 0)
        HUDPicturesDrawStrip();
    TWHUD_BuildDirectionArrow(direction, left);
    HUDPicturesDrawStrip();
    HUDPicturesPop();
}
