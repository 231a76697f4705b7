/*
 * Wraps SPIR-V words in a small header, reads that header back, and turns the blob into GLSL for
 * OpenGL through SPIRV-Cross. ParseShaderCode comes first: TranslateToGlsl and ShaderVaryings go
 * on only with the stage and words it hands out. Translation sets bindings, locations and names on
 * the reflected module, compiles it, and then patches the resulting text, so the names set early
 * are the ones the text patches rely on. Vertex and pixel shaders are translated apart and meet
 * through the locations VaryingLocation gives. Each call builds its own SPIRV-Cross context and
 * keeps nothing afterwards.
 */
#include "Platform/Shader/PlatShaderCode.h"

#include <spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace plat {

namespace {

// Puts the word together from single bytes, lowest first, so neither the alignment of `code` nor
// the host's byte order matters. The caller must know that the word lies inside the blob.
uint32_t ReadWord(const void* code, size_t index)
{
    const auto* b = static_cast<const uint8_t*>(code) + index * 4;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// "TEXCOORD3" -> ("TEXCOORD", 3); a missing index is 0. Upper-cased so
// "texcoord3" and "SV_Position" compare as the HLSL compiler does.
bool SplitSemantic(const char* semantic, std::string* name, int* index)
{
    if (!semantic || !*semantic)
        return false;
    std::string_view s(semantic);
    // Walks back over the trailing digits, so `digits` ends as the length of the name: 8 for
    // "TEXCOORD3".
    size_t digits = s.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1])))
        --digits;
    // A semantic of digits alone has no name. At most three digits are taken, which keeps the
    // index below 1000 and clear of overflow. Up to here the outputs are untouched.
    if (digits == 0 || s.size() - digits > 3)
        return false;
    name->clear();
    for (size_t i = 0; i < digits; ++i)
        name->push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(s[i]))));
    *index = 0;
    for (size_t i = digits; i < s.size(); ++i)
        *index = *index * 10 + (s[i] - '0');
    return true;
}

// Owns one SPIRV-Cross context. The parsed module, the compiler, the resource lists and the GLSL
// string all belong to it and die with it, so anything to be kept must be copied out first.
struct SpvcContext {
    spvc_context ctx = nullptr;
    // Filled by the error callback and appended to the messages the callers build.
    std::string lastError;
    SpvcContext()
    {
        if (spvc_context_create(&ctx) == SPVC_SUCCESS)
            spvc_context_set_error_callback(
                ctx, [](void* user, const char* msg) { static_cast<SpvcContext*>(user)->lastError = msg ? msg : ""; },
                this);
    }
    ~SpvcContext()
    {
        if (ctx)
            spvc_context_destroy(ctx);
    }
    // The callback holds this object's address and the destructor destroys ctx, so a copy would
    // free the context twice and leave the callback pointing at the first object.
    SpvcContext(const SpvcContext&) = delete;
    SpvcContext& operator=(const SpvcContext&) = delete;
};

// Always returns false, so a failing path can be written as one return statement. A null `error`
// drops the message.
bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// Applied after the shader's own main: the fixed-function fog blend and the
// alpha test, which D3D9 performs after any pixel shader.
constexpr const char* kFixedFunctionBlock =
    "layout(binding = 2, std140) uniform WFFixed\n"
    "{\n"
    "    vec4 fogColor;\n"
    "    vec4 fogParams;\n"
    "    vec4 alphaParams;\n"
    "} wf_fixed;\n";

// Applied after a vertex shader's own main: user clip planes in clip space,
// then the half-pixel move of the position (see kVertexFixedBinding).
constexpr const char* kVertexTail =
    "layout(binding = 4, std140) uniform WFVertexFixed\n"
    "{\n"
    "    vec4 pixelOffset;\n"
    "    vec4 clipPlane[6];\n"
    "    vec4 pointSize;\n"
    "    vec4 pointScale;\n"
    "} wf_vfixed;\n"
    "\n"
    "void main()\n"
    "{\n"
    "    wf_shader_main();\n"
    "    gl_ClipDistance[0] = dot(wf_vfixed.clipPlane[0], gl_Position);\n"
    "    gl_ClipDistance[1] = dot(wf_vfixed.clipPlane[1], gl_Position);\n"
    "    gl_ClipDistance[2] = dot(wf_vfixed.clipPlane[2], gl_Position);\n"
    "    gl_ClipDistance[3] = dot(wf_vfixed.clipPlane[3], gl_Position);\n"
    "    gl_ClipDistance[4] = dot(wf_vfixed.clipPlane[4], gl_Position);\n"
    "    gl_ClipDistance[5] = dot(wf_vfixed.clipPlane[5], gl_Position);\n"
    "    gl_Position.xy += wf_vfixed.pixelOffset.xy * gl_Position.w;\n"
    "    gl_PointSize = min(max(WF_POINT_SIZE, wf_vfixed.pointSize.y), wf_vfixed.pointSize.z);\n"
    "}\n";
