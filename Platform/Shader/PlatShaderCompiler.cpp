/*
 * Compiles D3D9-style HLSL into the blob that PlatShaderCode defines, together with a table of its
 * constants and samplers. CompileShader checks the profile, asks the fail hook, looks in the
 * cache, and only then runs CompileUncached. That step prepares the text, has glslang parse and
 * link it, places the constants in registers, emits SPIR-V and reflects on it. The cache, its
 * counters and the hook are shared by all threads under one mutex, which is not held while
 * callbacks or glslang run. PreprocessShader is a separate path that skips the cache and the text
 * rewriting.
 */
#include "Platform/Shader/PlatShaderCompiler.h"

#include "Platform/Shader/PlatEffectBlank.h"
#include "Platform/Shader/PlatSpirvEdit.h"

// Debian's glslang is built with the HLSL front end; its headers hide the
// HLSL-only setters unless told.
#ifndef ENABLE_HLSL
#define ENABLE_HLSL 1
#endif
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <sstream>
#include <unordered_map>

namespace plat {

namespace {

// Folds `s` into the running hash `h`. Start from kFnvBasis, or from an earlier result to hash
// several pieces in a row. It serves both for the cache buckets and for recognising changed
// includes.
uint64_t Fnv1a(uint64_t h, std::string_view s)
{
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}
constexpr uint64_t kFnvBasis = 14695981039346656037ull;

// ---------------------------------------------------------------- cache

struct IncludeRecord {
    IncludeType type;
    std::string name;
    std::string parent;
    uint64_t hash;
};

// Keeps the whole key as well as the bucket's hash, because two different requests may share a
// hash. `shader` is shared with the callers, so dropping an entry does not take it from them.
struct CacheEntry {
    std::string key;
    std::vector<IncludeRecord> includes;
    std::shared_ptr<const CompiledShader> shader;
};

// The mutex guards all the other members. It is not recursive, so no callback may be run while it
// is held.
struct Cache {
    std::mutex mutex;
    std::unordered_map<uint64_t, std::vector<CacheEntry>> entries;
    ShaderCacheStats stats;
    ShaderCompileFailHook failHook;
};

// Returns the one cache of the process without locking it; each caller takes the mutex for itself.
Cache& TheCache()
{
    static Cache* cache = new Cache;  // outlives static destructors of callers
    return *cache;
}

// Joins everything in the request that shapes the code, with a zero byte after each part so that
// neighbours cannot run together: "vs_3_0", "main" and A=1 give "vs_3_0\0main\0A=1\0\0" and then
// the text. The source name is left out, so equal text under another name can share an entry.
// Include contents are not here either; CompileShader checks those separately.
std::string CacheKey(const ShaderCompileRequest& r)
{
    std::string key = r.profile;
    key += '\0';
    key += r.entryPoint;
    key += '\0';
    for (const ShaderMacro& m : r.defines) {
        key += m.name;
        key += '=';
        key += m.definition;
        key += '\0';
    }
    key += '\0';
    key.append(r.text.data(), r.text.size());
    return key;
}

// ------------------------------------------------------------- includes

// register(iN) and register(bN) become the float-block slots of the int and
// bool registers (IntRegisterSlot, BoolRegisterSlot), on the same line.
std::string MapIntBoolRegisters(std::string text, ShaderStage stage)
{
    size_t at = 0;
    while ((at = text.find("register", at)) != std::string::npos) {
        size_t p = at + 8;
        // The search position moves past the word before any test, so each `continue` below makes
        // progress.
        at = p;
        // Skips a match that is only the end of a longer identifier, such as "my_register".
        if (at > 8 && (std::isalnum(static_cast<unsigned char>(text[at - 9])) || text[at - 9] == '_'))
            continue;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        if (p >= text.size() || text[p] != '(')
            continue;
        ++p;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        if (p >= text.size())
            break;
        const char kind = char(std::tolower(static_cast<unsigned char>(text[p])));
        if (kind != 'i' && kind != 'b')
            continue;
        size_t end = p + 1;
        uint32_t n = 0;
        // Stopping once n reaches 1000 keeps a long run of digits from overflowing; such a number
        // fails the range test below anyway.
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) && n < 1000)
            n = n * 10 + uint32_t(text[end++] - '0');
        // No digits after the letter means this is some other name, not a register number.
        if (end == p + 1 || n >= (kind == 'i' ? kIntRegisterCount : kBoolRegisterCount))
            continue;
        const uint32_t slot = kind == 'i' ? IntRegisterSlot(stage, n) : BoolRegisterSlot(stage, n);
        text.replace(p, end - p, "c" + std::to_string(slot));
    }
    return text;
}

