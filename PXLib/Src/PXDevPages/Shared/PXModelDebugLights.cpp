// The model viewers' debug lights: the editor's values, their file
// "lights.txt", and the two light assets set from them.

#include "PXModelDebugLights.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "MSLight.h"
#include "PXAsset.h"
#include "PXFile.h"
#include "PXLight.h"
#include "PXScreen.h"
#include "PXTrig.h"

tPXModelDebugLights PXModelDebug_LightValues;

const char* const kPXModelDebug_ModelFlagNames[15] = {
    "NOTSHADOWED", "NOTRENDERABLE",    "CANUSESELFASSHADOW", "XRAYALPHA",       "(unused flag)",
    "(unused flag)", "MULTIPLEINSTANCE", "BILLBOARD",        "COLLISION",       "STENCILED",
    "STENCILED_NODRAW", "CONSIDER_SOFTCLIP", "RECEIVES_SHADOW", "CASTS_SHADOW", "COLORMODIFIER"};
const char* const kPXModelDebug_ShadowFlagNames[2] = {"VOLUMETRIC", "STATIC"};
const char* const kPXModelDebug_StreamNames[7] = {"POSITION", "MATRIX", "UVOFFSET", "UVSCALE",
                                                   "COLOURMOD", "PICKING", "CUSTOM"};

namespace {

const char* const kDebugLightAssets[2] = {"//Orvane/Lights/Default01", "//Orvane/Lights/Default02"};

// The keys, matched on their first `length` characters without regard to
// case, in this order.
enum eLightKey { kAmbient, kMultiplier, kColour, kAngle, kHeight };
struct tLightKey {
    const char* name;
    size_t length;
    eLightKey kind;
    int32_t light;    // 0 or 1 (the ambient: the channel)
    int32_t channel;  // 0 red, 1 green, 2 blue
};
const tLightKey kLightKeys[] = {
    {"ambientr", 8, kAmbient, 0, 0},   {"ambientg", 8, kAmbient, 0, 1},    {"ambientb", 8, kAmbient, 0, 2},
    {"lightmult", 8, kMultiplier, 0, 0}, {"light1r", 7, kColour, 0, 0},    {"light1g", 7, kColour, 0, 1},
    {"light1b", 7, kColour, 0, 2},     {"light2r", 7, kColour, 1, 0},      {"light2g", 7, kColour, 1, 1},
    {"light2b", 7, kColour, 1, 2},     {"light1angle", 9, kAngle, 0, 0},   {"light2angle", 9, kAngle, 1, 0},
    {"light1height", 9, kHeight, 0, 0}, {"light2height", 9, kHeight, 1, 0},
};

// The next token at or after *at, or false at the end of the text.
bool NextLightToken(const char* text, size_t length, size_t* at, std::string* token)
{
    size_t i = *at;
    while (i < length) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ';') {
            while (i < length && text[i] != '\n')
                ++i;
        } else if (c <= 32) {
            ++i;
        } else {
            break;
        }
    }
    if (i >= length) {
        *at = length;
        return false;
    }
    const size_t start = i;
    while (i < length && static_cast<unsigned char>(text[i]) > 32 && text[i] != ';')
        ++i;
    token->assign(text + start, i - start);
    *at = i;
    return true;
}

int32_t LightInteger(const std::string& value)
{
    const long v = std::strtol(value.c_str(), nullptr, 10);
    return int32_t(std::max<long>(INT32_MIN, std::min<long>(INT32_MAX, v)));
}

int32_t* ColourField(tPXModelDebugLight& light, int32_t channel)
{
    return channel == 0 ? &light.r : channel == 1 ? &light.g : &light.b;
}

}  // namespace

tPXModelDebugLights PXModelDebug_DefaultLights()
{
    tPXModelDebugLights v;
    PXLight_GetDefaultAmbient(v.ambient);
    v.multiplier = 256;
    v.number = 0;
    v.light[0].r = 192;
    v.light[0].g = 192;
    v.light[0].b = 128;
    v.light[0].angle = 0;
    v.light[0].height = 25;
    v.light[1].r = 192;
    v.light[1].g = 128;
    v.light[1].b = 128;
    v.light[1].angle = 128;
    v.light[1].height = 45;
    return v;
}

