// The shared part of a light: its fields, setters, data versions 1 to 4,
// range and attenuation, the debug listing, and the standard lights.
#include "PXLight.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "PXAssetGroup.h"
#include "PXDebug.h"
#include "PXStream.h"
#include "PXTrig.h"

namespace {

// Data bytes of each version: position and direction (24) or the matrix
// (64), twelve colour and attenuation floats (48), cut-off, exponent and
// type (12), then none, the user groups, or the user groups and flags.
uint32_t DataBytes(uint32_t version)
{
    // Version 1 needs 24 + 48 + 12 + 0 = 84 bytes, version 2 needs 88, version 3 needs 92 and
    // version 4 needs 64 + 48 + 12 + 8 = 132.
    const uint32_t place = version == 4 ? 64u : 24u;
    const uint32_t tail = version == 1 ? 0u : version == 2 ? 4u : 8u;
    return place + 48u + 12u + tail;
}

// Stops at the first float that fails, which can leave out partly filled; Load therefore reads
// into locals and not into the light.
bool ReadFloats(tPXFileReader& reader, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        if (!reader.ReadFloat(&out[i]))
            return false;
    return true;
}

// Null until the first load and again after PXLight_FreeStandardLights.
tPXAssetBlock* g_standardLights = nullptr;

}  // namespace

tPXLight::tPXLight(const char* name) : tPXAssetReferenceable(name)
{
    // Versions 1 to 3 store just a position and a direction, so the other rows of the matrix need
    // a sound start here.
    m_matrix = *PXMatrix_GetIdentity();
}

tPXLight* tPXLight::Find(const char* path)
{
    return static_cast<tPXLight*>(PXAssetPool_GetAsset(path, kPXLight_Code, false));
}

// Position is row 3 of the matrix; the other rows are left as they are.
void tPXLight::SetPosition(float x, float y, float z)
{
    m_matrix.m[3][0] = x;
    m_matrix.m[3][1] = y;
    m_matrix.m[3][2] = z;
}

// Direction is row 2, stored as given: it is not normalised, and rows 0 and 1 are not turned to
// match.
void tPXLight::SetDirection(float x, float y, float z)
{
    m_matrix.m[2][0] = x;
    m_matrix.m[2][1] = y;
    m_matrix.m[2][2] = z;
}

void tPXLight::GetDirection(pvector* out) const
{
    *out = pvector(m_matrix.m[2][0], m_matrix.m[2][1], m_matrix.m[2][2]);
}

void tPXLight::GetPosition(pvector* out) const
{
    *out = pvector(m_matrix.m[3][0], m_matrix.m[3][1], m_matrix.m[3][2]);
}

void tPXLight::SetSpotCutoff(int32_t angle)
{
    m_spotCutoff = angle;
    // The scale is a quarter turn (1024 units) over the cut-off, so 512 gives 2.0. Zero would
    // divide by zero and gets a scale of 0 instead. Set the cut-off through here, or the two
    // fields drift apart.
    m_coneScale = angle == 0 ? 0.0f : 1024.0f / float(angle);
}

void tPXLight::SetCastShadows(bool on)
{
    m_flags = on ? (m_flags | PXLIGHT_CASTSHADOWS) : (m_flags & ~PXLIGHT_CASTSHADOWS);
}

void tPXLight::SetShadowMapParams(int32_t count, int32_t size, int32_t mode)
{
    m_shadowMapCount = count;
    m_shadowMapSize = size;
    m_shadowMode = mode;
}

// Solves a0 + a1 * d + a2 * d * d = 100 for d, the distance where the light has fallen to a
// hundredth. With factors 1, 0.5, 0 that is 99 / 0.5 = 198.
float tPXLight::GetRange() const
{
    const float a0 = m_attenuation[0], a1 = m_attenuation[1], a2 = m_attenuation[2];
    if (std::fabs(a2) < 0.0001f) {
        if (std::fabs(a1) >= 0.0001f)
            return -(a0 - 100.0f) / a1;
        // With no linear or quadratic part the light does not fade with distance, so a huge number
        // stands for no limit.
        return 1e11f;
    }
    // The quadratic case: factors 0, 0, 1 give sqrt(400) / 2 = 10.
    return (std::sqrt(a1 * a1 - 4.0f * a2 * (a0 - 100.0f)) - a1) / (2.0f * a2);
}