// Serves glslang's include requests through the caller's opener and records each include it opens.
// It holds the opener by reference, so the request must outlive it. `raw` hands the text on
// unchanged, which PreprocessShader wants.
class Includer : public glslang::TShader::Includer {
public:
    Includer(const ShaderIncludeOpener& open, ShaderStage stage, bool raw = false)
        : open_(open), stage_(stage), raw_(raw)
    {
    }

    IncludeResult* includeLocal(const char* name, const char* parent, size_t depth) override
    {
        return Open(IncludeType::Local, name, parent, depth);
    }
    IncludeResult* includeSystem(const char* name, const char* parent, size_t depth) override
    {
        return Open(IncludeType::System, name, parent, depth);
    }
    // Frees what Open allocated: the string in userData and the result that points into it. The
    // string has to live until here, because glslang reads the text through that pointer.
    void releaseInclude(IncludeResult* r) override
    {
        if (r)
            delete static_cast<std::string*>(r->userData);
        delete r;
    }

    // In the order of opening. CompileUncached copies them out for the cache entry.
    std::vector<IncludeRecord> records;

private:
    IncludeResult* Open(IncludeType type, const char* name, const char* parent, size_t depth)
    {
        // The depth limit ends a chain of files that include each other. A null result tells
        // glslang that the include failed.
        if (!open_ || !name || depth > 32)
            return nullptr;
        std::string content;
        if (!open_(type, name, parent ? parent : "", &content))
            return nullptr;
        // The hash covers the text as the opener gave it, before any rewriting, because
        // CompileShader later compares it with freshly opened text.
        records.push_back({type, name, parent ? parent : "", Fnv1a(kFnvBasis, content)});
        // Included texts are effect files too; the preprocessor alone takes them as written.
        auto* text = new std::string(raw_ ? content : MapIntBoolRegisters(BlankEffectSyntax(content), stage_));
        return new IncludeResult(name, text->data(), text->size(), text);
    }

    const ShaderIncludeOpener& open_;
    ShaderStage stage_;
    bool raw_;
};

// -------------------------------------------------------- error messages

// glslang writes "ERROR: name:line: message"; the engine prints the D3D
// form "name(line): error: message".
std::string FormatLog(const char* log)
{
    std::istringstream in(log ? log : "");
    std::string line;
    std::string out;
    while (std::getline(in, line)) {
        std::string kind;
        if (line.rfind("ERROR: ", 0) == 0)
            kind = "error";
        else if (line.rfind("WARNING: ", 0) == 0)
            kind = "warning";
        else
            continue;
        // 7 and 9 are the lengths of "ERROR: " and "WARNING: ".
        std::string rest = line.substr(kind == "error" ? 7 : 9);
        // Find "name:<digits>: " with the name possibly holding ':'.
        size_t pos = std::string::npos;
        for (size_t i = rest.find(':'); i != std::string::npos; i = rest.find(':', i + 1)) {
            size_t j = i + 1;
            while (j < rest.size() && std::isdigit(static_cast<unsigned char>(rest[j])))
                ++j;
            // Takes the first colon followed by digits and another colon. In "C:a.fx:12: text" the
            // colon after C is passed over, because no digit follows it.
            if (j > i + 1 && j < rest.size() && rest[j] == ':') {
                pos = i;
                break;
            }
        }
        if (pos == std::string::npos) {
            // These lines only sum up errors that were already reported one by one, so they are
            // dropped. Other messages without a position are kept in a shorter form.
            if (rest.find("compilation errors") != std::string::npos || rest.find("No code generated") != std::string::npos)
                continue;
            out += kind + ": " + rest + "\n";
            continue;
        }
        const size_t digitsEnd = rest.find(':', pos + 1);
        std::string msg = rest.substr(digitsEnd + 1);
        while (!msg.empty() && msg.front() == ' ')
            msg.erase(0, 1);
        out += rest.substr(0, pos) + "(" + rest.substr(pos + 1, digitsEnd - pos - 1) + "): " + kind + ": " + msg + "\n";
    }
    return out;
}

