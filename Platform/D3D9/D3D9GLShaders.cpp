/*
 * Generates GLSL 4.50 source that reproduces Direct3D 9 fixed-function vertex and texture-stage
 * processing for one FixedKey. Each shader is assembled as text: the key decides which statements
 * are emitted, while matrices, lights, fog and alpha-test values come from uniform blocks when it
 * runs. Both stages work on the globals vColor0, vColor1, vTex and vFogDepth, which generated
 * wf_write_varyings and wf_read_varyings functions copy to and from the numbered varyings. Either
 * stage can therefore be paired with a different partner by passing another varying list.
 * FixedStagesDrawable has to accept a key before a pixel shader is built from it, since an
 * undrawable operation yields an empty expression.
 */
#include "Platform/D3D9/D3D9GLShaders.h"

#include <string>

namespace plat::d3d::gl {

namespace {

// Each stage declares only the blocks it reads: a compiled other stage
// declares the same block with an instance name, which GL does not link with
// one declared without. Keeping the pixel stage's values apart from the
// vertex stage's also means a new world matrix leaves the pixel blocks as
// they are.
const char* const kPixelBlock =
    "layout(std140, binding = 2) uniform WFFixed { vec4 fogColor; vec4 fogParams; vec4 alphaParams; };\n"
    "layout(std140, binding = 5) uniform WFFixedPixel { vec4 textureFactor; vec4 stageConstant[8]; };\n";
// Under std140 the offsets follow from declaration order, so whatever fills these buffers must use
// the same order and sizes. In WFFixedFunction the four leading matrices take 256 bytes, which
// puts viewport at 256 and ambient at 272; five material vectors follow, so lights starts at 368
// and, at 112 bytes a light, textureMatrix at 1264. A member inserted in the middle moves
// everything after it.
const char* const kVertexBlock =
    "layout(std140, binding = 4) uniform WFVertexFixed { vec4 pixelOffset; vec4 clipPlane[6]; vec4 pointSize; vec4 pointScale; };\n"
    "struct WFLight { vec4 diffuse, specular, ambient, position, direction, attenuation, spot; };\n"
    "layout(std140, binding = 3) uniform WFFixedFunction {\n"
    "    mat4 worldViewProj, worldView, world, normalMatrix;\n"
    "    vec4 viewport, ambient;\n"
    "    vec4 materialDiffuse, materialAmbient, materialSpecular, materialEmissive, materialPower;\n"
    "    WFLight lights[8];\n"
    "    mat4 textureMatrix[8];\n"
    "    mat4 view, viewProj;\n"
    "    mat4 blendWorld[16], blendNormal[16];\n"
    "};\n";
// Plain globals, private to each stage, not interface variables. The initial values matter in the
// pixel stage: whatever the varying list leaves out keeps them, so a missing diffuse reads as
// white and a missing specular as black.
const char* const kBlocks =
    "vec4 vColor0 = vec4(1.0), vColor1 = vec4(0.0);\n"
    "vec4 vTex[8] = vec4[8](vec4(0.0, 0.0, 0.0, 1.0), vec4(0.0, 0.0, 0.0, 1.0), vec4(0.0, 0.0, 0.0, 1.0), vec4(0.0, 0.0, 0.0, 1.0),\n"
    "                       vec4(0.0, 0.0, 0.0, 1.0), vec4(0.0, 0.0, 0.0, 1.0), vec4(0.0, 0.0, 0.0, 1.0), vec4(0.0, 0.0, 0.0, 1.0));\n"
    "float vFogDepth = 0.0;\n";

std::string N(uint32_t v)
{
    return std::to_string(v);
}

// Counts other than 1, 2 and 3 become vec4, which agrees with the swizzle table in
// FixedVertexShader leaving 0 and 4 or more unswizzled.
const char* TypeOf(uint32_t components)
{
    return components == 1 ? "float" : components == 2 ? "vec2" : components == 3 ? "vec3" : "vec4";
}

// What the built-in stages carry at each contract location.
std::string SourceOf(uint32_t location)
{
    if (location == 0)
        return "vColor0";
    if (location == 1)
        return "vColor1";
    // Location 2 is vTex[0] and location 9 is vTex[7].
    if (location >= 2 && location <= 9)
        return "vTex[" + N(location - 2) + "]";
    // Widened to a vec4 so that a swizzle can follow it, as for the other sources. The result is a
    // value and cannot be assigned to, hence the separate case for location 10 in
    // FixedPixelShader.
    if (location == 10)
        return "vec4(vFogDepth)";
    // Empty means the location has no built-in counterpart; the vertex side then writes a default
    // and the pixel side skips the input.
    return "";
}

// The variable is named after its location, so the generated copy functions can refer to it from
// the location alone. A list must not repeat a location, or the name would be declared twice.
std::string Varying(const char* direction, const plat::ShaderVarying& v)
{
    return "layout(location = " + N(v.location) + ") " + direction + " " + TypeOf(v.components) + " wf_v" + N(v.location) + ";\n";
}

// A material colour from its resolved source.
std::string MaterialSource(uint8_t source, const char* material)
{
    // Any source other than the two vertex colours falls back to the material. The attribute is
    // used directly, without consulting key.colour0 or key.colour1.
    return source == D3DMCS_COLOR1 ? "inColor0" : source == D3DMCS_COLOR2 ? "inColor1" : material;
}

// A vertex coordinate set padded as the fixed pipeline reads it: the
// component after the last one present is 1, the rest 0.
std::string PaddedSet(const FixedKey& key, uint32_t set)
{
    const std::string in = "inTex" + N(set);
    // A set number beyond the array counts as absent instead of indexing past texCoordSize. For a
    // two-component set the padding gives (u, v, 1, 0), so the third component of a texture
    // matrix's input is the constant that can carry a 2D translation.
    switch (set < kFixedStages ? key.texCoordSize[set] : 0) {
    case 1: return "vec4(" + in + ".x, 1.0, 0.0, 0.0)";
    case 2: return "vec4(" + in + ".xy, 1.0, 0.0)";
    case 3: return "vec4(" + in + ".xyz, 1.0)";
    case 4: return in;
    default: return "vec4(0.0, 0.0, 0.0, 1.0)";
    }
}

// Emits statements for the middle of main: `eye` and `nrm` must already be declared there, both in
// view space. The results land in vColor0 and vColor1.
std::string LightingCode(const FixedKey& key)
{
    std::string s;
    s += "    vec4 mD = " + MaterialSource(key.diffuseSource, "materialDiffuse") + ";\n";
    s += "    vec4 mA = " + MaterialSource(key.ambientSource, "materialAmbient") + ";\n";
    s += "    vec4 mS = " + MaterialSource(key.specularSource, "materialSpecular") + ";\n";
    s += "    vec4 mE = " + MaterialSource(key.emissiveSource, "materialEmissive") + ";\n";
    s += "    vec3 amb = ambient.rgb, dif = vec3(0.0), spe = vec3(0.0);\n";
    s += "    vec3 V = ";
    // V points from the vertex towards the viewer. Without a local viewer it is constant, since
    // view space looks along +z; with one it varies with the vertex position.
    s += key.localViewer ? "normalize(-eye);\n" : "vec3(0.0, 0.0, -1.0);\n";
    // Light types are baked into the text, so an empty slot costs nothing at run time. The others
    // keep their slot number as the index into lights, which need not be packed.
    for (uint32_t i = 0; i < kFixedLights; ++i) {
        const uint8_t type = key.lightType[i];
        if (!type)
            continue;
        const std::string l = "lights[" + N(i) + "]";
        s += "    {\n        vec3 L; float att = 1.0;\n";
        if (type == D3DLIGHT_DIRECTIONAL) {
            s += "        L = -" + l + ".direction.xyz;\n";
        } else {
            // A light exactly at the vertex has no direction, so L takes a fixed one instead of
            // dividing by zero.
            s += "        vec3 d = " + l + ".position.xyz - eye; float dist = length(d); L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);\n";
            // attenuation holds the range in x and the constant, linear and quadratic factors in
            // y, z and w. With (100, 0, 0.1, 0) a vertex 20 away gets 1 / 2 = 0.5, and one 101
            // away gets 0. The tiny lower bound covers three zero factors.
            s += "        att = dist > " + l + ".attenuation.x ? 0.0 : 1.0 / max(" + l + ".attenuation.y + " + l + ".attenuation.z * dist + " + l +
                 ".attenuation.w * dist * dist, 1e-20);\n";
            if (type == D3DLIGHT_SPOT) {
                s += "        float rho = dot(-L, " + l + ".direction.xyz);\n";
                // spot.y and spot.z are the cosines of the inner and outer cone, and spot.x is the
                // falloff exponent. With 0.9, 0.7 and 1, a rho of 0.8 gives 0.1 / 0.2 = 0.5. The
                // full-strength test comes first, so pow sees only a positive base.
                s += "        float cone = rho > " + l + ".spot.y ? 1.0 : rho <= " + l + ".spot.z ? 0.0 : pow((rho - " + l + ".spot.z) / max(" + l +
                     ".spot.y - " + l + ".spot.z, 1e-20), " + l + ".spot.x);\n";
                s += "        att *= cone;\n";
            }
        }
        // Ambient is added before the facing test, so a light's ambient share also reaches
        // surfaces turned away from it, still scaled by distance and cone.
        s += "        amb += att * " + l + ".ambient.rgb;\n";
        s += "        float nl = dot(nrm, L);\n";
        s += "        if (nl > 0.0) {\n";
        s += "            dif += att * nl * " + l + ".diffuse.rgb;\n";
        if (key.specular) {
            s += "            float nh = max(dot(nrm, normalize(V + L)), 0.0);\n";
            // GLSL leaves pow(0, y) undefined for y <= 0, so a zero half-vector term is answered
            // without calling pow.
            s += "            spe += att * (nh > 0.0 ? pow(nh, materialPower.x) : 0.0) * " + l + ".specular.rgb;\n";
        }
        s += "        }\n    }\n";
    }
    // Lights affect only rgb; alpha is that of the diffuse source. Clamping happens here per
    // vertex, before interpolation.
    s += "    vColor0 = vec4(clamp(mE.rgb + mA.rgb * amb + mD.rgb * dif, 0.0, 1.0), clamp(mD.a, 0.0, 1.0));\n";
    s += "    vColor1 = vec4(clamp(mS.rgb * spe, 0.0, 1.0), 0.0);\n";
    return s;
}

// Emits one braced block that fills vTex[stage], indexed by stage and not by vertex set, so two
// stages may read the same set through different matrices. It relies on `eye` and `nrm` from
// VertexBody.
std::string CoordCode(const FixedKey& key, uint32_t stage)
{
    const FixedKey::Coord& c = key.coord[stage];
    std::string s = "    {\n        vec4 c = ";
    // Pre-transformed vertices have zero `eye` and `nrm`, from which nothing can be generated, so
    // they use their own coordinate set.
    const uint32_t generate = key.pretransformed ? 0 : c.generate;
    switch (generate) {
    case 1: s += "vec4(nrm, 1.0);\n"; break;
    case 2: s += "vec4(eye, 1.0);\n"; break;
    case 3: s += "vec4(reflect(normalize(eye), nrm), 1.0);\n"; break;
    // Sphere mapping. A surface facing the viewer head-on reflects to r = (0, 0, -1), so m = 2 *
    // sqrt(4) = 4 and the coordinate is the texture centre, (0.5, 0.5).
    case 4:
        s += "vec4(0.0);\n        vec3 r = reflect(normalize(eye), nrm); float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z - 1.0) * (r.z - 1.0));\n"
             "        c = vec4(r.x / m + 0.5, r.y / m + 0.5, 0.0, 1.0);\n";
        break;
    default: s += PaddedSet(key, c.set) + ";\n"; break;
    }
    // A count of zero means the transform is off, and the coordinates pass through unchanged.
    if (c.count)
        s += "        c = textureMatrix[" + N(stage) + "] * c;\n";
    s += "        vTex[" + N(stage) + "] = c;\n    }\n";
    return s;
}

// World position `wp` and view-space normal `nrm` blended over the key's
// matrices: weight k of the vertex for matrix k below the last, which takes
// what the others leave; each matrix is world matrix k, or the one the
// vertex's index k names.
std::string BlendCode(const FixedKey& key)
{
    std::string s = "    vec4 p = vec4(inPosition.xyz, 1.0);\n"
                    "    vec4 wp = vec4(0.0); vec3 nrm = vec3(0.0); float rest = 1.0;\n";
    if (key.blendIndices == 2)  // colour bytes arrive as (byte 2, byte 1, byte 0, byte 3) / 255
        s += "    ivec4 bi = ivec4(floor(inBlendIndices.zyxw * 255.0 + 0.5));\n";
    else if (key.blendIndices == 1)
        s += "    ivec4 bi = ivec4(floor(inBlendIndices + 0.5));\n";
    else
        s += "    ivec4 bi = ivec4(0, 1, 2, 3);\n";
    static const char* const kComponent[] = {"x", "y", "z", "w"};
    // The bound of 4 matches the four components of the index and weight attributes and of
    // kComponent.
    for (uint32_t k = 0; k < key.blendMatrices && k < 4; ++k) {
        const std::string w = "w" + N(k), m = "m" + N(k);
        // With three matrices and stored weights 0.5 and 0.3, the last one gets rest = 1 - 0.5 -
        // 0.3 = 0.2. With a single matrix no weight is read and it gets 1. A weight the vertex
        // format lacks counts as 0, leaving its share to the last matrix.
        if (k + 1 < key.blendMatrices) {
            s += "    float " + w + " = " + (k < key.blendWeightSize ? std::string("inBlendWeight.") + kComponent[k] : std::string("0.0")) +
                 "; rest -= " + w + ";\n";
        } else {
            s += "    float " + w + " = rest;\n";
        }
        // Indices come from vertex data, so they are clamped before indexing. kFixedBlendMatrices
        // must not exceed the 16 entries declared for blendWorld and blendNormal.
        s += "    int " + m + " = clamp(bi." + kComponent[k] + ", 0, " + N(kFixedBlendMatrices - 1) + ");\n";
        s += "    wp += " + w + " * (blendWorld[" + m + "] * p);\n";
        if (key.normal)
            s += "    nrm += " + w + " * (mat3(blendNormal[" + m + "]) * inNormal);\n";
    }
    return s;
}

// Each position branch has to declare `eye` and `nrm` and set gl_Position and vFogDepth, because
// the lighting, coordinate and point-size code that follows uses the first two whichever branch
// ran.
std::string VertexBody(const FixedKey& key)
{
    std::string s = "#version 450 core\n";
    s += kVertexBlock;
    s += kBlocks;
    s += "layout(location = 0) in vec4 inPosition;\n"
         "layout(location = 1) in vec4 inBlendWeight;\n"
         "layout(location = 2) in vec4 inBlendIndices;\n"
         "layout(location = 3) in vec3 inNormal;\n"
         "layout(location = 4) in vec4 inColor0;\n"
         "layout(location = 5) in vec4 inColor1;\n";
    for (uint32_t i = 0; i < kFixedStages; ++i)
        s += "layout(location = " + N(8 + i) + ") in vec4 inTex" + N(i) + ";\n";
    // The prototype lets main call a function whose body FixedVertexShader appends after it, once
    // the varyings are declared.
    s += "void wf_write_varyings();\nvoid main() {\n";
    // inPosition.w is the reciprocal of clip-space w. A value of 0.5 gives w = 2, and multiplying
    // x, y and z by it cancels in the perspective divide while keeping interpolation
    // perspective-correct. Zero is treated as w = 1.
    if (key.pretransformed) {
        // Pixel positions, centres on whole numbers as on the original device.
        s += "    float w = inPosition.w != 0.0 ? 1.0 / inPosition.w : 1.0;\n"
             "    vec2 ndc = vec2((inPosition.x + 0.5 - viewport.x) / viewport.z * 2.0 - 1.0,\n"
             "                    1.0 - (inPosition.y + 0.5 - viewport.y) / viewport.w * 2.0);\n"
             "    gl_Position = vec4(ndc * w, inPosition.z * w, w);\n"
             "    vFogDepth = inPosition.z;\n"
             "    vec3 eye = vec3(0.0), nrm = vec3(0.0);\n";
    } else if (key.blendMatrices) {
        s += BlendCode(key);
        // pixelOffset is multiplied by w so that after the divide it is the same shift at every
        // depth. Clip planes are tested against wp, so they must be given in world space.
        s += "    gl_Position = viewProj * wp;\n"
             "    gl_Position.xy += pixelOffset.xy * gl_Position.w;\n"
             "    vec3 eye = (view * wp).xyz;\n"
             "    vFogDepth = eye.z;\n";
        // A zero normal is left as it is, since normalising it would divide by zero.
        if (key.normal && key.normalize)
            s += "    nrm = dot(nrm, nrm) > 0.0 ? normalize(nrm) : nrm;\n";
        // Bit i of the mask selects plane i: a mask of 5 writes distances 0 and 2. GL leaves an
        // enabled but unwritten distance undefined, so the planes enabled in GL have to match the
        // key.
        for (uint32_t i = 0; i < kFixedClipPlanes; ++i)
            if (key.clipPlanes & (1u << i))
                s += "    gl_ClipDistance[" + N(i) + "] = dot(clipPlane[" + N(i) + "], wp);\n";
    } else {
        s += "    vec4 p = vec4(inPosition.xyz, 1.0);\n"
             "    gl_Position = worldViewProj * p;\n"
             "    gl_Position.xy += pixelOffset.xy * gl_Position.w;\n"
             "    vec3 eye = (worldView * p).xyz;\n"
             "    vFogDepth = eye.z;\n";
        s += key.normal ? "    vec3 nrm = mat3(normalMatrix) * inNormal;\n" : "    vec3 nrm = vec3(0.0);\n";
        if (key.normal && key.normalize)
            s += "    nrm = dot(nrm, nrm) > 0.0 ? normalize(nrm) : nrm;\n";
        // worldViewProj skips world space, so the world position is computed only when some plane
        // needs it.
        if (key.clipPlanes) {
            s += "    vec4 wp = world * p;\n";
            for (uint32_t i = 0; i < kFixedClipPlanes; ++i)
                if (key.clipPlanes & (1u << i))
                    s += "    gl_ClipDistance[" + N(i) + "] = dot(clipPlane[" + N(i) + "], wp);\n";
        }
    }
    // Lighting needs a view-space position and normal, which pre-transformed vertices lack; they
    // take their own colours even when the key asks for lighting.
    if (key.lighting && !key.pretransformed) {
        s += LightingCode(key);
    } else {
        s += key.colour0 ? "    vColor0 = inColor0;\n" : "    vColor0 = vec4(1.0);\n";
        s += key.colour1 ? "    vColor1 = inColor1;\n" : "    vColor1 = vec4(0.0);\n";
    }
    for (uint32_t i = 0; i < kFixedStages; ++i)
        s += CoordCode(key, i);
    // Points: the size in pixels, scaled by the eye distance d as
    // height * size * sqrt(1 / (A + B d + C d^2)) when asked (not for
    // pre-transformed vertices), then clamped.
    s += "    float size = pointSize.x;\n";
    // With A = 0, B = 0, C = 1, a size of 2 and a height of 600, a point at distance 4 becomes 600
    // * 2 * sqrt(1 / 16) = 300 pixels. pointSize.w switches this on at run time, so it is not part
    // of the key.
    if (!key.pretransformed)
        s += "    if (pointSize.w != 0.0) {\n"
             "        float d = length(eye);\n"
             "        size = pointScale.w * size * sqrt(1.0 / max(pointScale.x + pointScale.y * d + pointScale.z * d * d, 1e-20));\n"
             "    }\n";
    // The upper limit is applied last and wins if the two limits cross.
    s += "    gl_PointSize = min(max(size, pointSize.y), pointSize.z);\n";
    // Has to stay the last call in main, since it copies the finished globals to the outputs.
    s += "    wf_write_varyings();\n}\n";
    return s;
}

// An argument register with its modifiers.
std::string Arg(uint8_t a, uint32_t stage)
{
    std::string r;
    switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: r = "vColor0"; break;
    case D3DTA_CURRENT: r = "current"; break;
    case D3DTA_TEXTURE: r = "texel" + N(stage); break;
    case D3DTA_TFACTOR: r = "textureFactor"; break;
    case D3DTA_SPECULAR: r = "vColor1"; break;
    case D3DTA_TEMP: r = "temp"; break;
    case D3DTA_CONSTANT: r = "stageConstant[" + N(stage) + "]"; break;
    default: r = "current"; break;
    }
    // Complement is applied before alpha replication, so a texture argument with both at stage 1
    // becomes `(vec4(1.0) - texel1).aaaa`. The parentheses make the swizzle cover the whole
    // difference and keep the text intact inside larger expressions.
    if (a & D3DTA_COMPLEMENT)
        r = "(vec4(1.0) - " + r + ")";
    if (a & D3DTA_ALPHAREPLICATE)
        r = r + ".aaaa";
    return r;
}

// The value of `op` over the three arguments, or "" when it is not drawn.
std::string Op(uint8_t op, const uint8_t args[3], uint32_t stage)
{
    // Each non-empty result is a vec4 expression without outer parentheses, so a caller that
    // appends a swizzle must add its own. The texel name refers to the variable PixelBody declares
    // for the same stage.
    const std::string a0 = Arg(args[0], stage), a1 = Arg(args[1], stage), a2 = Arg(args[2], stage);
    const std::string texel = "texel" + N(stage);
    switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return "2.0 * " + a1 + " * " + a2;
    case D3DTOP_MODULATE4X: return "4.0 * " + a1 + " * " + a2;
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "2.0 * (" + a1 + " + " + a2 + " - 0.5)";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    // mix weights its second operand, so in the blend operations alpha 1 selects argument 1 and
    // alpha 0 selects argument 2.
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", vColor0.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + texel + ".a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", textureFactor.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - " + texel + ".a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", current.a)";
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return a1 + " + " + a1 + ".a * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return a1 + " * " + a2 + " + " + a1 + ".a";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return "(1.0 - " + a1 + ".a) * " + a2 + " + " + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return "(vec4(1.0) - " + a1 + ") * " + a2 + " + " + a1 + ".a";
    // Colours are read as signed values around 0.5. Two arguments of (1, 0.5, 0.5) give 4 * 0.25 =
    // 1, filling every component.
    case D3DTOP_DOTPRODUCT3: return "vec4(clamp(4.0 * dot(" + a1 + ".rgb - 0.5, " + a2 + ".rgb - 0.5), 0.0, 1.0))";
    case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    // Argument 0 is the weight, per component: 0.25 gives a quarter of argument 1 and three
    // quarters of argument 2.
    case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return "";
    }
}

