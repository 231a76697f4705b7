#pragma once
// Light assets ("LGHT"): directional, positional and spot lights with their
// colours, attenuation, spot cone, user groups and shadow settings, loaded
// from asset files or set up by code. The render layer's platform light
// (PCLight.h) is the registered type; the active-light list and the device
// side of lighting are MSLight.h's.

#include <cstdint>

#include "PXAsset.h"
#include "PXCamera.h"
#include "PXWorldProcessAPI.h"
#include "pmatrix.h"
#include "pvector.h"

constexpr uint32_t kPXLight_Code = PXAsset_Code("LGHT");

enum ePXLightType : int32_t {
    PXLIGHT_DIRECTIONAL = 0,
    PXLIGHT_POSITIONAL = 1,
    PXLIGHT_SPOT = 2,
};

enum : uint32_t { PXLIGHT_CASTSHADOWS = 0x1 };

// The light data versions an asset file may hold.
constexpr uint32_t kPXLight_FirstVersion = 1;
constexpr uint32_t kPXLight_LastVersion = 4;

class tPXLight : public tPXAssetReferenceable, public tPXWorldProcessAPI {
public:
    explicit tPXLight(const char* name);
    ~tPXLight() override = default;

    // The asset.
    void* GetWorldNode() override { return static_cast<tPXWorldProcessAPI*>(this); }
    void DebugDump(int32_t x, int32_t y) override;
    uint32_t GetObjectSize() override { return sizeof(*this); }
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;

    // The world-process interface: one matrix (the node matrix). Cull and
    // Render belong to the render layer (MSLight.cpp).
    int32_t GetMatrixCount() override { return 1; }
    msmatrix* GetMatrices() override { return &m_matrix; }
    bool GetFlag() override { return false; }
    int32_t Cull(int32_t parentState, const pxcamera* camera) override;
    int32_t Render(const pxcamera* camera, int32_t cullState) override;
    tPXAsset* GetAsset() override { return this; }

    static tPXLight* Find(const char* path);
    static uint32_t TypeCode() { return kPXLight_Code; }

    void SetType(int32_t type) { m_type = type; }  // ePXLightType
    void SetAmbient(float r, float g, float b) { SetColour(m_ambient, r, g, b); }
    void SetDiffuse(float r, float g, float b) { SetColour(m_diffuse, r, g, b); }
    void SetSpecular(float r, float g, float b) { SetColour(m_specular, r, g, b); }
    // Row 3 of the node matrix.
    void SetPosition(float x, float y, float z);
    // Row 2 of the node matrix.
    void SetDirection(float x, float y, float z);
    void GetDirection(pvector* out) const;
    void GetPosition(pvector* out) const;
    void SetConstantAttenuation(float v) { m_attenuation[0] = v; }
    void SetLinearAttenuation(float v) { m_attenuation[1] = v; }
    void SetQuadraticAttenuation(float v) { m_attenuation[2] = v; }
    // Half-angle of the cone in 1/4096 of a turn; also sets the cone scale.
    void SetSpotCutoff(int32_t angle);
    void SetSpotExponent(float exponent) { m_spotExponent = exponent; }
    void SetUserGroups(uint32_t mask) { m_userGroups = mask; }
    void SetCastShadows(bool on);
    void SetShadowMapParams(int32_t count, int32_t size, int32_t mode);

    // Distance at which the attenuation falls to 1/100 (1e11 when it never does).
    float GetRange() const;
    // 1 / (a0 + a1 d + a2 d²), the d² term left out when |a2| < 0.0001; a
    // spot light's value is multiplied by coneFactor to the spot exponent.
    float GetAttenuation(float distance, float coneFactor) const;
    // Joins the active-light list unless its own cull test refuses it.
    void AddActive();

    int32_t GetLightType() const { return m_type; }
    int32_t GetPreviousType() const { return m_previousType; }
    const float* GetAmbient() const { return m_ambient; }
    const float* GetDiffuse() const { return m_diffuse; }
    const float* GetSpecular() const { return m_specular; }
    const float* GetAttenuationFactors() const { return m_attenuation; }
    const msmatrix& GetMatrix() const { return m_matrix; }
    int32_t GetSpotCutoff() const { return m_spotCutoff; }
    float GetSpotExponent() const { return m_spotExponent; }
    float GetConeScale() const { return m_coneScale; }
    uint32_t GetUserGroups() const { return m_userGroups; }
    uint32_t GetFlags() const { return m_flags; }
    bool CastsShadows() const { return (m_flags & PXLIGHT_CASTSHADOWS) != 0; }
    int32_t GetShadowMapCount() const { return m_shadowMapCount; }
    int32_t GetShadowMapSize() const { return m_shadowMapSize; }
    int32_t GetShadowMode() const { return m_shadowMode; }
    pxcamera& GetShadowCamera() { return m_shadowCamera; }

    // Set by the active-light list: the entry index and the shadow casters
    // counted into this light since it joined.
    int32_t m_activeIndex = -1;
    int32_t m_casterCount = 0;

private:
    static void SetColour(float* c, float r, float g, float b)
    {
        c[0] = r;
        c[1] = g;
        c[2] = b;
    }

    msmatrix m_matrix;
    float m_ambient[4] = {};
    float m_diffuse[4] = {};
    float m_specular[4] = {};
    float m_attenuation[3] = {1.0f, 0.0f, 0.0f};
    int32_t m_spotCutoff = 2048;
    float m_spotExponent = 0.0f;
    int32_t m_type = PXLIGHT_DIRECTIONAL;
    int32_t m_previousType = PXLIGHT_DIRECTIONAL;
    uint32_t m_userGroups = 0xFFFFFFFFu;
    uint32_t m_flags = PXLIGHT_CASTSHADOWS;
    int32_t m_shadowMapCount = 0;
    int32_t m_shadowMapSize = 0;
    int32_t m_shadowMode = 0;
    float m_coneScale = 0.5f;
    pxcamera m_shadowCamera{"tPXCamera"};
};

// Engine start-up: registers the light type (the platform light's record).
void PXLight_Startup();
// Creates and enters the kept group "//Orvane/Lights", loads the asset file
// "Orvane/Lights.ast" into a static block, then enters the root "//". False
// when the file could not be loaded.
bool PXLight_LoadStandardLights();
// Releases the standard lights' block (engine shutdown and tests).
void PXLight_FreeStandardLights();
