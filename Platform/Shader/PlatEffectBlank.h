#pragma once
// The shader texts are effect files as well as HLSL: texture variables,
// sampler_state initialisers and technique blocks sit next to the code.
// The HLSL front end rejects them, so they are overwritten with spaces
// first. Newlines stay, so compile errors keep their line numbers.

#include <string>
#include <string_view>

namespace plat {

// Returns `text` with effect-only constructs blanked:
//  - top-level texture, texture1D/2D/3D/CUBE declarations (to their ';');
//  - "= sampler_state { ... }" initialisers (the plain "sampler s;" stays);
//  - technique, technique9/10/11 blocks with their passes.
// Comments, strings and preprocessor lines are left alone.
std::string BlankEffectSyntax(std::string_view text);

}  // namespace plat
