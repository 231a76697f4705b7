/*
 * Drives the scene's sun light and ambient colour and, at lighting level 2, a model of light
 * scattering in air that feeds the shaders, the sky material and the fog. A course's light record
 * enters through ApplyLightRecord, which stores its values and then calls ApplySun. ApplySun
 * pushes the stored state to the atmosphere and to the light, so setters alone change nothing on
 * screen. Inside the atmosphere, SetSunDirection is the step that recomputes: sun angle, then sun
 * colour, then coefficients, then upload. A device reset goes through ApplySun again.
 */
#include "Shared/Components/SHLighting.h"

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "Shared/Components/SHCourseSettingsComponent.h"

#include "MSLight.h"
#include "MSShaderGen.h"
#include "PCMaterial.h"
#include "PCShadowMaps.h"
#include "PXAsset.h"
#include "PXCallBack.h"
#include "PXCamera.h"
#include "PXIni.h"
#include "PXLight.h"
#include "PXMaterial.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kSunPath = "//Environment/sun";
constexpr const char* kSkyMaterialPath = "//Sky/sky$sky";
constexpr double kPi = 3.14159265358979323846;
// The channels' wavelengths (650, 570 and 475 nm) as reciprocals in 1/m.
constexpr double kInverseLambda[3] = {1538461.5, 1754386.0, 2105263.25};
// The same wavelengths in micrometres for the sun's transmittance.
constexpr double kSunLambda[3] = {0.78, 0.5985, 0.49875};
constexpr double kMieK[3] = {0.685, 0.679, 0.67};
// The largest zenith angle the optical-mass formula holds for (the sun at
// the horizon); below it no direct sunlight arrives.
constexpr double kHorizonDegrees = 93.885;
// The sun's shadow maps as the light starts: one of 2048 pixels.
constexpr int32_t kLightingSunCutoff = 568;
constexpr int32_t kLightingSunMapSize = 2048;
// The first vertex register of the atmosphere block is 104 + 0.
constexpr uint32_t kLightingRegisterCount = 10;
constexpr uint8_t kLightingSkyFirstParameter = 8;