// The GLSL text above spells out binding 4 and six planes as literals. This stops the build when
// the constants change without the text. In that text the clip distances come before the position
// is moved, so the planes see the shader's own position, and the offset is multiplied by w because
// the perspective divide takes it out again.
static_assert(kVertexFixedBinding == 4 && kVertexClipPlanes == 6);

// COLOR0 and COLOR1 hold varying locations 0 and 1, so TEXCOORD0 starts at 2.
constexpr int kFirstTexCoordLocation = 2;

// Point sprites: each TEXCOORD input (named wf_tc<location>) keeps its
// declaration under another name and reads the sprite coordinates instead,
// padded as a missing coordinate is (0, 0, 0, 1).
bool SpriteCoordinates(std::string* glsl)
{
    // Covers TEXCOORD0 to TEXCOORD7, locations 2 to 9, the same range that TranslateToGlsl renames
    // to wf_tc<location>. A coordinate the shader does not declare is skipped.
    for (int loc = kFirstTexCoordLocation; loc < kFirstTexCoordLocation + 8; ++loc) {
        const std::string name = "wf_tc" + std::to_string(loc);
        const std::string tail = " " + name + ";\n";
        const size_t at = glsl->find(tail);
        if (at == std::string::npos)
            continue;
        // When no newline comes before the declaration, rfind gives npos and the + 1 wraps it to
        // 0, the start of the text.
        const size_t lineStart = glsl->rfind('\n', at) + 1;
        const size_t typeStart = glsl->rfind(' ', at - 1) + 1;
        // The type must have something before it on its line, such as the "in" qualifier.
        // Otherwise this is not the declaration expected, and the translation fails.
        if (typeStart <= lineStart)
            return false;
        const std::string type = glsl->substr(typeStart, at - typeStart);
        std::string value;
        if (type == "vec4")
            value = "vec4(gl_PointCoord, 0.0, 1.0)";
        else if (type == "vec3")
            value = "vec3(gl_PointCoord, 0.0)";
        else if (type == "vec2")
            value = "gl_PointCoord";
        else if (type == "float")
            value = "gl_PointCoord.x";
        else
            return false;
        // "in vec2 wf_tc2;" becomes "in vec2 wf_tc2_in;" followed by "#define wf_tc2
        // gl_PointCoord". The macro comes after the renamed declaration, so it changes the later
        // uses and not the declaration itself.
        glsl->replace(at, tail.size(), " " + name + "_in;\n#define " + name + " " + value + "\n");
    }
    return true;
}

