/*
 * Fits the game's own shading into generated shaders. Setup classifies a mesh and material by
 * name, group and key, returns a mask of feature bits, and adjusts the key, the defines and the
 * material to suit. The Pre and Post methods test the same bits in key.hookFeatures and answer
 * with the shader text for one stage, so a bit and the defines its text relies on must change
 * together. SH_InitShaders installs the hook and prepares the textures and the grass stencil
 * material.
 */
#include "Shared/Render/SHShaderHooks.h"

#include "PCModel.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXMaterial.h"

#include <cstdio>
#include <string_view>

namespace {

// The generator is given a pointer to this object, so it has static lifetime.
tSHShaderOverload g_overload;

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A key whose registers word has a tangent: the mesh is bump mapped.
bool BumpFormat(const tMShader::tKey& key) { return key.tangent != tMShader::tKey::kNone; }

// A format may use fewer than four numbers, as printf ignores the surplus; text beyond 255
// characters is cut.
void AddDefinef(tMShader::tDefineList* defines, const char* format, int a, int b = 0, int c = 0, int d = 0)
{
    char line[256];
    std::snprintf(line, sizeof line, format, a, b, c, d);
    tMShader::AddDefine(defines, line);
}

// Materials that take no game code at all.
constexpr std::string_view kPlainMaterials[] = {"wireframe",  "lightmap",        "doublesidedshadowbuffer",
                                                "alphashadowbuffer", "pickingmode", "grasstemplate"};

}  // namespace

uint32_t tSHShaderOverload::Setup(const tMShaderMesh* mesh, tMShaderMaterialEffect* material, bool skinned,
                                  tMShader::tKey* key, tMShader::tDefineList* defines, std::string* source)
{
    // Cleared before the argument check, so a caller's string never keeps old text even when 0 is
    // returned.
    if (source)
        source->clear();
    if (!material || !key || !defines)
        return 0;
    // Mesh may be null. Past the hasModel return further down it is known to be valid, which the
    // loop over its group names relies on.
    const bool hasModel = mesh && mesh->hasModel;
    // Only the first group name decides crowd and clubs, while the ig_ test below looks through
    // all of them. The views point into the mesh's strings and own nothing.
    const std::string_view group = hasModel && !mesh->groupNames.empty() ? mesh->groupNames[0] : std::string_view();
    const std::string_view modelName = hasModel ? std::string_view(mesh->modelName) : std::string_view();
    const std::string_view name = material->materialName;
    const std::string_view effect = material->effectName;
    const int b = key->instTexReg;

    const bool crowd = hasModel && group == "crowd";
    // These defines come before the early returns because the crowd's shadowbuffer variant leaves
    // at the next test and would otherwise miss them. With b = 2 the matrix takes vTexCoord2 to
    // vTexCoord5 and DATA_TEX is vTexCoord6.
    if (crowd) {
        AddDefinef(defines, "INSTANCE_POS\tfloat4x4(In.vTexCoord%d, In.vTexCoord%d, In.vTexCoord%d, In.vTexCoord%d)", b,
                   b + 1, b + 2, b + 3);
        AddDefinef(defines, "DATA_TEX vTexCoord%d", b + 4);
    }
    if (name == "shadowbuffer")
        return crowd ? uint32_t(kSHShader_CrowdShadow) : 0u;
    for (std::string_view plain : kPlainMaterials)
        if (name == plain)
            return 0;
    // Returned as the only bit, so no luminance, atmosphere or clip text is added to it later.
    if (name == "water_new")
        return kSHShader_NewWater;
    if (!hasModel)
        return 0;  // 2D and post-process materials
    if (group == "clubs" && StartsWith(modelName, "hud_"))
        return 0;

    uint32_t mask = 0;
    const bool transparent = material->transparency != 0;
    const bool grassBlades = effect == "msgrassblades";
    if (transparent) {
        mask |= kSHShader_Transparent;
    } else if (!grassBlades) {
        // Opaque materials lose the alpha test here; skinned meshes outside the crowd and treeline
        // materials get a clip in the pixel text instead.
        material->alphaTestOff = true;
        if ((skinned && !crowd) || StartsWith(name, "treeline"))
            mask |= kSHShader_AlphaClip;
    }

    bool igModel = StartsWith(modelName, "ig_");
    for (const std::string& g : mesh->groupNames)
        igModel = igModel || StartsWith(g, "ig_");

    // Skinned meshes are left out unless they are crowd or carry an ig_ name. Hands and the two
    // water names get luminance without atmosphere, so their fog flag stays as it was.
    if (!StartsWith(name, "sky") && !grassBlades && !transparent && (!skinned || crowd || igModel)) {
        mask |= kSHShader_Luminance;
        if (!StartsWith(modelName, "hands") && name != "water" && name != "murkywater") {
            mask |= kSHShader_Atmosphere;
            key->fog = false;  // the atmosphere terms take its place
            tMShader::AddDefine(defines, "Lin MS_USERTEXCOORD0");
            // Lin always takes the first user coordinate. Per-pixel keys put Fex in MS_LIGHT[1]
            // and need one coordinate; the others need a second one for Fex.
            if (key->perPixel) {
                tMShader::AddUserTexCoords(key, 1);
                tMShader::AddDefine(defines, "Fex MS_LIGHT[1]");
            } else {
                tMShader::AddUserTexCoords(key, 2);
                tMShader::AddDefine(defines, "Fex MS_USERTEXCOORD1");
            }
        }
    }

    if (StartsWith(modelName, "sandedge")) {
        mask |= kSHShader_BunkerDetail;
        tMShader::AddDefine(defines, "BUNKER_DETAIL");  // its detail sampler
    }
    if (StartsWith(modelName, "wateredge"))
        mask |= kSHShader_WaterEdge;
    if (crowd) {
        mask |= kSHShader_Crowd;
        AddDefinef(defines, "INSTANCE_NORM float3x3(In.vTexCoord%d.xyz, In.vTexCoord%d.xyz, In.vTexCoord%d.xyz)", b,
                   b + 1, b + 2);
    }
    // Crowd meshes never take soft shadows, even when the key has a second shadow register.
    if (key->shadow1 != tMShader::tKey::kNone && !crowd)
        mask |= kSHShader_SoftShadows;
    if (skinned)
        mask |= kSHShader_Skinned;
    return mask;
}