// Has to agree with the cases in Op: an operation accepted here but missing there would produce
// `vec4 c = ;`, which does not compile. Disable and 0 count as drawn because PixelBody handles
// them without calling Op.
bool OpDrawn(uint8_t op)
{
    return op == D3DTOP_DISABLE || op == 0 || (op <= D3DTOP_LERP && op != D3DTOP_PREMODULATE && op != D3DTOP_BUMPENVMAP &&
                                               op != D3DTOP_BUMPENVMAPLUMINANCE);
}

std::string PixelBody(const FixedKey& key)
{
    std::string s = "#version 450 core\n";
    s += kPixelBlock;
    s += kBlocks;
    // Samplers are declared only for textured stages, each bound to the unit with the stage's own
    // number. A texture value of 2 means a cube map, and any other non-zero value a 2D texture.
    for (uint32_t i = 0; i < kFixedStages; ++i)
        if (key.stage[i].texture)
            s += "layout(binding = " + N(i) + ") uniform " + (key.stage[i].texture == 2 ? "samplerCube" : "sampler2D") + " tex" + N(i) + ";\n";
    // AlphaPasses rounds alpha to the nearest 1/255 before comparing, so equality tests work as on
    // an 8-bit value: 0.5 becomes 128 / 255. The reference is not rounded, so it should already be
    // a multiple of 1/255. Function codes outside 1 to 7 pass everything.
    s += "void wf_read_varyings();\n"
         "layout(location = 0) out vec4 outColor;\n"
         "bool AlphaPasses(float a) {\n"
         "    int f = int(alphaParams.y);\n"
         "    float r = alphaParams.x;\n"
         "    a = floor(a * 255.0 + 0.5) / 255.0;\n"
         "    return f == 1 ? false : f == 2 ? a < r : f == 3 ? a == r : f == 4 ? a <= r : f == 5 ? a > r :\n"
         "           f == 6 ? a != r : f == 7 ? a >= r : true;\n"
         "}\n"
         "void main() {\n"
         "    wf_read_varyings();\n"
         "    vec4 current = vColor0, temp = vec4(0.0);\n";
    for (uint32_t i = 0; i < kFixedStages; ++i) {
        const FixedKey::Stage& st = key.stage[i];
        // The first disabled stage ends the chain, whatever later stages contain. If stage 0 is
        // disabled, the interpolated diffuse colour passes through.
        if (st.colorOp == D3DTOP_DISABLE || st.colorOp == 0)
            break;
        const FixedKey::Coord& c = key.coord[i];
        // An untextured stage reads white, so modulating by the texture leaves the other argument
        // unchanged.
        s += "    {\n        vec4 texel" + N(i) + " = vec4(1.0);\n";
        if (st.texture) {
            // Point sprites replace every stage's coordinates with the position inside the point.
            // Otherwise the fixed vertex stage has already placed the chosen set in vTex[i],
            // whereas behind a vertex shader the set is picked here.
            if (key.pointSprite)
                s += "        vec4 tc = vec4(gl_PointCoord, 0.0, 1.0);\n";
            else
                s += "        vec4 tc = vTex[" + N(key.vertexShader ? c.set % kFixedStages : i) + "];\n";
            // The divisor is the last component the transform produces: with a count of 3, (2, 4,
            // 2) becomes (1, 2, 1).
            if (!key.pointSprite && !key.vertexShader && c.projected && c.count >= 2)
                s += "        tc.xyz /= tc[" + N(c.count - 1u) + "];\n";
            s += "        texel" + N(i) + " = texture(tex" + N(i) + (st.texture == 2 ? ", tc.xyz);\n" : ", tc.xy);\n");
        }
        const std::string dest = st.result ? "temp" : "current";
        // Colour and alpha are both worked out before the destination is written, so the alpha
        // operation still sees the `current` and `temp` left by the previous stage.
        s += "        vec4 c = " + Op(st.colorOp, st.colorArg, i) + ";\n";
        if (st.colorOp == D3DTOP_DOTPRODUCT3)
            s += "        float a = c.r;\n";  // the dot product goes to alpha as well
        else if (st.alphaOp == D3DTOP_DISABLE || st.alphaOp == 0)
            s += "        float a = " + dest + ".a;\n";
        else
            s += "        float a = (" + Op(st.alphaOp, st.alphaArg, i) + ").a;\n";
        // Clamped after every stage, so an overbright result does not carry over: 4 * 0.5 * 0.8 =
        // 1.6 enters the next stage as 1.
        s += "        " + dest + " = clamp(vec4(c.rgb, a), 0.0, 1.0);\n    }\n";
    }
    if (key.specularAdd)
        s += "    current.rgb = clamp(current.rgb + vColor1.rgb, 0.0, 1.0);\n";
    // The alpha test runs on the stage result; fog afterwards changes only rgb.
    s += "    if (!AlphaPasses(current.a)) discard;\n"
         "    int mode = int(fogParams.w);\n"
         "    if (mode != 0) {\n";
    // Behind a vertex shader the depth is the eye distance, as in translated pixel shaders.
    s += key.vertexShader ? "        float d = 1.0 / gl_FragCoord.w;\n" : "        float d = abs(vFogDepth);\n";
    // f is the share of the unfogged colour that remains. In linear mode, with a start of 10 and
    // an end of 110, a depth of 60 gives 50 / 100 = 0.5. Mode 4 takes the interpolated value as
    // the factor itself, and a mode outside 1, 3 and 4 uses the squared exponential.
    s += "        float f = mode == 4 ? vFogDepth : mode == 3 ? (fogParams.y - d) / max(fogParams.y - fogParams.x, 1e-6)\n"
         "                : mode == 1 ? exp(-fogParams.z * d) : exp(-(fogParams.z * d) * (fogParams.z * d));\n"
         "        current.rgb = mix(fogColor.rgb, current.rgb, clamp(f, 0.0, 1.0));\n"
         "    }\n"
         "    outColor = current;\n"
         "}\n";
    return s;
}

} // namespace

