// The shader key of one pass and the "MShader.h" text written for it.

#include "MSShaderGen.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

using tKey = tMShader::tKey;

// Appends printf-formatted text (formats are the generator's own).
void Add(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text is built in a fixed 256-byte buffer, so one call adds at most 255 characters and a
// longer result is cut without notice. Long macro lines must therefore be split over several calls
// or appended directly.
void Add(std::string* out, const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, which can exceed the buffer, so
    // the count is limited to what was really written. A negative result, meaning a format error,
    // appends nothing.
    if (n > 0)
        out->append(line, std::min<size_t>(size_t(n), sizeof line - 1));
}

// Streams of one kind the mesh has; with no mesh every kind is plentiful.
int CountKind(const tMShaderMesh* mesh, int32_t kind)
{
    // This is large enough that Provides accepts any ordinary stream id, so a key built without a
    // mesh takes the effect's streams as given.
    if (!mesh)
        return 1 << 20;
    int n = 0;
    for (const tMShaderStream& s : mesh->streams)
        if (s.kind == kind)
            ++n;
    return n;
}

// The id is an ordinal among the mesh's streams of that kind, not a position in the whole list:
// with two UV streams, ids 0 and 1 pass and 2 fails.
bool Provides(const tMShaderMesh* mesh, int32_t kind, int32_t id)
{
    return id >= 0 && id < CountKind(mesh, kind);
}

// Major and minor version of "vs_2_0" / "ps_1_4"; 0.0 for an empty or bad text.
void ProfileVersion(const std::string& profile, uint8_t* major, uint8_t* minor)
{
    *major = *minor = 0;
    // The fixed positions matter: in "vs_2_0" index 3 is the major digit and index 5 the minor
    // one. Text of another shape leaves both at 0, which callers read as no shader.
    if (profile.size() < 6 || profile[2] != '_' || profile[4] != '_')
        return;
    const char a = profile[3], b = profile[5];
    if (a >= '0' && a <= '9')
        *major = uint8_t(a - '0');
    // A minor that is neither a digit nor x, as in "ps_2_a", also stays 0, so that profile counts
    // as 2.0.
    if (b >= '0' && b <= '9')
        *minor = uint8_t(b - '0');
    else if (b == 'x' || b == 'X')
        *minor = 0;
}

bool AtLeastPS2(const tKey& k) { return k.psMajor >= 2; }
bool ShaderModel3(const tKey& k) { return k.psMajor >= 3; }
// Version 0.0 stands for no pixel shader, so this depends on ProfileVersion zeroing both numbers
// for an empty profile.
bool HasPixelShader(const tKey& k) { return k.psMajor > 0 || k.psMinor > 0; }

// The picking material on a mesh whose instance records carry picking colours.
bool InstancesCarryPickingColours(const tMShaderMesh* mesh, const tMShaderMaterialEffect* material)
{
    if (!mesh || !material || !material->picking || !(mesh->flags & kMShaderMesh_InstanceData))
        return false;
    // The code list ends at MSINSTANCE_END or at the end of the array, whichever comes first;
    // codes after the end mark are ignored.
    for (uint8_t code : mesh->instanceCodes) {
        if (code == MSINSTANCE_END)
            break;
        if (code == MSINSTANCE_PICKID)
            return true;
    }
    return false;
}

}  // namespace