bool tSHShaderOverload::PreMSTransform(const tMShader::tKey& key, std::string* text)
{
    // A skinned crowd mesh carries both the Crowd and the Skinned bit, so the crowd test must come
    // before the skinned one. As in the other Pre methods, true comes only with empty text and
    // false with a replacement.
    const uint32_t f = key.hookFeatures;
    if (f & kSHShader_CrowdShadow)
        *text = "float4 vMS_VPosition = CrowdTransformSkinFn(In, Out)";
    else if (f & kSHShader_Crowd)
        *text = "float3 vMS_VNormal; float4 vMS_VPosition = CrowdTransformSkinWithNormalFn(In, Out, vMS_VNormal)";
    else if ((f & kSHShader_Skinned) && BumpFormat(key))
        *text = "float3 vMS_VNormal; float4 vMS_VPosition = TransformSkinWithBumpFn(In, Out, vMS_VNormal)";
    else {
        text->clear();
        return true;
    }
    return false;
}

bool tSHShaderOverload::PreMSFog(const tMShader::tKey&, std::string* text)
{
    text->clear();
    return true;
}

bool tSHShaderOverload::PreMSVertexLighting(const tMShader::tKey& key, std::string* text)
{
    // The same test as in the transform, process-pixel and pixel-lighting methods; a mesh must
    // pass or fail it in all of them to get a matching set of functions.
    if ((key.hookFeatures & kSHShader_Skinned) && BumpFormat(key)) {
        *text = "NPRVertexLightingFn(In, Out, AddLights)";
        return false;
    }
    text->clear();
    return true;
}

void tSHShaderOverload::PostMSVertexLighting(const tMShader::tKey& key, std::string* text)
{
    // The leading semicolon ends the statement this text follows.
    if (key.hookFeatures & kSHShader_Atmosphere)
        *text = "; HoffmanAtmosphereVertexFn(In, Out)";
    else
        text->clear();
}

bool tSHShaderOverload::PreMSShadowTransform(const tMShader::tKey&, std::string* text)
{
    text->clear();
    return true;
}

void tSHShaderOverload::PostMSShadowTransform(const tMShader::tKey& key, std::string* text)
{
    if (key.hookFeatures & kSHShader_WaterEdge)
        *text = "; WaterEdgeSetFn(In, Out)";
    else
        text->clear();
}

bool tSHShaderOverload::PreMSProcessPixel(const tMShader::tKey& key, std::string* text)
{
    // The text declares vMS_Params and vMS_Normal, which the NPR pixel lighting text reads under
    // the same condition.
    if ((key.hookFeatures & kSHShader_Skinned) && BumpFormat(key)) {
        *text = "float4 vMS_Params; float3 vMS_Normal = ProcessPixelFn(In, vMS_Params)";
        return false;
    }
    text->clear();
    return true;
}

bool tSHShaderOverload::PreMSShadow(const tMShader::tKey& key, std::string* text)
{
    if (key.hookFeatures & kSHShader_SoftShadows) {
        *text = "SoftShadow2Fn(In)";
        return false;
    }
    text->clear();
    return true;
}