float tPXLight::GetAttenuation(float distance, float coneFactor) const
{
    float sum = m_attenuation[0] + m_attenuation[1] * distance;
    // The same threshold as in GetRange, so both treat a tiny quadratic factor as absent.
    if (std::fabs(m_attenuation[2]) >= 0.0001f)
        sum += m_attenuation[2] * distance * distance;
    float value = 1.0f / sum;
    // The cone factor counts for spotlights alone; a factor of 1 leaves the value unchanged
    // whatever the exponent.
    if (m_type == PXLIGHT_SPOT)
        value *= std::pow(coneFactor, m_spotExponent);
    return value;
}

bool tPXLight::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    if (version < kPXLight_FirstVersion || version > kPXLight_LastVersion) {
        PXDebug_Printf("Light %s: version %u is not 1 to 4\n", GetName(), version);
        return false;
    }
    // More data than needed is accepted, and the surplus is not read here.
    if (size < DataBytes(version)) {
        PXDebug_Printf("Light %s: %u bytes of data, version %u needs %u\n", GetName(), size, version,
                       DataBytes(version));
        return false;
    }
    // Read everything first, so that a short file changes nothing.
    msmatrix matrix = m_matrix;
    if (version == 4) {
        if (!ReadFloats(reader, &matrix.m[0][0], 16))
            return false;
        // The y and z rows change sign on the way in, so a stored direction of (0, 0, 1) becomes
        // (0, 0, -1). The fourth column and the position row stay as stored.
        for (int c = 0; c < 3; ++c) {
            matrix.m[1][c] = -matrix.m[1][c];
            matrix.m[2][c] = -matrix.m[2][c];
        }
    } else {
        float place[6];
        if (!ReadFloats(reader, place, 6))
            return false;
        // Position comes first in the data, then direction; the remaining elements keep the
        // light's present values.
        for (int c = 0; c < 3; ++c) {
            matrix.m[3][c] = place[c];
            matrix.m[2][c] = place[3 + c];
        }
    }
    float colours[12];
    float cutoff = 0.0f, exponent = 0.0f;
    // Groups and flags start from the light's own values, so a version without them leaves them
    // unchanged.
    uint32_t type = 0, groups = m_userGroups, flags = m_flags;
    if (!ReadFloats(reader, colours, 12) || !reader.ReadFloat(&cutoff) || !reader.ReadFloat(&exponent) ||
        !reader.ReadU32(&type))
        return false;
    if (version >= 2 && !reader.ReadU32(&groups))
        return false;
    if (version >= 3 && !reader.ReadU32(&flags))
        return false;
    // The cut-off becomes a whole number of 1/4096 turns; one that does not
    // fit the angle (or no number at all) is refused.
    const float units = cutoff * kPXTrig_RadiansToUnits;
    // The test is written negated because a comparison with NaN is false. The bound is the largest
    // float below 2^31, so the integer conversion further down cannot overflow.
    if (!(std::fabs(units) < 2147483520.0f)) {
        PXDebug_Printf("Light %s: spot cut-off %g is not an angle\n", GetName(), double(cutoff));
        return false;
    }

    // Nothing below can fail, so the light changes completely or not at all.
    m_matrix = matrix;
    std::memcpy(m_ambient, colours, 3 * sizeof(float));
    std::memcpy(m_diffuse, colours + 3, 3 * sizeof(float));
    std::memcpy(m_specular, colours + 6, 3 * sizeof(float));
    std::memcpy(m_attenuation, colours + 9, 3 * sizeof(float));
    // The conversion drops the fraction, and going through the setter updates the cone scale too.
    SetSpotCutoff(int32_t(units));
    m_spotExponent = exponent;
    m_type = int32_t(type);
    m_userGroups = groups;
    m_flags = flags;
    m_previousType = m_type;
    return true;
}

