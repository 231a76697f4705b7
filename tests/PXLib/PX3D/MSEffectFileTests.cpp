/*
 * Checks effect files from text in memory up to a shader asset read from disk. The first tests
 * parse short texts and compare the variables, techniques, passes and fix-ups that come out; the
 * next ones make instances of a parsed file and follow reference counts and sampler states. The
 * device tests open a recording device before parsing, because techniques are validated against
 * its caps during the parse and the current technique is chosen from the result. The include
 * manager, the ini config and the debug sink are shared by the whole process, so what one test
 * leaves in them can reach the next.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MS3DDevice.h"
#include "MS3DState.h"
#include "MSInclude.h"
#include "PCBitmap.h"
#include "PCShader.h"
#include "PXFileSystems.h"
#include "PCMaterial_EffectFile.h"
#include "PXIni.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "RecordingDeviceFixture.h"
#include "Platform/D3D9/D3D9StateNames.h"

using namespace plat::d3d;

namespace {

// Debug lines written while a test runs.
struct DebugCapture {
    // The lines in the order they were written, one element per call of the sink.
    std::vector<std::string> lines;
    DebugCapture()
    {
        // A lambda without captures converts to the plain function pointer the sink takes, and the
        // object travels as the user pointer. The sink therefore holds this object's address, and
        // the object must stay where it is while it captures.
        MSEffect_SetDebugSink([](const char* t, void* self) { static_cast<DebugCapture*>(self)->lines.push_back(t); },
                              this);
    }
    // Clears the sink so that no later line is written through a pointer to a dead object. It does
    // not bring back an earlier sink, so captures can't be nested.
    ~DebugCapture() { MSEffect_SetDebugSink(nullptr, nullptr); }
    // Joins the lines with nothing between them; the expected messages carry their own newlines.
    std::string All() const
    {
        std::string s;
        for (const std::string& l : lines)
            s += l;
        return s;
    }
};

// The default name begins with MS, which the parser requires before it reads PixelShader lines.
// The result code must be 0 even for junk text, which yields a file without a current technique
// rather than an error. The caller owns the result.
std::unique_ptr<tPCMaterial_EffectFile> Parse(const std::string& text, const char* name = "MSTest.sha")
{
    tPCMaterial_EffectFile* f = nullptr;
    EXPECT_EQ(MSMaterial_ParseEffectFile(name, text.c_str(), uint32_t(text.size()), &f), 0);
    return std::unique_ptr<tPCMaterial_EffectFile>(f);
}

// Turns a D3DRS code into its row in the state table, since recorded blocks store rows and not
// codes. The alpha-to-coverage row is passed over even if its code matches. Gives -1 when no row
// has the code.
int RenderRow(uint32_t code)
{
    for (int i = 0; i < kMS3DState_RenderStateCount; ++i)
        if (i != kMS3DState_AlphaToCoverageRow && MS3DState_GetRenderStateRow(i).code == code)
            return i;
    return -1;
}

// Looks for the exact pair of state and value, so a state recorded with another value counts as
// absent.
bool HasRenderState(const tMS3DStateBlock& b, uint32_t code, uint32_t value)
{
    for (uint32_t i = 0; i < b.renderStateCount; ++i)
        if (int(b.renderStates[i].index) == RenderRow(code) && b.renderStates[i].value == value)
            return true;
    return false;
}

// The text most of the parser and instance tests share. Its four bracketed references in pass P0
// become the fix-ups 0 to 3 in this order: dwOp, tTexture0, dwFactor, mTex. Tests refer to them by
// number, so adding or moving such a line changes what GetFixUp(1) means further down. The
// indented texture, the MinFilter line inside a pass and the unknown state are there to be left
// out.
const char kEffect[] =
    "// comment\n"
    "texture tTexture0;\n"
    "texture tTexture1;\n"
    "sampler sTexture0 = sampler_state\n"
    "{\n"
    "\tTexture = (tTexture0);\n"
    "\tminfilter = Point;\n"
    "\tAddressU = CLAMP;\n"
    "\tMaxMipLevel = MAXLEVEL;\n"
    "};\n"
    "sampler sPlain;\n"
    "matrix mTex;\n"
    "dword dwOp = 4;\n"
    "dword dwFactor = 0x80FF0000;\n"
    "string sName = \"hello\";\n"
    "  texture tIndented;\n"
    ";\n"
    "float4 main() : COLOR0 { return 1; }\n"
    "technique First\n"
    "<\n"
    "\tstring MSInterface = \"PPL AUTOUV NOFOG COLOR = 2 TEXCOORD = 3 NORMALMAPTEXC = 1.zw\";\n"
    "\tfloat WorldSpace = 2.5; string UserTexture = \"tUser\";\n"
    ">\n"
    "{\n"
    "\tpass P0\n"
    "\t{\n"
    "\t\tcullmode = none;\n"
    "\t\tPointSize_Min = 2.0;\n"
    "\t\tColorOp[1] = <dwOp>;\n"
    "\t\tTexture[0] = <tTexture0>;\n"
    "\t\tTextureFactor = <dwFactor>;\n"
    "\t\tTextureTransform[2] = <mTex>;\n"
    "\t\tTexCoordIndex[1] = 3;\n"
    "\t\tAlphaOp[0] = disable;\n"
    "\t\tMinFilter = Linear;\n"
    "\t\tNoSuchState = 5;\n"
    "\t\tVertexShader = compile vs_2_0 VSMain();\n"
    "\t\tPixelShader = compile ps_2_0 PSMain();\n"
    "\t}\n"
    "\tpass P1\n"
    "\t{\n"
    "\t\tZFunc = Always;\n"
    "\t}\n"
    "}\n"
    "technique Second < string MSInterface = \"NOLIGHTING PSIZE AUTORGB\"; bool MultiTarget = true; >\n"
    "{\n"
    "}\n";

TEST(EffectFile, ParsesVariablesTechniquesPassesAndStates)
{
    // Has to come before the parse, which looks up MAXLEVEL among the registered include texts to
    // give MaxMipLevel its 3.
    MSInclude_Get().Register("EffectTest.h", "#define MAXLEVEL 3\n");
    auto f = Parse(kEffect);
    EXPECT_STREQ(f->Name(), "MSTest");
    ASSERT_EQ(f->TechniqueCount(), 2u);

    auto* tex0 = f->FindVariable("tTexture0", kPCMaterial_TextureKind);
    // The name is passed with a trailing '>' and must still find sTexture0, so the lookup has to
    // end the name at that character.
    auto* s0 = static_cast<tPCMaterial_Sampler*>(f->FindVariable("sTexture0>", kPCMaterial_SamplerKind));
    ASSERT_TRUE(tex0 && s0);
    // A texture and the sampler that names it are tied together during the parse; the texture
    // fix-up gets its sampler states through this link.
    EXPECT_EQ(tex0->linked, s0);
    EXPECT_STREQ(s0->textureName, "tTexture0");
    // Sampler states: any case, enumerator names, a #define of the include files.
    std::vector<std::pair<uint32_t, uint32_t>> states;
    for (uint32_t i = 0; i < s0->states.samplerStateCount; ++i) {
        EXPECT_EQ(s0->states.samplerStates[i].sampler, 0u);
        states.emplace_back(s0->states.samplerStates[i].state, s0->states.samplerStates[i].value);
    }
    // Sorted by state number so the comparison does not depend on the order in which the parser
    // records them.
    std::sort(states.begin(), states.end());
    EXPECT_EQ(states, (std::vector<std::pair<uint32_t, uint32_t>>{{D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP},
                                                                   {D3DSAMP_MINFILTER, D3DTEXF_POINT},
                                                                   {D3DSAMP_MAXMIPLEVEL, 3}}));
    EXPECT_TRUE(f->FindVariable("sPlain", kPCMaterial_SamplerKind));
    EXPECT_TRUE(f->FindVariable("mTex", kPCMaterial_MatrixKind));
    EXPECT_FALSE(f->FindVariable("tIndented", kPCMaterial_TextureKind));  // not at the line start
    EXPECT_FALSE(f->FindVariable("dwOp", kPCMaterial_TextureKind));     // kind must match
    uint32_t v = 0;
    EXPECT_TRUE(f->GetDWord("dwFactor", &v));
    EXPECT_EQ(v, 0x80FF0000u);
    EXPECT_EQ(static_cast<tPCMaterial_String*>(f->FindVariable("sName", kPCMaterial_StringKind))->value, "hello");

    tPCMaterial_Technique* t = f->GetTechnique(0);
    EXPECT_STREQ(t->name, "First");
    // The flags are compared as a whole, which also shows that COLOR, TEXCOORD and NORMALMAPTEXC
    // set values of their own and no flag bits.
    EXPECT_EQ(t->interfaceFlags, kMSInterface_PPL | kMSInterface_AUTOUV | kMSInterface_NOFOG);
    EXPECT_EQ(t->colorRegister, 2u);
    EXPECT_EQ(t->texCoordRegister, 3u);
    // The four characters of "1.zw" are packed with the first in the highest byte, which gives
    // 0x312E7A77. Zero is left to mean that the technique names no normal map coordinate.
    EXPECT_EQ(t->normalMapTexCoord, (uint32_t('1') << 24) | (uint32_t('.') << 16) | (uint32_t('z') << 8) | 'w');
    EXPECT_FLOAT_EQ(t->worldSpace, 2.5f);
    EXPECT_STREQ(t->userTexture, "tUser");
    EXPECT_FALSE(t->multiTarget);
    ASSERT_EQ(t->passCount, 2u);
    tPCMaterial_Technique* second = f->GetTechnique(1);
    EXPECT_EQ(second->interfaceFlags, kMSInterface_NOLIGHTING | kMSInterface_PSIZE | kMSInterface_AUTORGB);
    EXPECT_TRUE(second->multiTarget);
    // A technique with an empty body is kept, with no passes.
    EXPECT_EQ(second->passCount, 0u);

    tPCMaterial_Pass* p = t->GetPass(0);
    EXPECT_STREQ(p->vsProfile, "vs_2_0");
    EXPECT_STREQ(p->vsEntry, "VSMain");
    EXPECT_STREQ(p->psProfile, "ps_2_0");
    EXPECT_STREQ(p->psEntry, "PSMain");
    // Lower-case cull mode none; the minimum point size is its own row.
    EXPECT_TRUE(HasRenderState(*p, D3DRS_CULLMODE, D3DCULL_NONE));
    // Direct3D takes float render states as their bit pattern in a 32-bit value, so 2.0 is
    // expected as 0x40000000 and not as the number 2.
    float two = 2.0f;
    uint32_t twoBits;
    memcpy(&twoBits, &two, 4);
    EXPECT_TRUE(HasRenderState(*p, D3DRS_POINTSIZE_MIN, twoBits));
    EXPECT_FALSE(HasRenderState(*p, D3DRS_POINTSIZE, twoBits));
    bool alphaOp = false, texCoord = false;
    for (uint32_t i = 0; i < p->stageStateCount; ++i) {
        const auto& s = p->stageStates[i];
        alphaOp |= s.stage == 0 && s.state == D3DTSS_ALPHAOP && s.value == D3DTOP_DISABLE;
        texCoord |= s.stage == 1 && s.state == D3DTSS_TEXCOORDINDEX && s.value == 3;
    }
    EXPECT_TRUE(alphaOp && texCoord);
    EXPECT_EQ(p->samplerStateCount, 0u);  // sampler states belong to sampler blocks
    // The index is also kept per stage, apart from the stage states: the line for stage 1 fills
    // slot 1, and the count is 1 because there is one such line.
    EXPECT_EQ(p->texCoordIndex[1], 3u);
    EXPECT_EQ(p->texCoordCount, 1u);

    // Fix-ups, in file order: ColorOp on stage 1, the texture, the factor, the transform.
    ASSERT_EQ(f->FixUpCount(), 4u);
    // A pass holds indices into the file's list of fix-ups and not the fix-ups themselves, so an
    // instance can share the pass and still apply its own objects.
    EXPECT_EQ(p->fixUps, (std::vector<uint32_t>{0, 1, 2, 3}));
    auto* colorOp = dynamic_cast<tPCMaterial_TextureStageStateFixUp*>(f->GetFixUp(0));
    ASSERT_TRUE(colorOp);
    EXPECT_EQ(colorOp->target, 1u);
    EXPECT_EQ(colorOp->state, uint32_t(D3DTSS_COLOROP));
    EXPECT_STREQ(colorOp->name, "dwOp");
    auto* texFix = dynamic_cast<tPCMaterial_TextureFixUp*>(f->GetFixUp(1));
    ASSERT_TRUE(texFix);
    // The fix-up points at the sampler's own block and holds no copy of it.
    EXPECT_EQ(texFix->samplerStates, &s0->states);
    EXPECT_TRUE(dynamic_cast<tPCMaterial_RenderStateFixUp*>(f->GetFixUp(2)));
    auto* mtx = dynamic_cast<tPCMaterial_MatrixFixUp*>(f->GetFixUp(3));
    ASSERT_TRUE(mtx);
    EXPECT_EQ(mtx->target, 2u);
    EXPECT_TRUE(HasRenderState(*t->GetPass(1), D3DRS_ZFUNC, D3DCMP_ALWAYS));
}

TEST(EffectFile, PixelShaderLinesOnlyForEffectsNamedMs)
{
    const std::string text = "technique T\n{\npass P\n{\nVertexShader = compile vs_1_1 V();\n"
                             "PixelShader = compile ps_1_4 P();\n}\n}\n";
    // The prefix is matched in any case and with or without an extension. For other names the
    // pixel shader line is dropped while the vertex shader line still counts.
    for (const auto& [name, ps] : {std::pair{"MSx.sha", "ps_1_4"}, {"mSx", "ps_1_4"}, {"Other.sha", ""}}) {
        auto f = Parse(text, name);
        ASSERT_EQ(f->TechniqueCount(), 1u);
        EXPECT_STREQ(f->GetTechnique(0)->GetPass(0)->psProfile, ps) << name;
        EXPECT_STREQ(f->GetTechnique(0)->GetPass(0)->vsProfile, "vs_1_1") << name;
    }
}

TEST(EffectFile, BadLinesAreSkippedWithADebugLine)
{
    DebugCapture capture;
    std::string text = "dword dwOk = 1;\n";
    // The line is 620 characters long and is dropped whole: dwLong must not exist, although its
    // declaration ends within the first 17 characters.
    text += "dword dwLong = 2; //" + std::string(600, 'x') + "\n";  // over 511 characters
    text += "technique T\n{\npass P\n{\n";
    // Names too long for their fields lead to the setting being left out, not cut short. A cut
    // profile could look valid and compile as something else.
    text += "VertexShader = compile vs_2_0_extra_long_profile VSMain();\n";
    text += "PixelShader = compile ps_2_0 " + std::string(40, 'E') + "();\n";
    text += "ColorOp[0] = <dwMissing>;\n";
    // The name exists but with the wrong kind, so it is reported just like a missing one, as "no
    // variable dwOk".
    text += "Texture[0] = <dwOk>;\n";  // a number is not a texture
    text += "ColorOp[1] = <dwOk>;\n";
    text += "}\n}\n";
    auto f = Parse(text);
    EXPECT_TRUE(f->FindVariable("dwOk", kPCMaterial_DWordKind));
    EXPECT_FALSE(f->FindVariable("dwLong", kPCMaterial_DWordKind));
    tPCMaterial_Pass* p = f->GetTechnique(0)->GetPass(0);
    EXPECT_STREQ(p->vsProfile, "");
    EXPECT_STREQ(p->psEntry, "");
    // Of the three bracketed references one can be resolved. The dropped ones leave no gap, so the
    // remaining fix-up has index 0.
    ASSERT_EQ(f->FixUpCount(), 1u);
    EXPECT_EQ(p->fixUps, (std::vector<uint32_t>{0}));
    const std::string all = capture.All();
    EXPECT_NE(all.find("longer than 511"), std::string::npos) << all;
    EXPECT_NE(all.find("vs_2_0_extra_long_profile"), std::string::npos) << all;
    EXPECT_NE(all.find("dwMissing"), std::string::npos) << all;
    EXPECT_NE(all.find("no variable dwOk"), std::string::npos) << all;
    // One line per fault: the long line, the profile, the entry point, the missing variable and
    // the variable of the wrong kind.
    EXPECT_EQ(capture.lines.size(), 5u) << all;

    // Nothing usable: a file without techniques, nothing current.
    for (const std::string& junk : {std::string(), std::string("\r\n\r\n}{\n"), std::string(2000, '{'),
                                    std::string("technique"), std::string("technique T\n{\n")}) {
        // The inputs cover empty text, stray braces, a single line of 2000 characters, a keyword
        // with no name and a technique cut off after its opening brace. None may crash the parser,
        // and Begin reports no passes.
        auto j = Parse(junk);
        EXPECT_EQ(j->Begin(), 0u);
    }
}

TEST(EffectFile, ConfigConditionDisablesTheTechnique)
{
    // Starts from a config without contents from a real file, so that fxlevel is exactly the 1
    // added on the next line.
    PXIni_LoadConfig("no-such-config-file.ini");
    PXIni_GetConfig()->AddSection("config")->AddVariable("fxlevel", "1", "");
    // With fxlevel at 1, "= 2" is false and disables the technique, so a single '=' compares for
    // equality like "==". An unknown operator or a variable missing from the config leaves the
    // technique enabled.
    struct Case {
        const char* condition;
        bool enabled;
    } cases[] = {{"fxlevel >= 2", false}, {"fxlevel < 2", true}, {"fxlevel == 1", true}, {"fxlevel != 1", false},
                 {"fxlevel = 2", false},  {"fxlevel <= 0", false}, {"fxlevel > 0", true}, {"fxlevel ~ 5", true},
                 {"missing >= 2", true}};
    for (const Case& c : cases) {
        std::string text = std::string("technique T < string Config = \"") + c.condition + "\"; >\n{\n}\n";
        auto f = Parse(text);
        EXPECT_EQ(f->GetTechnique(0)->enabled, c.enabled) << c.condition;
        // A disabled technique is not chosen as current. As it is the one technique of the file,
        // there is then no current one at all.
        EXPECT_EQ(f->CurrentTechnique() != nullptr, c.enabled) << c.condition;
    }
    // Loaded again so the fxlevel added above does not reach later tests.
    PXIni_LoadConfig("no-such-config-file.ini");
}

TEST(EffectFile, InstancesHoldTheirOwnTexturesAndShareTechniques)
{
    auto f = Parse(kEffect);
    tPCBitmap* red = new tPCBitmap("red");
    tPCBitmap* blue = new tPCBitmap("blue");
    // A new bitmap starts at a count of zero. These references belong to the test and keep both
    // bitmaps alive until the releases at the end.
    red->AddRef();
    blue->AddRef();
    tPCMaterial_EffectTextures a, b;
    a.stages[0] = red;
    b.stages[0] = blue;
    b.stages[3] = red;  // no tTexture3 in the file: nothing bound
    tPCMaterial_EffectFile *one = nullptr, *two = nullptr;
    f->Instantiate(&one, &a);
    f->Instantiate(&two, &b);
    EXPECT_EQ(static_cast<tPCMaterial_Texture*>(one->FindVariable("tTexture0", kPCMaterial_TextureKind))->bitmap, red);
    EXPECT_EQ(static_cast<tPCMaterial_Texture*>(two->FindVariable("tTexture0", kPCMaterial_TextureKind))->bitmap, blue);
    // Binding happens in the instance's copy of the variable; the file it came from still has no
    // bitmap.
    EXPECT_EQ(static_cast<tPCMaterial_Texture*>(f->FindVariable("tTexture0", kPCMaterial_TextureKind))->bitmap, nullptr);
    EXPECT_EQ(two->StageVariable(0), two->FindVariable("tTexture0", kPCMaterial_TextureKind));
    EXPECT_EQ(two->StageVariable(3), nullptr);
    // One reference is the test's and one belongs to the first instance. Stage 3 of the second
    // instance adds none, because the file has no variable for it.
    EXPECT_EQ(red->GetRefCount(), 2);
    b.stages[0] = red;
    // The new bitmap is taken and the old one given back: red rises to 3 and blue falls to 1.
    two->RebindTextures(b);
    EXPECT_EQ(static_cast<tPCMaterial_Texture*>(two->FindVariable("tTexture0", kPCMaterial_TextureKind))->bitmap, red);
    EXPECT_EQ(blue->GetRefCount(), 1);
    EXPECT_EQ(one->GetTechnique(0), f->GetTechnique(0));
    // The techniques are not copied: the file and its two instances each hold one reference to the
    // same object.
    EXPECT_EQ(f->GetTechnique(0)->refCount, 3);
    EXPECT_NE(one->FindVariable("tTexture0", kPCMaterial_TextureKind),
              two->FindVariable("tTexture0", kPCMaterial_TextureKind));
    // Each instance's fix-ups point at its own variables.
    EXPECT_EQ(one->GetFixUp(0)->variable, one->FindVariable("dwOp", kPCMaterial_DWordKind));
    // Changes the number in the first instance alone; the file must still read the 4 from its
    // text.
    EXPECT_TRUE(one->SetDWord("dwOp", 7));
    uint32_t v = 0;
    EXPECT_TRUE(f->GetDWord("dwOp", &v));
    EXPECT_EQ(v, 4u);
    // The sampler states must lie in this instance's own sampler. A pointer into the original file
    // would dangle once that file is deleted below.
    auto* texFix = static_cast<tPCMaterial_TextureFixUp*>(two->GetFixUp(1));
    EXPECT_EQ(texFix->samplerStates,
              &static_cast<tPCMaterial_Sampler*>(two->FindVariable("sTexture0", kPCMaterial_SamplerKind))->states);
    // The second instance outlives both the first one and the file it was made from, so the shared
    // technique and its passes must stay alive on its reference alone.
    delete one;
    f.reset();
    EXPECT_EQ(two->GetTechnique(0)->refCount, 1);
    EXPECT_EQ(two->GetTechnique(0)->GetPass(1)->refCount, 1);
    delete two;
    EXPECT_EQ(red->GetRefCount(), 1);
    red->Release();
    blue->Release();
}

// A texture variable gives back the reference it took and no more: a bitmap
// lent to it for a draw (the 2D layer swaps the drawn bitmap in and back
// out) is neither marked released for its owner nor destroyed with the
// owner's reference still counted.
TEST(EffectFile, ATextureGivesBackItsReferenceWithoutReleasingTheBitmap)
{
    auto f = Parse(kEffect);
    tPCBitmap* lent = new tPCBitmap("lent");
    lent->AddRef();  // the owner's
    tPCMaterial_EffectTextures with, without;
    with.stages[0] = lent;
    tPCMaterial_EffectFile* instance = nullptr;
    f->Instantiate(&instance, &without);
    // Binding takes one reference, which brings the count to 2; rebinding with an empty set gives
    // that one back and leaves the owner's.
    instance->BindTextures(with);
    EXPECT_EQ(lent->GetRefCount(), 2);
    instance->RebindTextures(without);
    EXPECT_EQ(lent->GetRefCount(), 1);
    EXPECT_FALSE(lent->GetFlags() & tPXAsset::kReleased) << "the owner has not released it";
    delete instance;
    lent->Release();
}

// A texture's sampler states: what the bitmap asks for, with the linked
// sampler's own states from the effect over them.
TEST(EffectFile, TheSamplersOwnStatesWinOverTheBitmaps)
{
    auto f = Parse(kEffect);
    tPCBitmap* bitmap = new tPCBitmap("wrapped");
    bitmap->AddRef();
    // Just the u direction is changed, so the clamp expected on v further down comes from the
    // bitmap header's default and shows that the two directions are read separately.
    bitmap->Header().clampX = 0;      // wrap on u, where the sampler says clamp
    bitmap->Header().filterMode = 1;  // linear, where the sampler says point for minification
    tPCMaterial_EffectTextures textures;
    textures.stages[0] = bitmap;
    tPCMaterial_EffectFile* instance = nullptr;
    f->Instantiate(&instance, &textures);
    auto* texFix = static_cast<tPCMaterial_TextureFixUp*>(instance->GetFixUp(1));

    // A state machine without a device is enough here: between BeginRecord and EndRecord the
    // states go into the block, where they can be read back.
    tMS3DStateMachine machine(nullptr, false, false);
    tMS3DStateBlock block;
    machine.BeginRecord(&block);
    texFix->Apply(machine);
    machine.EndRecord();
    // Gives the value a draw would end up with: the recorded one for this fix-up's sampler, or
    // else the default.
    auto value = [&](uint32_t state) {
        for (uint32_t i = 0; i < block.samplerStateCount; ++i)
            if (block.samplerStates[i].sampler == texFix->target && block.samplerStates[i].state == state)
                return block.samplerStates[i].value;
        return machine.GetDefaultSamplerState(state);  // only what differs from the default is recorded
    };
    EXPECT_EQ(value(D3DSAMP_ADDRESSU), uint32_t(D3DTADDRESS_CLAMP));
    EXPECT_EQ(value(D3DSAMP_ADDRESSV), uint32_t(D3DTADDRESS_CLAMP));
    EXPECT_EQ(value(D3DSAMP_MINFILTER), uint32_t(D3DTEXF_POINT));
    // The effect's sampler sets no magnification filter, so the bitmap's linear one comes through,
    // while its minification gives way to the sampler's point.
    EXPECT_EQ(value(D3DSAMP_MAGFILTER), uint32_t(D3DTEXF_LINEAR));

    // The bitmap's states are read again when the bitmap changes them.
    bitmap->Header().filterMode = 0;
    tMS3DStateBlock again;
    machine.BeginRecord(&again);
    texFix->Apply(machine);
    machine.EndRecord();
    // Begins with the default because a state equal to it would not appear in the block at all.
    uint32_t mag = machine.GetDefaultSamplerState(D3DSAMP_MAGFILTER);
    for (uint32_t i = 0; i < again.samplerStateCount; ++i)
        if (again.samplerStates[i].sampler == texFix->target && again.samplerStates[i].state == D3DSAMP_MAGFILTER)
            mag = again.samplerStates[i].value;
    EXPECT_EQ(mag, uint32_t(D3DTEXF_POINT));
    // The instance goes first and gives back its reference, so the release at the end drops the
    // last one.
    delete instance;
    f.reset();
    bitmap->Release();
}

TEST(EffectFile, FindOrAddSamplerNamesTheLowestFreeTexture)
{
    auto f = Parse("texture tTexture0;\ntexture tTexture2;\n");
    // Without a texture name the new sampler gets one of the form tTexture plus a digit. 0 and 2
    // are taken here, so it gets 1.
    auto* s = static_cast<tPCMaterial_Sampler*>(f->FindOrAddSampler("sNew", nullptr));
    ASSERT_TRUE(s);
    EXPECT_STREQ(s->textureName, "tTexture1");
    // Asking for the same name again returns the existing sampler and adds nothing.
    EXPECT_EQ(f->FindOrAddSampler("sNew", nullptr), s);
    auto* named = static_cast<tPCMaterial_Sampler*>(f->FindOrAddSampler("sShadow", "tShadow"));
    EXPECT_STREQ(named->textureName, "tShadow");
    // Naming a texture that does not exist adds it as a variable and links it back to the sampler,
    // just as if both had stood in the file.
    EXPECT_EQ(f->FindVariable("tShadow", kPCMaterial_TextureKind)->linked, named);
    // With every digit taken the name stays within tTexture7.
    auto full = Parse("texture tTexture0;\ntexture tTexture1;\ntexture tTexture2;\ntexture tTexture3;\n"
                      "texture tTexture4;\ntexture tTexture5;\ntexture tTexture6;\ntexture tTexture7;\n");
    auto* last = static_cast<tPCMaterial_Sampler*>(full->FindOrAddSampler("sMore", nullptr));
    EXPECT_STREQ(last->textureName, "tTexture7");
    // Eight textures and the new sampler make nine, so no ninth texture was added for the reused
    // name.
    EXPECT_EQ(full->VariableCount(), 9u);
}

// ---------------------------------------------------------------- on a device

class EffectDeviceFixture : public wftest::RecordingDeviceTest {
protected:
    // Clears the log once the device is open, so that the calls made while opening it don't count
    // in a test. Call it before Parse: validation needs the device to be there.
    void Create(const Caps& caps, Format depth = D3DFMT_D24S8)
    {
        OpenRecordingDevice(caps, depth);
        log.Clear();
    }
};

// Wraps state lines in a technique with one pass. The lines must bring their own newlines, and an
// empty profile leaves out that shader's line.
std::string Pass(const std::string& lines, const char* vs = "", const char* ps = "")
{
    std::string text = "technique T\n{\npass P\n{\n" + lines;
    if (*vs)
        text += std::string("VertexShader = compile ") + vs + " V();\n";
    if (*ps)
        text += std::string("PixelShader = compile ") + ps + " P();\n";
    return text + "}\n}\n";
}

TEST_F(EffectDeviceFixture, ValidationWritesTheExactStateErrorLines)
{
    Caps base = ShaderModel3Caps();
    struct Case {
        const char* lines;
        // Takes one ability away from a full set of caps. Many caps fields use bit n - 1 for
        // enumerator n, so D3DTOP_LERP, which is 26, is bit 25. Two cases change nothing, as their
        // lines draw the message whatever the device can do.
        void (*limit)(Caps*);
        const char* message;  // "" when the pass validates
    } cases[] = {
        {"ColorOp[0] = BlendTextureAlpha;\n",
         [](Caps* c) { c->TextureOpCaps &= ~(1u << (D3DTOP_BLENDFACTORALPHA - 1)); }, ""},
        {"ColorOp[0] = BlendFactorAlpha;\n",
         [](Caps* c) { c->TextureOpCaps &= ~(1u << (D3DTOP_BLENDFACTORALPHA - 1)); },
         "STATE ERROR - Unsupported texture op D3DTOP_BLENDFACTORALPHA\n"},
        {"ColorOp[0] = Lerp;\n", [](Caps* c) { c->TextureOpCaps &= ~(1u << (D3DTOP_LERP - 1)); },
         "STATE ERROR - Unsupported texture op D3DTOP_LERP\n"},
        {"ZFunc = Greater;\n", [](Caps* c) { c->ZCmpCaps &= ~(1u << (D3DCMP_GREATER - 1)); },
         "STATE ERROR - Unsupported Z compare function D3DCMP_GREATER\n"},
        {"CullMode = CW;\n", [](Caps* c) { c->PrimitiveMiscCaps &= ~D3DPMISCCAPS_CULLCW; },
         "STATE ERROR - Unsupported cull mode D3DCULL_CW\n"},
        {"CullMode = None;\n", [](Caps* c) { c->PrimitiveMiscCaps &= ~(D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW); },
         ""},
        {"BlendOp = Max;\n", [](Caps* c) { c->PrimitiveMiscCaps &= ~D3DPMISCCAPS_BLENDOP; },
         "STATE ERROR - Unsupported blending operation\n"},
        {"SrcBlend = InvDestColor;\n", [](Caps* c) { c->SrcBlendCaps &= ~(1u << (D3DBLEND_INVDESTCOLOR - 1)); },
         "STATE ERROR - Unsupported blend D3DBLEND_INVDESTCOLOR\n"},
        {"DestBlend = SrcAlphaSat;\n", [](Caps* c) { c->DestBlendCaps &= ~(1u << (D3DBLEND_SRCALPHASAT - 1)); },
         "STATE ERROR - Unsupported blend D3DBLEND_SRCALPHASAT\n"},
        {"SrcBlend = BlendFactor;\n", [](Caps*) {}, "STATE ERROR - Un defined blend mode\n"},
        {"StencilEnable = True;\nStencilPass = Incr;\n",
         [](Caps* c) { c->StencilCaps &= ~(1u << (D3DSTENCILOP_INCR - 1)); },
         "STATE ERROR - Unsupported stencil op D3DSTENCILOP_INCR\n"},
        {"StencilEnable = True;\nTwoSidedStencilMode = True;\n",
         [](Caps* c) { c->StencilCaps &= ~D3DSTENCILCAPS_TWOSIDED; },
         "STATE ERROR - Unsupported stencil op D3DSTENCILCAPS_TWOSIDED\n"},
        {"ColorOp[1] = Modulate;\nAlphaOp[1] = Modulate;\nColorOp[2] = Modulate;\nAlphaOp[2] = Modulate;\n",
         [](Caps* c) { c->MaxTextureBlendStages = 2; },
         "STATE ERROR - Insufficient texture blend stages availiable\n"},
        {"ColorOp[1] = Modulate;\nAlphaOp[1] = Disable;\nColorOp[2] = Modulate;\n", [](Caps*) {},
         "STATE WARNING - Texture pipe should disable Color and Alpha Op together\n"},
        {"FogTableMode = Linear;\n", [](Caps* c) { c->RasterCaps &= ~(D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_FOGVERTEX); },
         ""},
    };
    // The table-fog case fails without vertex fog and writes nothing.
    const bool expectValid[] = {true, false, false, false, false, true, false, false, false, false, false, false, false,
                                true, false};
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each case starts from the full caps again, so a limit set for one does not carry over to
        // the next.
        Caps caps = base;
        cases[i].limit(&caps);
        Create(caps);
        // Begins after the device is open, so that just the lines written by the parse and its
        // validation are compared.
        DebugCapture capture;
        auto f = Parse(Pass(cases[i].lines));
        // Validity and message are checked apart because they don't go together: the warning about
        // Color and Alpha Op is written for a pass that stays valid.
        EXPECT_EQ(f->GetTechnique(0)->valid, expectValid[i]) << cases[i].lines;
        EXPECT_EQ(capture.All(), cases[i].message) << cases[i].lines;
        // The effect is destroyed while its device still exists. The pointers are then cleared, so
        // the fixture's own TearDown at the end of the test does not meet the device already
        // closed here.
        f.reset();
        TearDown();
        device = nullptr;
        system = nullptr;
    }
}

TEST_F(EffectDeviceFixture, ShaderVersionsStencilBufferAndSelection)
{
    Caps caps = ShaderModel3Caps();
    caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    // Leaves a single render target, which is what makes the MultiTarget technique at the end of
    // the list invalid.
    caps.NumSimultaneousRTs = 1;
    Create(caps, D3DFMT_D24X8);
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {Pass("", "vs_3_0", ""), true},  // no pixel shader: the vertex version is not checked
        {Pass("", "vs_3_0", "ps_2_0"), false},
        {Pass("", "vs_2_0", "ps_2_0"), true},
        {Pass("", "vs_1_1", "ps_3_0"), false},
        {Pass("StencilEnable = True;\n"), false},  // no stencil in D24X8
        {"technique T < bool MultiTarget = true; >\n{\npass P\n{\n}\n}\n", false},
    };
    for (const Case& c : cases) {
        auto f = Parse(c.text);
        EXPECT_EQ(f->GetTechnique(0)->valid, c.valid) << c.text;
        EXPECT_EQ(f->CurrentTechnique() != nullptr, c.valid) << c.text;
    }
    // The first valid technique becomes current; "<name>SelfShadow" gives way
    // to a valid "<name>NoneSelfShadow".
    auto f = Parse(Pass("", "vs_3_0", "ps_3_0") + "technique MSTestSelfShadow\n{\n}\ntechnique MSTestNoneSelfShadow\n{\n}\n");
    // The 3.0 shaders of T fail on this 2.0 device. MSTestSelfShadow is then the first valid
    // technique, but its NoneSelfShadow partner is valid as well and is taken instead. The common
    // part, MSTest, is the effect's name without its extension.
    ASSERT_TRUE(f->CurrentTechnique());
    EXPECT_STREQ(f->CurrentTechnique()->name, "MSTestNoneSelfShadow");
    // Begin returns the number of passes, so it gives 0 here although a technique is current.
    EXPECT_EQ(f->Begin(), 0u);
}

TEST_F(EffectDeviceFixture, FixedFunctionCheckLeavesTheMachineAsItWas)
{
    Caps caps = ShaderModel3Caps();
    caps.RasterCaps &= ~(D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_FOGRANGE);
    Create(caps);
    // Sets values that differ from the defaults. A check that put back defaults instead of the
    // earlier values would otherwise go unnoticed.
    machine->SetRenderState(uint32_t(RenderRow(D3DRS_FOGTABLEMODE)), D3DFOG_LINEAR);
    machine->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // Two copies, as the machine tracks the values asked for apart from those already sent to the
    // device, and the check could upset either.
    uint32_t before[kMS3DState_RenderStateCount], beforeDevice[kMS3DState_RenderStateCount];
    for (uint32_t i = 0; i < kMS3DState_RenderStateCount; ++i) {
        before[i] = machine->PendingRenderState(i);
        beforeDevice[i] = machine->DeviceRenderState(i);
    }
    EXPECT_TRUE(MSMaterial_CheckFixedFunction(*machine));
    for (uint32_t i = 0; i < kMS3DState_RenderStateCount; ++i) {
        EXPECT_EQ(machine->PendingRenderState(i), before[i]) << i;
        EXPECT_EQ(machine->DeviceRenderState(i), beforeDevice[i]) << i;
    }
    EXPECT_EQ(machine->PendingTextureStageState(1, D3DTSS_COLOROP), uint32_t(D3DTOP_MODULATE));
    // No state call may have reached the device. This covers the two set calls above as well: they
    // stay pending in the machine.
    EXPECT_TRUE(log.Only({"SetRenderState", "SetTextureStageState"}).empty());
}

TEST_F(EffectDeviceFixture, BeginPassAppliesFixUpsThenTheBlock)
{
    Create(ShaderModel3Caps());
    auto f = Parse(kEffect);
    // Validation on the render thread leaves a technique current.
    ASSERT_TRUE(f->CurrentTechnique());
    ASSERT_STREQ(f->CurrentTechnique()->name, "First");
    // Set after parsing and before BeginPass, so the number found in the log below shows that a
    // fix-up reads its variable when the pass begins and not when the file is parsed.
    f->SetDWord("dwOp", D3DTOP_ADD);
    log.Clear();
    EXPECT_EQ(f->Begin(), 2u);
    f->BeginPass(0);
    // BeginPass is what sends the states. The calls are joined into one text and searched, so the
    // test does not depend on their order.
    const std::vector<std::string> calls = log.Only({"SetRenderState", "SetTextureStageState"});
    std::string all;
    for (const std::string& c : calls)
        all += c + "\n";
    // The fix-up's number (D3DTOP_ADD) on stage 1, the block's cull mode none.
    EXPECT_NE(all.find("SetTextureStageState(1, D3DTSS_COLOROP, 7)"), std::string::npos) << all;
    EXPECT_NE(all.find("SetRenderState(D3DRS_CULLMODE, 1)"), std::string::npos) << all;
    // The texture factor 0x80FF0000 as the log prints it, in decimal.
    EXPECT_NE(all.find("SetRenderState(D3DRS_TEXTUREFACTOR, 2164195328)"), std::string::npos) << all;
    // Passes end in the reverse order of their start: EndPass for the pass, then End for the
    // technique.
    f->EndPass(0);
    f->End();
}

}  // namespace

// ---------------------------------------------------------------- the shader asset

namespace {

class ShaderAssetFixture : public EffectDeviceFixture {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's files.
        // Anything left under the same name is removed first.
        m_dir = std::filesystem::temp_directory_path() / ("wf_sha_" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "MShader");
        // MSFoo lies in the MShader folder, the other two beside it. The asset test relies on this
        // difference, as names beginning with "ms" are looked up in the folder.
        Write("MShader/MSFoo.sha", "technique InFolder\n{\n}\n");
        Write("msbar.sha", "technique Loose\n{\n}\n");
        Write("Plain.sha", "technique PlainOne\n{\n}\n");
        // The asset pool reads the files through this object, so it has to live until the assets
        // and the device are gone.
        m_native = new tPCNativeFileSystem(m_dir.c_str());
        PCShader_RegisterType();
    }
    void TearDown() override
    {
        // The base class goes first, while the file system still exists; after that the file
        // system is deleted, and the files last.
        EffectDeviceFixture::TearDown();
        delete m_native;
        std::filesystem::remove_all(m_dir);
    }
    void Write(const char* name, const char* text)
    {
        FILE* f = fopen((m_dir / name).c_str(), "wb");
        // A failed assertion leaves this function but not SetUp, which goes on to the next file.
        ASSERT_TRUE(f);
        fputs(text, f);
        fclose(f);
    }
    std::filesystem::path m_dir;
    tPCNativeFileSystem* m_native = nullptr;
};

// Gives an empty string when the shader has no effect file or no current technique, so the result
// can go straight into a string comparison. Otherwise it points into the technique and is good as
// long as that lives.
const char* CurrentName(tPXAsset* asset)
{
    auto* shader = static_cast<tPCShader*>(asset);
    tPCMaterial_EffectFile* f = shader->GetEffectFile();
    return f && f->CurrentTechnique() ? f->CurrentTechnique()->name : "";
}

TEST_F(ShaderAssetFixture, LoadsFromTheFolderByPrefixAndOnce)
{
    Create(ShaderModel3Caps());
    // The requested name is in lower case and without extension, while the file is
    // MShader/MSFoo.sha.
    tPXAsset* foo = PXAssetPool_GetAsset("//Orvane/msfoo", kPXShader_Code, true);
    ASSERT_TRUE(foo);
    EXPECT_STREQ(CurrentName(foo), "InFolder");
    // The pool returns the same object and counts another reference, which is why foo is released
    // twice at the end.
    EXPECT_EQ(PXAssetPool_GetAsset("//Orvane/msfoo", kPXShader_Code, true), foo);
    auto* shader = static_cast<tPCShader*>(foo);
    const char* text = shader->GetText();
    EXPECT_EQ(shader->GetTextLength(), strlen("technique InFolder\n{\n}\n"));
    // Loading again succeeds without reading the file anew, so pointers to the text that were
    // handed out earlier stay good.
    EXPECT_TRUE(shader->Load());
    EXPECT_EQ(shader->GetText(), text);  // read once

    // "ms" names read only from the folder; other names as they stand.
    tPXAsset* bar = PXAssetPool_GetAsset("//Orvane/msbar", kPXShader_Code, true);
    tPXAsset* plain = PXAssetPool_GetAsset("//Orvane/Plain", kPXShader_Code, true);
    ASSERT_TRUE(bar && plain);
    EXPECT_STREQ(CurrentName(plain), "PlainOne");
    // The file msbar.sha exists beside the folder but is not used. The asset is still created,
    // with no text and an empty effect file, so a caller can go through Begin without testing for
    // null.
    EXPECT_EQ(static_cast<tPCShader*>(bar)->GetText(), nullptr);
    EXPECT_EQ(static_cast<tPCShader*>(bar)->GetEffectFile()->TechniqueCount(), 0u);
    EXPECT_EQ(static_cast<tPCShader*>(bar)->GetEffectFile()->Begin(), 0u);  // draws nothing
    foo->Release();
    foo->Release();
    bar->Release();
    plain->Release();
}

}  // namespace
