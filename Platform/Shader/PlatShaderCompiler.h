#pragma once
// The run-time HLSL compiler (the D3DXCompileShader role). Needs no GL
// context: text in, SPIR-V shader code (see PlatShaderCode.h) and a
// constant table out. Compiled code is cached by a hash of the text, entry
// point, profile and defines, and a cached entry is reused only while the
// texts of its includes are unchanged.

#include "Platform/Shader/PlatConstantTable.h"
#include "Platform/Shader/PlatShaderCode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct ShaderMacro {
    std::string name;
    std::string definition;
};

enum class IncludeType : uint32_t { Local = 0, System = 1 };

// The ID3DXInclude role: fills `content` for `name` (as written in the
// #include line) and returns true, or false when there is no such file.
using ShaderIncludeOpener =
    std::function<bool(IncludeType type, const std::string& name, const std::string& parent, std::string* content)>;

// Flags as the engine passes them; neither changes the compile here.
constexpr uint32_t kCompileEnableBackwardsCompatibility = 0x1000;
constexpr uint32_t kCompileUseLegacyCompiler = 0x10000;

struct ShaderCompileRequest {
    std::string_view text;
    std::string sourceName = "memory";  // file name shown in errors
    std::string entryPoint = "main";
    std::string profile;                // vs_1_1 .. vs_3_0, ps_1_1 .. ps_3_0
    std::vector<ShaderMacro> defines;
    ShaderIncludeOpener include;        // may be empty: #include then fails
    uint32_t flags = 0;
};

struct CompiledShader {
    std::vector<uint32_t> code;  // the blob for CreateVertexShader/CreatePixelShader
    ConstantTable constants;
    const void* Data() const { return code.data(); }
    size_t Bytes() const { return code.size() * 4; }
};

struct ShaderCompileResult {
    std::shared_ptr<const CompiledShader> shader;  // null on failure
    std::string errors;                            // "file(line): error: message" lines
    bool fromCache = false;
};

// Stage of a profile ("vs_2_0" -> Vertex); false for unknown profiles.
bool ShaderProfileStage(std::string_view profile, ShaderStage* stage);

// Compiles one entry point. Safe to call from several threads.
bool CompileShader(const ShaderCompileRequest& request, ShaderCompileResult* result);

// Runs the preprocessor alone over the request's text with its defines and
// includes (the includes taken as written): macros expanded, conditional
// parts resolved, included texts inlined. Effect syntax is kept. False with
// "file(line): error" lines in `errors`.
bool PreprocessShader(const ShaderCompileRequest& request, std::string* out, std::string* errors);

// Test hook run before every compile: returning true fails the compile
// with `*error` as the message. Null removes it.
using ShaderCompileFailHook = std::function<bool(const ShaderCompileRequest& request, std::string* error)>;
void SetShaderCompileFailHook(ShaderCompileFailHook hook);

struct ShaderCacheStats {
    uint64_t hits = 0;
    uint64_t misses = 0;
    uint64_t entries = 0;
};
ShaderCacheStats GetShaderCacheStats();
void ClearShaderCache();

}  // namespace plat