// ------------------------------------------------------ register layout

// Every global constant gets whole float registers: explicit register(cN)
// ones stay put, the others take the lowest free run, as the D3D9 compiler
// allocates them. glslang would otherwise pack scalars std140-style, two
// to a register.
bool AssignRegisters(glslang::TIntermediate* im, ShaderStage stage, const std::string& source, std::string* errors)
{
    struct Finder : glslang::TIntermTraverser {
        // A set, since the same block is met once for each symbol node that refers to it.
        std::set<glslang::TTypeList*> blocks;
        glslang::TLayoutMatrix blockMatrix = glslang::ElmNone;
        void visitSymbol(glslang::TIntermSymbol* s) override
        {
            const glslang::TType& t = s->getType();
            if (t.getBasicType() == glslang::EbtBlock && t.getQualifier().storage == glslang::EvqUniform) {
                blocks.insert(t.getWritableStruct());
                blockMatrix = t.getQualifier().layoutMatrix;
            }
        }
    } finder;
    if (!im->getTreeRoot())
        return true;
    im->getTreeRoot()->traverse(&finder);
    if (finder.blocks.size() > 1) {
        *errors += source + "(1): error: constant buffers are not supported; use global constants\n";
        return false;
    }
    // A shader without global constants has nothing to place.
    if (finder.blocks.empty())
        return true;
    glslang::TTypeList& members = **finder.blocks.begin();
    const uint32_t limit = FloatRegisterCount(stage);
    // Explicit registers may also name the int and bool slots behind the floats.
    std::vector<int> owner(BlockRegisterCount(stage), -1);
    std::vector<uint32_t> regs(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        glslang::TType& t = *members[i].type;
        int size = 0;
        int stride = 0;
        // A member without a packing of its own takes the block's, as the
        // SPIR-V layout does; otherwise a float4x3 would count four registers
        // here but occupy three.
        glslang::TLayoutMatrix matrix = t.getQualifier().layoutMatrix;
        if (matrix == glslang::ElmNone)
            matrix = finder.blockMatrix;
        glslang::TIntermediate::getBaseAlignment(t, size, stride, glslang::ElpStd140, matrix == glslang::ElmRowMajor);
        // Rounds bytes up to whole registers of 16: a float of 4 bytes takes one, a float4x4 of 64
        // bytes takes four.
        regs[i] = std::max(1u, uint32_t(size + 15) / 16);
    }
    auto fail = [&](const glslang::TTypeLoc& m, const std::string& what) {
        *errors += source + "(" + std::to_string(m.loc.line) + "): error: constant '" +
                   std::string(m.type->getFieldName().c_str()) + "' " + what + "\n";
        return false;
    };
    for (size_t i = 0; i < members.size(); ++i) {
        const glslang::TQualifier& q = members[i].type->getQualifier();
        if (!q.hasOffset())
            continue;
        // Offsets are in bytes, so register c5 arrives as 80 and 80 / 16 gives 5 again.
        const uint32_t first = uint32_t(q.layoutOffset) / 16;
        // Only int and bool constants (register(iN) / register(bN)) reach the slots behind the floats.
        const glslang::TBasicType basic = members[i].type->getBasicType();
        const bool integral = basic == glslang::EbtInt || basic == glslang::EbtUint || basic == glslang::EbtBool;
        // The range must be checked before the loop below, which uses the register number as an
        // index into `owner`.
        if (q.layoutOffset % 16 != 0 || first + regs[i] > (integral ? BlockRegisterCount(stage) : limit))
            return fail(members[i], "lies outside the register file");
        for (uint32_t r = first; r < first + regs[i]; ++r) {
            if (owner[r] >= 0)
                return fail(members[i], "overlaps '" + std::string(members[owner[r]].type->getFieldName().c_str()) + "'");
            owner[r] = int(i);
        }
    }
    // The search starts again from register 0 for each member, so a small constant can still fill
    // a gap that a larger one had to skip. Free members stay within the float registers, whatever
    // their type.
    for (size_t i = 0; i < members.size(); ++i) {
        glslang::TQualifier& q = members[i].type->getQualifier();
        if (q.hasOffset())
            continue;
        uint32_t first = 0;
        for (;;) {
            if (first + regs[i] > limit)
                return fail(members[i], "does not fit in the register file");
            uint32_t r = first;
            while (r < first + regs[i] && owner[r] < 0)
                ++r;
            if (r == first + regs[i])
                break;
            // Register r is taken, so no run that contains it can work. For a member of four
            // registers with c2 occupied, the search moves on from 0 to 3 at once.
            first = r + 1;
        }
        for (uint32_t r = first; r < first + regs[i]; ++r)
            owner[r] = int(i);
        q.layoutOffset = int(first * 16);
    }
    return true;
}

