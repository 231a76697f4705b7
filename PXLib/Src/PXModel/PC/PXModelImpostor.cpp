// Model impostors: the picture's size and reuse, taking the picture into a
// render target, and the queue of quads drawn once a frame.
#include "PXModelImpostor.h"

#include "MS3DBlendedDraw.h"
#include "PCBitmap.h"
#include "PX2D.h"
#include "PXBitmap.h"
#include "PXCamera.h"
#include "PXModel.h"
#include "PXScreen.h"
#include "PXScreenDevice.h"
#include "PXWorldNode.h"
#include "Platform/D3D9/D3D9Interfaces.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

using namespace plat::d3d;

// Stands a flat picture in for a model. Each render places a square facing the eye around the
// model's bounding sphere and then draws the model itself, takes a new picture of it, or keeps the
// last one. In the two picture cases the impostor goes into the sort bins, whose callback appends
// it to a shared, locked queue, and the frame's flush draws the queued quads. The queue holds
// plain pointers, so an impostor leaves it when destroyed.
class tImpostorType : public tPXAsset::tType {
public:
    using tPXAsset::tType::tType;
    tPXAsset* Create(const char* name) override { return new tPXModel_Impostor(name); }
};

// Limit on eye movement divided by distance. At 0.02, an impostor 100 units away keeps its picture
// until the eye has moved about 2 units.
std::atomic<float> g_reuseThreshold{0.02f};

// The bins are drawn and emptied around the picture; the active lights stay,
// so the picture is lit as the model drawn itself would be.
constexpr uint32_t kImpostorFlush =
    PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_KEEPLIGHTS | PXBINSORT_SORT | PXBINSORT_EMPTY;

// The quads waiting for the frame's flush: at most 1024, the rest dropped.
std::mutex g_impostorQueueLock;
std::vector<tPXModel_Impostor*> g_impostorQueue;

// Takes out every entry for the impostor, since queuing does not check for one already there.
void ImpostorUnqueue(const tPXModel_Impostor* impostor)
{
    std::lock_guard<std::mutex> lock(g_impostorQueueLock);
    g_impostorQueue.erase(std::remove(g_impostorQueue.begin(), g_impostorQueue.end(), impostor),
                          g_impostorQueue.end());
}

// Field order and sizes must match the vertex format set in DrawImpostorQuad: four position
// floats, one colour word, two texture floats.
struct tImpostorVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(tImpostorVertex) == 28, "an impostor vertex is seven words");

// A zero vector comes back as zero instead of being divided by its length.
pvector ImpostorNormalised(const pvector& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? pvector(v.x / length, v.y / length, v.z / length) : pvector(0.0f, 0.0f, 0.0f);
}