bool FixedStagesDrawable(const FixedKey& key)
{
    // Stops at the same stage as the loop in PixelBody, so an unsupported operation behind a
    // disabled stage does not reject the key.
    for (const FixedKey::Stage& st : key.stage) {
        if (st.colorOp == D3DTOP_DISABLE || st.colorOp == 0)
            break;
        if (!OpDrawn(st.colorOp) || !OpDrawn(st.alphaOp))
            return false;
    }
    return true;
}

uint32_t FixedTextureOpCaps()
{
    uint32_t caps = 0;
    // Operation n sets bit n - 1, the layout of D3D's texture operation caps: D3DTOP_MODULATE is 4
    // and sets 0x8. Using OpDrawn keeps the reported caps in step with what FixedStagesDrawable
    // accepts.
    for (uint8_t op = D3DTOP_DISABLE; op <= D3DTOP_LERP; ++op)
        if (OpDrawn(op))
            caps |= 1u << (op - 1);
    return caps;
}

const std::vector<plat::ShaderVarying>& FixedVaryings()
{
    // Colours at 0 and 1, texture coordinates at 2 to 9 and the scalar fog depth at 10, matching
    // SourceOf. The list is built on the first call and lives until the program ends, so the
    // returned reference stays valid.
    static const std::vector<plat::ShaderVarying> kVaryings{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4},
                                                            {6, 4}, {7, 4}, {8, 4}, {9, 4}, {10, 1}};
    return kVaryings;
}