// ---------------------------------------------------- constant reflection

bool ReflectConstants(ShaderStage stage, const std::vector<uint32_t>& spirv, std::vector<ConstantDesc>* out,
                      std::string* error)
{
    spvc_context ctx = nullptr;
    if (spvc_context_create(&ctx) != SPVC_SUCCESS) {
        *error = "reflection unavailable";
        return false;
    }
    // Destroys the context on every way out, and with it the objects made below.
    struct Guard {
        spvc_context c;
        ~Guard() { spvc_context_destroy(c); }
    } guard{ctx};
    spvc_parsed_ir ir = nullptr;
    spvc_compiler comp = nullptr;
    spvc_resources res = nullptr;
    if (spvc_context_parse_spirv(ctx, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(ctx, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp) !=
            SPVC_SUCCESS ||
        spvc_compiler_create_shader_resources(comp, &res) != SPVC_SUCCESS) {
        *error = std::string("reflection failed: ") + spvc_context_get_last_error_string(ctx);
        return false;
    }

    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    for (size_t b = 0; b < count; ++b) {
        spvc_type block = spvc_compiler_get_type_handle(comp, list[b].base_type_id);
        const unsigned n = spvc_type_get_num_member_types(block);
        for (unsigned i = 0; i < n; ++i) {
            ConstantDesc d;
            const char* name = spvc_compiler_get_member_name(comp, list[b].base_type_id, i);
            d.name = name ? name : "";
            const unsigned offset = spvc_compiler_get_member_decoration(comp, list[b].base_type_id, i, SpvDecorationOffset);
            size_t size = 0;
            spvc_compiler_get_declared_struct_member_size(comp, block, i, &size);
            spvc_type t = spvc_compiler_get_type_handle(comp, spvc_type_get_member_type(block, i));
            d.registerSet = RegisterSet::Float4;
            d.registerIndex = offset / 16;
            // The bool slots lie above the int slots, so they have to be tested first. For a pixel
            // shader, offset 3872 is slot 242, and 242 - 240 makes it b2.
            if (d.registerIndex >= BoolRegisterSlot(stage, 0)) {
                d.registerSet = RegisterSet::Bool;
                d.registerIndex -= BoolRegisterSlot(stage, 0);
            } else if (d.registerIndex >= IntRegisterSlot(stage, 0)) {
                d.registerSet = RegisterSet::Int4;
                d.registerIndex -= IntRegisterSlot(stage, 0);
            }
            // Whole registers again: an array of two float3 takes 32 bytes and so two registers.
            d.registerCount = uint32_t(std::max<size_t>(1, (size + 15) / 16));
            switch (spvc_type_get_basetype(t)) {
            case SPVC_BASETYPE_INT32:
                d.type = ParameterType::Int;
                break;
            case SPVC_BASETYPE_UINT32:
            case SPVC_BASETYPE_BOOLEAN:
                d.type = ParameterType::Bool;  // HLSL bool constants arrive as uint
                break;
            case SPVC_BASETYPE_FP32:
                d.type = ParameterType::Float;
                break;
            // Any other type, a structure for one, is marked as Struct and skips the row and
            // column step below.
            default:
                d.type = ParameterType::Void;
                d.parameterClass = ParameterClass::Struct;
                break;
            }
            const unsigned vec = spvc_type_get_vector_size(t);
            const unsigned cols = spvc_type_get_columns(t);
            if (d.parameterClass != ParameterClass::Struct) {
                if (cols > 1) {
                    // HLSL floatRxC arrives as R SPIR-V columns of C-vectors;
                    // RowMajor in SPIR-V is HLSL's default column_major packing.
                    d.rows = cols;
                    d.columns = vec;
                    const bool spvRowMajor =
                        spvc_compiler_has_member_decoration(comp, list[b].base_type_id, i, SpvDecorationRowMajor);
                    d.parameterClass = spvRowMajor ? ParameterClass::MatrixColumns : ParameterClass::MatrixRows;
                } else {
                    d.rows = 1;
                    d.columns = vec;
                    d.parameterClass = vec > 1 ? ParameterClass::Vector : ParameterClass::Scalar;
                }
            }
            d.elements = 1;
            // Dimensions are multiplied together, so a [2][3] array counts six elements. A
            // dimension reported as 0 counts as one.
            for (unsigned k = 0; k < spvc_type_get_num_array_dimensions(t); ++k)
                d.elements *= std::max(1u, unsigned(spvc_type_get_array_dimension(t, k)));
            // Counts the values without the padding of their registers: a float3 has 12 bytes
            // although it fills a register, and a float4x4 array of two has 4 * 4 * 4 * 2 = 128.
            d.bytes = d.rows * d.columns * 4 * d.elements;
            out->push_back(std::move(d));
        }
    }
    // Each index counts within its own register set, so c0 and i0 compare as equal and their order
    // among themselves is not fixed.
    std::sort(out->begin(), out->end(),
              [](const ConstantDesc& a, const ConstantDesc& c) { return a.registerIndex < c.registerIndex; });

    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
    std::vector<ConstantDesc> samplers;
    for (size_t i = 0; i < count; ++i) {
        ConstantDesc d;
        d.name = list[i].name ? list[i].name : "";
        d.registerSet = RegisterSet::Sampler;
        // The binding is the plain sN number, because CompileUncached shifts only the constant
        // block's binding.
        d.registerIndex = spvc_compiler_get_decoration(comp, list[i].id, SpvDecorationBinding);
        d.parameterClass = ParameterClass::Object;
        spvc_type t = spvc_compiler_get_type_handle(comp, list[i].type_id);
        d.elements = 1;
        for (unsigned k = 0; k < spvc_type_get_num_array_dimensions(t); ++k)
            d.elements *= std::max(1u, unsigned(spvc_type_get_array_dimension(t, k)));
        // A sampler array takes one register for each element.
        d.registerCount = d.elements;
        switch (spvc_type_get_image_dimension(spvc_compiler_get_type_handle(comp, list[i].base_type_id))) {
        case SpvDim1D:
            d.type = ParameterType::Sampler1D;
            break;
        case SpvDim3D:
            d.type = ParameterType::Sampler3D;
            break;
        case SpvDimCube:
            d.type = ParameterType::SamplerCube;
            break;
        default:
            d.type = ParameterType::Sampler2D;
            break;
        }
        d.bytes = 4;
        samplers.push_back(std::move(d));
    }
    std::sort(samplers.begin(), samplers.end(),
              [](const ConstantDesc& a, const ConstantDesc& c) { return a.registerIndex < c.registerIndex; });
    out->insert(out->end(), samplers.begin(), samplers.end());
    (void)stage;
    return true;
}

// Accepts letters, digits and underscores, with no digit in front. An empty name fails, and so
// does a function-like one such as "F(x)".
bool ValidMacroName(const std::string& s)
{
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// "#define name definition" lines for the request's macros; false with an
// error line for a name that is no identifier.
bool AppendMacroDefines(const ShaderCompileRequest& req, std::string* preamble, std::string* errors)
{
    for (const ShaderMacro& m : req.defines) {
        if (!ValidMacroName(m.name)) {
            *errors += req.sourceName + "(0): error: bad macro name '" + m.name + "'\n";
            return false;
        }
        std::string def = m.definition;
        // A line break would end the #define early and leave the rest of the definition as shader
        // code, so breaks become spaces.
        std::replace(def.begin(), def.end(), '\n', ' ');
        std::replace(def.begin(), def.end(), '\r', ' ');
        *preamble += "#define " + m.name + " " + def + "\n";
    }
    return true;
}

// Runs one compile from source text to finished blob without touching the cache. `*shader` is set
// only on success, while `errors` is added to on failure. The log is read only when a step fails,
// so warnings of a successful compile are not passed on.
bool CompileUncached(const ShaderCompileRequest& req, ShaderStage stage, std::shared_ptr<CompiledShader>* shader,
                     std::vector<IncludeRecord>* includes, std::string* errors)
{
    // glslang needs this once in the process before any shader object is made. call_once makes
    // threads that arrive together wait until it is done.
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });

    const EShLanguage lang = stage == ShaderStage::Vertex ? EShLangVertex : EShLangFragment;
    // POSITION is the clip-space output of the vertex stage; the stage macro
    // lets shared headers declare each stage's constants only for that stage.
    std::string preamble = "#define POSITION SV_Position\n";
    preamble += stage == ShaderStage::Vertex ? "#define WF_VERTEX_SHADER 1\n" : "#define WF_PIXEL_SHADER 1\n";
    if (!AppendMacroDefines(req, &preamble, errors))
        return false;

    const std::string text = MapIntBoolRegisters(BlankEffectSyntax(req.text), stage);
    // glslang keeps these pointers and does not copy the strings, so `text`, `names` and
    // `preamble` must stay alive until parsing is over.
    const char* strings[] = {text.c_str()};
    const int lengths[] = {int(text.size())};
    const char* names[] = {req.sourceName.c_str()};

    glslang::TShader sh(lang);
    sh.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    sh.setPreamble(preamble.c_str());
    // Whatever the source calls its entry point, the SPIR-V names it "main", so nothing later
    // needs to know the original name.
    sh.setEntryPoint("main");
    sh.setSourceEntryPoint(req.entryPoint.c_str());
    sh.setEnvInput(glslang::EShSourceHlsl, lang, glslang::EShClientVulkan, 100);
    sh.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    sh.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // The semantics end up as the UserSemantic decorations from which TranslateToGlsl and
    // ShaderVaryings take their locations.
    sh.setEnvTargetHlslFunctionality1();  // keeps semantics for the GL locations
    sh.setAutoMapBindings(true);
    sh.setAutoMapLocations(true);
    // Keep the constant block out of the sampler numbering, so samplers
    // without a register take s0, s1... as D3D gives them.
    sh.setShiftBinding(glslang::EResUbo, 64);
    const auto messages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl | EShMsgHlslDX9Compatible);
    Includer includer(req.include, stage);
    const bool parsed = sh.parse(GetDefaultResources(), 100, false, messages, includer);
    *includes = includer.records;
    if (!parsed) {
        *errors += FormatLog(sh.getInfoLog());
        return false;
    }
    // Declared after `sh` so that it is destroyed first; glslang wants a program gone before the
    // shaders added to it.
    glslang::TProgram program;
    program.addShader(&sh);
    // mapIO is the step that carries out the automatic bindings and the shift asked for above.
    if (!program.link(messages) || !program.mapIO()) {
        *errors += FormatLog(program.getInfoLog());
        if (errors->empty())
            *errors = req.sourceName + "(0): error: link failed\n";
        return false;
    }
    glslang::TIntermediate* im = program.getIntermediate(lang);
    if (!im || !AssignRegisters(im, stage, req.sourceName, errors))
        return false;

    std::vector<uint32_t> spirv;
    spv::SpvBuildLogger logger;
    glslang::SpvOptions options;
    options.disableOptimizer = false;  // HLSL needs legalisation (sampler arguments, ...)
    glslang::GlslangToSpv(*im, spirv, &logger, &options);
    if (spirv.empty()) {
        *errors += req.sourceName + "(0): error: code generation failed: " + logger.getAllMessages() + "\n";
        return false;
    }
    std::string err;
    // AssignRegisters may have given an early member a higher offset than a later one, for example
    // c10 to the first and c0 to the second. Reflection then reads the edited words, the same ones
    // that go into the blob.
    if (!SortBlockMembersByOffset(&spirv, &err)) {
        *errors += req.sourceName + "(0): error: " + err + "\n";
        return false;
    }
    std::vector<ConstantDesc> constants;
    if (!ReflectConstants(stage, spirv, &constants, &err)) {
        *errors += req.sourceName + "(0): error: " + err + "\n";
        return false;
    }
    auto out = std::make_shared<CompiledShader>();
    // The character at index 3 of the profile is the major model: "vs_3_0" gives '3' - '0' = 3.
    out->code = MakeShaderCode(stage, spirv.data(), spirv.size(), uint32_t(req.profile.size() > 3 ? req.profile[3] - '0' : 0));
    out->constants = ConstantTable(stage, std::move(constants));
    *shader = std::move(out);
    return true;
}

}  // namespace