bool tSHShaderOverload::PreMSPixelLighting(const tMShader::tKey& key, std::string* text)
{
    // The first match wins: skinned bump mapping over bunker detail, and that over plain per-pixel
    // lighting. The last branch catches the rest, so this method always replaces the text.
    const uint32_t f = key.hookFeatures;
    if ((f & kSHShader_Skinned) && BumpFormat(key))
        *text = "NPRPixelLightingFn(In, Diffuse, Shadow, vMS_Normal, vMS_Params)";
    else if (f & kSHShader_BunkerDetail)
        *text = "BunkerDetailFn(In, Diffuse, Shadow)";
    else if (key.perPixel)
        *text = "PixelLightingFn(In, Diffuse, AddLights, Shadow, vMS_Normal, vMS_Params)";
    else
        *text = "PixelLightingVertexFn(In, Diffuse, AddLights, Shadow)";
    return false;
}

void tSHShaderOverload::PostMSPixelLighting(const tMShader::tKey& key, std::string* text)
{
    const uint32_t f = key.hookFeatures;
    // An ordinary opaque skinned mesh, neither crowd nor ig_, has clip without luminance and gets
    // the clip followed by an alpha of 1.0.
    const bool clip = (f & kSHShader_AlphaClip) != 0;
    const char* luminance = "Out.vColor.a = MSLuminanceCalcFn(In, Out.vColor.rgb)";
    text->clear();
    if ((f & kSHShader_Luminance) && (f & kSHShader_Atmosphere)) {
        *text = " * In.Fex + In.Lin; ";
        // The clip must precede the luminance, which overwrites the alpha that the clip reads.
        // Without clip but with colourMod, the text ends in "if (Out.vColor.a > 0.99)" and the
        // luminance assignment, so lower alphas are kept.
        if (clip)
            *text += "clip(Out.vColor.a - 0.03137); ";
        else if (key.colourMod)
            *text += "if (Out.vColor.a > 0.99) ";
        *text += luminance;
        // The semicolon closes any if opened above, so the water edge clip runs whatever the
        // alpha.
        if (f & kSHShader_WaterEdge)
            *text += "; WaterEdgeClipFn(In)";
    } else if (f & kSHShader_Luminance) {
        *text = "; ";
        if (clip)
            *text += "clip(Out.vColor.a - 0.03137); ";
        *text += luminance;
    } else if (clip) {
        *text = "; clip(Out.vColor.a - 0.03137); Out.vColor.a = 1.0";
    } else if (f & kSHShader_NewWater) {
        *text = "; Out.vColor = float4(Out.vColor.rgb * Out.vColor.a, 0.0)";
    }
}

void SH_InitShaders()
{
    // The current group is global to the asset pool, so it is put back once the gradients are
    // loaded.
    tPXAssetGroup* remembered = PXAssetPool_GetCurrentGroup();
    PXAssetPool_CreateGroup("//MShader", true);
    PXAssetPool_EnterGroup("//MShader");
    PXAssetPool_LoadFile("MShader/lighting_gradients_textures", nullptr, 0);
    PXAssetPool_SetCurrentGroup(remembered);

    tMShader* generator = tMShader::GetCompiler();
    generator->SetHook(&g_overload);
    generator->AddTextureBinding("tNPRGradient", "//MShader/Character_Lighting_Gradient");
    generator->AddTextureBinding("tBunkerDetail", "//Environment/Sand_Detail");

    // The stencil pass every course mesh loaded for it draws with.
    tPXMaterial* grass = PXMaterial_Get("//Orvane/GrassTemplate");
    // The hook and texture bindings are already in place here; without the template only the pass
    // material is skipped.
    if (!grass)
        return;
    // The count of 8 passed to AddCreateEffect must match this array's length.
    const char* const textures[8] = {"//Orvane/Default", "//Orvane/Default", "//Orvane/Default", "//Orvane/Default",
                                     "//Orvane/Default", "//Orvane/Default", "//Orvane/Default", "//Orvane/Default"};
    const int32_t inputs[] = {PXMATERIAL_DATA_UV, kPXMaterial_StreamEnd};
    if (grass->m_effectCount == 0) {  // built once; a later start-up finds it
        tPXMaterial::BeginCreate(grass, 1);
        tPXMaterial::AddCreateEffect("//MShader/MSBlendSurfaceStencil", 8, textures, inputs, nullptr);
        tPXMaterial::EndCreate(grass);
    }
    // Flags, alpha test and pass slot are set again on each call, outside the build-once block.
    grass->SetFlags(uint16_t(grass->GetFlags() | 0x30));
    grass->SetAlphaTest(0, 8);
    PXModel_SetPassMaterial(6, grass);
    grass->DropRef();  // the pass table holds it from now on
}

void SH_EnableShaderHooks(uint8_t disable)
{
    // Only the value 1 removes the hook; 0 or 2 installs it.
    tMShader::GetCompiler()->SetHook(disable == 1 ? nullptr : &g_overload);
}

tSHShaderOverload* SH_GetShaderOverload() { return &g_overload; }
