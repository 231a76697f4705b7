#pragma once
// Shared by the shader tests and the benchmark: shader texts in the game's
// effect-file style, and a GLSL check through glslang's GLSL front end
// (no GL context needed).

#include <string>
#include <vector>

namespace wftest {

// Vertex and pixel stage of one material pass, in one effect text, the way
// the generated ".sha" files look: constants in registers, a 4x4 matrix,
// POSITION/COLOR0/TEXCOORD0, tex2D, and effect-only declarations.
extern const char* const kEffectText;

// Compiles the GLSL of one or two stages and links them; returns "" on
// success or the glslang log.
std::string CheckGlsl(const std::string& vertex, const std::string& fragment);

struct GlslUniform {
    std::string name;
    int offset = -1;
    int binding = -1;
};
// Uniform block members and samplers as GL would see them.
bool ReflectGlsl(const std::string& vertex, const std::string& fragment, std::vector<GlslUniform>* uniforms,
                 std::string* log);

}  // namespace wftest