// Collects what the pass, mesh, material and shadow and fog settings ask for, then hands out
// output registers in a fixed order that WritePrelude later turns into names. passIndex must be a
// valid index into technique.passes. Mesh and material may be null. The material is not const
// because the amounts of its mode 4 layers are copied into its blendParams here.
tMShader::tKey tMShader::BuildKey(const tMShaderMesh* mesh, tMShaderMaterialEffect* material,
                                  const tMShaderTechnique& technique, int techniqueIndex, int passIndex) const
{
    tKey k;
    k.technique = technique.id;
    // The key keeps five bits of the technique index and three of the pass index, so technique
    // index 33 is stored as 1. The pass lookup below uses the unmasked value.
    k.techniqueIndex = uint8_t(techniqueIndex & 31);
    k.passIndex = uint8_t(passIndex & 7);
    const tMShaderPass& pass = technique.passes[size_t(passIndex)];
    uint8_t vsMinor = 0;
    ProfileVersion(pass.vsProfile, &k.vsMajor, &vsMinor);
    if (pass.vsProfile.empty())
        k.vsMajor = 0;
    ProfileVersion(pass.psProfile, &k.psMajor, &k.psMinor);
    const bool skinned = mesh && mesh->skinned;
    // A pass without a vertex profile is fixed function, and so is one without a pixel profile
    // unless the mesh is skinned. Skinning keeps the vertex shader alive even when there is no
    // pixel shader.
    if (pass.vsProfile.empty() || (pass.psProfile.empty() && !skinned)) {
        // Starting again from a default key drops the versions already parsed, so fixed-function
        // keys differ only in their technique and pass fields.
        k = tKey();
        k.technique = technique.id;
        k.techniqueIndex = uint8_t(techniqueIndex & 31);
        k.passIndex = uint8_t(passIndex & 7);
        k.fixedFunction = true;
        return k;
    }

    // What the mesh and the effect's streams give.
    bool normals = false, tangents = false, colourFound = false;
    int32_t lowestColour = 0;
    int textures = 0, slots = 0;
    if (material) {
        for (const tMShaderStream& s : material->streams) {
            if (s.kind == MSSTREAM_END)
                break;
            if (s.kind == MSSTREAM_NORMXYZ && Provides(mesh, MSSTREAM_NORMXYZ, s.id)) {
                normals = true;
            } else if (s.kind == MSSTREAM_RGBA && Provides(mesh, MSSTREAM_RGBA, s.id)) {
                // The effect may list colour streams in any order; the lowest id wins. The
                // separate found flag is needed because 0 is itself a valid id.
                if (!colourFound || s.id < lowestColour)
                    lowestColour = s.id;
                colourFound = true;
            } else if (s.kind == MSSTREAM_UV && textures < 7) {
                // A UV stream the mesh lacks falls back to source 0 instead of being dropped, so
                // the effect's later textures keep their positions.
                const uint8_t source = Provides(mesh, MSSTREAM_UV, s.id) ? uint8_t(std::min(s.id, 15)) : 0;
                uint8_t slot = uint8_t(slots);
                // Textures reading the same source share one interpolator slot. Sources 0, 1, 0
                // give slots 0, 1, 0 and a slot count of 2, because the third texture finds its
                // source at the first entry.
                for (int t = 0; t < textures; ++t)
                    if (k.texSource[t] == source)
                        slot = k.texSlot[t];
                if (slot == slots)
                    ++slots;
                k.texSource[textures] = source;
                k.texSlot[textures] = slot;
                ++textures;
            } else if ((s.kind == MSSTREAM_TANXYZFLIP || s.kind == MSSTREAM_BUMPMAT) &&
                       Provides(mesh, MSSTREAM_TANXYZFLIP, s.id)) {
                // Tangents bring normals with them, even when the effect lists no normal stream.
                // Both tangent kinds are checked against the mesh's MSSTREAM_TANXYZFLIP streams.
                tangents = normals = true;
            }
        }
    }
    // Unused entries must not hold a real slot number, since WritePrelude finds a slot's source by
    // searching this array.
    for (int t = textures; t < 7; ++t)
        k.texSlot[t] = tKey::kNone;

    const uint32_t ms = technique.msInterface;
    const bool noLighting = (ms & kMSInterface_NOLIGHTING) != 0;
    const uint32_t matFlags = material ? material->materialFlags : 0;
    const uint32_t meshFlags = mesh ? mesh->flags : 0;
    const bool useNormals = !noLighting && normals;
    // Below pixel shader 2 the tangents are dropped, but the normals they implied still count, so
    // the mesh is lit without normal mapping.
    const bool useTangents = !noLighting && tangents && AtLeastPS2(k);

    k.colourStream = (ms & kMSInterface_AUTORGB) && colourFound;
    k.lighting = useNormals || useTangents;
    k.pointSize = (ms & kMSInterface_PSIZE) != 0;
    // Tangents force per-pixel lighting whatever the technique or material flags say.
    k.perPixel = (k.lighting && ((ms & kMSInterface_PPL) || (matFlags & kMShaderMat_PerPixelLighting))) || useTangents;
    // The registers the technique claims for itself come first; the ones handed out below are
    // numbered after them.
    k.numColour = uint8_t(std::min<uint32_t>(technique.colour, 3));
    k.numTexCoord = uint8_t(std::min<uint32_t>(technique.texCoord, 15));
    // The value packs characters: the top byte is the register digit and the two lowest bytes are
    // the components. With '1' on top and 'z', 'w' at the bottom, WritePrelude names
    // vTexCoord1.zw. A top byte outside '0' to '7' leaves the fields at their defaults.
    if (technique.normalMapTexC) {
        const char reg = char(technique.normalMapTexC >> 24);
        if (reg >= '0' && reg <= '7') {
            k.normalMapReg = uint8_t(reg - '0');
            k.normalMapComp[0] = char(technique.normalMapTexC >> 8);
            k.normalMapComp[1] = char(technique.normalMapTexC);
        }
    }
    // Mode 4 on the first layer blends by a constant value, and that alone turns colour modulation
    // on.
    const bool firstLayerByValue = material && material->layers[0].mode == 4;
    k.colourMod = !noLighting && (firstLayerByValue || (matFlags & kMShaderMat_ColourMod) ||
                                  (meshFlags & kMShaderMesh_ColourMod));

    // Registers, in this order. Counts stop at the register files' ends.
    auto nextTex = [&k]() -> uint8_t {
        // Once 15 registers are taken, vTexCoord14 being the last, a request gets kNone. The
        // feature then has no register name, so earlier requests take priority over later ones.
        if (k.numTexCoord >= 15)
            return tKey::kNone;
        return k.numTexCoord++;
    };
    // The picking colour of an instance record reaches the pixel shader in
    // the copied colour; without a colour stream it has a register of its own.
    if (k.colourStream)
        k.copyRGB = uint8_t(lowestColour & 1);
    else if (InstancesCarryPickingColours(mesh, material) && k.numColour < 3)
        k.copyRGB = k.numColour++;
    // The vertex shader's colour result needs its own register when it comes from a colour stream,
    // colour modulation or vertex lighting. With three colours already in use, lightColour is not
    // assigned.
    if ((k.colourStream || k.colourMod || (k.lighting && !k.perPixel)) && k.numColour < 3)
        k.lightColour = k.numColour++;
    // Two UV slots share one register, the first in xy and the second in zw, so the count is
    // halved rounding up. With one register taken and three slots, autoUV is 1 and the count
    // becomes 3. The block is placed whole or not at all.
    if ((ms & kMSInterface_AUTOUV) && slots > 0 && k.numTexCoord + (slots + 1) / 2 <= 15) {
        k.autoUV = k.numTexCoord;
        k.autoSlots = uint8_t(slots);
        k.numTexCoord = uint8_t(k.numTexCoord + (slots + 1) / 2);
    } else {
        // No slots were placed, so the texture map is cleared to agree with that.
        for (int t = 0; t < 7; ++t)
            k.texSlot[t] = tKey::kNone;
    }
    k.worldPos = nextTex();
    // Per-pixel lighting interpolates the normal in a texture coordinate of its own; vertex
    // lighting reuses the light colour register.
    if (useNormals || useTangents)
        k.normal = k.perPixel ? nextTex() : k.lightColour;
    if (useTangents)
        k.tangent = nextTex();
    // Shadows are opt-in below pixel shader 2 and opt-out from there on, with a different mesh
    // flag for each case.
    const bool shadowsAsked = (meshFlags & kMShaderMesh_RequestShadows) ||
                              (AtLeastPS2(k) && !(meshFlags & kMShaderMesh_NoShadowsPS2));
    if (!noLighting && !(matFlags & kMShaderMat_NoShadows) && shadowsAsked && m_shadowMaps > 0) {
        k.shadow0 = nextTex();
        // The second shadow register is used only with exactly two maps, shadow mode 3 and pixel
        // shader 2 or higher, and always follows a request for the first.
        if (m_shadowMaps == 2 && m_shadowMode == 3 && AtLeastPS2(k))
            k.shadow1 = nextTex();
    }
    // The light vectors form an array, so they need two neighbouring registers and are left out if
    // only one remains. Both are reserved even when MS_NUMLIGHTS is 1, and the struct writer skips
    // both.
    if (k.perPixel && k.numTexCoord + 2 <= 15) {
        k.light = k.numTexCoord;
        k.numTexCoord = uint8_t(k.numTexCoord + 2);
    }
    if (skinned) {
        k.skin = true;
        // A weight count of 0 is raised to 1 and anything above 4 is lowered to 4.
        k.bones = uint8_t(std::clamp<uint32_t>(mesh->maxWeights, 1, 4));
        k.dualQuaternion = mesh->dualQuaternion && (matFlags & kMShaderMat_DualQuaternion);
    }
    k.fog = m_fog && !(ms & kMSInterface_NOFOG) && !(matFlags & kMShaderMat_NoFog);
    k.texTransform = material && material->texTransform && (ms & kMSInterface_AUTOUV);
    if (material)
        for (int i = 0; i < 7; ++i) {
            // Modes outside 1 to 7 become 0, the plain replace blend. The amount of a mode 4 layer
            // stays out of the key, so materials that differ only in that amount can have equal
            // keys.
            const int32_t mode = material->layers[i].mode;
            k.blend[i] = uint8_t(mode >= 1 && mode <= 7 ? mode : 0);
            if (mode == 4)
                material->blendParams[i] = material->layers[i].value;
        }
    // Instance inputs are numbered after the mesh's own registers. The codes only set flags, so
    // their order in the list does not affect the numbering done by tInstanceRegs.
    if (mesh && (mesh->flags & kMShaderMesh_InstanceData)) {
        k.instTexReg = uint8_t(std::min<uint32_t>(mesh->ownTexCoords, 15));
        k.instColourReg = uint8_t(std::min<uint32_t>(mesh->ownColours, 3));
        for (uint8_t code : mesh->instanceCodes) {
            if (code == MSINSTANCE_END)
                break;
            switch (code) {
            case MSINSTANCE_WORLDPOS: k.instPos = true; break;
            case MSINSTANCE_WORLDMATRIX: k.instMatrix = true; break;
            case MSINSTANCE_UVOFFSET: k.instUVOffset = true; break;
            case MSINSTANCE_UVSCALE: k.instUVScale = true; break;
            // Instance colours are read only when the pass modulates colour, and picking ids only
            // under a picking material; otherwise no colour register is set aside for them.
            case MSINSTANCE_COLOURMOD: k.instColourMod = k.colourMod; break;
            case MSINSTANCE_PICKID: k.instPickId = material && material->picking; break;
            default: break;
            }
        }
    }
    return k;
}

