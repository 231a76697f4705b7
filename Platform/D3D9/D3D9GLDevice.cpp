/*
 * Carries out Direct3D 9 device calls with OpenGL 4.5. The base device holds the state; DoDraw
 * brings GL into line with it: targets, render states, a program, changed constants, textures and
 * vertex input, then the draw. Resources keep their GL objects in a backend slot and are brought
 * up to date by version number when used. The members under "What GL currently holds" mirror GL so
 * that unchanged state is not sent again; code that changes such state directly must also correct
 * its mirror. GL work belongs to the thread that ran Init.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <initializer_list>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <GL/glext.h>

#include "Platform/D3D9/D3D9Formats.h"
#include "Platform/D3D9/D3D9GL.h"
#include "Platform/D3D9/D3D9GLShaders.h"
#include "Platform/D3D9/D3D9ShaderSeam.h"

namespace plat::d3d {

namespace {

constexpr GLuint kVertexConstantsBinding = 0;
constexpr GLuint kPixelConstantsBinding = 1;
constexpr GLuint kFixedBinding = 2;
constexpr GLuint kFixedFunctionBinding = 3;
constexpr GLuint kVertexFixedBinding = 4;
constexpr GLuint kFixedPixelBinding = 5;
// The bindings are written down here and again in the shader contract. A mismatch would feed a
// stage the wrong block without any GL error, so the build stops instead.
static_assert(kVertexConstantsBinding == plat::kVertexConstantBinding && kPixelConstantsBinding == plat::kPixelConstantBinding &&
              kFixedBinding == plat::kFixedFunctionBinding && kVertexFixedBinding == plat::kVertexFixedBinding &&
              gl::kFixedClipPlanes == plat::kVertexClipPlanes);
// Compiled vertex shaders sample sN at unit kVertexSamplerUnitBase + N: the slot of D3DVERTEXTEXTURESAMPLER0 + N.
static_assert(SamplerSlot(D3DVERTEXTEXTURESAMPLER0) == int(plat::kVertexSamplerUnitBase) &&
              SamplerSlot(D3DVERTEXTEXTURESAMPLER3) == int(plat::kVertexSamplerUnitBase + plat::kVertexSamplerCount - 1));

// ---- Formats ----

struct GLFormat {
    // swizzle says which stored channel or constant each of red, green, blue and alpha reads.
    // valid is false for a format that FormatFor does not map.
    GLenum internal = 0, format = 0, type = 0;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool compressed = false;
    bool valid = false;
};

// Maps a format to GL storage, transfer layout and swizzle. The swizzle supplies what the storage
// lacks: X formats read alpha as one, L8 spreads its single channel over red, green and blue, A8
// reads black with its channel as alpha, and the one- and two-channel float formats read ones for
// missing channels. With s3tc false the block formats describe the 32-bit pixels that DecodeBlocks
// produces.
GLFormat FormatFor(Format f, bool s3tc)
{
    GLFormat g;
    g.valid = true;
    auto set = [&](GLenum i, GLenum fm, GLenum t) {
        g.internal = i;
        g.format = fm;
        g.type = t;
    };
    auto swz = [&](GLint r, GLint gg, GLint b, GLint a) {
        g.swizzle[0] = r;
        g.swizzle[1] = gg;
        g.swizzle[2] = b;
        g.swizzle[3] = a;
    };
    switch (f) {
    case D3DFMT_A8R8G8B8: set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE); break;
    case D3DFMT_X8R8G8B8: set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE); swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE); break;
    case D3DFMT_A8B8G8R8: set(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE); break;
    case D3DFMT_X8B8G8R8: set(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE); swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE); break;
    case D3DFMT_R8G8B8: set(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE); break;
    case D3DFMT_R5G6B5: set(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5); break;
    case D3DFMT_A1R5G5B5: set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV); break;
    case D3DFMT_X1R5G5B5: set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV); swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE); break;
    case D3DFMT_A4R4G4B4: set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV); break;
    case D3DFMT_X4R4G4B4: set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV); swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE); break;
    case D3DFMT_A2R10G10B10: set(GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV); break;
    case D3DFMT_A2B10G10R10: set(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV); break;
    case D3DFMT_L8: set(GL_R8, GL_RED, GL_UNSIGNED_BYTE); swz(GL_RED, GL_RED, GL_RED, GL_ONE); break;
    case D3DFMT_A8: set(GL_R8, GL_RED, GL_UNSIGNED_BYTE); swz(GL_ZERO, GL_ZERO, GL_ZERO, GL_RED); break;
    case D3DFMT_A8L8: set(GL_RG8, GL_RG, GL_UNSIGNED_BYTE); swz(GL_RED, GL_RED, GL_RED, GL_GREEN); break;
    case D3DFMT_G16R16: set(GL_RG16, GL_RG, GL_UNSIGNED_SHORT); swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE); break;
    case D3DFMT_A16B16G16R16: set(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT); break;
    case D3DFMT_R16F: set(GL_R16F, GL_RED, GL_HALF_FLOAT); swz(GL_RED, GL_ONE, GL_ONE, GL_ONE); break;
    case D3DFMT_G16R16F: set(GL_RG16F, GL_RG, GL_HALF_FLOAT); swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE); break;
    case D3DFMT_A16B16G16R16F: set(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT); break;
    case D3DFMT_R32F: set(GL_R32F, GL_RED, GL_FLOAT); swz(GL_RED, GL_ONE, GL_ONE, GL_ONE); break;
    case D3DFMT_G32R32F: set(GL_RG32F, GL_RG, GL_FLOAT); swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE); break;
    case D3DFMT_A32B32G32R32F: set(GL_RGBA32F, GL_RGBA, GL_FLOAT); break;
    case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5:
        if (s3tc) {
            g.compressed = true;
            g.internal = f == D3DFMT_DXT1 ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                       : (f == D3DFMT_DXT5 || f == D3DFMT_DXT4) ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
                                                                 : GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        } else {
            set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);  // decoded on the CPU
        }
        break;
    case D3DFMT_D16: case D3DFMT_D16_LOCKABLE: set(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT); break;
    case D3DFMT_D24X8: case D3DFMT_D32: set(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT); break;
    case D3DFMT_D32F_LOCKABLE: set(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT); break;
    case D3DFMT_D24S8: case D3DFMT_D24X4S4: case D3DFMT_D15S1: case D3DFMT_D24FS8:
        set(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
        break;
    default: g.valid = false; break;
    }
    return g;
}

bool IsBlockFormat(Format f)
{
    return GetFormatInfo(f).compressed;
}

// ---- Back-end objects hung on resources ----

struct GLBuffer final : BackendData {
    GLuint name = 0;
    uint64_t version = ~0ull;
    uint64_t discards = 0;
    ~GLBuffer() override { glDeleteBuffers(1, &name); }
};

struct GLTextureData final : BackendData {
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    std::vector<uint64_t> uploaded;  // image version per face*levels + level
    ~GLTextureData() override { glDeleteTextures(1, &name); }
};

struct GLRenderbuffer final : BackendData {
    GLuint name = 0;
    uint64_t uploaded = 0;
    ~GLRenderbuffer() override { glDeleteRenderbuffers(1, &name); }
};

struct GLShaderData final : BackendData {
    GLuint shaders[16] = {};  // per option set (alphaTest | fog << 1 | vertexFog << 2 | pointSprite << 3)
    // Remembers a translation or compile that did not work, so that it is not tried again at each
    // draw. Both arrays are indexed by OptionKey: alpha test with fog is 1 | 2 = 3.
    bool failed[16] = {};
    // What the shader writes (vertex) or reads (pixel), for a built-in other stage.
    std::vector<plat::ShaderVarying> varyings;
    int varyingsKnown = 0;  // 0 not read yet, 1 read, -1 unreadable
    ~GLShaderData() override
    {
        for (GLuint s : shaders)
            if (s)
                glDeleteShader(s);
    }
};

struct GLQueryData final : BackendData {
    GLuint name = 0;
    bool begun = false, pending = false;
    GLQueryData** activeSlot = nullptr;  // the device's active-query slot while this one counts
    ~GLQueryData() override
    {
        // A query destroyed while it counts must end the GL query and clear the device's pointer,
        // or m_activeQuery would be left pointing at freed memory.
        if (activeSlot && *activeSlot == this) {
            glEndQuery(GL_SAMPLES_PASSED);
            *activeSlot = nullptr;
        }
        glDeleteQueries(1, &name);
    }
};

// The first 2 KB of a shader's or a program's info log, through its getter.
void ReadInfoLog(void (*getLog)(GLuint, GLsizei, GLsizei*, GLchar*), GLuint object, std::string* log)
{
    char buffer[2048];
    GLsizei n = 0;
    getLog(object, sizeof buffer, &n, buffer);
    if (log)
        log->assign(buffer, size_t(n));
}

// The gamma ramp over the presented image: 8-bit channels index the ramp's
// 16-bit levels, of which the top 8 bits are shown.
const char* const kGammaShader = R"(#version 450 core
layout(local_size_x = 8, local_size_y = 8) in;
layout(rgba8, binding = 0) uniform readonly image2D presented;
layout(rgba8, binding = 1) uniform writeonly image2D shown;
layout(std430, binding = 0) readonly buffer WFGamma { uint ramp[768]; };
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(presented))))
        return;
    vec4 c = imageLoad(presented, p);
    ivec3 i = ivec3(clamp(c.rgb, 0.0, 1.0) * 255.0 + 0.5);
    imageStore(shown, p, vec4(float(ramp[i.r] >> 8), float(ramp[256 + i.g] >> 8), float(ramp[512 + i.b] >> 8), c.a * 255.0) / 255.0);
}
)";

GLuint CompileShader(GLenum stage, const char* text, std::string* log)
{
    // On failure the shader object is deleted and 0 returned, with the reason in log; on success
    // the caller owns the shader.
    GLuint s = glCreateShader(stage);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        ReadInfoLog(glGetShaderInfoLog, s, log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

GLuint LinkProgram(std::initializer_list<GLuint> stages, std::string* log)
{
    GLuint p = glCreateProgram();
    for (GLuint s : stages)
        glAttachShader(p, s);
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    // Detached whatever the outcome, so that the program does not keep the shaders alive; the
    // caller still owns them and may link them into other programs.
    for (GLuint s : stages)
        glDetachShader(p, s);
    if (!ok) {
        ReadInfoLog(glGetProgramInfoLog, p, log);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

GLenum CompareFunc(uint32_t d3d)
{
    // Both APIs list the eight comparisons in the same order, D3D counting from 1:
    // D3DCMP_LESSEQUAL, 4, gives GL_NEVER + 3, which is GL_LEQUAL. A value out of range compares
    // as always.
    return (d3d >= D3DCMP_NEVER && d3d <= D3DCMP_ALWAYS) ? GL_NEVER + (d3d - 1) : GL_ALWAYS;
}

GLenum BlendFactor(uint32_t b)
{
    switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    // The two BOTH factors stand for a pair. ApplyRenderStates splits them when they are the
    // colour source factor; these cases cover them in the other positions.
    case D3DBLEND_BOTHSRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_BOTHINVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ONE;
}

GLenum BlendOp(uint32_t op)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLenum StencilOp(uint32_t op)
{
    switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

GLenum AddressMode(uint32_t a)
{
    switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    }
    return GL_REPEAT;
}

GLenum PrimitiveMode(PrimitiveType t)
{
    switch (t) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

// Attribute location of a declaration usage (the shader contract's table), or -1.
int AttributeLocation(uint8_t usage, uint8_t index)
{
    // The table spans locations 0 to 15, the range ApplyVertexInput loops over: COLOR 1 lands at 5
    // and TEXCOORD 3 at 8 + 3 = 11. An element that gets -1 is left out of the vertex input.
    switch (usage) {
    case D3DDECLUSAGE_POSITION: case D3DDECLUSAGE_POSITIONT: return index == 0 ? 0 : -1;
    case D3DDECLUSAGE_BLENDWEIGHT: return index == 0 ? 1 : -1;
    case D3DDECLUSAGE_BLENDINDICES: return index == 0 ? 2 : -1;
    case D3DDECLUSAGE_NORMAL: return index == 0 ? 3 : -1;
    case D3DDECLUSAGE_COLOR: return index <= 1 ? 4 + index : -1;
    case D3DDECLUSAGE_TANGENT: return index == 0 ? 6 : -1;
    case D3DDECLUSAGE_BINORMAL: return index == 0 ? 7 : -1;
    case D3DDECLUSAGE_TEXCOORD: return index <= 7 ? 8 + index : -1;
    }
    return -1;
}

// c is packed as 0xAARRGGBB and comes out in red, green, blue, alpha order: 0xFF800000 gives
// 0.502, 0, 0, 1.
void ColorToFloats(uint32_t c, float out[4])
{
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

// With row vectors the product applies a first and b second, so callers multiply world, view and
// projection in that order.
Matrix Multiply(const Matrix& a, const Matrix& b)
{
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

struct WFFixedBlock {
    float fogColor[4];
    float fogParams[4];
    float alphaParams[4];
};
// Three vec4s with no padding: the struct is uploaded, and compared with its shadow, as raw bytes.
static_assert(sizeof(WFFixedBlock) == 48);

using gl::FixedFunctionBlock;
using gl::FixedPixelBlock;
using gl::VertexFixedBlock;
using gl::FixedKey;

// A program: the compiled stages' ids (0 for a built-in stage), the pixel
// options, and the fixed-function key the built-in stages are generated from.
struct ProgramKey {
    uint32_t vs = 0, ps = 0, options = 0;
    FixedKey fixed;
    bool operator==(const ProgramKey& o) const
    {
        // fixed is compared as raw bytes and hashed the same way below, so a field added to
        // FixedKey takes part without a change here, provided its padding, if any, has a settled
        // value.
        return vs == o.vs && ps == o.ps && options == o.options && std::memcmp(&fixed, &o.fixed, sizeof fixed) == 0;
    }
};
struct ProgramKeyHash {
    size_t operator()(const ProgramKey& k) const
    {
        // Mixes the ids and options first, then each byte of the fixed key. Different keys may
        // share a hash; operator== tells them apart, at the cost of time alone.
        size_t h = (size_t(k.vs) * 1099511628211ull) ^ (size_t(k.ps) << 20) ^ k.options;
        const auto* b = reinterpret_cast<const uint8_t*>(&k.fixed);
        for (size_t i = 0; i < sizeof k.fixed; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
        return h;
    }
};

Matrix Transpose(const Matrix& a)
{
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[j][i];
    return r;
}

// The matrix the built-in vertex stage turns normals with: the inverse of the
// upper 3x3 of `a`, stored so the shader's mat3 reads it as that inverse.
Matrix NormalMatrix(const Matrix& a)
{
    const auto& m = a.m;
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1], c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2],
                c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    Matrix inv{};
    // A matrix that cannot be inverted, such as one that scales an axis by zero, leaves the 3x3
    // part zero instead of dividing by zero.
    if (det != 0.0f) {
        const float d = 1.0f / det;
        inv.m[0][0] = c00 * d;
        inv.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * d;
        inv.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * d;
        inv.m[1][0] = c01 * d;
        inv.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * d;
        inv.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * d;
        inv.m[2][0] = c02 * d;
        inv.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * d;
        inv.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * d;
    }
    inv.m[3][3] = 1.0f;
    return Transpose(inv);
}

void ColorValueToFloats(const ColorValue& c, float out[4])
{
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// [x y z w] * m.
void TransformRow(const float v[4], const Matrix& m, float out[4])
{
    for (int j = 0; j < 4; ++j)
        out[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + v[3] * m.m[3][j];
}

struct SamplerKey {
    uint32_t s[kSamplerStateCount];
    bool operator==(const SamplerKey& o) const { return std::memcmp(s, o.s, sizeof s) == 0; }
};
struct SamplerKeyHash {
    size_t operator()(const SamplerKey& k) const
    {
        size_t h = 1469598103934665603ull;
        for (uint32_t v : k.s)
            h = (h ^ v) * 1099511628211ull;
        return h;
    }
};

// ---- The device ----

class GLDevice final : public BaseDevice {
public:
    // The owner is referenced for the life of the device and released as the destructor's last
    // step. The host is a plain pointer and has to outlive the device, whose destructor still
    // makes its context current.
    GLDevice(const PresentParameters& params, ScriptedSystem* owner, GLHost* host)
        : BaseDevice(params, owner->script().caps, nullptr), m_owner(owner), m_host(host)
    {
        m_owner->AddRef();
    }
    // GL calls are made only on the thread that owns the context (the one
    // that made the device); from any other thread they are refused.
    bool OnContextThread() const { return std::this_thread::get_id() == m_contextThread; }
    // Set in Init. Until then it holds no thread's id, so OnContextThread answers false for
    // whoever asks.
    std::thread::id m_contextThread;

    ~GLDevice() override
    {
        // Object names belong to a context, so it has to be current before the deletions below.
        // The running query is ended next, while the members it uses are still alive.
        m_host->MakeCurrent();
        EndActiveQuery();
        for (auto& [key, program] : m_programs)
            glDeleteProgram(program);
        for (auto& [key, sampler] : m_samplers)
            glDeleteSamplers(1, &sampler);
        for (FeedbackCopy& copy : m_feedbackCopies)
            if (copy.name)
                glDeleteTextures(1, &copy.name);
        for (auto& [text, shader] : m_fixedStages)
            glDeleteShader(shader);
        // GL ignores the name 0 in these deletes, so a device whose Init stopped early can pass
        // through here as well.
        glDeleteBuffers(1, &m_vsUbo);
        glDeleteBuffers(1, &m_psUbo);
        glDeleteBuffers(1, &m_fixedUbo);
        glDeleteBuffers(1, &m_ffUbo);
        glDeleteBuffers(1, &m_fpUbo);
        glDeleteBuffers(1, &m_vfixedUbo);
        glDeleteBuffers(1, &m_userVb);
        glDeleteBuffers(1, &m_userIb);
        glDeleteVertexArrays(1, &m_vao);
        glDeleteFramebuffers(1, &m_drawFbo);
        glDeleteFramebuffers(1, &m_readFbo);
        glDeleteFramebuffers(1, &m_blitFbo);
        glDeleteTextures(2, m_frontTex);
        glDeleteBuffers(1, &m_gammaBuffer);
        glDeleteProgram(m_gammaProgram);
        m_owner->Release();
    }

    // Returns false with *error filled in, so error must not be null; MakeDevice then releases the
    // device. The version is checked before 4.5 functions such as glClipControl and
    // glCreateVertexArrays are called.
    bool Init(std::string* error)
    {
        m_contextThread = std::this_thread::get_id();
        if (!m_host->MakeCurrent()) {
            *error = "the GL context cannot be made current";
            return false;
        }
        GLint major = 0, minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        // Reads the version as two digits: 4.5 gives 45, 4.6 gives 46 and 3.3 gives 33.
        if (major * 10 + minor < 45) {
            *error = "OpenGL 4.5 is required";
            return false;
        }
        GLint extensions = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
        // A core profile lists its extensions one at a time; the single long string of older GL is
        // an error there.
        for (GLint i = 0; i < extensions; ++i) {
            const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
            if (e && std::strcmp(e, "GL_EXT_texture_compression_s3tc") == 0)
                m_s3tc = true;
        }
        // Setting this environment variable, to any value, forces the CPU block decoder even where
        // the driver has S3TC.
        if (std::getenv("WF_GL_NO_S3TC"))
            m_s3tc = false;
        m_stats.softwareBlockDecode = !m_s3tc;
        // Gives GL the origin and depth range of D3D, so viewports, scissors and clip-space depth
        // go through unconverted. The price is one vertical flip when DoPresent copies to a
        // window.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glCreateVertexArrays(1, &m_vao);
        // This one vertex array stays bound for the life of the device; ApplyVertexInput and
        // DoDraw change what it holds.
        glBindVertexArray(m_vao);
        // Zeroed, as the shadow copies the blocks upload against start.
        auto ubo = [](GLuint* name, GLsizeiptr size, GLuint binding) {
            const std::vector<uint8_t> zeros(size_t(size), 0);
            glCreateBuffers(1, name);
            glNamedBufferData(*name, size, zeros.data(), GL_DYNAMIC_DRAW);
            glBindBufferBase(GL_UNIFORM_BUFFER, binding, *name);
        };
        // Float registers, then the int and bool files (the shader contract's slots).
        ubo(&m_vsUbo, plat::BlockRegisterCount(plat::ShaderStage::Vertex) * 16, kVertexConstantsBinding);
        ubo(&m_psUbo, plat::BlockRegisterCount(plat::ShaderStage::Pixel) * 16, kPixelConstantsBinding);
        const std::vector<int32_t> zeros(size_t(kIntRegisters + kBoolRegisters) * 4, 0);
        for (GLuint b : {m_vsUbo, m_psUbo})
            glNamedBufferSubData(b, GLintptr(plat::IntRegisterSlot(b == m_vsUbo ? plat::ShaderStage::Vertex : plat::ShaderStage::Pixel, 0)) * 16,
                                 GLsizeiptr(zeros.size() * 4), zeros.data());
        ubo(&m_fixedUbo, sizeof(WFFixedBlock), kFixedBinding);
        ubo(&m_ffUbo, sizeof(FixedFunctionBlock), kFixedFunctionBinding);
        ubo(&m_fpUbo, sizeof(FixedPixelBlock), kFixedPixelBinding);
        ubo(&m_vfixedUbo, sizeof(VertexFixedBlock), kVertexFixedBinding);
        glCreateBuffers(1, &m_userVb);
        glCreateBuffers(1, &m_userIb);
        glCreateFramebuffers(1, &m_drawFbo);
        glCreateFramebuffers(1, &m_readFbo);
        glCreateFramebuffers(1, &m_blitFbo);
        // The built-in stages stay compiled: a shader of one stage links with the built-in other.
        std::string log;
        const FixedKey key{};
        const GLuint vs = FixedStage(GL_VERTEX_SHADER, key, gl::FixedVaryings(), &log);
        const GLuint ps = vs ? FixedStage(GL_FRAGMENT_SHADER, key, gl::FixedVaryings(), &log) : 0;
        const GLuint program = (vs && ps) ? LinkProgram({vs, ps}, &log) : 0;
        // A trial link of the default pair: a driver that rejects the generated code fails here,
        // at creation, not at the first draw. The program itself has done its work and goes.
        glDeleteProgram(program);
        if (!program) {
            *error = "built-in shaders failed: " + log;
            return false;
        }
        glFrontFace(GL_CW);
        // Rows are transferred without padding. GL's default of 4-byte row alignment would skew
        // them wherever a row is not a multiple of 4: five R8G8B8 pixels are 15 bytes, not 16.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glEnable(GL_PROGRAM_POINT_SIZE);
        // The target is drawn upside down in window terms: sprite coordinates start at the
        // window's lower left, which is the image's top left.
        glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
        return true;
    }

    const GLDeviceStats& stats() const { return m_stats; }

    // Int and bool registers go straight to their slots of the stage's block.
    Result SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override
    {
        return Uploaded(BaseDevice::SetVertexShaderConstantI(start, data, count), &GLDevice::UploadIntRegisters, plat::ShaderStage::Vertex, start, count);
    }
    Result SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override
    {
        return Uploaded(BaseDevice::SetPixelShaderConstantI(start, data, count), &GLDevice::UploadIntRegisters, plat::ShaderStage::Pixel, start, count);
    }
    Result SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override
    {
        return Uploaded(BaseDevice::SetVertexShaderConstantB(start, data, count), &GLDevice::UploadBoolRegisters, plat::ShaderStage::Vertex, start, count);
    }
    Result SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override
    {
        return Uploaded(BaseDevice::SetPixelShaderConstantB(start, data, count), &GLDevice::UploadBoolRegisters, plat::ShaderStage::Pixel, start, count);
    }

    Result Uploaded(Result r, void (GLDevice::*upload)(plat::ShaderStage, uint32_t, uint32_t), plat::ShaderStage stage, uint32_t start, uint32_t count)
    {
        // The upload reads the base device's register file, not the caller's data, so the base
        // call has to come first and its result is passed in. Off the context thread the answer is
        // a failure and GL is not touched.
        if (r == D3D_OK && !OnContextThread())
            return D3DERR_INVALIDCALL;
        if (r == D3D_OK)
            (this->*upload)(stage, start, count);
        return r;
    }

    void UploadIntRegisters(plat::ShaderStage stage, uint32_t start, uint32_t count)
    {
        const bool vertex = stage == plat::ShaderStage::Vertex;
        const std::vector<int32_t>& file = vertex ? m_vsI : m_psI;
        // start and count are in registers of four ints. The range is checked against the file so
        // that the copy does not read past its end.
        if (count == 0 || size_t(start + count) * 4 > file.size())
            return;
        glNamedBufferSubData(vertex ? m_vsUbo : m_psUbo, GLintptr(plat::IntRegisterSlot(stage, start)) * 16, GLsizeiptr(count) * 16,
                             file.data() + size_t(start) * 4);
    }

    void UploadBoolRegisters(plat::ShaderStage stage, uint32_t start, uint32_t count)
    {
        const bool vertex = stage == plat::ShaderStage::Vertex;
        const std::vector<int32_t>& file = vertex ? m_vsB : m_psB;
        if (count == 0 || size_t(start + count) > file.size())
            return;
        // A bool takes a whole 16-byte register of the block, with its value in the first
        // component as 0 or 1. Three bools fill 12 ints, 48 bytes.
        std::vector<int32_t> slots(size_t(count) * 4, 0);
        for (uint32_t i = 0; i < count; ++i)
            slots[size_t(i) * 4] = file[start + i] != 0 ? 1 : 0;
        glNamedBufferSubData(vertex ? m_vsUbo : m_psUbo, GLintptr(plat::BoolRegisterSlot(stage, start)) * 16, GLsizeiptr(count) * 16,
                             slots.data());
    }

    // ---- Surfaces and textures ----

    GLTextureData* TextureData(Unknown* container)
    {
        // Finds the kind of texture at run time and brings it up to date, so asking for the GL
        // object may upload pixels. A container of another kind gives null.
        if (auto* t = dynamic_cast<TextureImpl*>(container))
            return SyncTexture(*t);
        if (auto* c = dynamic_cast<CubeTextureImpl*>(container))
            return SyncCube(*c);
        return nullptr;
    }

    void UploadImage(GLuint name, GLenum target, int level, GLenum faceTarget, Format format, Image& image, bool allocateOnly)
    {
        const GLFormat f = FormatFor(format, m_s3tc);
        const bool cube = target == GL_TEXTURE_CUBE_MAP;
        const void* data = (allocateOnly || image.bytes.empty()) ? nullptr : image.bytes.data();
        // The storage already exists from CreateTextureObject, so without CPU pixels there is
        // nothing left to do.
        if (!data)
            return;
        std::vector<uint32_t> decoded;
        // Without S3TC the texture was created as RGBA8, so the blocks have to become pixels here.
        // decoded is declared outside this scope because the upload below still reads from it.
        if (IsBlockFormat(format) && !m_s3tc) {
            decoded.resize(size_t(image.width) * image.height);
            DecodeBlocks(format, image.bytes.data(), image.width, image.height, decoded.data());
            data = decoded.data();
        }
        if (f.compressed) {
            const GLsizei size = GLsizei(image.Size());
            // Direct state access treats a cube map as six layers, so the face becomes a z offset:
            // GL_TEXTURE_CUBE_MAP_NEGATIVE_X gives 1.
            if (cube)
                glCompressedTextureSubImage3D(name, level, 0, 0, GLint(faceTarget - GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLsizei(image.width),
                                              GLsizei(image.height), 1, f.internal, size, data);
            else
                glCompressedTextureSubImage2D(name, level, 0, 0, GLsizei(image.width), GLsizei(image.height), f.internal, size, data);
        } else {
            if (cube)
                glTextureSubImage3D(name, level, 0, 0, GLint(faceTarget - GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLsizei(image.width),
                                    GLsizei(image.height), 1, f.format, f.type, data);
            else
                glTextureSubImage2D(name, level, 0, 0, GLsizei(image.width), GLsizei(image.height), f.format, f.type, data);
        }
    }

    GLTextureData* CreateTextureObject(GLenum target, Format format, uint32_t width, uint32_t height, uint32_t levels)
    {
        auto* data = new GLTextureData();
        data->target = target;
        const GLFormat f = FormatFor(format, m_s3tc);
        glCreateTextures(target, 1, &data->name);
        // Immutable storage: size, format and level count are settled here, and later uploads just
        // fill it in. levels has to be at least 1, as the last level is levels - 1.
        glTextureStorage2D(data->name, GLsizei(levels), f.internal, GLsizei(width), GLsizei(height));
        glTextureParameteri(data->name, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
        glTextureParameteriv(data->name, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
        return data;
    }

    GLTextureData* SyncTexture(TextureImpl& t)
    {
        // Created at first use with each level noted as version 0; the loop below then uploads the
        // levels whose version is another.
        if (!t.backend) {
            t.backend.reset(CreateTextureObject(GL_TEXTURE_2D, t.format(), t.level(0).width, t.level(0).height, t.GetLevelCount()));
            static_cast<GLTextureData*>(t.backend.get())->uploaded.assign(t.GetLevelCount(), 0);
        }
        auto* data = static_cast<GLTextureData*>(t.backend.get());
        for (uint32_t i = 0; i < t.GetLevelCount(); ++i) {
            Image& image = t.level(i);
            // A locked level is passed over, since the caller may still be writing to it. Its
            // noted version stays behind, so a later sync picks it up.
            if (data->uploaded[i] != image.version && !image.locked) {
                UploadImage(data->name, GL_TEXTURE_2D, int(i), 0, t.format(), image, false);
                data->uploaded[i] = image.version;
                // GL derives the smaller levels from level 0, so they are built again when that
                // level has been uploaded.
                if (i == 0 && (t.usage() & D3DUSAGE_AUTOGENMIPMAP))
                    glGenerateTextureMipmap(data->name);
            }
        }
        return data;
    }

    GLTextureData* SyncCube(CubeTextureImpl& c)
    {
        const uint32_t levels = c.GetLevelCount();
        if (!c.backend) {
            c.backend.reset(CreateTextureObject(GL_TEXTURE_CUBE_MAP, c.format(), c.level(0, 0).width, c.level(0, 0).height, levels));
            static_cast<GLTextureData*>(c.backend.get())->uploaded.assign(6 * levels, 0);
        }
        auto* data = static_cast<GLTextureData*>(c.backend.get());
        for (uint32_t face = 0; face < 6; ++face) {
            for (uint32_t i = 0; i < levels; ++i) {
                Image& image = c.level(face, i);
                // Versions lie face by face: with 4 levels, level 1 of face 2 is entry 2 * 4 + 1 =
                // 9.
                uint64_t& uploaded = data->uploaded[face * levels + i];
                if (uploaded != image.version && !image.locked) {
                    UploadImage(data->name, GL_TEXTURE_CUBE_MAP, int(i), GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, c.format(), image, false);
                    uploaded = image.version;
                }
            }
        }
        return data;
    }

    GLuint SurfaceRenderbuffer(SurfaceImpl& s)
    {
        // The renderbuffer of a surface that belongs to no texture is made at first use, with the
        // surface's size and sample count fixed from then on.
        if (!s.backend) {
            auto* rb = new GLRenderbuffer();
            glCreateRenderbuffers(1, &rb->name);
            const GLFormat f = FormatFor(s.image().format, false);
            // A multisample value of 0 or 1 asks GL for plain storage, which it spells as 0
            // samples.
            const uint32_t samples = s.multiSample() > 1 ? s.multiSample() : 0;
            glNamedRenderbufferStorageMultisample(rb->name, GLsizei(samples), f.internal, GLsizei(s.image().width), GLsizei(s.image().height));
            s.backend.reset(rb);
        }
        auto* rb = static_cast<GLRenderbuffer*>(s.backend.get());
        if (rb->uploaded != s.image().version && !s.image().bytes.empty() && s.multiSample() == 0 && !s.image().locked) {
            // CPU writes to a standalone target (a locked back buffer): draw them in.
            rb->uploaded = s.image().version;
            WriteSurfacePixels(s);
        }
        return rb->name;
    }

    // Attaches a surface to `fbo` at `attachment`.
    void Attach(GLuint fbo, GLenum attachment, SurfaceImpl* s)
    {
        if (!s) {
            // Attaching renderbuffer 0 empties the attachment point, even when a texture level was
            // attached there.
            glNamedFramebufferRenderbuffer(fbo, attachment, GL_RENDERBUFFER, 0);
            return;
        }
        // A surface inside a texture attaches that level itself, after the texture has been
        // synced, so CPU writes are in place before the GPU draws over them. A standalone surface
        // goes through its renderbuffer.
        if (Unknown* container = s->container()) {
            GLTextureData* t = TextureData(container);
            if (t->target == GL_TEXTURE_CUBE_MAP)
                glNamedFramebufferTextureLayer(fbo, attachment, t->name, GLint(s->level()), GLint(s->face()));
            else
                glNamedFramebufferTexture(fbo, attachment, t->name, GLint(s->level()));
        } else {
            glNamedFramebufferRenderbuffer(fbo, attachment, GL_RENDERBUFFER, SurfaceRenderbuffer(*s));
        }
    }

    static GLenum DepthAttachment(SurfaceImpl* s)
    {
        // A format with stencil needs the combined attachment point. Attaching and detaching must
        // name the same point, so callers work it out from the same surface both times.
        return (s && GetFormatInfo(s->image().format).stencil) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    }

    void BindTargets()
    {
        // Compares the surfaces set on the device with the ones attached last. Attaching is
        // skipped when none differ, which is the common case from one draw to the next.
        bool changed = m_boundDepth != m_depth;
        for (size_t i = 0; i < 4; ++i)
            changed = changed || m_boundTargets[i] != m_targets[i];
        if (!changed) {
            // Keep textures that are both target and CPU-written in step.
            for (SurfaceImpl* t : m_targets)
                if (t && t->container())
                    TextureData(t->container());
            return;
        }
        GLenum buffers[4];
        // An empty slot is both detached and switched off with GL_NONE, so that shader output to
        // it goes nowhere.
        for (size_t i = 0; i < 4; ++i) {
            Attach(m_drawFbo, GLenum(GL_COLOR_ATTACHMENT0 + i), m_targets[i]);
            buffers[i] = m_targets[i] ? GLenum(GL_COLOR_ATTACHMENT0 + i) : GL_NONE;
            m_boundTargets[i] = m_targets[i];
        }
        // The old depth surface may have used the depth point alone and the new one the combined
        // point, or the reverse. Both are emptied first, so that no old stencil is left beside a
        // new depth buffer.
        if (m_boundDepth)
            glNamedFramebufferRenderbuffer(m_drawFbo, DepthAttachment(m_boundDepth), GL_RENDERBUFFER, 0);
        glNamedFramebufferRenderbuffer(m_drawFbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        if (m_depth)
            Attach(m_drawFbo, DepthAttachment(m_depth), m_depth);
        m_boundDepth = m_depth;
        glNamedFramebufferDrawBuffers(m_drawFbo, 4, buffers);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
    }

    void MarkTargetsWritten(bool colour, bool depth)
    {
        // gpuNewer says that the pixels GL holds are newer than the image's CPU copy. Draws,
        // clears and blits raise the flag; ReadBack lowers it.
        if (colour)
            for (SurfaceImpl* t : m_targets)
                if (t)
                    t->image().gpuNewer = true;
        if (depth && m_depth)
            m_depth->image().gpuNewer = true;
    }

    void ReadBack(SurfaceImpl& s) override
    {
        if (!OnContextThread())
            return;
        Image& image = s.image();
        image.gpuNewer = false;
        if (s.multiSample() > 1)
            return;
        const GLFormat f = FormatFor(image.format, false);
        if (!f.valid || f.compressed || IsBlockFormat(image.format))
            return;
        // Colour and depth go through the same read framebuffer but through different attachment
        // points, and a depth read has no colour buffer to select, hence GL_NONE below.
        const bool depth = GetFormatInfo(image.format).depth;
        Attach(m_readFbo, depth ? DepthAttachment(&s) : GL_COLOR_ATTACHMENT0, &s);
        glNamedFramebufferReadBuffer(m_readFbo, depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        glReadPixels(0, 0, GLsizei(image.width), GLsizei(image.height), f.format, f.type, image.Data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // Detached again so that m_readFbo holds no surface between uses and the next user can
        // attach another kind.
        Attach(m_readFbo, depth ? DepthAttachment(&s) : GL_COLOR_ATTACHMENT0, nullptr);
        // The read is the state the GPU holds: nothing left to upload.
        if (!s.container() && s.backend)
            static_cast<GLRenderbuffer*>(s.backend.get())->uploaded = image.version;
    }

    // Standalone surfaces have no upload path; CPU pixels go through a texture blit.
    void WriteSurfacePixels(SurfaceImpl& s)
    {
        Image& image = s.image();
        const GLFormat f = FormatFor(image.format, false);
        if (!f.valid || GetFormatInfo(image.format).depth)
            return;
        GLuint tex = 0;
        // GL copies into a renderbuffer by blit or by drawing, not from memory, so the pixels go
        // into a temporary texture first. Both framebuffers let go of their images before the
        // texture is deleted.
        glCreateTextures(GL_TEXTURE_2D, 1, &tex);
        glTextureStorage2D(tex, 1, f.internal, GLsizei(image.width), GLsizei(image.height));
        glTextureSubImage2D(tex, 0, 0, 0, GLsizei(image.width), GLsizei(image.height), f.format, f.type, image.bytes.data());
        glNamedFramebufferTexture(m_readFbo, GL_COLOR_ATTACHMENT0, tex, 0);
        glNamedFramebufferRenderbuffer(m_blitFbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, static_cast<GLRenderbuffer*>(s.backend.get())->name);
        glBlitNamedFramebuffer(m_readFbo, m_blitFbo, 0, 0, GLint(image.width), GLint(image.height), 0, 0, GLint(image.width),
                               GLint(image.height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glNamedFramebufferTexture(m_readFbo, GL_COLOR_ATTACHMENT0, 0, 0);
        glNamedFramebufferRenderbuffer(m_blitFbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
        glDeleteTextures(1, &tex);
    }

    // ---- Shaders ----

    template <class ShaderT>
    GLuint StageShader(ShaderT& shader, const GlslOptions& options, GLenum stage)
    {
        // Translates and compiles a shader once for each option set and keeps the outcome with the
        // shader. A failure gives 0, and later calls return that 0 with no new attempt and no new
        // message.
        if (!shader.backend)
            shader.backend = std::make_unique<GLShaderData>();
        auto* data = static_cast<GLShaderData*>(shader.backend.get());
        const int key = OptionKey(options);
        if (data->shaders[key] || data->failed[key])
            return data->shaders[key];
        ShaderTranslator translate = GetShaderTranslator();
        std::string glsl, error;
        // code holds 32-bit tokens, hence the size times 4 for bytes. A missing translator takes
        // the same path as a failed translation, with its own message.
        if (!translate || !translate(shader.code.data(), shader.code.size() * 4, options, &glsl, &error)) {
            std::fprintf(stderr, "GL device: shader translation failed: %s\n", translate ? error.c_str() : "no translator installed");
            data->failed[key] = true;
            return 0;
        }
        data->shaders[key] = CompileShader(stage, glsl.c_str(), &error);
        if (!data->shaders[key]) {
            std::fprintf(stderr, "GL device: shader compile failed: %s\n", error.c_str());
            data->failed[key] = true;
        }
        return data->shaders[key];
    }

    Result DoCreateVertexShader(VertexShaderImpl& s) override
    {
        if (!OnContextThread())
            return D3DERR_INVALIDCALL;
        // Compiling at creation reports a bad shader to the caller at once and readies the variant
        // with no options set. Stage shaders with other options are compiled when a draw first
        // needs them.
        return StageShader(s, GlslOptions{}, GL_VERTEX_SHADER) ? D3D_OK : D3DERR_INVALIDCALL;
    }
    Result DoCreatePixelShader(PixelShaderImpl& s) override
    {
        if (!OnContextThread())
            return D3DERR_INVALIDCALL;
        return StageShader(s, GlslOptions{}, GL_FRAGMENT_SHADER) ? D3D_OK : D3DERR_INVALIDCALL;
    }

    // A built-in stage declaring the varyings of the compiled other stage, compiled once per set.
    GLuint FixedStage(GLenum stage, const FixedKey& key, const std::vector<plat::ShaderVarying>& varyings, std::string* log)
    {
        std::string text = stage == GL_VERTEX_SHADER ? gl::FixedVertexShader(key, varyings) : gl::FixedPixelShader(key, varyings);
        // The generated source is the key, so different states that lead to the same code share
        // one shader. A compile that fails is stored as 0 and not repeated. log must not be null,
        // as the failure message reads it.
        auto it = m_fixedStages.find(text);
        if (it != m_fixedStages.end())
            return it->second;
        const GLuint shader = CompileShader(stage, text.c_str(), log);
        if (!shader)
            std::fprintf(stderr, "GL device: built-in stage failed: %s\n", log->c_str());
        m_fixedStages.emplace(std::move(text), shader);
        return shader;
    }

    static int OptionKey(const GlslOptions& o)
    {
        // One bit for each option gives 0 to 15, the index into the arrays of GLShaderData: fog
        // with point sprites is 2 | 8 = 10.
        return (o.alphaTest ? 1 : 0) | (o.fog ? 2 : 0) | (o.vertexFog ? 4 : 0) | (o.pointSprite ? 8 : 0);
    }

    bool WritesFog(VertexShaderImpl& vs)
    {
        // A shader whose varyings cannot be read counts as writing no fog; FillFixedBlock then
        // goes by the fog mode states.
        const auto* varyings = VaryingsOf(vs);
        if (!varyings)
            return false;
        for (const plat::ShaderVarying& v : *varyings)
            if (v.location == 10)
                return true;
        return false;
    }

    template <class ShaderT>
    const std::vector<plat::ShaderVarying>* VaryingsOf(ShaderT& shader)
    {
        if (!shader.backend)
            shader.backend = std::make_unique<GLShaderData>();
        auto* data = static_cast<GLShaderData*>(shader.backend.get());
        // Read once and remembered in three states, so an unreadable shader is reported a single
        // time and gives null from then on. The returned pointer lasts as long as the shader's
        // backend data.
        if (data->varyingsKnown == 0) {
            std::string error;
            data->varyingsKnown = plat::ShaderVaryings(shader.code.data(), shader.code.size() * 4, &data->varyings, &error) ? 1 : -1;
            if (data->varyingsKnown < 0)
                std::fprintf(stderr, "GL device: shader varyings unreadable: %s\n", error.c_str());
        }
        return data->varyingsKnown > 0 ? &data->varyings : nullptr;
    }

    GLuint ProgramFor(const GlslOptions& options, const FixedKey& fixed)
    {
        // Only the compiled pixel stage differs by option set (fog and alpha test live in its tail).
        ProgramKey key;
        // Id 0 marks a built-in stage. When the pixel stage is built in, the options stay out of
        // the key, so that a change of fog or alpha test does not make another program.
        key.vs = m_vs ? m_vs->id() : 0u;
        key.ps = m_ps ? m_ps->id() : 0u;
        key.options = m_ps ? uint32_t(OptionKey(options)) : 0u;
        key.fixed = fixed;
        // A run of draws with the same key stops here and skips the hashing of the whole key.
        if (m_lastProgramValid && m_lastProgramKey == key)
            return m_lastProgram;
        auto it = m_programs.find(key);
        if (it == m_programs.end()) {
            std::string log;
            GLuint vs = 0, ps = 0;
            // A built-in stage beside a compiled one is generated for the varyings that one has,
            // so that the two interfaces match at link time; with both built in, the common set
            // serves. If the varyings cannot be read, the stage stays 0 and there is no program.
            if (m_vs) {
                vs = StageShader(*m_vs, GlslOptions{}, GL_VERTEX_SHADER);
            } else if (!m_ps) {
                vs = FixedStage(GL_VERTEX_SHADER, fixed, gl::FixedVaryings(), &log);
            } else if (const auto* varyings = VaryingsOf(*m_ps)) {
                vs = FixedStage(GL_VERTEX_SHADER, fixed, *varyings, &log);
            }
            if (m_ps) {
                ps = StageShader(*m_ps, options, GL_FRAGMENT_SHADER);
            } else if (!m_vs) {
                ps = FixedStage(GL_FRAGMENT_SHADER, fixed, gl::FixedVaryings(), &log);
            } else if (const auto* varyings = VaryingsOf(*m_vs)) {
                ps = FixedStage(GL_FRAGMENT_SHADER, fixed, *varyings, &log);
            }
            GLuint program = (vs && ps) ? LinkProgram({vs, ps}, &log) : 0;
            if (!program && vs && ps)
                std::fprintf(stderr, "GL device: program link failed: %s\n", log.c_str());
            ++m_stats.programLinks;
            // Stored even when it is 0, so that a pair without a program is not tried again at
            // each draw; DoDraw passes over such draws.
            it = m_programs.emplace(key, program).first;
        }
        m_lastProgramKey = key;
        m_lastProgram = it->second;
        m_lastProgramValid = true;
        return it->second;
    }

    // The state that shapes the built-in stages' code; the parts a compiled stage replaces stay zero.
    FixedKey BuildFixedKey(bool fixedVertex, bool fixedPixel, bool points)
    {
        FixedKey k;
        // Declarations made for FVF codes share id 0 but live as long as the device: both tell.
        if (m_keyDecl != m_decl || m_keyDeclId != m_decl->id()) {
            m_keyDecl = m_decl;
            m_keyDeclId = m_decl->id();
            // The declaration is boiled down once to the facts the built-in stages need, and these
            // are reused until another declaration is set.
            m_declInfo = FixedKey{};
            for (const VertexElement& e : m_decl->elements) {
                if (e.Usage == D3DDECLUSAGE_POSITIONT)
                    m_declInfo.pretransformed = 1;
                else if (e.Usage == D3DDECLUSAGE_NORMAL && e.UsageIndex == 0)
                    m_declInfo.normal = 1;
                else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0)
                    m_declInfo.colour0 = 1;
                else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 1)
                    m_declInfo.colour1 = 1;
                else if (e.Usage == D3DDECLUSAGE_BLENDWEIGHT && e.UsageIndex == 0)
                    m_declInfo.blendWeightSize = (e.Type >= D3DDECLTYPE_FLOAT1 && e.Type <= D3DDECLTYPE_FLOAT4) ? uint8_t(e.Type - D3DDECLTYPE_FLOAT1 + 1) : 4;
                else if (e.Usage == D3DDECLUSAGE_BLENDINDICES && e.UsageIndex == 0)
                    m_declInfo.blendIndices = e.Type == D3DDECLTYPE_D3DCOLOR ? 2 : 1;
                else if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex < gl::kFixedStages) {
                    // Counts the components the vertex supplies: FLOAT1 to FLOAT4 give 1 to 4, the
                    // listed two-component short and half types give 2, and other types count as
                    // 4.
                    const uint8_t size = (e.Type >= D3DDECLTYPE_FLOAT1 && e.Type <= D3DDECLTYPE_FLOAT4) ? uint8_t(e.Type - D3DDECLTYPE_FLOAT1 + 1)
                                       : (e.Type == D3DDECLTYPE_SHORT2 || e.Type == D3DDECLTYPE_SHORT2N || e.Type == D3DDECLTYPE_USHORT2N ||
                                          e.Type == D3DDECLTYPE_FLOAT16_2) ? 2 : 4;
                    m_declInfo.texCoordSize[e.UsageIndex] = size;
                }
            }
        }
        // The key takes over just what the built-in stages in use depend on. A fact that does not
        // matter stays zero, so it cannot split one program into several.
        const FixedKey& d = m_declInfo;
        if (fixedVertex) {
            k.pretransformed = d.pretransformed;
            k.colour0 = d.colour0;
            k.colour1 = d.colour1;
            k.normal = d.normal;
            std::memcpy(k.texCoordSize, d.texCoordSize, sizeof k.texCoordSize);
            // Pre-transformed vertices arrive with their final position and colours, so lighting,
            // and the clip planes further down, are left out for them.
            if (m_rs[D3DRS_LIGHTING] && !d.pretransformed) {
                k.lighting = 1;
                k.normalize = m_rs[D3DRS_NORMALIZENORMALS] != 0;
                k.specular = m_rs[D3DRS_SPECULARENABLE] != 0;
                k.localViewer = m_rs[D3DRS_LOCALVIEWER] != 0;
                uint32_t slot = 0;
                // Enabled lights are packed into consecutive slots, up to kFixedLights: with
                // lights 0 and 5 on, m_lightSlots begins 0, 5. The key holds the type in each
                // slot, and FillFixedFunctionBlock goes through m_lightSlots to find the values,
                // so it has to run with the key made by the latest call.
                for (size_t i = 0; i < m_lights.size() && slot < gl::kFixedLights; ++i)
                    if (m_lightEnabled[i] && m_lights[i].Type >= D3DLIGHT_POINT && m_lights[i].Type <= D3DLIGHT_DIRECTIONAL)
                        m_lightSlots[slot] = uint32_t(i), k.lightType[slot++] = uint8_t(m_lights[i].Type);
                // A vertex colour source the vertex lacks (or COLORVERTEX off) reads the material.
                auto source = [&](RenderState rs) -> uint8_t {
                    const uint32_t v = m_rs[D3DRS_COLORVERTEX] ? m_rs[rs] : D3DMCS_MATERIAL;
                    if ((v == D3DMCS_COLOR1 && d.colour0) || (v == D3DMCS_COLOR2 && d.colour1))
                        return uint8_t(v);
                    return D3DMCS_MATERIAL;
                };
                k.diffuseSource = source(D3DRS_DIFFUSEMATERIALSOURCE);
                k.ambientSource = source(D3DRS_AMBIENTMATERIALSOURCE);
                k.specularSource = source(D3DRS_SPECULARMATERIALSOURCE);
                k.emissiveSource = source(D3DRS_EMISSIVEMATERIALSOURCE);
            }
            if (!d.pretransformed)
                k.clipPlanes = uint8_t(m_rs[D3DRS_CLIPPLANEENABLE] & 0x3F);
            BlendKey(d, k);
        }
        k.vertexShader = fixedVertex ? 0 : 1;
        for (uint32_t s = 0; s < gl::kFixedStages; ++s) {
            const uint32_t* t = m_tss[s];
            FixedKey::Coord& c = k.coord[s];
            if (fixedPixel) {
                FixedKey::Stage& st = k.stage[s];
                // The cascade ends at the first disabled stage. That stage and the ones after it
                // stay zero in the key, coordinates included, so that leftover state there does
                // not make new programs.
                if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE)
                    break;
                st.colorOp = uint8_t(t[D3DTSS_COLOROP]);
                st.alphaOp = uint8_t(t[D3DTSS_ALPHAOP]);
                st.colorArg[0] = uint8_t(t[D3DTSS_COLORARG0]);
                st.colorArg[1] = uint8_t(t[D3DTSS_COLORARG1]);
                st.colorArg[2] = uint8_t(t[D3DTSS_COLORARG2]);
                st.alphaArg[0] = uint8_t(t[D3DTSS_ALPHAARG0]);
                st.alphaArg[1] = uint8_t(t[D3DTSS_ALPHAARG1]);
                st.alphaArg[2] = uint8_t(t[D3DTSS_ALPHAARG2]);
                st.result = (t[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP ? 1 : 0;
                if (BaseTexture* tex = m_textures[s])
                    st.texture = tex->GetType() == D3DRTYPE_CUBETEXTURE ? 2 : 1;
            }
            // The state holds the set number in its low half and the generation mode in its high
            // half: 0x00020001 gives set 1 and generate 2. The remainder keeps the set within the
            // ones the key knows.
            c.set = uint8_t((t[D3DTSS_TEXCOORDINDEX] & 0xFFFF) % gl::kFixedStages);
            if (fixedVertex) {
                c.generate = uint8_t(t[D3DTSS_TEXCOORDINDEX] >> 16);
                c.count = uint8_t(t[D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF);
                c.projected = (t[D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) ? 1 : 0;
            }
        }
        // Specular is added after the texture stages, so it concerns the built-in pixel stage
        // alone; a compiled pixel shader does its own.
        k.specularAdd = fixedPixel && m_rs[D3DRS_SPECULARENABLE] ? 1 : 0;
        k.pointSprite = fixedPixel && points && m_rs[D3DRS_POINTSPRITEENABLE] ? 1 : 0;
        return k;
    }

    // ---- State application ----

    template <class T>
    static bool Changed(T& cache, const T& value)
    {
        // Updates the mirror as it tests it, so a caller that gets true must send the value to GL;
        // otherwise the mirror would claim a state GL does not have.
        if (cache == value)
            return false;
        cache = value;
        return true;
    }

    void Toggle(GLenum cap, bool on, int& cache)
    {
        // cache is 0, 1, or -1 for not known. As -1 differs from both, the next call after it
        // sends the state whichever way it goes.
        if (cache != int(on)) {
            cache = int(on);
            if (on)
                glEnable(cap);
            else
                glDisable(cap);
        }
    }

    void ApplyRenderStates()
    {
        // Each group of states goes out when it differs from its mirror. The values behind a
        // switched-off blend, stencil or scissor test are not looked at, so they catch up when the
        // test is next turned on.
        const auto& rs = m_rs;
        // The test needs a depth surface as well as the state.
        Toggle(GL_DEPTH_TEST, rs[D3DRS_ZENABLE] != D3DZB_FALSE && m_depth, m_depthTest);
        if (Changed(m_depthFunc, rs[D3DRS_ZFUNC]))
            glDepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
        if (Changed(m_depthWrite, rs[D3DRS_ZWRITEENABLE]))
            glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);

        Toggle(GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] != 0, m_blend);
        if (rs[D3DRS_ALPHABLENDENABLE]) {
            const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
            uint32_t src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
            // Here one source value sets both factors, whatever the destination state says. The
            // split comes before the alpha factors are chosen, so these follow it too unless
            // separate alpha blending is on.
            if (src == D3DBLEND_BOTHSRCALPHA) {
                src = D3DBLEND_SRCALPHA;
                dst = D3DBLEND_INVSRCALPHA;
            } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
                src = D3DBLEND_INVSRCALPHA;
                dst = D3DBLEND_SRCALPHA;
            }
            const std::array<uint32_t, 6> blend{src, dst, separate ? rs[D3DRS_SRCBLENDALPHA] : src, separate ? rs[D3DRS_DESTBLENDALPHA] : dst,
                                                rs[D3DRS_BLENDOP], separate ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP]};
            if (Changed(m_blendState, blend)) {
                glBlendFuncSeparate(BlendFactor(blend[0]), BlendFactor(blend[1]), BlendFactor(blend[2]), BlendFactor(blend[3]));
                glBlendEquationSeparate(BlendOp(blend[4]), BlendOp(blend[5]));
            }
            if (Changed(m_blendFactor, rs[D3DRS_BLENDFACTOR])) {
                float c[4];
                ColorToFloats(rs[D3DRS_BLENDFACTOR], c);
                glBlendColor(c[0], c[1], c[2], c[3]);
            }
        }

        // Front faces are the clockwise ones on screen (glFrontFace(GL_CW) with the upper-left origin).
        const uint32_t cull = rs[D3DRS_CULLMODE];
        Toggle(GL_CULL_FACE, cull == D3DCULL_CW || cull == D3DCULL_CCW, m_cullEnabled);
        if ((cull == D3DCULL_CW || cull == D3DCULL_CCW) && Changed(m_cullMode, cull))
            glCullFace(cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);

        static constexpr std::array<RenderState, 4> kWriteMasks{D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1, D3DRS_COLORWRITEENABLE2,
                                                                 D3DRS_COLORWRITEENABLE3};
        for (GLuint i = 0; i < 4; ++i) {
            const uint32_t mask = rs[kWriteMasks[i]];
            // The low four bits are red, green, blue and alpha: a mask of 7 writes the colour and
            // leaves alpha as it was.
            if (Changed(m_colorMask[i], mask))
                glColorMaski(i, (mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
        }

        // Without stencil bits in the depth surface the test is turned off, whatever the state
        // asks.
        const bool stencil = rs[D3DRS_STENCILENABLE] != 0 && m_depth && GetFormatInfo(m_depth->image().format).stencil;
        Toggle(GL_STENCIL_TEST, stencil, m_stencilTest);
        if (stencil) {
            const bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
            // With two-sided mode off the back faces take the front values, so both sides act
            // alike. Reference, read mask and write mask are shared by the two sides in either
            // mode. The last entry is a constant 0 that fills the array.
            const std::array<uint32_t, 12> s{rs[D3DRS_STENCILFUNC], rs[D3DRS_STENCILREF], rs[D3DRS_STENCILMASK], rs[D3DRS_STENCILWRITEMASK],
                                             rs[D3DRS_STENCILFAIL], rs[D3DRS_STENCILZFAIL], rs[D3DRS_STENCILPASS],
                                             twoSided ? rs[D3DRS_CCW_STENCILFUNC] : rs[D3DRS_STENCILFUNC],
                                             twoSided ? rs[D3DRS_CCW_STENCILFAIL] : rs[D3DRS_STENCILFAIL],
                                             twoSided ? rs[D3DRS_CCW_STENCILZFAIL] : rs[D3DRS_STENCILZFAIL],
                                             twoSided ? rs[D3DRS_CCW_STENCILPASS] : rs[D3DRS_STENCILPASS], 0};
            if (Changed(m_stencilState, s)) {
                glStencilFuncSeparate(GL_FRONT, CompareFunc(s[0]), GLint(s[1]), s[2]);
                glStencilFuncSeparate(GL_BACK, CompareFunc(s[7]), GLint(s[1]), s[2]);
                glStencilOpSeparate(GL_FRONT, StencilOp(s[4]), StencilOp(s[5]), StencilOp(s[6]));
                glStencilOpSeparate(GL_BACK, StencilOp(s[8]), StencilOp(s[9]), StencilOp(s[10]));
                glStencilMask(s[3]);
            }
        }

        if (Changed(m_fillMode, rs[D3DRS_FILLMODE]))
            glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_POINT ? GL_POINT : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);

        // Both states hold the bits of a float in an integer, so they are read through bit_cast
        // and mirrored as integers. The bias is in depth from 0 to 1, while GL counts steps of the
        // depth buffer; 2 to the 24th converts for 24-bit depth, so a bias of 1/16777216 becomes
        // one step.
        const float bias = std::bit_cast<float>(rs[D3DRS_DEPTHBIAS]);
        const float slope = std::bit_cast<float>(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
        Toggle(GL_POLYGON_OFFSET_FILL, bias != 0.0f || slope != 0.0f, m_polygonOffset);
        if (Changed(m_depthBias, std::array<uint32_t, 2>{rs[D3DRS_DEPTHBIAS], rs[D3DRS_SLOPESCALEDEPTHBIAS]}))
            glPolygonOffset(slope, bias * float(1 << 24));

        Toggle(GL_SCISSOR_TEST, rs[D3DRS_SCISSORTESTENABLE] != 0, m_scissorTest);
        // GL takes a corner and a size where the state has two corners. An inverted rectangle
        // becomes an empty one, since a negative size is a GL error.
        if (rs[D3DRS_SCISSORTESTENABLE] &&
            Changed(m_scissorRect, std::array<int32_t, 4>{m_scissor.left, m_scissor.top, m_scissor.right, m_scissor.bottom}))
            glScissor(m_scissor.left, m_scissor.top, std::max(0, m_scissor.right - m_scissor.left), std::max(0, m_scissor.bottom - m_scissor.top));

        // Alpha to coverage arrives as four-character codes on two otherwise unused states.
        const uint32_t pointSize = rs[D3DRS_POINTSIZE];
        // m_alphaToCoverage lasts between calls: one code turns it on, the other off, and an
        // ordinary size leaves it alone.
        if (pointSize == FOURCC_A2M1)
            m_alphaToCoverage = true;
        else if (pointSize == FOURCC_A2M0)
            m_alphaToCoverage = false;
        else
            m_pointSize = std::bit_cast<float>(pointSize);  // the codes leave the last size standing
        if (rs[D3DRS_ADAPTIVETESS_Y] == FOURCC_ATOC)
            m_alphaToCoverage = true;
        Toggle(GL_SAMPLE_ALPHA_TO_COVERAGE, m_alphaToCoverage, m_alphaToCoverageState);
        Toggle(GL_MULTISAMPLE, rs[D3DRS_MULTISAMPLEANTIALIAS] != 0, m_multisample);

        // The depth range goes in by its bits, so that one integer array can mirror the whole
        // viewport.
        const std::array<uint32_t, 6> vp{m_viewport.X, m_viewport.Y, m_viewport.Width, m_viewport.Height, std::bit_cast<uint32_t>(m_viewport.MinZ),
                                         std::bit_cast<uint32_t>(m_viewport.MaxZ)};
        if (Changed(m_viewportState, vp)) {
            glViewport(GLint(m_viewport.X), GLint(m_viewport.Y), GLsizei(m_viewport.Width), GLsizei(m_viewport.Height));
            glDepthRangef(m_viewport.MinZ, m_viewport.MaxZ);
        }
    }

    GlslOptions FillFixedBlock()
    {
        WFFixedBlock b{};
        ColorToFloats(m_rs[D3DRS_FOGCOLOR], b.fogColor);
        const bool fog = m_rs[D3DRS_FOGENABLE] != 0;
        // Table fog wins over vertex fog when both are set. With neither, fog can still come from
        // a vertex shader, as worked out below.
        const uint32_t mode = m_rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? m_rs[D3DRS_FOGTABLEMODE] : m_rs[D3DRS_FOGVERTEXMODE];
        b.fogParams[0] = std::bit_cast<float>(m_rs[D3DRS_FOGSTART]);
        b.fogParams[1] = std::bit_cast<float>(m_rs[D3DRS_FOGEND]);
        b.fogParams[2] = std::bit_cast<float>(m_rs[D3DRS_FOGDENSITY]);
        // Behind a vertex shader writing FOG, with no table fog, the shader's output is the
        // factor (mode 4 for the built-in pixel stage). A ps_3_0 shader does its own fog.
        const bool vertexFog = fog && m_rs[D3DRS_FOGTABLEMODE] == D3DFOG_NONE && m_vs && WritesFog(*m_vs);
        const bool fogOn = fog && (mode != D3DFOG_NONE || vertexFog);
        // The fourth value is the mode the shaders read, with 0 for no fog.
        b.fogParams[3] = fogOn ? (vertexFog ? 4.0f : float(mode)) : 0.0f;
        const bool alphaTest = m_rs[D3DRS_ALPHATESTENABLE] != 0;
        // Just the low 8 bits of the reference count, scaled to the range of shader colours: 128
        // gives 0.502. With the test off the function becomes ALWAYS, so that no alpha value fails
        // it.
        b.alphaParams[0] = float(m_rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f;
        b.alphaParams[1] = alphaTest ? float(m_rs[D3DRS_ALPHAFUNC]) : float(D3DCMP_ALWAYS);
        // m_fixedShadow starts with -1 in the fog colour, which ColorToFloats cannot produce, so
        // the first draw uploads the block.
        if (std::memcmp(&b, &m_fixedShadow, sizeof b) != 0) {
            m_fixedShadow = b;
            glNamedBufferSubData(m_fixedUbo, 0, sizeof b, &b);
        }
        const bool pixelShaderFog = fogOn && !(m_ps && plat::ShaderCodeModel(m_ps->code.data()) >= 3);
        return GlslOptions{alphaTest, pixelShaderFog, pixelShaderFog && vertexFog};
    }

    // The built-in pixel stage's values (binding 5).
    void FillFixedPixelBlock()
    {
        FixedPixelBlock b{};
        ColorToFloats(m_rs[D3DRS_TEXTUREFACTOR], b.textureFactor);
        // The constants of each stage are filled in whether the stage is active or not;
        // UploadChanged sends just the registers that differ.
        for (uint32_t s = 0; s < gl::kFixedStages; ++s)
            ColorToFloats(m_tss[s][D3DTSS_CONSTANT], b.stageConstant[s]);
        UploadChanged(m_fpUbo, &b, &m_fpShadow, sizeof b);
    }

    // Vertex blending: D3DRS_VERTEXBLEND weights (1 to 3) blend one matrix
    // more than they name, D3DVBF_0WEIGHTS takes one matrix whole; indexed
    // when D3DRS_INDEXEDVERTEXBLENDENABLE is on and the vertex has indices.
    // Weights the vertex lacks leave the draw unblended.
    void BlendKey(const FixedKey& d, FixedKey& k) const
    {
        const uint32_t mode = m_rs[D3DRS_VERTEXBLEND];
        if (d.pretransformed || mode == D3DVBF_DISABLE || mode == D3DVBF_TWEENING)
            return;
        const uint32_t weights = mode == D3DVBF_0WEIGHTS ? 0 : mode;
        if (weights > 3 || (weights && !d.blendWeightSize))
            return;
        // n weights use n + 1 matrices: a mode of 2 gives 3, and D3DVBF_0WEIGHTS gives 1.
        // blendMatrices left at 0 by the early returns means no blending.
        k.blendMatrices = uint8_t(weights + 1);
        k.blendWeightSize = d.blendWeightSize;
        k.blendIndices = m_rs[D3DRS_INDEXEDVERTEXBLENDENABLE] ? d.blendIndices : 0;
    }

    // The built-in vertex stage's values (binding 3).
    void FillFixedFunctionBlock(const FixedKey& key)
    {
        // m_ffBuild lasts between draws, so whatever this draw does not fill in, such as unused
        // light slots, still equals m_ffShadow and is not sent.
        FixedFunctionBlock& b = m_ffBuild;
        const Matrix& world = m_transforms[D3DTS_WORLD];
        const Matrix& view = m_transforms[D3DTS_VIEW];
        const Matrix wv = Multiply(world, view);
        b.worldView = wv;
        b.worldViewProj = Multiply(wv, m_transforms[D3DTS_PROJECTION]);
        b.world = world;
        // Taken from world times view, since the lights below are moved into view space and the
        // normals must meet them there.
        b.normalMatrix = NormalMatrix(wv);
        b.viewport[0] = float(m_viewport.X);
        b.viewport[1] = float(m_viewport.Y);
        b.viewport[2] = float(m_viewport.Width);
        b.viewport[3] = float(m_viewport.Height);
        ColorToFloats(m_rs[D3DRS_AMBIENT], b.ambient);
        ColorValueToFloats(m_material.Diffuse, b.materialDiffuse);
        ColorValueToFloats(m_material.Ambient, b.materialAmbient);
        ColorValueToFloats(m_material.Specular, b.materialSpecular);
        ColorValueToFloats(m_material.Emissive, b.materialEmissive);
        b.materialPower[0] = m_material.Power;
        for (uint32_t i = 0; i < gl::kFixedLights; ++i) {
            if (!key.lightType[i])
                continue;
            // i counts packed slots, not device lights; m_lightSlots leads from one to the other.
            const Light& l = m_lights[m_lightSlots[i]];
            gl::FixedLight& f = b.lights[i];
            ColorValueToFloats(l.Diffuse, f.diffuse);
            ColorValueToFloats(l.Specular, f.specular);
            ColorValueToFloats(l.Ambient, f.ambient);
            // w decides whether the view's translation applies: 1 moves a position along with the
            // camera, 0 lets a direction just turn.
            const float position[4] = {l.Position.x, l.Position.y, l.Position.z, 1.0f};
            const float direction[4] = {l.Direction.x, l.Direction.y, l.Direction.z, 0.0f};
            TransformRow(position, view, f.position);
            TransformRow(direction, view, f.direction);
            const float length = std::sqrt(f.direction[0] * f.direction[0] + f.direction[1] * f.direction[1] + f.direction[2] * f.direction[2]);
            // A zero direction stays zero instead of turning into NaN through the division.
            for (int c = 0; c < 3 && length > 0.0f; ++c)
                f.direction[c] /= length;
            f.attenuation[0] = l.Range;
            f.attenuation[1] = l.Attenuation0;
            f.attenuation[2] = l.Attenuation1;
            f.attenuation[3] = l.Attenuation2;
            f.spot[0] = l.Falloff;
            // Theta and Phi are full cone angles, so half of each goes into the cosine: a Phi of
            // 90 degrees gives cos 45 = 0.707.
            f.spot[1] = std::cos(l.Theta * 0.5f);
            f.spot[2] = std::cos(l.Phi * 0.5f);
        }
        for (uint32_t s = 0; s < gl::kFixedStages; ++s)
            b.textureMatrix[s] = m_transforms[D3DTS_TEXTURE0 + s];
        if (key.blendMatrices) {
            b.view = view;
            b.viewProj = Multiply(view, m_transforms[D3DTS_PROJECTION]);
            // Only the matrices the vertices can reach.
            const uint32_t reach = key.blendIndices ? gl::kFixedBlendMatrices : key.blendMatrices;
            for (uint32_t i = 0; i < reach; ++i) {
                b.blendWorld[i] = m_transforms[D3DTS_WORLDMATRIX(i)];
                b.blendNormal[i] = NormalMatrix(Multiply(b.blendWorld[i], view));
            }
        }
        UploadChanged(m_ffUbo, &b, &m_ffShadow, sizeof b);
    }

    // Uploads the span of 16-byte registers where `build` differs from `shadow` (what the
    // buffer holds): a new world matrix sends the changed matrix rows, not the whole block.
    static void UploadChanged(GLuint ubo, const void* build, void* shadow, size_t size)
    {
        const auto* n = static_cast<const uint8_t*>(build);
        auto* o = static_cast<uint8_t*>(shadow);
        // lo starts past the end and hi at 0, so an unchanged block gives an empty span. Changes
        // at offsets 32 and 80 send bytes 32 to 95, unchanged registers between them included.
        // size must be a multiple of 16, and shadow must match the buffer on entry, or a
        // difference would go unnoticed.
        size_t lo = size, hi = 0;
        for (size_t at = 0; at < size; at += 16)
            if (std::memcmp(n + at, o + at, 16) != 0) {
                lo = std::min(lo, at);
                hi = at + 16;
            }
        if (hi > lo) {
            std::memcpy(o + lo, n + lo, hi - lo);
            glNamedBufferSubData(ubo, GLintptr(lo), GLsizeiptr(hi - lo), n + lo);
        }
    }

    // Read by every vertex stage: the half-pixel move and the user clip planes, which
    // `clipPlanes` (a D3DRS_CLIPPLANEENABLE mask) turns on.
    void FillVertexFixedBlock(uint32_t clipPlanes)
    {
        VertexFixedBlock b{};
        // Clip space is 2 wide, so 1 / width is half a pixel: at 800 wide, 0.00125 against a pixel
        // of 0.0025. D3D9 puts pixel centres on whole coordinates, GL on halves. y has the other
        // sign because clip space points up. An empty viewport gets no offset instead of a
        // division by zero.
        b.pixelOffset[0] = m_viewport.Width ? 1.0f / float(m_viewport.Width) : 0.0f;
        b.pixelOffset[1] = m_viewport.Height ? -1.0f / float(m_viewport.Height) : 0.0f;
        // Planes not enabled stay zero (never clipping): some drivers clip by every distance
        // a shader writes, enabled or not.
        for (uint32_t i = 0; i < gl::kFixedClipPlanes; ++i)
            if ((clipPlanes >> i) & 1)
                std::memcpy(b.clipPlane[i], m_clipPlanes[i], sizeof b.clipPlane[i]);
        // Point sizes stay within what the caps offer.
        const float largest = m_caps.MaxPointSize;
        b.pointSize[0] = m_pointSize;
        // The minimum is clamped first because it is the lower bound of the next clamp, and
        // std::clamp needs its bounds in order.
        b.pointSize[1] = std::clamp(std::bit_cast<float>(m_rs[D3DRS_POINTSIZE_MIN]), 0.0f, largest);
        b.pointSize[2] = std::clamp(std::bit_cast<float>(m_rs[D3DRS_POINTSIZE_MAX]), b.pointSize[1], largest);
        b.pointSize[3] = m_rs[D3DRS_POINTSCALEENABLE] ? 1.0f : 0.0f;
        b.pointScale[0] = std::bit_cast<float>(m_rs[D3DRS_POINTSCALE_A]);
        b.pointScale[1] = std::bit_cast<float>(m_rs[D3DRS_POINTSCALE_B]);
        b.pointScale[2] = std::bit_cast<float>(m_rs[D3DRS_POINTSCALE_C]);
        b.pointScale[3] = float(m_viewport.Height);
        // The shadow starts with -1 in the x offset, which is zero or more here, so the first draw
        // uploads.
        if (std::memcmp(&b, &m_vfixedShadow, sizeof b) != 0) {
            m_vfixedShadow = b;
            glNamedBufferSubData(m_vfixedUbo, 0, sizeof b, &b);
        }
        // Writing a distance in the shader is not enough: GL clips by it when its switch is on.
        // The switches follow the same mask as the planes above, so the two cannot disagree.
        for (uint32_t i = 0; i < gl::kFixedClipPlanes; ++i)
            Toggle(GLenum(GL_CLIP_DISTANCE0 + i), ((clipPlanes >> i) & 1) != 0, m_clipDistance[i]);
    }

    void UploadConstants()
    {
        // The dirty pair bounds the float registers changed since the last upload, upper end
        // excluded: 4 and 10 send 6 registers, 96 bytes from offset 64. It is then reset to an
        // empty span, the lower end at the top and the upper end at 0.
        if (m_vsDirtyHi > m_vsDirtyLo) {
            glNamedBufferSubData(m_vsUbo, GLintptr(m_vsDirtyLo) * 16, GLsizeiptr(m_vsDirtyHi - m_vsDirtyLo) * 16, m_vsF.data() + size_t(m_vsDirtyLo) * 4);
            m_vsDirtyLo = ~0u;
            m_vsDirtyHi = 0;
        }
        if (m_psDirtyHi > m_psDirtyLo) {
            glNamedBufferSubData(m_psUbo, GLintptr(m_psDirtyLo) * 16, GLsizeiptr(m_psDirtyHi - m_psDirtyLo) * 16, m_psF.data() + size_t(m_psDirtyLo) * 4);
            m_psDirtyLo = ~0u;
            m_psDirtyHi = 0;
        }
    }

    GLuint SamplerFor(uint32_t slot)
    {
        // Slots with equal state share one GL sampler, and samplers stay in the map until the
        // device goes. They must not be changed after creation, since other slots may be using
        // them.
        SamplerKey key;
        std::memcpy(key.s, m_samp[slot], sizeof key.s);
        auto it = m_samplers.find(key);
        if (it != m_samplers.end())
            return it->second;
        GLuint s = 0;
        glCreateSamplers(1, &s);
        const uint32_t* st = key.s;
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GLint(AddressMode(st[D3DSAMP_ADDRESSU])));
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GLint(AddressMode(st[D3DSAMP_ADDRESSV])));
        glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GLint(AddressMode(st[D3DSAMP_ADDRESSW])));
        // D3DTEXF_ANISOTROPIC ranks above D3DTEXF_LINEAR, so >= makes it linear too; the
        // anisotropy itself is set further down.
        const bool magLinear = st[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
        const bool minLinear = st[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        // With no mip filter the plain filter reads the base level alone. The mip cases join the
        // filter within a level to the one between levels: linear min with point mip gives
        // GL_LINEAR_MIPMAP_NEAREST.
        GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        if (st[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (st[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, minFilter);
        glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, std::bit_cast<float>(st[D3DSAMP_MIPMAPLODBIAS]));
        // MAXMIPLEVEL names the most detailed level allowed, so it becomes the lower bound of GL's
        // level of detail: 2 keeps sampling away from levels 0 and 1.
        glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, float(st[D3DSAMP_MAXMIPLEVEL]));
        if (st[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || st[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC)
            glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY, float(std::max(1u, st[D3DSAMP_MAXANISOTROPY])));
        float border[4];
        ColorToFloats(st[D3DSAMP_BORDERCOLOR], border);
        glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, border);
        m_samplers.emplace(key, s);
        ++m_stats.samplerObjects;
        return s;
    }

    // A texture sampled while it is a current colour target reads a copy of
    // it taken before the draw (GL leaves such a feedback loop undefined).
    struct FeedbackCopy {
        GLuint name = 0;
        GLenum internal = 0;
        GLsizei width = 0, height = 0;
    };

    GLuint FeedbackSource(BaseTexture* t, GLuint name, uint32_t slot)
    {
        for (SurfaceImpl* target : m_targets) {
            // Textures that are not the container of a colour target fall through the loop, and
            // the caller gets its own name back.
            if (!target || target->container() != t)
                continue;
            const Image& image = target->image();
            const GLFormat f = FormatFor(image.format, false);
            const GLsizei w = GLsizei(image.width), h = GLsizei(image.height);
            FeedbackCopy& copy = m_feedbackCopies[slot];
            // The copy is kept with the slot and made again when size or format changes, as
            // immutable storage cannot be resized. A repeated effect thus allocates once.
            if (!copy.name || copy.internal != f.internal || copy.width != w || copy.height != h) {
                if (copy.name)
                    glDeleteTextures(1, &copy.name);
                copy = FeedbackCopy{0, f.internal, w, h};
                glCreateTextures(GL_TEXTURE_2D, 1, &copy.name);
                glTextureStorage2D(copy.name, 1, f.internal, w, h);
                glTextureParameteriv(copy.name, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
            }
            // The level being drawn to goes into level 0 of the copy. It is copied at each draw,
            // since the draw before may have changed it.
            glCopyImageSubData(name, GL_TEXTURE_2D, GLint(target->level()), 0, 0, 0, copy.name, GL_TEXTURE_2D, 0, 0,
                               0, 0, w, h, 1);
            return copy.name;
        }
        return name;
    }

    void BindTextures()
    {
        for (uint32_t slot = 0; slot < kSamplerSlotCount; ++slot) {
            BaseTexture* t = m_textures[slot];
            GLuint name = 0;
            if (t) {
                // May upload pixels, so it has to run for each bound texture even when the binding
                // itself has not changed.
                GLTextureData* data = TextureData(t);
                name = data ? data->name : 0;
                if (name && data->target == GL_TEXTURE_2D)
                    name = FeedbackSource(t, name, slot);
            }
            if (Changed(m_boundTextures[slot], name))
                glBindTextureUnit(slot, name);
            // An empty slot keeps the sampler it had, and its mirror still tells the truth about
            // it.
            if (name) {
                const GLuint sampler = SamplerFor(slot);
                if (Changed(m_boundSamplers[slot], sampler))
                    glBindSampler(slot, sampler);
            }
        }
    }

    GLuint SyncBuffer(VertexBufferImpl* vb) { return SyncBufferT(vb); }
    GLuint SyncBuffer(IndexBufferImpl* ib) { return SyncBufferT(ib); }
    template <class B>
    GLuint SyncBufferT(B* b)
    {
        // A new buffer is filled from the whole CPU copy, which also settles whatever was dirty.
        if (!b->backend) {
            auto* g = new GLBuffer();
            glCreateBuffers(1, &g->name);
            glNamedBufferData(g->name, b->size(), b->bytes(), (b->usage() & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
            g->version = b->version;
            g->discards = b->discards;
            b->dirtyLo = ~0u;
            b->dirtyHi = 0;
            b->backend.reset(g);
        }
        auto* g = static_cast<GLBuffer*>(b->backend.get());
        // version tells whether anything changed, discards whether the contents were thrown away
        // as a whole. Without a discard just the dirty bytes go up: a span from 256 to 320 sends
        // 64 bytes.
        if (g->version != b->version) {
            if (g->discards != b->discards) {
                // Orphan, so draws still reading the old contents are not stalled.
                glNamedBufferData(g->name, b->size(), b->bytes(), GL_DYNAMIC_DRAW);
            } else if (b->dirtyHi > b->dirtyLo) {
                glNamedBufferSubData(g->name, b->dirtyLo, b->dirtyHi - b->dirtyLo, b->bytes() + b->dirtyLo);
            }
            g->version = b->version;
            g->discards = b->discards;
            b->dirtyLo = ~0u;
            b->dirtyHi = 0;
        }
        return g->name;
    }

    // Points the vertex attributes of the declaration at the bound streams.
    void ApplyVertexInput(GLuint userBuffer, uint32_t userStride, GLintptr userOffset)
    {
        // Attribute formats depend on the declaration alone, so they are set when another one is
        // applied; buffers, offsets and strides are handled for each stream below.
        if (m_appliedDecl != m_decl) {
            for (uint32_t loc = 0; loc < 16; ++loc)
                if (m_enabledAttribs & (1u << loc))
                    glDisableVertexArrayAttrib(m_vao, loc);
            m_enabledAttribs = 0;
            for (const VertexElement& e : m_decl->elements) {
                const int loc = AttributeLocation(e.Usage, e.UsageIndex);
                if (loc < 0)
                    continue;
                const GLuint l = GLuint(loc);
                switch (e.Type) {
                case D3DDECLTYPE_FLOAT1: case D3DDECLTYPE_FLOAT2: case D3DDECLTYPE_FLOAT3: case D3DDECLTYPE_FLOAT4:
                    glVertexArrayAttribFormat(m_vao, l, e.Type - D3DDECLTYPE_FLOAT1 + 1, GL_FLOAT, GL_FALSE, e.Offset);
                    break;
                // GL_BGRA puts the packed colour's channels in order as GL fetches them; GL
                // demands normalised unsigned bytes with it.
                case D3DDECLTYPE_D3DCOLOR: glVertexArrayAttribFormat(m_vao, l, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, e.Offset); break;
                case D3DDECLTYPE_UBYTE4: glVertexArrayAttribFormat(m_vao, l, 4, GL_UNSIGNED_BYTE, GL_FALSE, e.Offset); break;
                case D3DDECLTYPE_UBYTE4N: glVertexArrayAttribFormat(m_vao, l, 4, GL_UNSIGNED_BYTE, GL_TRUE, e.Offset); break;
                case D3DDECLTYPE_SHORT2: glVertexArrayAttribFormat(m_vao, l, 2, GL_SHORT, GL_FALSE, e.Offset); break;
                case D3DDECLTYPE_SHORT4: glVertexArrayAttribFormat(m_vao, l, 4, GL_SHORT, GL_FALSE, e.Offset); break;
                case D3DDECLTYPE_SHORT2N: glVertexArrayAttribFormat(m_vao, l, 2, GL_SHORT, GL_TRUE, e.Offset); break;
                case D3DDECLTYPE_SHORT4N: glVertexArrayAttribFormat(m_vao, l, 4, GL_SHORT, GL_TRUE, e.Offset); break;
                case D3DDECLTYPE_USHORT2N: glVertexArrayAttribFormat(m_vao, l, 2, GL_UNSIGNED_SHORT, GL_TRUE, e.Offset); break;
                case D3DDECLTYPE_USHORT4N: glVertexArrayAttribFormat(m_vao, l, 4, GL_UNSIGNED_SHORT, GL_TRUE, e.Offset); break;
                case D3DDECLTYPE_FLOAT16_2: glVertexArrayAttribFormat(m_vao, l, 2, GL_HALF_FLOAT, GL_FALSE, e.Offset); break;
                case D3DDECLTYPE_FLOAT16_4: glVertexArrayAttribFormat(m_vao, l, 4, GL_HALF_FLOAT, GL_FALSE, e.Offset); break;
                // Goes on with the next element, not past the switch, so an attribute of a type
                // not listed here stays disabled.
                default: continue;
                }
                glVertexArrayAttribBinding(m_vao, l, e.Stream);
                glEnableVertexArrayAttrib(m_vao, l);
                m_enabledAttribs |= 1u << l;
            }
            m_appliedDecl = m_decl;
            m_streamCache.fill({});
        }
        for (uint32_t stream = 0; stream < kMaxStreams; ++stream) {
            // Buffer, offset, stride and divisor are compared as one value. Vertices the caller
            // supplied take stream 0 ahead of a bound buffer. Divisor 1 advances an instance
            // stream once per instance; 0 advances once per vertex.
            std::array<uint64_t, 4> binding{};
            if (userBuffer && stream == 0) {
                binding = {userBuffer, uint64_t(userOffset), userStride, 0};
            } else if (m_streams[stream].vb) {
                const StreamSource& s = m_streams[stream];
                binding = {SyncBuffer(s.vb), s.offset, s.stride, (s.frequency & D3DSTREAMSOURCE_INSTANCEDATA) ? 1u : 0u};
            }
            if (Changed(m_streamCache[stream], binding)) {
                glVertexArrayVertexBuffer(m_vao, stream, GLuint(binding[0]), GLintptr(binding[1]), GLsizei(binding[2]));
                glVertexArrayBindingDivisor(m_vao, stream, GLuint(binding[3]));
            }
        }
    }

    // ---- Hooks ----

    Result DoDraw(const DrawArgs& a) override
    {
        if (!OnContextThread())
            return D3DERR_INVALIDCALL;
        BindTargets();
        ApplyRenderStates();
        // This call returns the options, and BuildFixedKey below the key, that ProgramFor needs,
        // so both come before it. The fixed-function blocks are filled afterwards from the same
        // key.
        GlslOptions options = FillFixedBlock();
        options.pointSprite = m_ps && a.type == D3DPT_POINTLIST && m_rs[D3DRS_POINTSPRITEENABLE] != 0;
        FixedKey fixed;
        // With both stages compiled the key keeps its default, so fixed-function state does not
        // multiply the programs.
        if (!m_vs || !m_ps) {
            fixed = BuildFixedKey(m_vs == nullptr, m_ps == nullptr, a.type == D3DPT_POINTLIST);
            // A cascade the built-in stage cannot draw fails ValidateDevice; it is not drawn wrongly.
            if (!m_ps && !gl::FixedStagesDrawable(fixed)) {
                ++m_stats.skippedDraws;
                return D3D_OK;
            }
        }
        const GLuint program = ProgramFor(options, fixed);
        // A pair with no program is counted and passed over, and the caller still sees success.
        if (!program) {
            ++m_stats.skippedDraws;
            return D3D_OK;
        }
        if (!m_vs)
            FillFixedFunctionBlock(fixed);
        if (!m_ps)
            FillFixedPixelBlock();
        // Behind a compiled vertex shader the planes are in clip space; the built-in stage
        // writes only the planes its key holds (none for pre-transformed vertices).
        FillVertexFixedBlock(m_vs ? m_rs[D3DRS_CLIPPLANEENABLE] & 0x3F : fixed.clipPlanes);
        // The mirror also catches the gamma pass, which binds its own program at present and notes
        // it here.
        if (Changed(m_boundProgram, program))
            glUseProgram(program);
        UploadConstants();
        BindTextures();

        GLuint userVb = 0;
        if (a.userVertices) {
            // Indices count from the start of the caller's array, so the upload reaches from
            // vertex 0 to the last one in range: a minimum index of 10 with 20 vertices sends 30.
            uint32_t vertices = a.indexed ? a.minIndex + a.numVertices : a.vertexCount;
            const GLsizeiptr bytes = GLsizeiptr(vertices) * a.userStride;
            glNamedBufferData(m_userVb, bytes, a.userVertices, GL_STREAM_DRAW);
            userVb = m_userVb;
        }
        ApplyVertexInput(userVb, a.userStride, 0);

        const GLenum mode = PrimitiveMode(a.type);
        // The low 30 bits of stream 0's frequency are the instance count: 0x40000005 draws 5
        // instances, and a count of 0 still draws one.
        uint32_t instances = 1;
        if (m_streams[0].frequency & D3DSTREAMSOURCE_INDEXEDDATA)
            instances = std::max(1u, m_streams[0].frequency & 0x3FFFFFFF);
        if (a.indexed) {
            GLenum type = GL_UNSIGNED_SHORT;
            GLintptr offset = 0;
            GLuint ib = 0;
            // The caller's indices are uploaded from the first one used, so their offset stays 0.
            // A bound buffer starts at startIndex times the index size: 6 with 16-bit indices is
            // byte 12.
            if (a.userIndices) {
                const uint32_t size = a.userIndexFormat == D3DFMT_INDEX32 ? 4 : 2;
                type = size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
                glNamedBufferData(m_userIb, GLsizeiptr(a.vertexCount) * size, a.userIndices, GL_STREAM_DRAW);
                ib = m_userIb;
            } else {
                const uint32_t size = m_indices->format() == D3DFMT_INDEX32 ? 4 : 2;
                type = size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
                offset = GLintptr(a.startIndex) * size;
                ib = SyncBuffer(m_indices);
            }
            // The index buffer binding is part of the vertex array, and the device has a single
            // one, so one mirror is enough.
            if (Changed(m_boundIndexBuffer, ib))
                glVertexArrayElementBuffer(m_vao, ib);
            glDrawElementsInstancedBaseVertex(mode, GLsizei(a.vertexCount), type, reinterpret_cast<const void*>(offset), GLsizei(instances),
                                              a.baseVertex);
        } else {
            glDrawArraysInstanced(mode, GLint(a.startVertex), GLsizei(a.vertexCount), GLsizei(instances));
        }
        ++m_stats.draws;
        // Goes by the states, not by what was drawn: depth counts as written when a write was
        // possible, even if no pixel passed.
        MarkTargetsWritten(true, m_rs[D3DRS_ZWRITEENABLE] != 0 || m_rs[D3DRS_STENCILENABLE] != 0);
        return D3D_OK;
    }

    Result DoClear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil) override
    {
        if (!OnContextThread())
            return D3DERR_INVALIDCALL;
        BindTargets();
        // Clears ignore the write masks and cover the viewport (and the given rectangles).
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        // GL clears obey the write masks, so these were opened by hand. The mirrors get values
        // that do not match the usual states, which makes the next ApplyRenderStates send the
        // masks again.
        m_colorMask.fill(~0u);
        m_depthWrite = ~0u;
        m_stencilState[0] = ~0u;
        // GL clears whole targets unless a scissor holds them in, so the scissor is what keeps the
        // clear inside the viewport. -1 marks the switch as not known for the next draw.
        glEnable(GL_SCISSOR_TEST);
        m_scissorTest = -1;
        m_scissorRect = {};
        float c[4];
        ColorToFloats(color, c);
        const Rect whole{int32_t(m_viewport.X), int32_t(m_viewport.Y), int32_t(m_viewport.X + m_viewport.Width), int32_t(m_viewport.Y + m_viewport.Height)};
        // With no rectangles there is one pass over the whole viewport. Given ones are cut to it:
        // 0 to 100 against a viewport from 50 to 200 leaves 50 to 100. Empty results are passed
        // over, since GL rejects negative sizes.
        const uint32_t n = count ? count : 1;
        for (uint32_t i = 0; i < n; ++i) {
            Rect r = whole;
            if (count) {
                r.left = std::max(r.left, rects[i].left);
                r.top = std::max(r.top, rects[i].top);
                r.right = std::min(r.right, rects[i].right);
                r.bottom = std::min(r.bottom, rects[i].bottom);
                if (r.right <= r.left || r.bottom <= r.top)
                    continue;
            }
            glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
            if (flags & D3DCLEAR_TARGET)
                for (GLint t = 0; t < 4; ++t)
                    if (m_targets[size_t(t)])
                        glClearBufferfv(GL_COLOR, t, c);
            const bool hasStencil = m_depth && GetFormatInfo(m_depth->image().format).stencil;
            // When both are asked for and the buffer has both, one call clears them together. A
            // stencil clear is left out when the depth surface has no stencil bits.
            if ((flags & D3DCLEAR_ZBUFFER) && (flags & D3DCLEAR_STENCIL) && hasStencil)
                glClearBufferfi(GL_DEPTH_STENCIL, 0, z, GLint(stencil & 0xFF));
            else if (flags & D3DCLEAR_ZBUFFER)
                glClearBufferfv(GL_DEPTH, 0, &z);
            else if ((flags & D3DCLEAR_STENCIL) && hasStencil) {
                const GLint s = GLint(stencil & 0xFF);
                glClearBufferiv(GL_STENCIL, 0, &s);
            }
        }
        MarkTargetsWritten((flags & D3DCLEAR_TARGET) != 0, (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0);
        return D3D_OK;
    }

    Result DoStretchRect(SurfaceImpl& src, const Rect* sr, SurfaceImpl& dst, const Rect* dr, uint32_t filter) override
    {
        if (!OnContextThread())
            return D3DERR_INVALIDCALL;
        // A missing rectangle stands for the whole surface.
        const Rect s = sr ? *sr : Rect{0, 0, int32_t(src.image().width), int32_t(src.image().height)};
        const Rect d = dr ? *dr : Rect{0, 0, int32_t(dst.image().width), int32_t(dst.image().height)};
        const bool depth = GetFormatInfo(src.image().format).depth;
        // GL can resolve a multisampled source in a blit but cannot scale it in the same step.
        if (src.multiSample() > 1 && (s.right - s.left != d.right - d.left || s.bottom - s.top != d.bottom - d.top))
            return D3DERR_INVALIDCALL;
        const GLenum attachment = depth ? DepthAttachment(&src) : GL_COLOR_ATTACHMENT0;
        Attach(m_readFbo, attachment, &src);
        Attach(m_blitFbo, depth ? DepthAttachment(&dst) : GL_COLOR_ATTACHMENT0, &dst);
        if (!depth) {
            glNamedFramebufferReadBuffer(m_readFbo, GL_COLOR_ATTACHMENT0);
            glNamedFramebufferDrawBuffer(m_blitFbo, GL_COLOR_ATTACHMENT0);
        }
        // Blits obey the scissor, so it goes off and its mirror says so; the next draw turns it on
        // again if the state asks for it.
        glDisable(GL_SCISSOR_TEST);
        m_scissorTest = 0;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        m_colorMask.fill(~0u);
        // Linear filtering is kept to colour, as GL accepts nearest alone for depth and stencil.
        glBlitNamedFramebuffer(m_readFbo, m_blitFbo, s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom,
                               depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT,
                               (filter == D3DTEXF_LINEAR && !depth) ? GL_LINEAR : GL_NEAREST);
        Attach(m_readFbo, attachment, nullptr);
        Attach(m_blitFbo, depth ? DepthAttachment(&dst) : GL_COLOR_ATTACHMENT0, nullptr);
        dst.image().gpuNewer = true;
        return D3D_OK;
    }

    // The presented image: the back buffer resolved into m_frontTex[0], then through the
    // gamma ramp into m_frontTex[1] unless the ramp is the identity; m_front is the one shown.
    Result DoPresent() override
    {
        if (!OnContextThread())
            return D3DERR_INVALIDCALL;
        SurfaceImpl& bb = *m_backBuffer;
        const GLint w = GLint(bb.image().width), h = GLint(bb.image().height);
        // Immutable textures cannot be resized, so both are made again when the size of the back
        // buffer changes. glDeleteTextures ignores the zeros of the first call.
        if (m_frontWidth != w || m_frontHeight != h) {
            glDeleteTextures(2, m_frontTex);
            glCreateTextures(GL_TEXTURE_2D, 2, m_frontTex);
            for (GLuint t : m_frontTex)
                glTextureStorage2D(t, 1, GL_RGBA8, w, h);
            m_frontWidth = w;
            m_frontHeight = h;
        }
        Attach(m_readFbo, GL_COLOR_ATTACHMENT0, &bb);
        glNamedFramebufferReadBuffer(m_readFbo, GL_COLOR_ATTACHMENT0);
        glDisable(GL_SCISSOR_TEST);
        m_scissorTest = 0;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        m_colorMask.fill(~0u);
        // Also resolves a multisampled back buffer (such a blit cannot flip).
        glNamedFramebufferTexture(m_blitFbo, GL_COLOR_ATTACHMENT0, m_frontTex[0], 0);
        glBlitNamedFramebuffer(m_readFbo, m_blitFbo, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glNamedFramebufferTexture(m_blitFbo, GL_COLOR_ATTACHMENT0, 0, 0);
        Attach(m_readFbo, GL_COLOR_ATTACHMENT0, nullptr);
        m_front = ApplyGamma(w, h) ? 1 : 0;
        // Without a window the work ends here; the picture stays in m_frontTex for
        // DoGetFrontBufferData.
        if (!m_host->HasWindow())
            return D3D_OK;
        glNamedFramebufferTexture(m_readFbo, GL_COLOR_ATTACHMENT0, m_frontTex[m_front], 0);
        // The destination runs from h up to 0, which turns the picture over: the image stores its
        // top row first, while row 0 of a window is at the bottom.
        glBlitNamedFramebuffer(m_readFbo, 0, 0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glNamedFramebufferTexture(m_readFbo, GL_COLOR_ATTACHMENT0, 0, 0);
        m_host->Present();
        return D3D_OK;
    }

    // Writes m_frontTex[1] from m_frontTex[0] through the ramp; false for the identity ramp.
    bool ApplyGamma(GLint w, GLint h)
    {
        // The levels go up when the ramp's version has moved, and on the first call whatever the
        // version, as there is no buffer yet.
        if (m_gammaUploaded != m_gammaVersion || !m_gammaBuffer) {
            m_gammaUploaded = m_gammaVersion;
            m_gammaIdentity = IsIdentityRamp(m_gamma);
            // The channels lie one after another, 256 entries each, at the offsets the shader
            // adds: green level 10 is entry 266.
            std::array<uint32_t, 768> levels{};
            for (uint32_t i = 0; i < 256; ++i) {
                levels[i] = m_gamma.red[i];
                levels[256 + i] = m_gamma.green[i];
                levels[512 + i] = m_gamma.blue[i];
            }
            if (!m_gammaBuffer) {
                glCreateBuffers(1, &m_gammaBuffer);
                glNamedBufferData(m_gammaBuffer, sizeof levels, nullptr, GL_DYNAMIC_DRAW);
            }
            glNamedBufferSubData(m_gammaBuffer, 0, sizeof levels, levels.data());
        }
        if (m_gammaIdentity)
            return false;
        if (!m_gammaProgram) {
            std::string log;
            const GLuint cs = CompileShader(GL_COMPUTE_SHADER, kGammaShader, &log);
            m_gammaProgram = cs ? LinkProgram({cs}, &log) : 0;
            // A linked program keeps its own code, so the shader can go; after a failed compile
            // this deletes 0, which GL ignores.
            glDeleteShader(cs);
            if (!m_gammaProgram) {
                std::fprintf(stderr, "GL device: gamma program failed: %s\n", log.c_str());
                m_gammaIdentity = true;  // shown without the ramp rather than not at all
                return false;
            }
        }
        glUseProgram(m_gammaProgram);
        // Tells the mirror about the change, so that the next draw puts its own program back.
        m_boundProgram = m_gammaProgram;
        glBindImageTexture(0, m_frontTex[0], 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8);
        glBindImageTexture(1, m_frontTex[1], 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, m_gammaBuffer);
        // A group covers 8x8 pixels, and the count rounds up: 801 pixels need (801 + 7) / 8 = 101
        // groups. The shader returns early for positions past the edge.
        glDispatchCompute(GLuint(w + 7) / 8, GLuint(h + 7) / 8, 1);
        // Image writes by a shader are not ordered against later use without a barrier. The first
        // bit covers the blit to the window, the second the read by glGetTextureImage.
        glMemoryBarrier(GL_FRAMEBUFFER_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
        return true;
    }

    Result DoGetFrontBufferData(SurfaceImpl& dest) override
    {
        if (!OnContextThread())
            return D3DERR_INVALIDCALL;
        Image& d = dest.image();
        if (!m_frontTex[0] || m_frontWidth != GLint(d.width) || m_frontHeight != GLint(d.height)) {
            std::memset(d.Data(), 0, d.Size());  // nothing presented at this size yet
        } else {
            // Four bytes a pixel with blue first, the memory layout of A8R8G8B8 and X8R8G8B8.
            glGetTextureImage(m_frontTex[m_front], 0, GL_BGRA, GL_UNSIGNED_BYTE, GLsizei(d.Size()), d.Data());
        }
        // The CPU pixels changed, so the version moves on and a GL object made from this image
        // counts as out of date.
        ++d.version;
        return D3D_OK;
    }

    Result DoReset(const PresentParameters&) override
    {
        if (!OnContextThread())
            return D3DERR_INVALIDCALL;
        // Surfaces may be replaced around a reset, and a new one can get the address of an old
        // one. The remembered pointers are dropped so that such a surface is not taken for one
        // already attached.
        m_boundTargets.fill(nullptr);
        m_boundDepth = nullptr;
        return D3D_OK;
    }

    // Occlusion queries count samples through GL queries; GL has one active
    // at a time, so beginning another ends the one in flight.
    void OnQueryBegin(QueryImpl& query) override
    {
        if (!OnContextThread())
            return;
        if (query.GetType() != D3DQUERYTYPE_OCCLUSION)
            return;
        if (!query.backend)
            query.backend = std::make_unique<GLQueryData>();
        auto* data = static_cast<GLQueryData*>(query.backend.get());
        // The GL query is made at the first begin and used again at later ones.
        if (!data->name)
            glCreateQueries(GL_SAMPLES_PASSED, 1, &data->name);
        EndActiveQuery();
        glBeginQuery(GL_SAMPLES_PASSED, data->name);
        data->begun = true;
        // The way back to m_activeQuery, which lets the query's destructor clear it if the query
        // goes while it counts.
        data->activeSlot = &m_activeQuery;
        m_activeQuery = data;
    }

    void OnQueryEnd(QueryImpl& query) override
    {
        if (!OnContextThread())
            return;
        query.pendingPolls = 0;
        query.result = 0;
        auto* data = static_cast<GLQueryData*>(query.backend.get());
        if (query.GetType() != D3DQUERYTYPE_OCCLUSION || !data || !data->begun) {
            // An event, or an occlusion query ended without a begin: nothing counted.
            if (data)
                data->pending = false;
            return;
        }
        if (m_activeQuery == data)
            EndActiveQuery();
        data->begun = false;
        data->pending = true;
    }

    Result OnQueryPoll(QueryImpl& query, uint32_t) override
    {
        if (!OnContextThread())
            return D3DERR_INVALIDCALL;
        auto* data = static_cast<GLQueryData*>(query.backend.get());
        // Event queries, and occlusion queries with nothing pending, are finished at once; their
        // result is whatever was stored before.
        if (query.GetType() != D3DQUERYTYPE_OCCLUSION || !data || !data->pending)
            return S_OK;
        GLuint available = 0;
        glGetQueryObjectuiv(data->name, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) {
            // Without a flush the commands the result depends on could wait unsent, and a caller
            // that polls in a loop might never see it arrive.
            glFlush();
            return S_FALSE;
        }
        GLuint samples = 0;
        glGetQueryObjectuiv(data->name, GL_QUERY_RESULT, &samples);
        // The count moves into the query object, so further polls answer from there without asking
        // GL.
        query.result = samples;
        data->pending = false;
        return S_OK;
    }

    void EndActiveQuery()
    {
        // Leaves the ended query pending, so the samples it counted can still be read. Clearing
        // activeSlot keeps its destructor from ending a GL query that is no longer running. With
        // no active query there is nothing to do, so callers need not check.
        if (m_activeQuery) {
            glEndQuery(GL_SAMPLES_PASSED);
            m_activeQuery->begun = false;
            m_activeQuery->pending = true;
            m_activeQuery->activeSlot = nullptr;
        }
        m_activeQuery = nullptr;
    }

private:
    ScriptedSystem* m_owner;
    GLHost* m_host;
    GLDeviceStats m_stats;
    bool m_s3tc = false;
    GLuint m_vao = 0, m_vsUbo = 0, m_psUbo = 0, m_fixedUbo = 0, m_ffUbo = 0, m_fpUbo = 0, m_vfixedUbo = 0, m_userVb = 0, m_userIb = 0;
    GLuint m_drawFbo = 0, m_readFbo = 0, m_blitFbo = 0;
    // A value of 0 records a key that has no program. The device owns the programs and deletes
    // them in its destructor.
    std::unordered_map<ProgramKey, GLuint, ProgramKeyHash> m_programs;
    ProgramKey m_lastProgramKey;
    GLuint m_lastProgram = 0;
    bool m_lastProgramValid = false;
    const VertexDeclarationImpl* m_keyDecl = nullptr;  // the declaration m_declInfo describes
    uint32_t m_keyDeclId = 0;
    FixedKey m_declInfo;  // what the current declaration holds
    // The device light behind each packed slot, written by BuildFixedKey when lighting is on and
    // read by FillFixedFunctionBlock.
    std::array<uint32_t, gl::kFixedLights> m_lightSlots{};
    std::array<int, gl::kFixedClipPlanes> m_clipDistance{-1, -1, -1, -1, -1, -1};
    FixedFunctionBlock m_ffBuild{};
    std::map<std::string, GLuint> m_fixedStages;  // by source text
    std::unordered_map<SamplerKey, GLuint, SamplerKeyHash> m_samplers;
    WFFixedBlock m_fixedShadow{{-1, -1, -1, -1}, {}, {}};
    // Zero like the buffers Init creates, so this shadow and the next match GL from the start, as
    // UploadChanged requires.
    FixedFunctionBlock m_ffShadow{};
    FixedPixelBlock m_fpShadow{};
    VertexFixedBlock m_vfixedShadow{{-1, -1, -1, -1}, {}, {}, {}};
    GLuint m_frontTex[2] = {};  // the presented image, before and after the gamma ramp
    GLint m_frontWidth = 0, m_frontHeight = 0;
    // Index into m_frontTex: 1 when the last present went through the gamma ramp, 0 when it did
    // not.
    int m_front = 0;
    GLuint m_gammaBuffer = 0, m_gammaProgram = 0;
    // The m_gammaVersion whose levels are in m_gammaBuffer; it means nothing until that buffer
    // exists.
    uint32_t m_gammaUploaded = 0;
    bool m_gammaIdentity = true;

    // What GL currently holds.
    std::array<SurfaceImpl*, 4> m_boundTargets{};
    SurfaceImpl* m_boundDepth = nullptr;
    VertexDeclarationImpl* m_appliedDecl = nullptr;
    uint32_t m_enabledAttribs = 0;
    std::array<std::array<uint64_t, 4>, kMaxStreams> m_streamCache{};
    GLuint m_boundProgram = 0, m_boundIndexBuffer = 0;
    std::array<GLuint, kSamplerSlotCount> m_boundTextures{}, m_boundSamplers{};
    std::array<FeedbackCopy, kSamplerSlotCount> m_feedbackCopies{};
    int m_depthTest = -1, m_blend = -1, m_cullEnabled = -1, m_stencilTest = -1, m_polygonOffset = -1, m_scissorTest = -1,
        m_alphaToCoverageState = -1, m_multisample = -1;
    bool m_alphaToCoverage = false;
    // Kept apart from the render state because that state can hold a code where a size would be.
    float m_pointSize = 1.0f;
    GLQueryData* m_activeQuery = nullptr;
    uint32_t m_depthFunc = ~0u, m_depthWrite = ~0u, m_blendFactor = ~0u, m_cullMode = ~0u, m_fillMode = ~0u;
    std::array<uint32_t, 6> m_blendState{};
    std::array<uint32_t, 4> m_colorMask{~0u, ~0u, ~0u, ~0u};
    std::array<uint32_t, 12> m_stencilState{};
    std::array<uint32_t, 2> m_depthBias{~0u, ~0u};
    std::array<int32_t, 4> m_scissorRect{};
    std::array<uint32_t, 6> m_viewportState{};
};

class GLSystem final : public ScriptedSystem {
public:
    GLSystem(GLHost* host, Script script) : ScriptedSystem(std::move(script), nullptr), m_host(host) {}

protected:
    Result MakeDevice(const PresentParameters& params, uint32_t, Device** device) override
    {
        // A constructor cannot return a failure, so the GL set-up is a second step. If it fails,
        // the device is released and *device is left as it was.
        auto* d = new GLDevice(params, this, m_host);
        std::string error;
        if (!d->Init(&error)) {
            std::fprintf(stderr, "GL device: %s\n", error.c_str());
            d->Release();
            return D3DERR_NOTAVAILABLE;
        }
        *device = d;
        return D3D_OK;
    }

private:
    // Not owned; each device made here gets the same pointer.
    GLHost* m_host;
};

} // namespace

Script GLScript()
{
    Script s;
    std::snprintf(s.identifier.Description, sizeof s.identifier.Description, "%s", "OpenGL 4.5 device");
    s.identifier.VendorId = kVendorNeutral;
    s.multiSampleTypes = {0, 2, 4};
    // Only the stage ops the built-in pixel stage draws.
    s.caps.TextureOpCaps = gl::FixedTextureOpCaps();
    return s;
}

System* CreateGLSystem(GLHost* host, Script script)
{
    return new GLSystem(host, std::move(script));
}

bool GetGLDeviceStats(Device* device, GLDeviceStats* stats)
{
    // The cast gives null for a null device and for one of another kind, and both end in false
    // with stats untouched.
    auto* gl = dynamic_cast<GLDevice*>(device);
    if (!gl || !stats)
        return false;
    *stats = gl->stats();
    return true;
}

} // namespace plat::d3d
