// The active-light list, light selection per drawn object, the device light
// records and their hand-over, the ambient colour and the shadow mode.
#include "MSLight.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "MS3DState.h"
#include "PXDebug.h"
#include "PXLight.h"
#include "PXScreenDevice.h"
#include "PXTrig.h"
#include "Platform/D3D9/D3D9Interfaces.h"

using namespace plat::d3d;

namespace {

// Entries refer to lights without owning them, so a light must outlive its use in the list.
tPXActiveLight g_active[kPXLight_MaxActive];
int32_t g_activeCount = 0;
// Runs on across flushes, as clearing the list does not reset it; the message in Append is
// therefore printed once.
uint32_t g_refused = 0;

Light g_records[kMSLight_DeviceLights];

// The colour as set, without the intensity. The float form below has the intensity multiplied in
// and is what the shaders receive; MSLight_SetAmbient keeps the two in step.
uint32_t g_ambient = 0xFF7F7F7Fu;
float g_ambientIntensity = 1.0f;
float g_ambientFloat[4] = {0.5f, 0.5f, 0.5f, 1.0f};

int32_t g_shadowMode = 0;

// The factor the device records use for the cut-off (not quite 2π / 4096).
constexpr float kCutoffToRadians = 0.0015339355f;

// The major pixel shader version of the current device (0 without one).
uint32_t PixelShaderMajor(Device* device)
{
    return D3DSHADER_VERSION_MAJOR(MS3DDevice_PixelShaderVersion(device));
}

void Append(tPXLight* light)
{
    if (g_activeCount >= kPXLight_MaxActive) {
        // The list holds 64; a further light is left out and counted.
        if (g_refused++ == 0)
            PXDebug_Printf("Lights: more than %d active lights in one flush; the rest are left out\n",
                           kPXLight_MaxActive);
        return;
    }
    // The range is copied here, so a later change to the light's range has no effect on selection
    // until the light is appended again. Duplicates are not looked for: a light added twice takes
    // two entries and remembers the later index.
    tPXActiveLight& e = g_active[g_activeCount];
    e.light = light;
    e.range = light->GetRange();
    e.weight = 0.0f;
    light->m_activeIndex = g_activeCount;
    light->m_casterCount = 0;
    ++g_activeCount;
}

// Fills a slot that has no light with a valid directional record, since a Type of 0 is not a
// Direct3D light type.
void ResetRecord(Light& r)
{
    r = Light{};
    r.Type = D3DLIGHT_DIRECTIONAL;
    r.Direction = Vector3{0.0f, 1.0f, 0.0f};
    r.Attenuation0 = 1.0f;
}

Vector3 Normalised(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    // Happens when a light sits exactly at the object's centre; dividing would give NaN.
    if (length == 0.0f)
        return Vector3{0.0f, 0.0f, 0.0f};
    return Vector3{x / length, y / length, z / length};
}

// Whether the light reaches the sphere, and with what weight.
bool Weigh(const tPXActiveLight& entry, const tPXSphere& sphere, float* weight)
{
    // The weight is written when the result is true and left alone otherwise.
    const tPXLight* light = entry.light;
    if (light->GetLightType() == PXLIGHT_DIRECTIONAL) {
        *weight = 1.0f;
        return true;
    }
    pvector position;
    light->GetPosition(&position);
    const float vx = sphere.centre.x - position.x, vy = sphere.centre.y - position.y,
                vz = sphere.centre.z - position.z;
    const float distance = std::sqrt(vx * vx + vy * vy + vz * vz);
    // Distance from the light to the nearest point of the sphere, negative when the light is
    // inside it. With range 10 and radius 2, a centre 11 away gives 9 and is reached; one 12 away
    // gives 10 and is not.
    const float s = distance - sphere.radius;
    if (!(entry.range > s))
        return false;
    if (light->GetLightType() != PXLIGHT_SPOT) {
        *weight = light->GetAttenuation(std::max(s, 0.0f), 1.0f);
        return true;
    }

    // A centre at the light has no direction from it.
    const float inv = distance > 0.0f ? 1.0f / distance : 0.0f;
    pvector direction;
    light->GetDirection(&direction);
    // Cosine of the angle between the spot's axis and the line to the centre, given a unit-length
    // direction.
    const float k = direction.x * vx * inv + direction.y * vy * inv + direction.z * vz * inv;
    const int32_t cutoff = light->GetSpotCutoff();
    const float cosX = PXTrig_Cos(cutoff), sinX = PXTrig_Sin(cutoff);
    // Rounding can push k just past 1, where acos has no result, hence the clamp. Angles are in
    // units of 4096 to a turn.
    int32_t angle = int32_t(std::acos(std::clamp(k, -1.0f, 1.0f)) * kPXTrig_RadiansToUnits);
    // Accepted at once when the light is inside the sphere or the centre lies within the cone.
    bool candidate = s < 0.0f || cosX < k;
    if (!candidate && k > 0.0f) {
        // The sphere may still touch the cone's side.
        const float c = distance * PXTrig_Cos(angle);
        // c is the distance along the axis. The reach is the cone's radius there plus the sphere's
        // radius slanted to the cone's side: for a 45 degree cut-off, c = 10 and radius 1 it is
        // about 11.41. The next line compares it with the centre's distance from the axis,
        // squared. Spheres behind the light do not get here because of k > 0.
        const float reach = c * sinX / cosX + sphere.radius / cosX;
        candidate = distance * distance <= reach * reach + c * c;
    }
    if (!candidate)
        return false;
    // A sphere that touches the cone from outside is weighted as if its centre were on the cone's
    // edge. The cone scale then stretches the angle, and the mask wraps it into one turn of 0 to
    // 4095.
    angle = std::min(angle, cutoff);
    const int32_t index = int32_t(light->GetConeScale() * float(angle)) & 0xFFF;
    *weight = light->GetAttenuation(std::max(s, 0.0f), PXTrig_Cos(index));
    return true;
}

}  // namespace

