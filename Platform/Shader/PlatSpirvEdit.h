#pragma once
// Small edits of compiled SPIR-V the shader compiler needs.

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// D3D constants may sit at any register whatever their declaration order,
// but a GLSL block must list its members by increasing offset. Reorders the
// members of every uniform Block structure by Offset, rewriting member
// names, decorations and access-chain indices to match.
bool SortBlockMembersByOffset(std::vector<uint32_t>* spirv, std::string* error);

}  // namespace plat