void tPXLight::DebugDump(int32_t x, int32_t y)
{
    (void)x, (void)y;
    static const char* const kTypes[] = {"Directional", "Positional", "Spotlight"};
    // Load keeps the type number as stored, so it is checked before it indexes the table.
    PXDebug_Printf("Type:\t\t%s\n", m_type >= 0 && m_type <= 2 ? kTypes[m_type] : "No idea");
    PXDebug_Printf("Ambient:\t(%.2f, %.2f, %.2f)\n", double(m_ambient[0]), double(m_ambient[1]), double(m_ambient[2]));
    PXDebug_Printf("Diffuse:\t(%.2f, %.2f, %.2f)\n", double(m_diffuse[0]), double(m_diffuse[1]), double(m_diffuse[2]));
    PXDebug_Printf("Specular:\t(%.2f, %.2f, %.2f)\n", double(m_specular[0]), double(m_specular[1]),
                   double(m_specular[2]));
    PXDebug_Printf("Position:\t(%.2f, %.2f, %.2f)\n", double(m_matrix.m[3][0]), double(m_matrix.m[3][1]),
                   double(m_matrix.m[3][2]));
    PXDebug_Printf("Direction:\t(%.2f, %.2f, %.2f)\n", double(m_matrix.m[2][0]), double(m_matrix.m[2][1]),
                   double(m_matrix.m[2][2]));
    PXDebug_Printf("Constant attenuation:\t%f\n", double(m_attenuation[0]));
    PXDebug_Printf("Linear attenuation:\t%f\n", double(m_attenuation[1]));
    PXDebug_Printf("Quadratic attenuation:\t%f\n", double(m_attenuation[2]));

    char equation[256];
    int n = std::snprintf(equation, sizeof equation, "Intensity equation:\tI = 1.0 / ( ");
    bool first = true;
    // Adds one term, skipping zero factors and putting a plus between those shown: 1, 0, 0.01
    // prints as 1.0 + 0.0100 * d * d. snprintf returns the length it wanted, so n may pass the
    // buffer size and is tested before each write.
    auto term = [&](const char* format, float value) {
        if (value == 0.0f || n < 0 || size_t(n) >= sizeof equation)
            return;
        if (!first)
            n += std::snprintf(equation + n, sizeof equation - size_t(n), " + ");
        if (size_t(n) < sizeof equation)
            n += std::snprintf(equation + n, sizeof equation - size_t(n), format, double(value));
        first = false;
    };
    term("%.1f", m_attenuation[0]);
    term("%.4f * d", m_attenuation[1]);
    term("%.4f * d * d", m_attenuation[2]);
    PXDebug_Printf("%s )\n", equation);

    // Widened to 64 bits before multiplying, so a large angle cannot overflow; 512 units print as
    // 45.
    PXDebug_Printf("Spot cutoff:\t\t%d degrees\n", int(int64_t(m_spotCutoff) * 360 / 4096));
    PXDebug_Printf("Spot exponent:\t%.2f\n", double(m_spotExponent));
    // All 32 groups take 10 * 2 + 22 * 3 = 86 characters, which fits with the terminator.
    char groups[32 * 4 + 1] = {};
    size_t used = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (m_userGroups & (1u << bit)) {
            const int w = std::snprintf(groups + used, sizeof groups - used, "%d,", bit);
            if (w > 0)
                used += size_t(w);
        }
    PXDebug_Printf("User groups:\t%s\n", groups);
    PXDebug_Printf("Cast shadows:\t\t%s\n", CastsShadows() ? "Yes" : "No");
}

bool PXLight_LoadStandardLights()
{
    PXAssetPool_EnterGroup("//");
    tPXAssetGroup* group = PXAssetPool_CreateGroup("//Orvane/Lights", true);
    if (group)
        group->SetKept(1);
    // A repeated load reuses the block, and a failed one keeps it until
    // PXLight_FreeStandardLights.
    if (!g_standardLights)
        g_standardLights = new tPXAssetBlock;
    const bool loaded = PXAssetPool_LoadFile("Orvane/Lights", g_standardLights, 1);
    if (!loaded)
        PXDebug_Printf("Lights: cannot load Orvane/Lights (%s)\n", PXAssetPool_GetLastError());
    // The current group is set back to "//" whether or not the file loaded.
    PXAssetPool_EnterGroup("//");
    return loaded;
}

void PXLight_FreeStandardLights()
{
    // Nothing loaded, or already freed: there is nothing to do.
    if (!g_standardLights)
        return;
    g_standardLights->ReleaseAll();
    delete g_standardLights;
    // Cleared so that a later load makes a new block.
    g_standardLights = nullptr;
}
