#pragma once
// tSHLighting: how the course is lit. It lives on "SKY_ENTITY" and owns the
// quality level chosen from the configuration, the directional light
// "//Environment/sun", the sun direction, the sun and ambient colours the
// course supplies and, at the top level, the atmosphere model
// (tSHAtmosphere) that colours the sun, the sky and the distance. Its
// results reach the renderer as the sun light, the ambient colour, the
// vertex constants 104-113 and the sky material's eight constants.

#include "CoreGame/Code/Components/CGComponentLight.h"
#include "Core/CourseInfo.h"
#include "pvector.h"

#include <cstdint>

class tPXLight;

class tSHAtmosphere {
public:
    tSHAtmosphere();

    // Null reference keeps the current one. Non-finite values keep the
    // current value of their parameter.
    void SetParameters(const pvector* reference, float mie, float rayleigh, float scatter, float extinctionTint,
                       float haziness);
    // The direction sunlight travels (x, y, z); recomputes the sun colour and
    // the coefficients and uploads them.
    void SetSunDirection(const pvector& direction);
    // The extinction and in-scatter toward the current camera's eye from p.
    void GetFog(const pvector& p, pvector* extinction, pvector* inScatter) const;
    // The same toward a given eye.
    void GetFogFrom(const pvector& eye, const pvector& p, pvector* extinction, pvector* inScatter) const;

    // The ten vertex registers 104-113, in register order.
    void GetRegisters(pvector out[10]) const;
    // The sky material's constants 0-7 are bound to these once.
    bool IsMaterialBound() const { return m_materialBound != 0; }

    const pvector& GetSunDirection() const { return m_sunDirection; }
    const pvector& GetSunColour() const { return m_sunColour; }
    const pvector& GetHgConstants() const { return m_hgConstants; }
    const pvector& GetTotalExtinction() const { return m_totalExtinction; }
    const pvector& GetRayleighTotal() const { return m_rayleighTotal; }
    const pvector& GetMieTotal() const { return m_mieTotal; }
    const pvector& GetRayleighAngular() const { return m_rayleighAngular; }
    const pvector& GetMieAngular() const { return m_mieAngular; }
    const pvector& GetInverseExtinction() const { return m_inverseExtinction; }
    const pvector& GetBaseRayleighTotal() const { return m_baseRayleighTotal; }
    const pvector& GetBaseMieTotal() const { return m_baseMieTotal; }

    // The sun zenith angle of the last SetSunDirection, in radians.
    float GetTheta() const { return m_theta; }

private:
    void UpdateSunColour(float theta);
    void UpdateCoefficients(float theta);
    void BindSkyMaterial();

    pvector m_reference{0.0f, 0.0f, -1.0f, 0.0f};
    float m_haziness = 0.27f;
    float m_scatter = 1.0f;
    float m_rayleigh = 1.0f;
    float m_mie = 0.0f;
    float m_extinctionTint = 0.1f;
    pvector m_sunDirection;
    pvector m_totalExtinction;
    pvector m_hgConstants;
    pvector m_rayleighTotal;
    pvector m_mieTotal;
    pvector m_rayleighAngular;
    pvector m_mieAngular;
    pvector m_inverseExtinction;
    pvector m_extinctionTintVector;
    pvector m_sunColour;
    pvector m_baseRayleighTotal;
    pvector m_baseRayleighAngular;
    pvector m_baseMieTotal;
    pvector m_baseMieAngular;
    float m_theta = 0.0f;
    uint8_t m_materialBound = 0;
};

class tSHLighting : public tCGComponentLight {
public:
    static tCGHash GetTypeName() { return tCGHash("tSHLighting"); }

    explicit tSHLighting(tCGEntity* owner);
    ~tSHLighting() override;

    bool IsFamily(tCGHash id) const override
    {
        return id == GetTypeName() || tCGComponentLight::IsFamily(id);
    }
    void GetFamilyId(tCGHash& out) const override { out = GetTypeName(); }
    // Also gives up the sun light asset.
    void Release() override;

    // The level the configuration's "lighting" asks for on this device.
    int32_t ChooseLevel();
    // The first of value, value-1, ... down to 0 that a device with this
    // pixel shader major version supports; 2 without the key. Below 0 is 0.
    static int32_t SelectLevel(bool hasKey, int32_t value, uint32_t pixelShaderMajor);
    static bool IsLevelSupported(int32_t level, uint32_t pixelShaderMajor);

    bool IsEnabled() const { return m_level > 0; }
    bool IsHighQuality() const { return m_level == 2; }
    int32_t GetLevel() const { return m_level; }
    tSHAtmosphere* GetAtmosphere() const { return m_atmosphere; }

    void SetSunDirection(const pvector& direction);
    void SetSunDiffuse(float r, float g, float b);
    void SetAmbient(float r, float g, float b);
    const pvector& GetSunDirection() const { return m_sunDirection; }
    const float* GetSunDiffuse() const { return m_sunDiffuse; }

    // Pushes sun direction, colours and ambient to the renderer.
    void ApplySun();
    // A course's light record: sun direction, ambient, sun colour, the
    // atmosphere's parameters (extinction tint 0.1), then ApplySun.
    void ApplyLightRecord(const tCourseInfo::tLight& record);

    // The sun's diffuse colour after the weather rule (0 Clear, 1 Cloudy,
    // 2 Overcast; any other is Clear).
    static void WeatherDiffuse(const float sun[3], int32_t weather, float out[3]);
    // The ambient colour as the device takes it: 0x00RRGGBB.
    static uint32_t PackAmbient(const float ambient[3]);
    // The weather of "SETTINGS_ENTITY"'s settings, Clear without them.
    static int32_t CurrentWeather();

    // The sun direction of a course is the way sunlight travels; a light's
    // direction points towards the light. These two turn one into the other.
    static void AimLightAtSun(tPXLight* light, const pvector& travel);
    // The steeper sun of the shadow maps, from a light's direction towards
    // the sun: the travel direction's z becomes 0.7 z - 0.3, normalised.
    static pvector SteepenTowardSun(const pvector& towardSun);

    // The lighting of "SKY_ENTITY", or null.
    static tSHLighting* Find();

private:
    void CreateSunLight();
    static int32_t OnDeviceReset(void* argument, void* user);

    int32_t m_level = 2;
    tSHAtmosphere* m_atmosphere = nullptr;
    pvector m_sunDirection{-2.0f / 3.0f, 1.0f / 3.0f, -2.0f / 3.0f, 0.0f};
    float m_sunDiffuse[3] = {0.4f, 0.4f, 0.4f};
    // Mid grey until a course sets its own.
    float m_ambient[3] = {128.5f / 255.0f, 128.5f / 255.0f, 128.5f / 255.0f};
    bool m_released = false;
};