// Builds the main that wraps a pixel shader: it runs wf_shader_main, then blends fog into
// `output`, then tests its alpha. Fog changes only rgb, so the alpha tested is the one the shader
// wrote. TranslateToGlsl must already have put the WFFixed block, and wf_fog for vertex fog, ahead
// of this text.
std::string FixedFunctionMain(const GlslOptions& options, const std::string& output)
{
    std::string s = "void main()\n{\n    wf_shader_main();\n";
    if (options.fog) {
        // In the generated code d is the clip-space w, the inverse of gl_FragCoord.w, and f is the
        // share of the shader's colour that stays. In mode 3, with fogParams.x = 10, fogParams.y =
        // 50 and d = 20, f is 30 / 40 = 0.75. A mode outside 1 to 3 leaves f at 1, which means no
        // fog.
        s += "    {\n"
             "        float d = 1.0 / gl_FragCoord.w;\n"
             "        float f = 1.0;\n"
             "        int mode = int(wf_fixed.fogParams.w + 0.5);\n";
        if (options.vertexFog)
            s += "        f = wf_fog;\n";  // the vertex shader's fog factor
        else
            s += "        if (mode == 1)\n"
                 "            f = exp(-wf_fixed.fogParams.z * d);\n"
                 "        else if (mode == 2)\n"
                 "            f = exp(-(wf_fixed.fogParams.z * d) * (wf_fixed.fogParams.z * d));\n"
                 "        else if (mode == 3)\n"
                 "            f = (wf_fixed.fogParams.y - d) / max(wf_fixed.fogParams.y - wf_fixed.fogParams.x, 1e-6);\n";
        // The clamp matters for the linear mode and for a vertex factor, both of which can leave
        // the range 0 to 1.
        s += "        f = clamp(f, 0.0, 1.0);\n"
             "        " + output + ".rgb = mix(wf_fixed.fogColor.rgb, " + output + ".rgb, f);\n"
             "    }\n";
    }
    // An alpha of 0.5 becomes int(127.5 + 0.5) = 128, and the reference is rounded the same way. A
    // function number outside 1 to 7 lets the pixel pass.
    if (options.alphaTest) {
        // Compared at 8 bits like the reference register, so EQUAL works.
        s += "    {\n"
             "        int a = int(clamp(" + output + ".a, 0.0, 1.0) * 255.0 + 0.5);\n"
             "        int r = int(clamp(wf_fixed.alphaParams.x, 0.0, 1.0) * 255.0 + 0.5);\n"
             "        int func = int(wf_fixed.alphaParams.y + 0.5);\n"
             "        bool pass = true;\n"
             "        if (func == 1) pass = false;\n"
             "        else if (func == 2) pass = a < r;\n"
             "        else if (func == 3) pass = a == r;\n"
             "        else if (func == 4) pass = a <= r;\n"
             "        else if (func == 5) pass = a > r;\n"
             "        else if (func == 6) pass = a != r;\n"
             "        else if (func == 7) pass = a >= r;\n"
             "        if (!pass)\n"
             "            discard;\n"
             "    }\n";
    }
    s += "}\n";
    return s;
}

}  // namespace

// The outputs are written only once every check has passed, and each of them may be null. `*spirv`
// points into `code`, so it is good only as long as the blob lives.
bool ParseShaderCode(const void* code, size_t bytes, ShaderStage* stage, const uint32_t** spirv, size_t* words)
{
    if (!code || bytes < kShaderCodeHeaderWords * 4 || bytes % 4 != 0)
        return false;
    // The words are handed on as a uint32_t pointer into the blob, which needs four-byte
    // alignment.
    if (reinterpret_cast<uintptr_t>(code) % 4 != 0)
        return false;
    if (ReadWord(code, 0) != kShaderCodeMagic)
        return false;
    const uint32_t st = ReadWord(code, 1) & 0xFF;
    if (st > uint32_t(ShaderStage::Pixel))
        return false;
    const uint64_t n = ReadWord(code, 2);
    // The size check above guarantees at least the three header words, so the subtraction cannot
    // wrap. Bytes behind the last counted word are accepted: a 40-byte blob has room for 10 - 3 =
    // 7 words and may declare fewer.
    if (n == 0 || n > bytes / 4 - kShaderCodeHeaderWords)
        return false;
    if (stage)
        *stage = ShaderStage(st);
    if (spirv)
        *spirv = static_cast<const uint32_t*>(code) + kShaderCodeHeaderWords;
    if (words)
        *words = size_t(n);
    return true;
}

// Works from the header alone: a count of 100 gives (3 + 100) * 4 = 412 bytes. Since there is no
// buffer size to compare with, `code` must point at a whole header.
size_t ShaderCodeSize(const void* code)
{
    if (!code || reinterpret_cast<uintptr_t>(code) % 4 != 0 || ReadWord(code, 0) != kShaderCodeMagic)
        return 0;
    return (kShaderCodeHeaderWords + size_t(ReadWord(code, 2))) * 4;
}

uint32_t ShaderCodeModel(const void* code)
{
    if (!code || reinterpret_cast<uintptr_t>(code) % 4 != 0 || ReadWord(code, 0) != kShaderCodeMagic)
        return 0;
    // The second word 0x0301 means stage 1 (pixel) in the low byte and model 3 in the next.
    return (ReadWord(code, 1) >> 8) & 0xFF;
}

// Writes the layout ParseShaderCode reads. The SPIR-V is copied, so the caller's buffer may go
// afterwards.
std::vector<uint32_t> MakeShaderCode(ShaderStage stage, const uint32_t* spirv, size_t words, uint32_t model)
{
    std::vector<uint32_t> out;
    out.reserve(kShaderCodeHeaderWords + words);
    out.push_back(kShaderCodeMagic);
    // The mask keeps the model inside its own byte, so an oversized value cannot reach the bits
    // above it.
    out.push_back(uint32_t(stage) | ((model & 0xFF) << 8));
    out.push_back(uint32_t(words));
    out.insert(out.end(), spirv, spirv + words);
    return out;
}

