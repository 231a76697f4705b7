#pragma once
// Shared by the shader generator's tests and benchmark: a small shared
// shader core that names every function the generated macros call, an
// effect whose pass uses every macro, and builders for the generator's
// inputs.

#include "MSShaderGen.h"

#include <string>

namespace wftest {

extern const char* const kGenCore;       // "MSCore.h"
extern const char* const kGenConstants;  // "MSConstants.h"
extern const char* const kGenUser;       // "MSUser.h" (sampler blocks)
extern const char* const kGenEffect;     // the effect file's text

// Registers the three shared texts with the include manager (replacing
// earlier texts of the same names).
void InstallGenIncludes();

// One technique of one pass VSMain/PSMain with the given profiles.
tMShaderTechnique MakeTechnique(uint32_t msInterface, const char* vs = "vs_2_0", const char* ps = "ps_2_0",
                                uint32_t colour = 0, uint32_t texCoord = 0);

// A mesh with position, `normals` normal streams, `colours` colour streams,
// `uvs` texture-coordinate streams and `tangents` tangent streams.
tMShaderMesh MakeMesh(int normals, int colours, int uvs, int tangents);

// The MSInterface words and material flags of the generator tables' axes.
extern const uint32_t kTableMsWords[8];
extern const uint32_t kTableMaterialWords[5];

// The mesh of a generator table's input: `streams` 0 position only, 1 with a
// normal and a uv set, 2 and a colour, 3 and a tangent, 4 a normal and three
// uv sets; skinned with `bones` per vertex when positive; with the instance
// stream code `instance` when not negative.
tMShaderMesh MakeTableMesh(int streams, int bones, int instance);

// A material effect reading position, normal, colour 0, tangent and `uvs`
// texture-coordinate streams (ids 0, 1, ...).
tMShaderMaterialEffect MakeMaterial(int uvs);

}  // namespace wftest