// ---- The active-light list --------------------------------------------------

void PXLight_ClearActive()
{
    // The entries stay in memory, but pointers to them obtained earlier will show other lights
    // once the list is refilled.
    g_activeCount = 0;
}

int32_t PXLight_GetActiveCount()
{
    return g_activeCount;
}

tPXActiveLight* PXLight_GetActive(int32_t index)
{
    return index >= 0 && index < g_activeCount ? &g_active[index] : nullptr;
}

uint32_t PXLight_GetRefusedCount()
{
    return g_refused;
}

void tPXLight::AddActive()
{
    // The null camera is fine for this class's Cull, which ignores both arguments.
    if (Cull(PXCULL_UNDEFINED, nullptr) == PXCULL_CULLED)
        return;
    Append(this);
}

int32_t tPXLight::Cull(int32_t parentState, const pxcamera* camera)
{
    (void)parentState, (void)camera;
    // A directional light reaches everywhere, so there is no sphere to test.
    if (m_type == PXLIGHT_DIRECTIONAL)
        return PXCULL_UNSCISSORED;
    tPXSphere sphere;
    GetPosition(&sphere.centre);
    sphere.radius = GetRange();
    return MS3D_CullSphere(PXMatrix_GetIdentity(), &sphere, false) == PXCULL_CULLED ? PXCULL_CULLED
                                                                                      : PXCULL_UNSCISSORED;
}

// Adds the light without a culling test of its own and ignores the state passed in, so the caller
// must have culled it already. AddActive is the route that tests first.
int32_t tPXLight::Render(const pxcamera* camera, int32_t cullState)
{
    (void)camera, (void)cullState;
    Append(this);
    return 0;
}

// ---- Selection ---------------------------------------------------------------