std::string FixedVertexShader(const FixedKey& key, const std::vector<plat::ShaderVarying>& outputs)
{
    static const char* const kSwizzle[] = {"", ".x", ".xy", ".xyz", ""};
    std::string decl, body;
    for (const plat::ShaderVarying& v : outputs) {
        decl += Varying("out", v);
        std::string source = SourceOf(v.location);
        // A requested output with no built-in source is still declared and written, so the next
        // stage reads a defined value.
        if (source.empty())
            source = "vec4(0.0, 0.0, 0.0, 1.0)";
        // A two-component output at location 3 becomes `wf_v3 = vTex[1].xy;`.
        body += "    wf_v" + N(v.location) + " = " + source + kSwizzle[v.components > 4 ? 4 : v.components] + ";\n";
    }
    // The order matters: the #version line in VertexBody must come first, and the declarations
    // must precede the function that assigns them.
    return VertexBody(key) + decl + "void wf_write_varyings() {\n" + body + "}\n";
}

std::string FixedPixelShader(const FixedKey& key, const std::vector<plat::ShaderVarying>& inputs)
{
    // Missing components read as D3D pads them: zero, with w one.
    static const char* const kPad[] = {"", ", 0.0, 0.0, 1.0)", ", 0.0, 1.0)", ", 1.0)", ")"};
    std::string decl, body;
    for (const plat::ShaderVarying& v : inputs) {
        const std::string target = SourceOf(v.location);
        const std::string name = "wf_v" + N(v.location);
        // An input the fixed stages have no use for is left undeclared; GL allows the previous
        // stage to write an output nobody reads.
        if (target.empty())
            continue;
        decl += Varying("in", v);
        if (v.location == 10)
            body += "    vFogDepth = " + name + (v.components > 1 ? ".x" : "") + ";\n";
        else
            body += "    " + target + " = vec4(" + name + kPad[v.components > 4 ? 4 : v.components] + ";\n";
    }
    return PixelBody(key) + decl + "void wf_read_varyings() {\n" + body + "}\n";
}

} // namespace plat::d3d::gl
