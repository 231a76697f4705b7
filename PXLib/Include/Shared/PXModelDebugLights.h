#pragma once
// The model viewers' two debug lights and their editor's values: read from
// the text file "lights.txt" each time a viewer opens (never written), and
// set on the lights "//Orvane/Lights/Default01" and "Default02" each frame.
// Also the flag-name lists of the model panel. Main thread only.

#include <cstddef>
#include <cstdint>
#include <string>

// One light of the editor. Colours are in hundredths, angles in degrees.
struct tPXModelDebugLight {
    int32_t type = 0;  // 0 directional, 1 positional, 2 spot
    int32_t r = 0, g = 0, b = 0;
    int32_t angle = 0;   // azimuth
    int32_t height = 0;  // from the vertical
    int32_t radius = 0;  // distance of a positional or spot light
    int32_t attenuation = 0;  // 1/100000
    int32_t spotCutOff = 0;   // degrees
    int32_t spotExponent = 0;  // thousandths
};

struct tPXModelDebugLights {
    int32_t ambient[3] = {0, 0, 0};  // 0 to 255
    int32_t multiplier = 256;  // x 256, at most 511
    int32_t number = 0;  // the light the editor shows
    tPXModelDebugLight light[2];
};

// The values the viewers and panels use.
extern tPXModelDebugLights PXModelDebug_LightValues;

// The defaults: the engine's ambient colour, a multiplier of 1, light 1
// (192, 192, 128) at angle 0 and height 25, light 2 (192, 128, 128) at 128
// and 45.
tPXModelDebugLights PXModelDebug_DefaultLights();
// Reads a lights file's text into `values`: tokens are runs of characters
// above the space, ';' comments to the end of the line, and tokens go in
// key-value pairs; unknown keys are skipped with their value, a last key
// without a value is ignored. Never reads past `length`.
void PXModelDebug_ReadLights(const char* text, size_t length, tPXModelDebugLights* values);
// Resets PXModelDebug_LightValues to the defaults and reads "lights.txt"
// over them; false (the defaults kept) when there is no such file.
bool PXModelDebug_LoadLightValues();
// Clears the engine's active lights, sets the two debug lights from the
// values and makes them active (a light asset that is missing is left out).
void PXModelDebug_ApplyLights();

// The names of the set bits of `mask`, bit 0 first, joined by ", "; "NONE"
// when no named bit is set.
std::string PXModelDebug_FlagsText(uint32_t mask, const char* const* names, int32_t count);
extern const char* const kPXModelDebug_ModelFlagNames[15];
extern const char* const kPXModelDebug_ShadowFlagNames[2];
extern const char* const kPXModelDebug_StreamNames[7];

class tPXDebugPanel;
class tPXModel;

// The model viewer's options (zero unless stated) and its panel state: 0
// closed, 1 shown, 2 focused.
struct tPXModelViewerOptions {
    int32_t boundingBox = 1;
    int32_t lightPage = 0;
    int32_t panelState = 0;
    int32_t repeat = 20;
};
extern tPXModelViewerOptions PXModelDebug_ViewerOptions;
// The viewer's model page and light page.
tPXDebugPanel& PXModelDebug_ModelPage();
tPXDebugPanel& PXModelDebug_LightPage();
// Builds the pages for the model, resets the light values to the defaults
// and reads "lights.txt" over them.
void PXModelDebug_LoadLights(tPXModel* model);
// One frame of the viewer's control word (input user 0): shown, 0x800000
// closes and 0x400000 focuses; focused, 0x800000 leaves the light page or
// unfocuses, 0x4 / 0x8 move to the previous / next visible item, 0x400000
// and 0x2 raise the current value and 0x1 lowers it. A press acts once,
// in the frame it starts.
void PXModelDebug_ViewerStep(uint32_t word);
// The viewer's bounding box colour.
constexpr uint32_t kPXModelDebug_BoxColour = 0xFFA0A0C0u;
// Runs the viewer on the model until its panel closes; returns 2.
int PXModelDebug_Viewer(tPXModel* model);