// Attribute location of a vertex input, or -1. COLOR1 gives 4 + 1 = 5 and TEXCOORD7 gives 15,
// while TEXCOORD8 lies past its row's count and gives -1.
int VertexInputLocation(const char* semantic)
{
    std::string name;
    int index = 0;
    if (!SplitSemantic(semantic, &name, &index))
        return -1;
    struct Row {
        const char* name;
        int base;
        int count;
    };
    // The ranges follow one another without overlap. The three position names share location 0;
    // SV_POSITION is needed among them because CompileUncached defines POSITION as SV_Position for
    // inputs too.
    static constexpr Row kRows[] = {
        {"POSITION", 0, 1}, {"POSITIONT", 0, 1}, {"SV_POSITION", 0, 1}, {"BLENDWEIGHT", 1, 1},
        {"BLENDINDICES", 2, 1}, {"NORMAL", 3, 1}, {"COLOR", 4, 2}, {"TANGENT", 6, 1},
        {"BINORMAL", 7, 1}, {"TEXCOORD", 8, 8},
    };
    for (const Row& r : kRows)
        if (name == r.name)
            return index < r.count ? r.base + index : -1;
    return -1;
}

// Used for vertex outputs and pixel inputs alike, which is what makes two separately translated
// stages link. Changing a number here moves both sides, but the literal location 10 of wf_fog in
// TranslateToGlsl must follow the FOG row.
int VaryingLocation(const char* semantic)
{
    std::string name;
    int index = 0;
    if (!SplitSemantic(semantic, &name, &index))
        return -1;
    if (name == "COLOR")
        return index < 2 ? index : -1;
    // Sixteen coordinate sets, as many as the semantic's index runs to: the
    // first eight sit between the colours and the fog, the rest behind the
    // point size.
    if (name == "TEXCOORD")
        return index < 8 ? kFirstTexCoordLocation + index : index < 16 ? kPointSizeLocation + 1 + (index - 8) : -1;
    if (name == "FOG")
        return index == 0 ? 10 : -1;
    if (name == "PSIZE")
        return index == 0 ? kPointSizeLocation : -1;
    return -1;
}

namespace {

// The compiler flattens an array in the stage's structure into one variable
// an element, named "<member>[k]", each with the member's semantic; on D3D
// element k takes the semantic's index + k.
int VaryingLocationOfElement(const char* semantic, const char* name)
{
    const int loc = VaryingLocation(semantic);
    const std::string_view n(name ? name : "");
    if (loc < 0 || n.size() < 3 || n.back() != ']')
        return loc;
    const size_t open = n.rfind('[');
    if (open == std::string_view::npos || open + 2 > n.size() - 1)
        return loc;
    int k = 0;
    for (size_t i = open + 1; i + 1 < n.size(); ++i) {
        // Anything but digits in the brackets is refused. The test of k comes before the
        // multiplication, so k never gets above 169.
        if (!std::isdigit(uint8_t(n[i])) || k > 16)
            return -1;
        k = k * 10 + (n[i] - '0');
    }
    // The element's own semantic must exist in the contract as well.
    std::string base;
    int index = 0;
    if (!SplitSemantic(semantic, &base, &index))
        return -1;
    const std::string shifted = base + std::to_string(index + k);
    // Going back through the table, instead of adding k to the location, gets the jump from
    // TEXCOORD7 (9) to TEXCOORD8 (12) right and refuses elements past the last set.
    return VaryingLocation(shifted.c_str());
}

}  // namespace