int32_t PXLight_SelectLights(const tPXSphere& sphere, int32_t maxCount, tPXActiveLight** out, uint32_t groupMask)
{
    // The slot array holds 16.
    maxCount = std::min(maxCount, kPXLight_MaxSlots);
    if (maxCount <= 0 || !out)
        return 0;
    // Keeps the maxCount heaviest lights in a single pass. A weight of -1 marks a free slot; since
    // that is below the weight of a reached light, free slots win over filled ones and fill from
    // the front. Once full, a candidate replaces the lightest entry if it is heavier. With two
    // slots and weights 0.5, 0.2 and 0.9, the gains of the last are 0.4 and 0.7, so it replaces
    // 0.2.
    float slotWeight[kPXLight_MaxSlots];
    tPXActiveLight* slotEntry[kPXLight_MaxSlots];
    for (int32_t i = 0; i < maxCount; ++i) {
        slotWeight[i] = -1.0f;
        slotEntry[i] = nullptr;
    }
    for (int32_t e = 0; e < g_activeCount; ++e) {
        tPXActiveLight& entry = g_active[e];
        // A light must share at least one group bit with the mask to be considered.
        if ((entry.light->GetUserGroups() & groupMask) == 0)
            continue;
        float weight = 0.0f;
        if (!Weigh(entry, sphere, &weight))
            continue;
        // The weight is stored in the shared entry, and the next selection for another sphere
        // overwrites it. MSLight_SetLights reads it, so it must run before that.
        entry.weight = weight;
        // The slot this candidate outweighs the most (the first on ties).
        int32_t best = -1;
        float bestGain = 0.0f;
        for (int32_t i = 0; i < maxCount; ++i) {
            const float gain = weight - slotWeight[i];
            if (gain > bestGain) {
                bestGain = gain;
                best = i;
            }
        }
        if (best >= 0) {
            slotWeight[best] = weight;
            slotEntry[best] = &entry;
        }
    }
    int32_t n = 0;
    // Stops at the first free slot. The result is in slot order, not sorted by weight, and points
    // into the active list, so it is good until the list is cleared and refilled.
    while (n < maxCount && slotWeight[n] != -1.0f) {
        out[n] = slotEntry[n];
        ++n;
    }
    return n;
}

// ---- Device lights -------------------------------------------------------------

void MSLight_SetLights(const pvector& centre, int32_t count, tPXActiveLight* const* chosen)
{
    // Entries of chosen beyond the device's two lights are not looked at, not even for shadow
    // casting.
    count = std::clamp(count, 0, int32_t(kMSLight_DeviceLights));
    // A local copy, so that the swap below leaves the caller's array alone.
    tPXActiveLight* order[kMSLight_DeviceLights] = {};
    for (int32_t i = 0; i < count; ++i)
        order[i] = chosen[i];
    // The first shadow-casting light goes first.
    for (int32_t i = 1; i < count; ++i)
        if (order[i]->light->CastsShadows() && !order[0]->light->CastsShadows()) {
            std::swap(order[0], order[i]);
            break;
        }
    const bool shaderLights = PixelShaderMajor(PXScreen_GetDevice()) >= 3;
    for (int32_t i = 0; i < count; ++i) {
        const tPXLight* light = order[i]->light;
        Light& r = g_records[i];
        r = Light{};
        pvector position, direction;
        light->GetPosition(&position);
        light->GetDirection(&direction);
        const int32_t type = light->GetLightType();
        const float* diffuse = light->GetDiffuse();
        float scale = 1.0f;
        if (shaderLights) {
            r.Type = type == PXLIGHT_POSITIONAL ? D3DLIGHT_POINT : type == PXLIGHT_SPOT ? D3DLIGHT_SPOT
                                                                                        : D3DLIGHT_DIRECTIONAL;
            // Records hold the direction towards the light, while the light holds the way it
            // shines: one shining along (0, -1, 0) is stored as (0, 1, 0).
            if (type != PXLIGHT_POSITIONAL)
                direction = pvector(-direction.x, -direction.y, -direction.z);
        } else {
            // Below pixel shader 3.0 every light is directional, weighted.
            r.Type = D3DLIGHT_DIRECTIONAL;
            // A directional record has no falloff, so the weight found during selection dims the
            // diffuse colour instead. For point and spot lights the direction runs from the
            // object's centre to the light, which makes the record right for this one object.
            scale = order[i]->weight;
            if (type == PXLIGHT_DIRECTIONAL)
                direction = pvector(-direction.x, -direction.y, -direction.z);
            else
                direction = pvector(position.x - centre.x, position.y - centre.y, position.z - centre.z);
        }
        r.Diffuse = ColorValue{diffuse[0] * scale, diffuse[1] * scale, diffuse[2] * scale, 0.0f};
        const float* specular = light->GetSpecular();
        r.Specular = ColorValue{specular[0], specular[1], specular[2], 0.0f};
        r.Position = Vector3{position.x, position.y, position.z};
        r.Direction = Normalised(direction.x, direction.y, direction.z);
        const float* a = light->GetAttenuationFactors();
        // The distance at which a[0] + a[1] * d reaches 10, that is, where a tenth of the light is
        // left if the quadratic term is disregarded. Factors 1 and 0.09 give 100. The lower bound
        // avoids a division by zero: with 1 and 0 the range is 90000.
        r.Range = (10.0f - a[0]) / std::max(a[1], 0.0001f);
        r.Falloff = 1.0f;
        r.Attenuation0 = a[0];
        r.Attenuation1 = a[1];
        r.Attenuation2 = a[2];
        // A cut-off of 1024, a quarter turn, gives about 1.5708 radians.
        r.Phi = float(light->GetSpotCutoff()) * kCutoffToRadians;
        // An exponent of 0 makes the inner angle equal to the outer one; each further 1 makes it
        // ten times narrower.
        r.Theta = r.Phi / std::pow(10.0f, light->GetSpotExponent());
    }
    // Clears what an earlier object left in the slots not used this time.
    for (int32_t i = count; i < kMSLight_DeviceLights; ++i)
        ResetRecord(g_records[i]);
}