void PXModelDebug_ReadLights(const char* text, size_t length, tPXModelDebugLights* values)
{
    if (!text || !values)
        return;
    size_t at = 0;
    std::string key, value;
    while (NextLightToken(text, length, &at, &key)) {
        if (!NextLightToken(text, length, &at, &value))
            break;
        for (const tLightKey& k : kLightKeys) {
            if (key.size() < k.length || strncasecmp(key.c_str(), k.name, k.length) != 0)
                continue;
            switch (k.kind) {
            case kAmbient:
                values->ambient[k.channel] = LightInteger(value);
                break;
            case kMultiplier: {
                const double m = std::strtod(value.c_str(), nullptr) * 256.0;
                // Truncated; 512 and more (and what is no number) is 511.
                values->multiplier = !(m < 512.0) ? 511 : m > double(INT32_MIN) ? int32_t(m) : INT32_MIN;
                break;
            }
            case kColour:
                *ColourField(values->light[k.light], k.channel) = int32_t(int64_t(LightInteger(value)) * 100 / 256);
                break;
            case kAngle:
                values->light[k.light].angle = LightInteger(value);
                break;
            case kHeight:
                values->light[k.light].height = LightInteger(value);
                break;
            }
            break;
        }
    }
}

bool PXModelDebug_LoadLightValues()
{
    PXModelDebug_LightValues = PXModelDebug_DefaultLights();
    void* buffer = nullptr;
    const uint64_t length = PXFile_Load("lights.txt", 1, &buffer, 0);
    if (!buffer)
        return false;
    PXModelDebug_ReadLights(static_cast<const char*>(buffer), size_t(length), &PXModelDebug_LightValues);
    PXFile_Free(buffer);
    return true;
}

void PXModelDebug_ApplyLights()
{
    PXLight_ClearActive();
    for (int32_t i = 0; i < 2; ++i) {
        const tPXModelDebugLight& v = PXModelDebug_LightValues.light[i];
        const int32_t azimuth = int32_t(int64_t(v.angle) * 4096 / 360) & 0xFFF;
        const int32_t elevation = int32_t(int64_t(v.height) * 4096 / 360) & 0xFFF;
        const float d = v.type == PXLIGHT_POSITIONAL || v.type == PXLIGHT_SPOT ? -float(v.radius) : -100.0f;
        const float se = PXTrig_Sin(elevation);
        const float px = PXTrig_Sin(azimuth) * se * d, py = PXTrig_Cos(azimuth) * se * d,
                    pz = PXTrig_Cos(elevation) * d;
        const float length = std::sqrt(px * px + py * py + pz * pz);
        auto* light = static_cast<tPXLight*>(PXAssetPool_GetAsset(kDebugLightAssets[i], kPXLight_Code, false));
        if (!light)
            continue;
        light->SetAmbient(0.2f, 0.2f, 0.2f);
        light->SetDiffuse(float(v.r) / 100.0f, float(v.g) / 100.0f, float(v.b) / 100.0f);
        light->SetSpecular(0.8f, 0.8f, 0.8f);
        light->SetType(v.type);
        light->SetPosition(px, py, pz);
        if (length > 0.0f)
            light->SetDirection(-px / length, -py / length, -pz / length);
        else
            light->SetDirection(0.0f, 0.0f, 0.0f);
        light->GetMatrices()->m[2][3] = 0.0f;
        light->SetLinearAttenuation(float(v.attenuation) / 100000.0f);
        light->SetSpotCutoff(int32_t(int64_t(v.spotCutOff) * 1024 / 360));
        light->SetSpotExponent(float(v.spotExponent) / 1000.0f);
        light->AddActive();
        // The lookup's reference; the standard lights' block keeps the light.
        light->DropRef();
    }
}

std::string PXModelDebug_FlagsText(uint32_t mask, const char* const* names, int32_t count)
{
    std::string text;
    for (int32_t bit = 0; bit < count && bit < 32; ++bit) {
        if (!(mask & (1u << bit)) || !names[bit])
            continue;
        if (!text.empty())
            text += ", ";
        text += names[bit];
    }
    return text.empty() ? "NONE" : text;
}