namespace {

// Registers of the instance inputs, in a fixed order after the mesh's own.
struct tInstanceRegs {
    // A value of -1 means the input is absent; WritePrelude tests for that before using a number.
    int pos = -1, matrix = -1, offset = -1, scale = -1, colourMod = -1, pick = -1;
    explicit tInstanceRegs(const tKey& k)
    {
        // Starting at texture register 1 with a matrix and a UV offset, the matrix takes 1 to 4
        // and the offset 5. Changing the order of these tests changes which register each input is
        // read from.
        int t = k.instTexReg, c = k.instColourReg;
        if (k.instPos)
            pos = t++;
        if (k.instMatrix) {
            matrix = t;
            t += 4;
        }
        if (k.instUVOffset)
            offset = t++;
        if (k.instUVScale)
            scale = t++;
        if (k.instColourMod)
            colourMod = c++;
        if (k.instPickId)
            pick = c++;
    }
};

struct tMacro {
    const char* head;
    int section;  // Pre section; Post is the next
};

}  // namespace

// Writes the text in dependency order: feature switches, the caller's defines, the output struct,
// register names, the seven statement macros, layer blends and finally the includes. The key
// decides the generated code, while the sections and the hook can add to or replace the default
// body of a statement macro.
std::string tMShader::WritePrelude(const tKey& k, const tDefineList& defines, const tSections& sections)
{
    std::string o;
    o.reserve(4096);
    const bool sm3 = ShaderModel3(k);
    const tInstanceRegs inst(k);
    if (sm3)
        o += "#define MS_SHADERMODEL3\n";
    if (!HasPixelShader(k))
        o += "#define MS_FIXEDFUNCTION\n";
    if (k.instPickId)
        o += "#define MS_INSTANCED_PICKING\n";
    if (k.skin)
        Add(&o, "#define MS_NUMBONESPERVERT %d\n", k.bones);
    if (k.skin && k.dualQuaternion)
        o += "#define MS_DUALQUATERNION\n";
    if (k.lighting) {
        // This must come before VSOutput, whose light array uses MS_NUMLIGHTS as its size.
        Add(&o, "#define MS_NUMLIGHTS %d\n", sm3 ? 2 : 1);
        o += k.perPixel ? "#define MS_PERPIXELLIGHTING\n" : "#define MS_VERTEXLIGHTING\n";
        if (k.tangent != tKey::kNone)
            o += "#define MS_NORMALMAPPING\n";
    }
    if (k.colourStream)
        o += "#define MS_COLORSTREAM\n";
    if (k.colourMod)
        o += "#define MS_COLORMOD\n";
    if (k.colourStream || k.colourMod)
        o += "#define MS_USECOLORFROMVERTEX\n";
    if (k.fog)
        o += "#define MS_FOG\n";
    if (k.texTransform)
        o += "#define MS_TEXTRANSFORM\n";
    // The defines are appended as they are, so each must bring its own newline or the next text
    // runs on from it.
    for (const std::string& d : defines)
        o += d;

    // The vertex output, which is the pixel input too.
    o += "struct VSOutput\n{\n";
    o += "\tfloat4\tvPosition\t\t: POSITION;\n";
    // Below shader model 3 the fog output exists even without fog, and MSTransform then sets it to
    // 1.0. The two conditions must stay in step.
    if (k.fog || !sm3)
        o += "\tfloat \tfFog\t\t\t: FOG;\n";
    for (int i = 0; i < k.numColour; ++i)
        Add(&o, "\tfloat4\tvColor%d\t\t: COLOR%d;\n", i, i);
    for (int i = 0; i < k.numTexCoord; ++i) {
        // The array covers two registers: the extra increment here and the loop's own step over
        // both, so no separate member is declared for the second.
        if (i == k.light) {
            Add(&o, "\tfloat4\tvTexCoord%d[MS_NUMLIGHTS]\t: TEXCOORD%d;\n", i, i);
            ++i;
            continue;
        }
        Add(&o, "\tfloat4\tvTexCoord%d\t\t: TEXCOORD%d;\n", i, i);
    }
    if (k.pointSize)
        o += "\tfloat \tfPSize\t\t: PSIZE;\n";
    o += "};\n";
    o += "#define PSInput VSOutput\n";

    // Register names.
    if (k.copyRGB != tKey::kNone)
        Add(&o, "#define MS_COPYRGB vColor%d\n", k.copyRGB);
    if (k.lightColour != tKey::kNone)
        Add(&o, "#define MS_LIGHTCOLOR vColor%d\n", k.lightColour);
    if (k.autoUV != tKey::kNone) {
        // Instance offset and scale apply only to slots that read the same source as the first
        // texture. They are tested before the material's texture transform, so they win where both
        // are present.
        const uint8_t source0 = k.texSource[0];
        for (int slot = 0; slot < k.autoSlots; ++slot) {
            int source = 0;
            // Several textures may share this slot, but they then share the source too, so the
            // first match is enough.
            for (int t = 0; t < 7; ++t)
                if (k.texSlot[t] == slot) {
                    source = k.texSource[t];
                    break;
                }
            if (source == source0 && inst.offset >= 0 && inst.scale >= 0)
                Add(&o, "#define MS_INPUTUV%d In.vTexCoord%d.xy * In.vTexCoord%d.zw + In.vTexCoord%d.xy\n", slot,
                    source, inst.scale, inst.offset);
            else if (source == source0 && inst.offset >= 0)
                Add(&o, "#define MS_INPUTUV%d In.vTexCoord%d.xy + In.vTexCoord%d.xy\n", slot, source, inst.offset);
            else if (source == source0 && inst.scale >= 0)
                Add(&o, "#define MS_INPUTUV%d In.vTexCoord%d.xy * In.vTexCoord%d.xy\n", slot, source, inst.scale);
            else if (k.texTransform && slot == k.texSlot[0])
                Add(&o, "#define MS_INPUTUV%d (In.vTexCoord%d.xy * vMSVTexTransform.xy + vMSVTexTransform.zw)\n",
                    slot, source);
            else
                Add(&o, "#define MS_INPUTUV%d In.vTexCoord%d.xy\n", slot, source);
        }
        for (int slot = 0; slot < k.autoSlots; ++slot)
            Add(&o, "#define MS_AUTOUV%d vTexCoord%d.%s\n", slot, k.autoUV + slot / 2, slot % 2 ? "zw" : "xy");
        // An odd slot count leaves the zw half of the last register free, and this names it. With
        // autoUV 1 and three slots it is vTexCoord2.zw.
        if (k.autoSlots % 2)
            Add(&o, "#define MS_SETAUTOUV vTexCoord%d.zw\n", k.autoUV + k.autoSlots / 2);
    }
    if (k.worldPos != tKey::kNone) {
        Add(&o, "#define MS_WORLDPOS vTexCoord%d\n", k.worldPos);
        Add(&o, "#define MS_DEPTH vTexCoord%d.w\n", k.worldPos);
    }
    if (k.lighting && k.normal != tKey::kNone) {
        if (k.perPixel)
            Add(&o, "#define MS_NORMAL vTexCoord%d\n", k.normal);
        else
            Add(&o, "#define MS_NORMAL vColor%d\n", k.normal);
    }
    if (k.tangent != tKey::kNone) {
        Add(&o, "#define MS_TANGENT vTexCoord%d\n", k.tangent);
        // The normal map coordinate comes from the technique if it named one, else from the first
        // automatic UV slot, else from vTexCoord0.
        if (k.normalMapReg != tKey::kNone)
            Add(&o, "#define MS_NORMALMAPTEXC vTexCoord%c.%c%c\n", char('0' + k.normalMapReg), k.normalMapComp[0],
                k.normalMapComp[1]);
        else if (k.autoUV != tKey::kNone)
            o += "#define MS_NORMALMAPTEXC MS_AUTOUV0\n";
        else
            o += "#define MS_NORMALMAPTEXC vTexCoord0.xy\n";
    }
    if (k.shadow0 != tKey::kNone)
        Add(&o, "#define MS_SHADOW0 vTexCoord%d\n", k.shadow0);
    if (k.shadow1 != tKey::kNone)
        Add(&o, "#define MS_SHADOW1 vTexCoord%d\n", k.shadow1);
    if (k.light != tKey::kNone)
        Add(&o, "#define MS_LIGHT vTexCoord%d\n", k.light);
    if (k.userTexCoord != tKey::kNone)
        for (int i = 0; i < k.userCount; ++i)
            Add(&o, "#define MS_USERTEXCOORD%d vTexCoord%d\n", i, k.userTexCoord + i);

    // The statement macros: fixed code, sections, hooks and default code.
    tMSOverload* hook = GetHook();
    const bool tangent = k.tangent != tKey::kNone;
    // Each macro is written as head, fixed code, pre section, hook text, default code, post
    // section and post hook text. The index ties together the heads table, the switches and the
    // section pairs, so a new macro must be added at the same position in all of them.
    for (int m = 0; m < 7; ++m) {
        static const char* const kHeads[7] = {
            "#define MSTransform(In, Out) ",
            "#define MSFog(In, Out) ",
            "#define MSVertexLighting(In, Out, AddLights) ",
            "#define MSShadowTransform(In, Out) ",
            "#define MSProcessPixel(In) ",
            "#define MSShadow(In) ",
            "#define MSPixelLighting(In, Diffuse, AddLights, Shadow) ",
        };
        o += kHeads[m];
        std::string def;
        switch (m) {
        case 0:
            if (!k.fog && !sm3)
                o += "Out.fFog = 1.0; ";
            if (k.pointSize)
                o += "Out.vTexCoord0 = 0.0; ";
            // The backslash before the newline continues the #define; a bare newline would end the
            // macro early. This code and the picking line go straight to the output, so they stay
            // even if the default transform is replaced.
            if (inst.colourMod >= 0)
                Add(&o, "vMSVColorMod = In.vColor%d; \\\n", inst.colourMod);
            if (inst.pick >= 0)
                Add(&o, "float4 vMS_VPickID = In.vColor%d; \\\n", inst.pick);
            if (k.skin) {
                // The default declares vMS_VPosition, and vMS_VNormal when lit, as locals that
                // later macros read. MSTransform must therefore be used first and in the same
                // scope. Tangents are tested first because they also set lighting.
                def = tangent      ? "float3 vMS_VNormal; float4 vMS_VPosition = MSTransformSkinWithBumpFn(In, Out, vMS_VNormal)"
                      : k.lighting ? "float3 vMS_VNormal; float4 vMS_VPosition = MSTransformSkinWithNormalFn(In, Out, vMS_VNormal)"
                                   : "float4 vMS_VPosition = MSTransformSkinFn(In, Out)";
            } else {
                // The instance transform changes mMSVWorld before the transform function runs. It
                // is part of the default code, so a hook or section that drops the default drops
                // it too. A position takes precedence over a matrix, and skinned meshes use
                // neither.
                if (inst.pos >= 0)
                    Add(&def, "mMSVWorld[3] = MSWorldMul3(In.vTexCoord%d, mMSVWorld); \\\n", inst.pos);
                else if (inst.matrix >= 0)
                    Add(&def,
                        "mMSVWorld = mul(float4x4(In.vTexCoord%d, In.vTexCoord%d, In.vTexCoord%d, In.vTexCoord%d), "
                        "mMSVWorld); \\\n",
                        inst.matrix, inst.matrix + 1, inst.matrix + 2, inst.matrix + 3);
                def += tangent      ? "float3 vMS_VNormal; float4 vMS_VPosition = MSTransformWithBumpFn(In, Out, vMS_VNormal)"
                       : k.lighting ? "float3 vMS_VNormal; float4 vMS_VPosition = MSTransformWithNormalFn(In, Out, vMS_VNormal)"
                                    : "float4 vMS_VPosition = MSTransformFn(In, Out)";
            }
            break;
        case 1:
            // Without fog the default is empty, so shaders can use MSFog unconditionally.
            if (k.fog)
                def = "MSFogFn(In, Out)";
            break;
        case 2:
            // With lighting off, the light colour is just the vertex colour, the modulation colour
            // or their product; with none of these the macro has no default.
            if (k.lighting)
                def = "MSVertexLightingFn(In, Out, vMS_VNormal, AddLights)";
            else if (k.colourStream)
                def = k.colourMod ? "Out.MS_LIGHTCOLOR = In.vColor0 * vMSVColorMod" : "Out.MS_LIGHTCOLOR = In.vColor0";
            else if (k.colourMod)
                def = "Out.MS_LIGHTCOLOR = vMSVColorMod";
            break;
        case 3:
            if (k.shadow1 != tKey::kNone)
                def = "MSShadowTransform2Fn(In, Out)";
            else if (k.shadow0 != tKey::kNone)
                def = "MSShadowTransform1Fn(In, Out)";
            break;
        case 4:
            // The two locals declared here are what per-pixel lighting and the MSGetNormal and
            // MSGetSpecularMultiplier macros read, so MSProcessPixel has to come before them in
            // the pixel shader.
            def = "float4 vMS_Params; float3 vMS_Normal = MSProcessPixelFn(In, vMS_Params)";
            break;
        case 5:
            // With no shadow map the macro is the constant 1.0, so it still works as a value in an
            // expression.
            def = k.shadow1 != tKey::kNone   ? "MSShadow2Fn(In)"
                  : k.shadow0 != tKey::kNone ? "MSShadow1Fn(In)"
                                             : "1.0";
            break;
        case 6:
            def = k.perPixel ? "MSPixelLightingFn(In, Diffuse, AddLights, Shadow, vMS_Normal, vMS_Params)"
                             : "MSPixelLightingVertexFn(In, Diffuse, AddLights, Shadow)";
            break;
        }
        // Sections lie in pairs, so macro 3, MSShadowTransform, uses 6 and 7.
        const int pre = 2 * m, post = pre + 1;
        o += sections.text[pre];
        // The section's own text is always written; its keep flag decides whether the hook and the
        // default follow. The hook's text goes before the default, and a false return leaves the
        // default out.
        if (sections.keep[pre]) {
            std::string text;
            bool useDefault = true;
            switch (m) {
            case 0: useDefault = hook->PreMSTransform(k, &text); break;
            case 1: useDefault = hook->PreMSFog(k, &text); break;
            case 2: useDefault = hook->PreMSVertexLighting(k, &text); break;
            case 3: useDefault = hook->PreMSShadowTransform(k, &text); break;
            case 4: useDefault = hook->PreMSProcessPixel(k, &text); break;
            case 5: useDefault = hook->PreMSShadow(k, &text); break;
            case 6: useDefault = hook->PreMSPixelLighting(k, &text); break;
            }
            o += text;
            if (useDefault)
                o += def;
        }
        o += sections.text[post];
        // A post hook can only add text, as there is no default code after the macro to suppress.
        if (sections.keep[post]) {
            std::string text;
            switch (m) {
            case 0: hook->PostMSTransform(k, &text); break;
            case 1: hook->PostMSFog(k, &text); break;
            case 2: hook->PostMSVertexLighting(k, &text); break;
            case 3: hook->PostMSShadowTransform(k, &text); break;
            case 4: hook->PostMSProcessPixel(k, &text); break;
            case 5: hook->PostMSShadow(k, &text); break;
            case 6: hook->PostMSPixelLighting(k, &text); break;
            }
            o += text;
        }
        // The automatic UV copy is attached to the end of MSTransform, after hooks and sections,
        // so replacing the default does not lose it. Three slots call MSAutoUV3Fn.
        if (m == 0 && k.autoUV != tKey::kNone)
            Add(&o, "; MSAutoUV%dFn(In, Out)\n", k.autoSlots);
        else
            o += "\n";
    }

    // Layer blends.
    for (int i = 0; i < 7; ++i) {
        // vColor1 is the colour so far and vColor2 the layer's. Mode 3 mixes by the layer's alpha:
        // 0.2 and 0.8 at alpha 0.5 give 0.5. Mode 4 does the same with fBlend at the layer's
        // index, and mode 0 simply takes the layer's colour.
        Add(&o, "#define MSBlend%d(vColor1, vColor2) ", i);
        switch (k.blend[i]) {
        case 1: o += "vColor1 + vColor2\n"; break;
        case 2: o += "vColor1 - vColor2\n"; break;
        case 3: o += "(vColor2 - vColor1) * vColor2.a + vColor1\n"; break;
        case 4: Add(&o, "(vColor2 - vColor1) * fBlend[%d] + vColor1\n", i); break;
        case 5: o += "vColor1 * vColor2\n"; break;
        case 6: o += "vColor1 * vColor2.a + vColor2\n"; break;
        case 7: o += "vColor1 * vColor2.a\n"; break;
        default: o += "vColor2\n"; break;
        }
    }

    o += "#define MSGetVertexPosition(In) vMS_VPosition\n";
    o += "#define MSGetVertexNormal(In) vMS_VNormal\n";
    o += "#define MSCalculateVertexDiffuseLight(In, Diffuse, Direction, Intensity) "
         "MSCalculateVertexDiffuseLightFn(In, Diffuse, Direction, Intensity, vMS_VNormal)\n";
    o += "#define MSGetNormal(In) vMS_Normal\n";
    o += "#define MSGetSpecularMultiplier(In) vMS_Params.y\n";
    o += "#define MSCalculatePixelDiffuseLight(In, Diffuse, Direction, Intensity) "
         "MSCalculatePixelDiffuseLightFn(In, Diffuse, Direction, Intensity, vMS_Normal)\n";
    // The includes come last so that the headers are preprocessed with all the macros above
    // already defined.
    o += "#include \"MSCore.h\"\n";
    o += "#include \"MSUser.h\"\n";
    o += "\n";
    return o;
}

// Works on a copy of the key and writes the prelude with no extra defines and freshly reset
// sections; the mesh and material are not consulted.
std::string tMShader::GetPreludeText(const tMShaderMesh*, const tMShaderMaterialEffect*, const tKey& key)
{
    tKey k = key;
    if (k.userCount) {
        // User registers are taken off the end of the count: 6 with 2 user registers becomes 4.
        // The minimum keeps the unsigned value from wrapping below zero.
        k.numTexCoord = uint8_t(k.numTexCoord - std::min(k.numTexCoord, k.userCount));
        k.userCount = 0;
        k.userTexCoord = tKey::kNone;
    }
    // Raising the major version to at least 3 means this text always has MS_SHADERMODEL3, never
    // MS_FIXEDFUNCTION, and two lights when lit, whatever the pass's own profile is.
    k.psMajor = std::max<uint8_t>(k.psMajor, 3);
    tSections sections;
    sections.Reset();
    std::string text = WritePrelude(k, tDefineList(), sections);
    const size_t brace = text.find('{');
    if (brace != std::string::npos)
        text[brace] = '(';
    return text;
}