// Only an exact, lower-case match counts. `*stage` stays untouched when the profile is unknown.
bool ShaderProfileStage(std::string_view profile, ShaderStage* stage)
{
    static constexpr const char* kVertex[] = {"vs_1_1", "vs_2_0", "vs_2_a", "vs_2_sw", "vs_3_0"};
    static constexpr const char* kPixel[] = {"ps_1_1", "ps_1_2", "ps_1_3", "ps_1_4", "ps_2_0",
                                             "ps_2_a", "ps_2_b", "ps_2_sw", "ps_3_0"};
    for (const char* p : kVertex)
        if (profile == p) {
            *stage = ShaderStage::Vertex;
            return true;
        }
    for (const char* p : kPixel)
        if (profile == p) {
            *stage = ShaderStage::Pixel;
            return true;
        }
    return false;
}

// `result` may be null when only success or failure matters; otherwise it is reset first, so
// nothing of an earlier call remains. The returned shader can be one instance shared with other
// callers.
bool CompileShader(const ShaderCompileRequest& req, ShaderCompileResult* result)
{
    ShaderCompileResult local;
    ShaderCompileResult& r = result ? *result : local;
    r = ShaderCompileResult{};
    ShaderStage stage{};
    if (!ShaderProfileStage(req.profile, &stage)) {
        r.errors = req.sourceName + "(0): error: unknown profile '" + req.profile + "'\n";
        return false;
    }
    Cache& cache = TheCache();
    ShaderCompileFailHook hook;
    {
        // The hook is copied under the lock and called without it, so it may itself use the cache
        // functions without a deadlock.
        std::lock_guard<std::mutex> lock(cache.mutex);
        hook = cache.failHook;
    }
    // Asked before the cache, so a hook can also fail a shader that is already cached. When it
    // returns false the compile goes on as usual.
    if (hook) {
        std::string error;
        if (hook(req, &error)) {
            r.errors = req.sourceName + "(0): error: " + (error.empty() ? "compile failed" : error) + "\n";
            return false;
        }
    }

    const std::string key = CacheKey(req);
    const uint64_t hash = Fnv1a(kFnvBasis, key);
    // Copies of the matching entries, so they stay valid after the lock is released even if
    // another thread clears or replaces them.
    std::vector<CacheEntry> candidates;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.entries.find(hash);
        if (it != cache.entries.end())
            for (const CacheEntry& e : it->second)
                if (e.key == key)
                    candidates.push_back(e);
    }
    // Includes are re-read outside the lock: the opener is the caller's.
    for (const CacheEntry& e : candidates) {
        bool same = true;
        for (const IncludeRecord& inc : e.includes) {
            std::string content;
            // An include that can no longer be opened counts as changed, just like one whose text
            // differs. One mismatch is enough to compile again.
            if (!req.include || !req.include(inc.type, inc.name, inc.parent, &content) ||
                Fnv1a(kFnvBasis, content) != inc.hash) {
                same = false;
                break;
            }
        }
        if (same) {
            std::lock_guard<std::mutex> lock(cache.mutex);
            ++cache.stats.hits;
            r.shader = e.shader;
            r.fromCache = true;
            return true;
        }
    }

    std::shared_ptr<CompiledShader> shader;
    std::vector<IncludeRecord> includes;
    // Failures are neither stored nor counted as misses, so the same faulty request is compiled
    // anew each time. No lock is held here: two threads may compile the same request at once, and
    // the later one replaces the entry of the first.
    if (!CompileUncached(req, stage, &shader, &includes, &r.errors))
        return false;
    std::lock_guard<std::mutex> lock(cache.mutex);
    ++cache.stats.misses;
    auto& bucket = cache.entries[hash];
    // A changed include replaces the old entry for the same key.
    bucket.erase(std::remove_if(bucket.begin(), bucket.end(), [&](const CacheEntry& e) { return e.key == key; }),
                 bucket.end());
    bucket.push_back({key, std::move(includes), shader});
    // Counted afresh over all buckets, since the erase above may have removed an entry before the
    // new one went in.
    cache.stats.entries = 0;
    for (const auto& [h, b] : cache.entries)
        cache.stats.entries += b.size();
    r.shader = std::move(shader);
    return true;
}