// Points at the live records, which the next MSLight_SetLights rewrites; a caller that draws later
// needs its own copy.
const Light* MSLight_GetDeviceLights()
{
    return g_records;
}

namespace {

// The cone cosines of the records last sent: the lights rarely change from
// one draw to the next, so each angle's cosine is kept with the angle's bits.
static_assert(kMSLight_DeviceLights == 2, "one cosine pair per device light");
struct tConeCosines {
    uint32_t angle[kMSLight_DeviceLights][2] = {};
    // Matches the zero angles above, as the cosine of 0 is 1, so the cache is valid before its
    // first use.
    float cosine[kMSLight_DeviceLights][2] = {{1.0f, 1.0f}, {1.0f, 1.0f}};

    float Of(int light, int which, float radians)
    {
        uint32_t bits;
        std::memcpy(&bits, &radians, sizeof bits);
        // Comparing bits rather than floats means that a NaN angle also matches itself and is not
        // worked out again each time.
        if (bits != angle[light][which]) {
            angle[light][which] = bits;
            cosine[light][which] = std::cos(radians);
        }
        return cosine[light][which];
    }
};

}  // namespace

// Sends the lights as fixed-function device lights or as shader constants. records must hold an
// entry for each device light, and nothing is sent without a device.
void MSLight_ApplyLights(const Light* records, bool fixedFunction)
{
    Device* device = PXScreen_GetDevice();
    if (!device || !records)
        return;
    if (fixedFunction) {
        for (uint32_t i = 0; i < uint32_t(kMSLight_DeviceLights); ++i) {
            // A record with no type set cannot go to the device, so record 0 is sent in its place.
            device->SetLight(i, records[i].Type == 0 ? &records[0] : &records[i]);
            device->LightEnable(i, true);
        }
        return;
    }
    // The meshes of one model draw with the same records one after another:
    // their registers are made once.
    thread_local tConeCosines cones;
    // Kept per thread, so no lock is needed.
    thread_local struct {
        bool valid = false;
        Light records[kMSLight_DeviceLights];
        float c[kMSLight_Registers][4];
    } last;
    float (&c)[kMSLight_Registers][4] = last.c;
    if (!last.valid || std::memcmp(last.records, records, sizeof last.records) != 0) {
        for (int i = 0; i < kMSLight_DeviceLights; ++i) {
            const Light& r = records[i];
            // The shader gets the type as a number in the direction's fourth component: 0
            // directional, 1 point, 2 spot.
            const float type = r.Type == D3DLIGHT_POINT ? 1.0f : r.Type == D3DLIGHT_SPOT ? 2.0f : 0.0f;
            const float rows[4][4] = {{r.Direction.x, r.Direction.y, r.Direction.z, type},
                                      {r.Diffuse.r, r.Diffuse.g, r.Diffuse.b, 0.0f},
                                      {r.Position.x, r.Position.y, r.Position.z, cones.Of(i, 0, r.Phi)},
                                      {r.Attenuation0, r.Attenuation1, r.Attenuation2, cones.Of(i, 1, r.Theta)}};
            // The lights are interleaved, with the same row of both side by side: the position
            // (row 2) of light 1 lands in register 5.
            for (int row = 0; row < 4; ++row)
                std::copy(rows[row], rows[row] + 4, c[row * 2 + i]);
        }
        std::memcpy(last.records, records, sizeof last.records);
        last.valid = true;
    }
    // Sent even when the records have not changed: the kept copy saves the arithmetic, but says
    // nothing about what the device's registers hold now.
    device->SetVertexShaderConstantF(kMSLight_VertexRegister, &c[0][0], kMSLight_Registers);
    // Other effects (the trees', the post-process passes) use the ambient
    // registers for their own values between model draws: every lit draw
    // sends the ambient colour again with its lights.
    device->SetVertexShaderConstantF(kMSLight_AmbientVertexRegister, g_ambientFloat, 1);
    if (PixelShaderMajor(device) != 0) {
        device->SetPixelShaderConstantF(kMSLight_PixelRegister, &c[0][0], kMSLight_Registers);
        device->SetPixelShaderConstantF(kMSLight_AmbientPixelRegister, g_ambientFloat, 1);
    }
}