// `*glsl` is written only on success, and a failure leaves its reason in `error`. The order inside
// matters: decorations and names have to be set before the compile call, and the text patches need
// its finished output.
bool TranslateToGlsl(const void* code, size_t bytes, const GlslOptions& options, std::string* glsl, std::string* error)
{
    ShaderStage stage{};
    const uint32_t* spirv = nullptr;
    size_t words = 0;
    if (!ParseShaderCode(code, bytes, &stage, &spirv, &words))
        return Fail(error, "not a compiled shader");

    SpvcContext c;
    if (!c.ctx)
        return Fail(error, "SPIR-V translator unavailable");
    spvc_parsed_ir ir = nullptr;
    spvc_compiler comp = nullptr;
    if (spvc_context_parse_spirv(c.ctx, reinterpret_cast<const SpvId*>(spirv), words, &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(c.ctx, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp) !=
            SPVC_SUCCESS)
        return Fail(error, "bad SPIR-V: " + c.lastError);

    spvc_resources res = nullptr;
    if (spvc_compiler_create_shader_resources(comp, &res) != SPVC_SUCCESS)
        return Fail(error, "reflection failed: " + c.lastError);

    const bool vertex = stage == ShaderStage::Vertex;
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;

    // The stage's float constants: one block on the stage's binding, named
    // per stage so a program linking both stages sees two distinct blocks.
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        // AssignRegisters accepts a single constant block, so one fixed binding for each stage is
        // enough for blobs that CompileShader makes.
        spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationBinding,
                                     vertex ? kVertexConstantBinding : kPixelConstantBinding);
        // Descriptor sets belong to Vulkan; OpenGL has bindings only.
        spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationDescriptorSet);
        spvc_compiler_set_name(comp, list[i].base_type_id, vertex ? "WFVertexConstants" : "WFPixelConstants");
        spvc_compiler_set_name(comp, list[i].id, vertex ? "wf_vc" : "wf_pc");
    }
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationDescriptorSet);
        if (vertex) {
            // Vertex samplers have units of their own behind the pixel ones.
            const unsigned reg = spvc_compiler_get_decoration(comp, list[i].id, SpvDecorationBinding);
            // Registers s0 to s3 map to units 17 to 20. A higher register would land on a unit
            // outside the range set aside for vertex samplers.
            if (reg >= kVertexSamplerCount)
                return Fail(error, std::string("vertex sampler register s") + std::to_string(reg) + " beyond s" +
                                       std::to_string(kVertexSamplerCount - 1) + " on " + (list[i].name ? list[i].name : "?"));
            spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationBinding, kVertexSamplerUnitBase + reg);
        }
    }

    // Locations by D3D semantic, so both stages agree whatever order the
    // structures declare their members in.
    bool pointSize = false;
    // Gives each stage input or output its location from its semantic and renames those the text
    // patches need to find. It reuses `list` and `count`, so their earlier contents are gone after
    // a call.
    auto place = [&](spvc_resource_type type, bool input) -> bool {
        spvc_resources_get_resource_list_for_type(res, type, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            const char* sem = spvc_compiler_get_decoration_string(comp, list[i].id, SpvDecorationUserSemantic);
            int loc = -1;
            if (vertex && input)
                loc = VertexInputLocation(sem);
            else if (!vertex && !input) {
                std::string name;
                int index = 0;
                // Pixel outputs COLORn and SV_TARGETn both mean render target n, from 0 to 3.
                if (SplitSemantic(sem, &name, &index) && (name == "COLOR" || name == "SV_TARGET") && index < 4)
                    loc = index;
            } else
                loc = VaryingLocationOfElement(sem, list[i].name);
            if (loc < 0)
                return Fail(error, std::string("unsupported semantic '") + (sem ? sem : "") + "' on " +
                                       (list[i].name ? list[i].name : "?"));
            spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationLocation, unsigned(loc));
            // Only target 0 gets the fixed name, because fog and the alpha test work on that
            // output alone.
            if (!vertex && !input && loc == 0)
                spvc_compiler_set_name(comp, list[i].id, "wf_FragColor");
            if (!vertex && input && options.pointSprite && loc >= kFirstTexCoordLocation &&
                loc < kFirstTexCoordLocation + 8)
                spvc_compiler_set_name(comp, list[i].id, ("wf_tc" + std::to_string(loc)).c_str());
            // The point size tail reads the output through this name. Without a PSIZE output the
            // flag stays false and the device's size is used.
            if (vertex && !input && loc == kPointSizeLocation) {
                spvc_compiler_set_name(comp, list[i].id, "wf_psize");
                pointSize = true;
            }
        }
        return true;
    };
    if (!place(SPVC_RESOURCE_TYPE_STAGE_INPUT, true) || !place(SPVC_RESOURCE_TYPE_STAGE_OUTPUT, false))
        return false;

    bool hasColor0 = false;
    if (!vertex) {
        spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
        // This relies on place() having put a location on every output already, since an absent
        // decoration also reads as 0.
        for (size_t i = 0; i < count; ++i)
            hasColor0 |= spvc_compiler_get_decoration(comp, list[i].id, SpvDecorationLocation) == 0;
    }
    // A pixel shader that does not write target 0 has nothing to fog or test, so its own main is
    // left as it is.
    const bool inject = !vertex && hasColor0 && (options.fog || options.alphaTest);
    spvc_compiler_options opts = nullptr;
    if (spvc_compiler_create_compiler_options(comp, &opts) != SPVC_SUCCESS)
        return Fail(error, c.lastError);
    spvc_compiler_options_set_uint(opts, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_TRUE);
    spvc_compiler_install_compiler_options(comp, opts);

    const char* source = nullptr;
    if (spvc_compiler_compile(comp, &source) != SPVC_SUCCESS || !source)
        return Fail(error, "GLSL translation failed: " + c.lastError);
    // Copied, because `source` belongs to the context.
    std::string out(source);

    if (!vertex && options.pointSprite && !SpriteCoordinates(&out))
        return Fail(error, "GLSL translation: a sprite coordinate input not found");

    // "#version 450" becomes "#version 450 core" (core is the default, but
    // the contract spells it out).
    const std::string version = "#version 450\n";
    if (out.compare(0, version.size(), version) == 0)
        out.replace(0, version.size(), "#version 450 core\n");

    if (inject || vertex) {
        // SPIRV-Cross always names the GLSL entry "main"; ours wraps it.
        const std::string sig = "\nvoid main()\n";
        const size_t at = out.find(sig);
        // The signature must occur exactly once. With none, or with a second one, it would be
        // unclear which function to wrap.
        if (at == std::string::npos || out.find(sig, at + 1) != std::string::npos)
            return Fail(error, "GLSL translation: entry point not found");
        out.replace(at, sig.size(), "\nvoid wf_shader_main()\n");
        out += "\n";
    }
    if (vertex) {
        // The point size: the shader's PSIZE output, else the device's size.
        out += pointSize ? "#define WF_POINT_SIZE wf_psize\n" : "#define WF_POINT_SIZE wf_vfixed.pointSize.x\n";
        out += kVertexTail;
    } else if (inject) {
        out += kFixedFunctionBlock;
        // Location 10 is the one VaryingLocation gives to the vertex shader's FOG output.
        if (options.fog && options.vertexFog)
            out += "layout(location = 10) in float wf_fog;\n";
        out += "\n" + FixedFunctionMain(options, "wf_FragColor");
    }
    *glsl = std::move(out);
    return true;
}