// Expands includes and macros only. It adds neither the POSITION nor the stage macro, and effect
// syntax and register names come out as they were written. `*out` is set only on success.
bool PreprocessShader(const ShaderCompileRequest& req, std::string* out, std::string* errors)
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
    std::string preamble;
    if (!AppendMacroDefines(req, &preamble, errors))
        return false;
    const std::string text(req.text);
    const char* strings[] = {text.c_str()};
    const int lengths[] = {int(text.size())};
    const char* names[] = {req.sourceName.c_str()};
    // A shader object needs some stage; the vertex one stands in, as only the preprocessor runs.
    glslang::TShader sh(EShLangVertex);
    sh.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    sh.setPreamble(preamble.c_str());
    sh.setEnvInput(glslang::EShSourceHlsl, EShLangVertex, glslang::EShClientVulkan, 100);
    sh.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    sh.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    const auto messages = EShMessages(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgOnlyPreprocessor);
    Includer includer(req.include, ShaderStage::Vertex, true);
    std::string result;
    if (!sh.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, messages, &result, includer)) {
        *errors += FormatLog(sh.getInfoLog());
        // Covers a failure for which glslang logged nothing that FormatLog keeps, so the caller
        // still gets a message.
        if (errors->empty())
            *errors = req.sourceName + "(0): error: preprocessing failed\n";
        return false;
    }
    *out = std::move(result);
    return true;
}

// Replaces the hook for all threads. A compile that has already copied the old hook still runs
// that one; an empty hook switches the test off.
void SetShaderCompileFailHook(ShaderCompileFailHook hook)
{
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.failHook = std::move(hook);
}

// Returns a copy made under the lock, so the counters belong to the same moment.
ShaderCacheStats GetShaderCacheStats()
{
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.stats;
}

// Drops the entries and sets the counters back, but leaves the fail hook in place. Shaders already
// handed out live on through their shared pointers, and a compile still running will add its entry
// afterwards.
void ClearShaderCache()
{
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries.clear();
    cache.stats = ShaderCacheStats{};
}

}  // namespace plat