// ---- Ambient -------------------------------------------------------------------

void MSLight_SetAmbient(uint32_t colour)
{
    g_ambient = colour;
    const float i = g_ambientIntensity;
    // With intensity 1 a channel of 0x7F becomes 127 / 255, about 0.498. The fourth component
    // carries the intensity itself.
    g_ambientFloat[0] = float((colour >> 16) & 0xFF) * i / 255.0f;
    g_ambientFloat[1] = float((colour >> 8) & 0xFF) * i / 255.0f;
    g_ambientFloat[2] = float(colour & 0xFF) * i / 255.0f;
    g_ambientFloat[3] = i;
    Device* device = PXScreen_GetDevice();
    // The values above are stored by now, so a colour set without a device still reaches the
    // shaders with the next MSLight_ApplyLights.
    if (!device)
        return;
    device->SetVertexShaderConstantF(kMSLight_AmbientVertexRegister, g_ambientFloat, 1);
    if (PixelShaderMajor(device) >= 1)
        device->SetPixelShaderConstantF(kMSLight_AmbientPixelRegister, g_ambientFloat, 1);
    // Scales one channel and puts it back in place. The limit of 255 keeps a bright channel from
    // spilling into its neighbour: 0x80 at intensity 1.5 gives 0xC0, and at 2 it gives 0xFF rather
    // than 0x100.
    auto channel = [i](uint32_t value, int shift) {
        const float v = float((value >> shift) & 0xFF) * i;
        return uint32_t(std::min(255.0f, std::max(v, 0.0f))) << shift;
    };
    const uint32_t state = (colour & 0xFF000000u) | channel(colour, 16) | channel(colour, 8) | channel(colour, 0);
    if (tMS3DStateMachine* machine = MS3DState_GetMachine()) {
        // Both the default and the current value take the colour, so the two agree. The top byte
        // goes over unscaled.
        machine->SetDefaultRenderState(kMS3DState_AmbientRow, state);
        machine->SetRenderState(kMS3DState_AmbientRow, state);
    }
}

// Returns the colour as it was set, unlike the float getters, whose values include the intensity.
uint32_t MSLight_GetAmbient()
{
    return g_ambient;
}

void MSLight_GetAmbientRGB(float* r, float* g, float* b)
{
    *r = g_ambientFloat[0];
    *g = g_ambientFloat[1];
    *b = g_ambientFloat[2];
}

// Points at the live four floats, so the values change with the next MSLight_SetAmbient.
const float* MSLight_GetAmbientFloat()
{
    return g_ambientFloat;
}

float MSLight_GetAmbientIntensity()
{
    return g_ambientIntensity;
}

void MSLight_ResetAmbientIntensity()
{
    g_ambientIntensity = 1.0f;
    // Setting the same colour again recomputes the floats, shader registers and render state.
    // g_ambient is kept unscaled, so repeated calls do not compound the intensity.
    MSLight_SetAmbient(g_ambient);
}

int32_t PXRender_GetShadowMode()
{
    return g_shadowMode;
}

void PXRender_SetShadowMode(int32_t mode)
{
    // Any value is stored unchecked, and nothing is sent to the device here.
    g_shadowMode = mode;
}