pvector ImpostorCross(const pvector& a, const pvector& b)
{
    return pvector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Row vector times matrix: the translation is in row 3, and w is taken as 1 with no divide.
pvector ImpostorTransformed(const pvector& p, const msmatrix& m)
{
    return pvector(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                   p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                   p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

// Draws one impostor's quad with its last picture, corners projected
// through the current camera (a corner behind the eye leaves it out).
void DrawImpostorQuad(Device* device, const tPXModel_Impostor& impostor)
{
    if (!impostor.lastTarget)
        return;
    const float width = float(PXScreen_GetWidth()), height = float(PXScreen_GetHeight());
    // Projected points are centred on (320, 240) whatever the screen size. At 1280 by 720, left is
    // -319.5, so x = 320 lands at 639.5: the middle, less the half pixel by which Direct3D 9
    // offsets texels from pixels.
    const float left = 320.0f - width * 0.5f + 0.5f, top = 240.0f - height * 0.5f + 0.5f;
    // The corners' `up` runs down the screen: corners 0 and 1 are the
    // picture's top edge, 2 and 3 its bottom.
    static const float kUv[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    tImpostorVertex corner[4];
    for (int k = 0; k < 4; ++k) {
        pvector out;
        float reciprocal = 0.0f;
        PXScreen_WorldToScreen(&impostor.quadCorners[k], &out, &reciprocal);
        // Written as a negated test so that a NaN is turned away as well as zero and positive
        // values.
        if (!(reciprocal < 0.0f))
            return;
        // The projection gives a negative reciprocal in front of the eye, while Direct3D wants a
        // positive rhw, hence the sign changes.
        corner[k] = {out.x - left, out.y - top, -out.z, -reciprocal, 0xFFFFFFFFu, kUv[k][0], kUv[k][1]};
    }
    const tImpostorVertex strip[4] = {corner[0], corner[1], corner[2], corner[3]};
    MS3D_SetBlendedUnlitStates(impostor.lastTarget, true);
    MS3D_SetFixedFunctionFormat(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(tImpostorVertex));
}

}  // namespace

constexpr int32_t tPXModel_Impostor::kTargetSizes[kPXModelImpostor_Targets];

tPXModel_Impostor::tPXModel_Impostor(const char* name) : tPXAsset(name)
{
    // The suffixes follow the order of kTargetSizes, and Prepare picks its target by the same
    // index.
    static const char* const kFormats[kPXModelImpostor_Targets] = {"%s256", "%s128", "%s64", "%s32"};
    for (int32_t i = 0; i < kPXModelImpostor_Targets; ++i) {
        char targetName[160];
        std::snprintf(targetName, sizeof targetName, kFormats[i], name ? name : "");
        targets[i] = MSBitmap_Create(targetName, kTargetSizes[i], kTargetSizes[i], PXBITMAP_RENDERBUFFER, 2, nullptr,
                                     0, 0);
    }
}

tPXModel_Impostor::~tPXModel_Impostor()
{
    ImpostorUnqueue(this);
    for (tPXBitmap*& t : targets) {
        if (t)
            t->Release();
        t = nullptr;
    }
}

tPXAsset::tType* tPXModel_Impostor::GetType()
{
    return PXModelImpostor_GetType();
}

int32_t tPXModel_Impostor::Cull(int32_t, const pxcamera*)
{
    return PXCULL_ONSCREEN;
}

// Updates the quad and distance on every call, so even a kept picture is shown on a quad facing
// the present eye. lastEye and lastTarget change only for a new picture, the one case where
// privateCamera is filled in.
int32_t tPXModel_Impostor::Prepare(const pxcamera* camera, pxcamera* privateCamera, const tPXSphere& sphere)
{
    const pvector eye = camera->position;
    const pvector moved = lastEye - eye;
    const float movedBy = std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z);

    const pvector c = ImpostorTransformed(sphere.centre, matrix);
    const pvector d = c - eye;
    viewDistance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // An eye exactly at the centre has no direction, so a fixed one avoids dividing by zero.
    const pvector forward = viewDistance > 0.0f ? d * (1.0f / viewDistance) : pvector(0.0f, 1.0f, 0.0f);
    const pvector right = ImpostorNormalised(ImpostorCross(forward, camera->up));
    // With forward (0,1,0) and camera up (0,0,1), right is (1,0,0) and this is (0,0,-1), which
    // points down the screen.
    const pvector up = ImpostorNormalised(ImpostorCross(forward, right));
    const float r = sphere.radius;
    quadCorners[0] = c - right * r - up * r;
    quadCorners[1] = c + right * r - up * r;
    quadCorners[2] = c - right * r + up * r;
    quadCorners[3] = c + right * r + up * r;

    pvector projected[4];
    for (int k = 0; k < 4; ++k) {
        float reciprocal = 0.0f;
        PXScreen_WorldToScreen(&quadCorners[k], &projected[k], &reciprocal);
    }
    const float dx = projected[0].x - projected[2].x, dy = projected[0].y - projected[2].y;
    const float height = std::sqrt(dx * dx + dy * dy);

    PXScreen_ResetCamera(privateCamera);
    // Taller than the largest target, the picture would have to be stretched, so the model is
    // drawn instead.
    if (height > 256.0f)
        return kModelDrawn;
    // Takes the smallest target not under the height: 100 gives the 128 one, exactly 128 still
    // does, and 20 gives the 32 one.
    target = height > 128.0f ? targets[0] : height > 64.0f ? targets[1] : height > 32.0f ? targets[2] : targets[3];
    const bool forced = height > 246.0f;
    // lastEye is where the picture was taken, not last frame's eye, so small moves add up until
    // the limit is passed. After a frame that drew the model, a new picture is always taken.
    if (!forced && state != kModelDrawn && viewDistance > 0.0f && movedBy / viewDistance < g_reuseThreshold.load() &&
        target == lastTarget)
        return kShown;

    lastTarget = target;
    privateCamera->position = eye;
    privateCamera->target = c;
    privateCamera->up = camera->up;
    // The current field of view narrowed to the picture's share of the
    // screen, in whole 1/4096 turns as the engine's angles are.
    const float viewportHeight = PX2D_GetViewport().y1 - PX2D_GetViewport().y0;
    const int32_t turns = int32_t(camera->GetFov() * (4096.0f / 6.28318530718f));
    // For example, 60 degrees is 682 units; a quad 120 high in a 480 viewport gets 682 * 120 / 480
    // = 170 units, about 15 degrees.
    const int32_t narrowed = viewportHeight > 0.0f ? int32_t(float(turns) * height / viewportHeight) : turns;
    privateCamera->SetFov(float(narrowed) * (6.28318530718f / 4096.0f));
    privateCamera->aspect = 1.0f;
    lastEye = eye;
    return kNewPicture;
}

// Works from the current camera and not the one passed in. The copy keeps that view so it can be
// put back after the picture.
int32_t tPXModel_Impostor::Render(const pxcamera*, int32_t)
{
    const pxcamera* current = PXScreen_GetCurrentCamera();
    if (!current || !model || !model->GetBounds())
        return 0;
    pxcamera copy = *current;
    pxcamera privateCamera("tPXCamera");
    PXBinSort_Draw(kImpostorFlush);
    const int32_t r = Prepare(&copy, &privateCamera, model->GetBounds()->sphere);
    if (r == kModelDrawn) {
        PXWorldNode_ProcessUnmasked(modelNode, &copy, 0);
        PXBinSort_Draw(kImpostorFlush);
        // Remembered so that the next Prepare does not reuse a picture from before the model was
        // drawn.
        state = kModelDrawn;
        return 0;
    }
    if (r == kNewPicture && target) {
        tPXRenderTargetDesc desc;
        desc.bitmap = target;
        desc.depthMode = 1;
        if (PXScreen_SetRenderTarget(desc)) {
            PX2D_Clear(0, 0xF);
            PXScreen_SetCamera(nullptr, &privateCamera);
            if (modelNode) {
                modelNode->Invalidate();
                PXWorldNode_ProcessUnmasked(modelNode, &privateCamera, 0);
            }
            // Must run while the target is still set: the model's draws wait in the bins and would
            // otherwise land outside the picture.
            PXBinSort_Draw(kImpostorFlush);
            PXScreen_SetRenderTarget(tPXRenderTargetDesc{});
            PXScreen_SetCamera(nullptr, &copy);
        }
    }
    AddToBin();
    state = r;
    return 0;
}

void tPXModel_Impostor::AddToBin()
{
    // Farther impostors come first.
    const uint32_t v = viewDistance > 0.0f ? uint32_t(viewDistance) : 0u;
    // The distance is split into a low byte and the rest, both reversed. A distance of 1000 gives
    // 23 and 252, and 2000 gives 47 and 248. Fractions are dropped, so impostors within one unit
    // can tie.
    PXBinSort_Add(0, static_cast<tPXSortBinAPI*>(this), nullptr, int32_t(255 - (v & 255u)),
                  int32_t(255 - int32_t(v >> 8)));
}

// The bins' callback only queues the impostor; its quad is drawn by PXModelImpostor_FlushQueue.
void tPXModel_Impostor::Render(void*, int32_t)
{
    std::lock_guard<std::mutex> lock(g_impostorQueueLock);
    if (g_impostorQueue.size() < size_t(kPXModelImpostor_QueueSize))
        g_impostorQueue.push_back(this);
}

// ---- Registration and the queue ------------------------------------------------

tPXAsset::tType* PXModelImpostor_GetType()
{
    static auto* type = new tImpostorType(kPXModelImpostor_Code, "Impostor");
    return type;
}

void PXModelImpostor_Startup()
{
    // The static's initialiser runs once, so repeated startups register the type a single time.
    static const bool registered = [] {
        PXAssetPool_RegisterType(PXModelImpostor_GetType());
        return true;
    }();
    (void)registered;
}

float PXModelImpostor_GetReuseThreshold()
{
    return g_reuseThreshold.load();
}

// The value is not clamped. At zero or below no movement passes the test, so every picture is
// taken anew.
void PXModelImpostor_SetReuseThreshold(float threshold)
{
    g_reuseThreshold.store(threshold);
}

void PXModelImpostor_FlushQueue()
{
    std::vector<tPXModel_Impostor*> queued;
    {
        std::lock_guard<std::mutex> lock(g_impostorQueueLock);
        // Swapping empties the shared queue before the device check, so entries do not pile up
        // while there is no device, and the lock is not held during drawing.
        queued.swap(g_impostorQueue);
    }
    Device* device = PXScreen_GetDevice();
    if (!device)
        return;
    for (const tPXModel_Impostor* impostor : queued)
        DrawImpostorQuad(device, *impostor);
}

int32_t PXModelImpostor_QueueLength()
{
    std::lock_guard<std::mutex> lock(g_impostorQueueLock);
    return int32_t(g_impostorQueue.size());
}