// Callers pass the current value as the fallback, so a NaN or infinity leaves the old setting in
// place.
float LightingFinite(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

float LightingDot3(const pvector& a, const pvector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// 1/x per channel; a channel with nothing to extinguish gives 0 so the fog
// terms stay finite.
float LightingInverse(float x)
{
    return x != 0.0f && std::isfinite(1.0f / x) ? 1.0f / x : 0.0f;
}

// The light layer reads a light's direction as pointing toward the light
// (it lights along the reverse); the sun's direction is the way its light
// travels.
tPXLight* FindSun()
{
    tPXLight* sun = tPXLight::Find(kSunPath);
    // The reference taken by the lookup is given back at once, so callers get a borrowed pointer
    // and must not drop it. The light lives on the reference that CreateSunLight keeps until
    // Release.
    if (sun)
        sun->DropRef();
    return sun;
}

}  // namespace

// ---- Atmosphere -------------------------------------------------------------

tSHAtmosphere::tSHAtmosphere()
{
    // Worked out in double because n * n - 1 is only about 0.0006 and would lose digits in float.
    const double n = 1.0003;
    const double molecules = 2.545e25;
    const double pn = 0.035;
    const double n2 = (n * n - 1.0) * (n * n - 1.0);
    const double depolarisation = (6.0 + 3.0 * pn) / (6.0 - 7.0 * pn);
    const double concentration = 6.578e-17;
    float rt[3], ra[3], mt[3], ma[3];
    for (int c = 0; c < 3; ++c) {
        // Rayleigh scattering grows with the fourth power of the inverse wavelength, so the third
        // channel gets about 3.5 times the first (1.368 to the fourth). The Mie terms below use
        // the square, which gives about 1.87 before kMieK, so haze is far less coloured.
        const double l4 = std::pow(kInverseLambda[c], 4.0);
        rt[c] = float(8.0 * kPi * kPi * kPi * n2 * l4 / (3.0 * molecules) * depolarisation);
        ra[c] = float(kPi * kPi * n2 * l4 / (2.0 * molecules) * depolarisation);
        const double k = 2.0 * kPi * kInverseLambda[c];
        mt[c] = float(0.434 * concentration * kPi * k * k * kMieK[c]);
        ma[c] = float(0.434 * concentration * k * k * 0.5);
    }
    m_baseRayleighTotal.SetXYZW(rt[0], rt[1], rt[2], 0.0f);
    m_baseRayleighAngular.SetXYZW(ra[0], ra[1], ra[2], 0.0f);
    m_baseMieTotal.SetXYZW(mt[0], mt[1], mt[2], 0.0f);
    m_baseMieAngular.SetXYZW(ma[0], ma[1], ma[2], 0.0f);
    // A unit vector, since 4/9 + 1/9 + 4/9 = 1. The w of 1 is what UpdateCoefficients stores for
    // weather 0.
    m_sunDirection.SetXYZW(-2.0f / 3.0f, 1.0f / 3.0f, -2.0f / 3.0f, 1.0f);
}

void tSHAtmosphere::SetParameters(const pvector* reference, float mie, float rayleigh, float scatter,
                                  float extinctionTint, float haziness)
{
    // The reference is taken whole or not at all. Nothing is recomputed here: the new values take
    // effect at the next SetSunDirection.
    if (reference && std::isfinite(reference->x) && std::isfinite(reference->y) && std::isfinite(reference->z))
        m_reference.SetXYZW(reference->x, reference->y, reference->z, reference->w);
    m_mie = LightingFinite(mie, m_mie);
    m_rayleigh = LightingFinite(rayleigh, m_rayleigh);
    m_scatter = LightingFinite(scatter, m_scatter);
    m_extinctionTint = LightingFinite(extinctionTint, m_extinctionTint);
    m_haziness = LightingFinite(haziness, m_haziness);
}

void tSHAtmosphere::SetSunDirection(const pvector& direction)
{
    // A rejected direction keeps the old one, but the steps below still run, so parameters set
    // beforehand are applied either way.
    if (std::isfinite(direction.x) && std::isfinite(direction.y) && std::isfinite(direction.z))
        m_sunDirection.SetXYZW(direction.x, direction.y, direction.z, direction.w);
    // A dot product just past +-1 from rounding (or an unnormalised record)
    // still gives an angle.
    const float dot = std::clamp(LightingDot3(m_sunDirection, m_reference), -1.0f, 1.0f);
    // The angle is 0 when the two directions agree. A NaN passes through the clamp and is turned
    // into that same 0 here.
    m_theta = std::acos(std::isfinite(dot) ? dot : 1.0f);
    // The colour must come first, because UpdateCoefficients uploads it along with its own
    // results.
    UpdateSunColour(m_theta);
    UpdateCoefficients(m_theta);
}

void tSHAtmosphere::UpdateSunColour(float theta)
{
    const double beta = 0.04608366 * double(m_haziness) - 0.04586026;
    const double degrees = double(theta) * 180.0 / kPi;
    double channel[3] = {0.0, 0.0, 0.0};
    // The limit also keeps the base of the power below positive; a negative base with a fractional
    // exponent would give NaN. Past the limit the colour stays black.
    if (degrees < kHorizonDegrees) {
        // The relative length of the light's path through the air: about 1 with the sun overhead
        // and about 36.5 at 90 degrees.
        const double m = 1.0 / (std::cos(double(theta)) + 0.15 * std::pow(kHorizonDegrees - degrees, -1.253));
        for (int c = 0; c < 3; ++c) {
            // The long path at a low sun is what reddens it. Overhead, this factor is about 0.98
            // for the first channel and 0.86 for the third; at 90 degrees it is about 0.42 and
            // 0.004.
            const double tauR = std::exp(-m * 0.008735 * std::pow(kSunLambda[c], -4.08));
            const double tauA = std::exp(-m * beta * std::pow(kSunLambda[c], -1.3));
            const double t = tauR * tauA;
            channel[c] = std::isfinite(t) ? t : 0.0;
        }
    }
    // The w is not a colour but an overall strength that GetFogFrom multiplies into both results.
    // A mie of 0.002 gives 9.2 - 1.1 = 8.1.
    m_sunColour.SetXYZW(float(channel[0]), float(channel[1]), float(channel[2]), 9.2f - 550.0f * m_mie);
}

void tSHAtmosphere::UpdateCoefficients(float theta)
{
    // Scaled from the untouched base values, so repeated updates do not compound.
    m_rayleighTotal = m_baseRayleighTotal * m_rayleigh;
    m_rayleighAngular = m_baseRayleighAngular * m_rayleigh;
    m_mieTotal = m_baseMieTotal * m_mie;
    m_mieAngular = m_baseMieAngular * m_mie;
    m_totalExtinction = m_rayleighTotal + m_mieTotal;
    m_inverseExtinction.SetXYZW(LightingInverse(m_totalExtinction.x), LightingInverse(m_totalExtinction.y),
                                LightingInverse(m_totalExtinction.z), 0.0f);
    const float g0 = 0.444f - 0.05984f * theta;
    const float g1 = 0.1f - 0.0318f * theta;
    // The blend weight is 0 at a mie of 0.0005 and 1 at 0.00115. With theta 0, g therefore runs
    // from 0.444 down to 0.1, and it is extrapolated outside that range.
    const float e = 1538.46f * m_mie - 0.76923f;
    const float g = g0 + (g1 - g0) * e;
    // The parts of the Mie phase function that do not depend on the view, packed so that only the
    // angle term is left to apply. The spare w carries the scatter strength.
    m_hgConstants.SetXYZW(1.0f - g * g, 1.0f + g * g, 2.0f * g, m_scatter);
    m_extinctionTintVector.SetXYZW(m_extinctionTint, m_extinctionTint, m_extinctionTint, 0.0f);
    // One bit per weather: 1, 2 or 4. This replaces whatever w came in with the direction.
    m_sunDirection.w = float(1 << tSHLighting::CurrentWeather());

    pvector registers[kLightingRegisterCount];
    GetRegisters(registers);
    if (tMShader* compiler = tMShader::GetCompiler())
        for (uint32_t i = 0; i < kLightingRegisterCount; ++i)
            compiler->SetUserConstants(i, &registers[i].x, 4 * sizeof(float));
    if (!m_materialBound)
        BindSkyMaterial();
}

void tSHAtmosphere::GetRegisters(pvector out[10]) const
{
    // The position in this list is the number of the user constant, so reordering it changes what
    // the shaders read. The sky material's list below has its own, different order.
    const pvector* const values[kLightingRegisterCount] = {
        &m_sunDirection, &m_totalExtinction, &m_hgConstants, &m_rayleighAngular, &m_mieAngular,
        &m_inverseExtinction, &m_extinctionTintVector, &m_sunColour, &m_rayleighTotal, &m_mieTotal};
    for (uint32_t i = 0; i < kLightingRegisterCount; ++i)
        out[i].SetXYZW(values[i]->x, values[i]->y, values[i]->z, values[i]->w);
}

// The sky material reads the live values when it draws: bound by
// reference, its constants 0-7 in order.
void tSHAtmosphere::BindSkyMaterial()
{
    // Bound when first found: a sky loaded after the first update is lit too.
    tPXAsset* asset = PXAssetPool_GetAsset(kSkyMaterialPath, kPXMaterial_Code, false);
    if (!asset)
        return;
    m_materialBound = 1;
    auto* material = static_cast<tPXMaterial*>(asset);
    struct tBinding {
        const pvector* value;
        uint8_t words;
    };
    const tBinding bindings[8] = {{&m_sunDirection, 4}, {&m_rayleighTotal, 3}, {&m_mieTotal, 3},
                                  {&m_hgConstants, 4},  {&m_rayleighAngular, 3}, {&m_mieAngular, 3},
                                  {&m_inverseExtinction, 3}, {&m_sunColour, 4}};
    // The layer blend factors hold pixel registers c24-c31: the sky's eight
    // sit behind them, as parameters 8-15 (c32-c39).
    for (uint8_t r = 0; r < 8; ++r)
        material->SetParameter(uint8_t(kLightingSkyFirstParameter + r), tPCMaterial::kParameterPixel, reinterpret_cast<const uint32_t*>(&bindings[r].value->x),
                               true, bindings[r].words, true, 0);
    // Returns the reference from the lookup. The flag set above keeps later updates from binding
    // again.
    asset->DropRef();
}

void tSHAtmosphere::GetFog(const pvector& p, pvector* extinction, pvector* inScatter) const
{
    const pxcamera* camera = PXScreen_GetCurrentCamera();
    // Without a current camera the fog is measured from the origin.
    GetFogFrom(camera ? camera->position : pvector(), p, extinction, inScatter);
}

void tSHAtmosphere::GetFogFrom(const pvector& eye, const pvector& p, pvector* extinction, pvector* inScatter) const
{
    const pvector v = eye - p;
    const float s = std::sqrt(LightingDot3(v, v));
    // A point at the eye has no direction; zero avoids dividing by zero, and the distance of 0
    // removes the in-scatter anyway.
    const pvector d = s > 0.0f ? v * (1.0f / s) : pvector(0.0f, 0.0f, 0.0f);
    const float c = -LightingDot3(m_sunDirection, d);
    const float pR = 2.0f + 0.5f * c * c;
    // This is 1 + g * g - 2 * g * c, which falls to (1 - g) squared at c = 1 and so reaches 0 when
    // g is 1. The floor keeps the inverse root finite.
    const float base = std::max(m_hgConstants.y - m_hgConstants.z * c, 1e-12f);
    const float root = 1.0f / std::sqrt(base);
    // Multiplying the inverse root three times gives base to the power -1.5 without a call to pow.
    const float pM = m_hgConstants.x * root * root * root;
    const float ext[3] = {m_totalExtinction.x, m_totalExtinction.y, m_totalExtinction.z};
    const float ra[3] = {m_rayleighAngular.x, m_rayleighAngular.y, m_rayleighAngular.z};
    const float ma[3] = {m_mieAngular.x, m_mieAngular.y, m_mieAngular.z};
    const float inv[3] = {m_inverseExtinction.x, m_inverseExtinction.y, m_inverseExtinction.z};
    const float sun[3] = {m_sunColour.x, m_sunColour.y, m_sunColour.z};
    const float tint[3] = {m_extinctionTintVector.x, m_extinctionTintVector.y, m_extinctionTintVector.z};
    float e[3], in[3];
    for (int k = 0; k < 3; ++k) {
        const float E = std::exp(-ext[k] * s * 0.4f);
        // 1 - E without the cancellation of a thin stretch of air.
        const float scattered = -std::expm1(-ext[k] * s * 0.4f);
        // At distance 0, E is 1 and only tint times strength remains: a tint of 0.1 and a strength
        // of 8.1 give 0.81.
        e[k] = E * tint[k] * m_sunColour.w;
        // Light scattered in over the light lost, times the share lost on the way. A channel
        // without extinction has an inverse of 0 and adds nothing.
        in[k] = (ra[k] * pR + ma[k] * pM) * inv[k] * scattered * m_hgConstants.w * sun[k] * m_sunColour.w;
    }
    if (extinction)
        extinction->SetXYZW(e[0], e[1], e[2], 1.0f);
    if (inScatter)
        inScatter->SetXYZW(in[0], in[1], in[2], 0.0f);
}

// ---- Lighting ---------------------------------------------------------------

tSHLighting::tSHLighting(tCGEntity* owner) : tCGComponentLight(owner)
{
    m_level = 2;
    ChooseLevel();
    // Sets up only the light itself; the atmosphere gets its first computed values when ApplySun
    // runs.
    CreateSunLight();
    PXCallBack_Add(PXCallBack_DeviceList, &tSHLighting::OnDeviceReset, this);
}

tSHLighting::~tSHLighting()
{
    delete m_atmosphere;
    m_atmosphere = nullptr;
    PXCallBack_Remove(PXCallBack_DeviceList, &tSHLighting::OnDeviceReset, this);
}

void tSHLighting::Release()
{
    tCGComponentLight::Release();
    // The base release runs on every call, but the sun's reference may be given back only once.
    if (m_released)
        return;
    m_released = true;
    if (tPXLight* sun = tPXLight::Find(kSunPath)) {
        // The first drop returns the reference from the lookup just above, the second the one kept
        // since CreateSunLight.
        sun->DropRef();
        sun->DropRef();
    }
}

int32_t tSHLighting::OnDeviceReset(void* /*argument*/, void* user)
{
    // The sun's map targets went with the device; the next frame makes them.
    PCShadow_ReleaseMaps();
    if (user)
        static_cast<tSHLighting*>(user)->ApplySun();
    return 0;
}

bool tSHLighting::IsLevelSupported(int32_t level, uint32_t pixelShaderMajor)
{
    if (level == 0)
        return true;
    if (level == 1 || level == 2)
        return pixelShaderMajor >= 2;
    return false;
}

int32_t tSHLighting::SelectLevel(bool hasKey, int32_t value, uint32_t pixelShaderMajor)
{
    // Without the key the answer is level 2, with no check of the shader version.
    if (!hasKey)
        return 2;
    // Nothing below 0 is ever supported: the search ends at 0.
    for (int32_t level = std::min<int32_t>(value, 2); level > 0; --level)
        if (IsLevelSupported(level, pixelShaderMajor))
            return level;
    return 0;
}

int32_t tSHLighting::ChooseLevel()
{
    const tPXIni::tVariable* variable = PXIni_FindVariable("config", "lighting");
    // The shift leaves the major version: 0x0300 becomes 3.
    m_level = SelectLevel(variable != nullptr, variable ? variable->GetInt() : 0, PCMaterial_PixelShaderVersion() >> 8);
    // Level 1 matches neither branch, so an atmosphere made earlier at level 2 stays in use.
    if (m_level == 2 && !m_atmosphere) {
        m_atmosphere = new tSHAtmosphere;
    } else if (m_level == 0 && m_atmosphere) {
        delete m_atmosphere;
        m_atmosphere = nullptr;
    }
    return m_level;
}

void tSHLighting::CreateSunLight()
{
    // This reference is deliberately not dropped here: it keeps the sun alive for the borrowed
    // pointers of FindSun.
    auto* sun = static_cast<tPXLight*>(PXAssetPool_GetAsset(kSunPath, kPXLight_Code, true));
    if (sun) {
        sun->SetType(PXLIGHT_DIRECTIONAL);
        sun->SetCastShadows(true);
        sun->SetPosition(0.0f, 0.0f, 0.0f);
        AimLightAtSun(sun, m_sunDirection);
        sun->SetDiffuse(m_sunDiffuse[0], m_sunDiffuse[1], m_sunDiffuse[2]);
        sun->SetConstantAttenuation(1.0f);
        sun->SetLinearAttenuation(0.0f);
        sun->SetQuadraticAttenuation(0.0f);
        sun->SetSpotCutoff(kLightingSunCutoff);
        sun->SetShadowMapParams(1, kLightingSunMapSize, 0);
    }
    MSLight_SetAmbient(0x00808080u);
    SetApplyTransform(false);
    // Comes after the sun's creation so that the sun is already in the group when its lights are
    // collected.
    AddLightsFromGroup(PXAssetPool_FindGroup("//Environment"));
    SetEnabled(true);
}

void tSHLighting::AimLightAtSun(tPXLight* light, const pvector& travel)
{
    light->SetDirection(-travel.x, -travel.y, -travel.z);
}

pvector tSHLighting::SteepenTowardSun(const pvector& towardSun)
{
    // Steepened as the travel direction, then turned back towards the sun.
    const float x = -towardSun.x, y = -towardSun.y, z = 0.7f * -towardSun.z - 0.3f;
    const float length = std::sqrt(x * x + y * y + z * z);
    // Written as a negation so that a NaN length also returns the input unchanged.
    if (!(length > 0.0f))
        return towardSun;
    return pvector(-x / length, -y / length, -z / length, 0.0f);
}

// Setters keep a channel's current value for a non-finite one.
void tSHLighting::SetSunDirection(const pvector& direction)
{
    // Unlike the colours below, a direction is kept or replaced as a whole, since mixing old and
    // new components would point somewhere else entirely.
    if (std::isfinite(direction.x) && std::isfinite(direction.y) && std::isfinite(direction.z))
        m_sunDirection.SetXYZW(direction.x, direction.y, direction.z, direction.w);
}

void tSHLighting::SetSunDiffuse(float r, float g, float b)
{
    m_sunDiffuse[0] = LightingFinite(r, m_sunDiffuse[0]);
    m_sunDiffuse[1] = LightingFinite(g, m_sunDiffuse[1]);
    m_sunDiffuse[2] = LightingFinite(b, m_sunDiffuse[2]);
}

void tSHLighting::SetAmbient(float r, float g, float b)
{
    m_ambient[0] = LightingFinite(r, m_ambient[0]);
    m_ambient[1] = LightingFinite(g, m_ambient[1]);
    m_ambient[2] = LightingFinite(b, m_ambient[2]);
}

int32_t tSHLighting::CurrentWeather()
{
    const tSHCourseSettingsComponent* settings =
        tCGComponentFamily<tSHCourseSettingsComponent>::FindByEntityName(SETTINGS_ENTITY);
    const int32_t weather = settings ? settings->m_weather : 0;
    // Callers rely on 0 to 2, as the result is used as a shift count; missing settings or other
    // values count as 0.
    return weather >= 0 && weather <= 2 ? weather : 0;
}

void tSHLighting::WeatherDiffuse(const float sun[3], int32_t weather, float out[3])
{
    for (int c = 0; c < 3; ++c)
        out[c] = weather == 2 ? std::min(sun[c], 0.2f) : 0.8f * sun[c];
}

uint32_t tSHLighting::PackAmbient(const float ambient[3])
{
    uint32_t packed = 0;
    for (int c = 0; c < 3; ++c) {
        const float scaled = ambient[c] * 255.0f;
        // Truncated toward zero; what no integer holds counts as 0.
        const uint32_t byte = std::isfinite(scaled) && std::fabs(scaled) < 2147483647.0f
                                  ? uint32_t(int32_t(scaled)) & 0xFFu
                                  : 0u;
        packed = (packed << 8) | byte;
    }
    return packed;
}

void tSHLighting::ApplySun()
{
    tPXLight* sun = FindSun();
    // Without the sun light nothing is updated, the atmosphere and the ambient colour included.
    if (!sun)
        return;
    if (m_atmosphere)
        m_atmosphere->SetSunDirection(m_sunDirection);
    AimLightAtSun(sun, m_sunDirection);
    float diffuse[3];
    // The weather is applied to a copy, so m_sunDiffuse keeps the course's own colour and repeated
    // calls do not darken it.
    WeatherDiffuse(m_sunDiffuse, CurrentWeather(), diffuse);
    sun->SetDiffuse(diffuse[0], diffuse[1], diffuse[2]);
    MSLight_SetAmbient(PackAmbient(m_ambient));
}

void tSHLighting::ApplyLightRecord(const tCourseInfo::tLight& record)
{
    SetSunDirection(record.sunDirection);
    SetAmbient(record.ambient[0], record.ambient[1], record.ambient[2]);
    SetSunDiffuse(record.diffuse[0], record.diffuse[1], record.diffuse[2]);
    // Must come before ApplySun, which recomputes the atmosphere from these values.
    if (m_atmosphere)
        m_atmosphere->SetParameters(&record.hoffmanDirection, record.mie, record.rayleigh, record.scatter, 0.1f,
                                    record.haziness);
    ApplySun();
}

tSHLighting* tSHLighting::Find()
{
    tCGEntity* sky = CGEntity_Find(SKY_ENTITY);
    // Null when there is no sky entity or it has no lighting, so callers must check.
    return sky ? sky->GetComponent<tSHLighting>() : nullptr;
}