// Reflects on the blob without generating any GLSL. Locations come from the same lookup as in
// TranslateToGlsl, so they match the translated text. `varyings` must not be null.
bool ShaderVaryings(const void* code, size_t bytes, std::vector<ShaderVarying>* varyings, std::string* error)
{
    ShaderStage stage{};
    const uint32_t* spirv = nullptr;
    size_t words = 0;
    if (!ParseShaderCode(code, bytes, &stage, &spirv, &words))
        return Fail(error, "not a compiled shader");
    SpvcContext c;
    spvc_parsed_ir ir = nullptr;
    spvc_compiler comp = nullptr;
    spvc_resources res = nullptr;
    if (!c.ctx || spvc_context_parse_spirv(c.ctx, reinterpret_cast<const SpvId*>(spirv), words, &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(c.ctx, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp) != SPVC_SUCCESS ||
        spvc_compiler_create_shader_resources(comp, &res) != SPVC_SUCCESS)
        return Fail(error, "bad SPIR-V: " + c.lastError);
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(
        res, stage == ShaderStage::Vertex ? SPVC_RESOURCE_TYPE_STAGE_OUTPUT : SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
    // Cleared only once the module has been read. A failure in the loop below can leave some
    // entries behind, so the list counts only when the result is true.
    varyings->clear();
    for (size_t i = 0; i < count; ++i) {
        const char* sem = spvc_compiler_get_decoration_string(comp, list[i].id, SpvDecorationUserSemantic);
        const int loc = VaryingLocationOfElement(sem, list[i].name);
        spvc_type type = spvc_compiler_get_type_handle(comp, list[i].type_id);
        const spvc_basetype base = spvc_type_get_basetype(type);
        // Each entry must be a plain float scalar or vector with a known location. Arrays,
        // matrices and integer types have no form in ShaderVarying.
        if (loc < 0 || spvc_type_get_num_array_dimensions(type) != 0 || spvc_type_get_columns(type) != 1 ||
            (base != SPVC_BASETYPE_FP32 && base != SPVC_BASETYPE_FP16))
            return Fail(error, std::string("varying '") + (sem ? sem : "") + "' is not a float vector of the contract");
        varyings->push_back({uint32_t(loc), spvc_type_get_vector_size(type)});
    }
    std::sort(varyings->begin(), varyings->end(),
              [](const ShaderVarying& a, const ShaderVarying& b) { return a.location < b.location; });
    return true;
}

}  // namespace plat
