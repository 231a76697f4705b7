#pragma once
// Helpers shared by the shader generator's files.

#include <string>

// The whole text of a data file; false when it cannot be read.
bool MShaderGen_LoadText(const char* path, std::string* text);
