/*
 * Tests for the material asset: its file versions, merging of effects, run-time creation,
 * parameter slots, standard materials, and the device calls made when it draws. Most tests build
 * asset bytes with the asttool classes, put them in a temporary folder, load them through the
 * asset pool and inspect the resulting object. The drawing tests go on to a recording device,
 * where they read back device state or compare the logged calls. Each test calls Open first,
 * because it makes the device and the asset group that the rest relies on. The asset pool, the
 * shader generator and the mirroring switch outlive a single material, so tests that touch them
 * put them back at the end.
 */
#include <gtest/gtest.h>

#include "PXLib/PXAsset/AssetTestSupport.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "MS3DDevice.h"
#include "MS3DState.h"
#include "MSShaderGen.h"
#include "PXBinSort.h"
#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PCShader.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXLib/Src/PXScreen/PC/msd3d.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "RecordingDeviceFixture.h"
#include "Platform/D3D9/D3D9System.h"
#include "tools/asttool/AstMaterial.h"

using namespace plat::d3d;

namespace {

// The smallest effect the tests need: one technique, one pass, no textures. Tests write it under
// the file name their shader name leads to, so "//Orvane/Flat" needs MShader/MSFlat.sha.
const char kMaterialFlat[] =
    "technique Flat\n{\n\tpass P0\n\t{\n\t\tZEnable = True;\n\t\tZFunc = LessEqual;\n"
    "\t\tAlphaBlendEnable = False;\n\t\tColorOp[0] = SelectArg1;\n\t\tColorArg1[0] = Diffuse;\n"
    "\t\tAlphaOp[0] = SelectArg1;\n\t\tAlphaArg1[0] = Diffuse;\n\t}\n}\n";

// A temporary data folder (with MShader/) mounted in front of the demo
// effect files, and the material, shader and bitmap types registered.
class MaterialData {
public:
    // Runs before the test body as a member of the fixture, so the folder and the asset types
    // exist before anything is loaded.
    MaterialData()
    {
        // The static initialiser runs once per process, however many fixtures are built, so the
        // file systems are not set up a second time.
        static bool setUp = [] {
            PXFile_SetupFileSystems();
            return true;
        }();
        (void)setUp;
        // Process id and serial together keep folders apart, both between test programs running at
        // once and between fixtures of one run.
        static int serial = 0;
        m_dir = std::filesystem::temp_directory_path() /
                ("wf_mtrl_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        std::filesystem::create_directories(m_dir / "MShader");
        // The demo folder is made first and the temporary one after it, which puts a test's own
        // files in front of demo files with the same name.
        m_demo = new tPCNativeFileSystem((std::string(WF_TEST_SOURCE_DIR) + "/data").c_str());
        m_fs = new tPCNativeFileSystem(m_dir.c_str());
        PCShader_RegisterType();
        PCMaterial_RegisterType();
        // Registers the bitmap type only when the pool does not already hold this one, since the
        // registration outlives the fixture.
        if (tPXAsset::tType::Find(kPXBitmap_Code) != PCBitmap_GetType())
            PXAssetPool_RegisterType(PCBitmap_GetType());
    }
    // The file systems go before the folder they read from, in the reverse of the order they were
    // made. The error code overload keeps a failed removal from throwing out of a destructor.
    ~MaterialData()
    {
        delete m_fs;
        delete m_demo;
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    void Write(const std::string& name, const std::string& bytes)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement.
        // Invalidate therefore runs when the complete file is on disk; the other way round, a load
        // could miss the new file.
        std::ofstream(m_dir / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        m_fs->Invalidate(std::string());
    }
    void Write(const std::string& name, const std::vector<uint8_t>& b) { Write(name, std::string(b.begin(), b.end())); }

private:
    std::filesystem::path m_dir;
    tPCNativeFileSystem* m_demo;
    tPCNativeFileSystem* m_fs;
};

// A recording device with the given pixel shader version.
class MaterialFixture : public wftest::RecordingDeviceTest {
protected:
    // Starts from shader model 3 caps and lowers only the pixel shader version, so a test can
    // choose the version without changing any other capability. Must run before Load or any other
    // use of the device.
    void Open(uint32_t ps = D3DPS_VERSION(2, 0))
    {
        Caps caps = ShaderModel3Caps();
        caps.PixelShaderVersion = ps;
        OpenRecordingDevice(caps);
        char group[64];
        // A fresh group name for each Open keeps a test that opens twice from asking for the same
        // group again.
        snprintf(group, sizeof group, "//mtrltest%d", serial++);
        PXAssetPool_CreateGroup(group, true);
    }
    // Loads a file of the given materials and returns the named one.
    tPCMaterial* Load(const std::vector<ast::Material>& materials, const char* name)
    {
        // All materials go into one block of one file. The result of the load is not checked here;
        // callers assert the returned pointer instead, and drop the reference when they are done.
        ast::FileBuilder f;
        f.BeginBlock();
        for (const ast::Material& m : materials)
            m.Write(f);
        f.EndBlock();
        const std::string file = "m" + std::to_string(serial++) + ".ast";
        data.Write(file, f.Bytes());
        PXAssetPool_LoadFile(file.c_str(), nullptr, 0);
        return static_cast<tPCMaterial*>(PXAssetPool_GetAsset(name, kPXMaterial_Code, false));
    }
    // Shared by group names and file names and never reset, so no number comes up twice in the
    // process.
    static inline int serial = 0;
    MaterialData data;
};

// A material with a single effect that has no textures and no blends, and reads the streams of
// kinds 1 and 3. Tests change the fields they care about afterwards.
ast::Material OneEffect(const std::string& name, const std::string& shader, uint32_t version = 5)
{
    ast::Material m;
    m.name = name;
    m.version = version;
    m.effects.push_back({shader, {}, {}, {1, 3}});
    return m;
}

// Gives an empty string for a missing effect or one without a shader, so a string comparison fails
// with a readable message instead of receiving a null pointer.
const char* ShaderName(tPXMaterial* m, uint32_t effect)
{
    auto* e = static_cast<tPCMaterial::tEffect*>(m->GetEffect(effect));
    return e && e->m_shader ? static_cast<tPXAsset*>(e->m_shader)->GetName() : "";
}

// Each material is fetched and given marker values before its file is loaded. The load fills that
// same object, so a marker that survives proves the version does not carry the field: version 4
// replaces the power 7 with 3 but leaves the index of refraction at 9.
TEST_F(MaterialFixture, EveryDataVersionReadsItsFieldsAndLeavesTheOthers)
{
    Open();
    struct Case {
        uint32_t version;
        bool loads;
        float specularPower;
        uint32_t cull;
        float ior;
    } cases[] = {
        {1, true, 7.0f, 1, 9.0f},  // no power, cull or index of refraction
        {2, true, 7.0f, 2, 9.0f},  {3, true, 7.0f, 2, 9.0f},
        {4, true, 3.0f, 2, 9.0f},  // no index of refraction
        {5, true, 3.0f, 2, 4.0f},  {6, false, 7.0f, 1, 9.0f},
    };
    for (const Case& c : cases) {
        const std::string name = "ver" + std::to_string(c.version);
        // Obtained before the file exists, so it is not ready yet; the later IsReady check then
        // tells whether the load filled it.
        auto* before = static_cast<tPCMaterial*>(PXMaterial_Get(name.c_str()));
        ASSERT_TRUE(before);
        before->m_specularPower = 7.0f;
        before->m_indexOfRefraction = 9.0f;
        // Every field is set whatever the version, so the writer and reader decide between them
        // which ones arrive.
        ast::Material m = OneEffect(name, "//Orvane/Untextured", c.version);
        m.ambient = 0x00112233;
        m.diffuse = 0xFF804020;
        m.shininess = 0.5f;
        m.specularPower = 3.0f;
        m.cull = 2;
        m.indexOfRefraction = 4.0f;
        ast::FileBuilder f;
        f.BeginBlock();
        if (c.version == 6) {  // asttool refuses it: write the words by hand
            f.BeginEntry(kPXMaterial_Code, name, 6);
            for (int i = 0; i < 8; ++i)
                f.Data().U32(0);
            f.EndEntry();
        } else {
            m.Write(f);
        }
        f.EndBlock();
        data.Write(name + ".ast", f.Bytes());
        PXAssetPool_LoadFile((name + ".ast").c_str(), nullptr, 0);
        EXPECT_EQ(before->IsReady(), c.loads) << c.version;
        EXPECT_EQ(before->m_specularPower, c.specularPower) << c.version;
        EXPECT_EQ(before->m_cullMode, c.cull) << c.version;
        EXPECT_EQ(before->m_indexOfRefraction, c.ior) << c.version;
        if (c.loads) {
            EXPECT_EQ(before->m_effectCount, 1u);
            EXPECT_STREQ(ShaderName(before, 0), "msuntextured") << c.version;
            // File order to device order: red and blue exchanged.
            EXPECT_EQ(before->m_diffuse, 0xFF204080u);
            // Bytes 0 and 2 change places and the top byte stays: 0x00112233 in the file becomes
            // 0x00332211.
            EXPECT_EQ(before->m_ambient, 0x00332211u);
            // The device's power follows the shininess of 0.5 and is the same for all versions
            // that load, although the specular power is 7 or 3 depending on the version.
            EXPECT_FLOAT_EQ(before->D3DMaterial().Power, 128.0f);
            EXPECT_EQ(before->BinderCount(), 1u);
        }
        before->DropRef();
    }
}

// Variant 0 is well formed, variant 1 has chunk version 2, and variant 2 has nine textures. A
// refused chunk costs the material that effect only: the file still loads and the material is
// still found, with no effects.
TEST_F(MaterialFixture, EffectChunksOfAnotherVersionOrOverEightTexturesAreRefused)
{
    Open();
    data.Write("MShader/MSFlat.sha", kMaterialFlat);
    for (uint32_t variant = 0; variant < 3; ++variant) {
        const std::string name = "bad" + std::to_string(variant);
        ast::FileBuilder f;
        f.BeginBlock();
        f.BeginEntry(kPXMaterial_Code, name, 5);
        // The material's own data, eight words, written by hand because the chunk after it has to
        // be malformed on purpose.
        for (uint32_t w : {0u, 0u, 0u, 0u, 0u, 1u, 0u, 1u})
            f.Data().U32(w);
        f.BeginChunk(kPXMaterial_EffectCode, 1, variant == 1 ? 2 : 1);
        f.Data().String("//Orvane/Flat");
        // The count and the number of names written always agree, so variant 2 is consistent data
        // and only the limit of eight can refuse it.
        const uint32_t textures = variant == 2 ? 9 : 8;
        f.Data().U32(textures);
        for (uint32_t i = 0; i < textures; ++i)
            f.Data().String("");
        // The fixed tail of the chunk is 56 words whatever the texture count. Word 16 holds -128,
        // the value that ends a stream list, so the stream list is empty.
        for (int i = 0; i < 16 + 32 + 8; ++i)
            f.Data().U32(i == 16 ? uint32_t(-128) : 0);
        f.EndChunk();
        f.EndEntry();
        f.EndBlock();
        data.Write(name + ".ast", f.Bytes());
        ASSERT_TRUE(PXAssetPool_LoadFile((name + ".ast").c_str(), nullptr, 0));
        auto* m = static_cast<tPCMaterial*>(PXAssetPool_GetAsset(name.c_str(), kPXMaterial_Code, false));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->m_effectCount, variant == 0 ? 1u : 0u) << variant;
        EXPECT_EQ(m->BinderCount(), variant == 0 ? 1u : 0u) << variant;
        m->DropRef();
    }
}

// The same two effects stay separate on pixel shader 1.4 and become one on 2.0. Streams {1, 4} and
// {1, 2, 4, 6} merge to 1, 4, 2, 4, 6: the second position is dropped, the second texture
// coordinate is kept.
TEST_F(MaterialFixture, KnownCombinationsMergeFromTheirPixelShaderVersion)
{
    for (uint32_t ps : {D3DPS_VERSION(1, 4), D3DPS_VERSION(2, 0)}) {
        Open(ps);
        // Needed by the 1.4 round, where the bump effect stays on its own and must find its file.
        data.Write("MShader/MSBump.sha", kMaterialFlat);
        ast::Material m;
        // The version is part of the name, so the second round cannot be handed the material of
        // the first.
        m.name = "tb" + std::to_string(ps);
        // Five textures here and five in the bump effect make ten, more than the eight a merged
        // effect can hold.
        ast::MaterialEffect textured{"//Orvane/Textured", {"a", "b", "c", "d", "e"}, {{1, 0.5f}}, {1, 4}};
        ast::MaterialEffect bump{"//Orvane/Bump", {"f", "g", "h", "i", "j"}, {}, {1, 2, 4, 6}};
        m.effects = {textured, bump};
        tPCMaterial* mat = Load({m}, m.name.c_str());
        ASSERT_TRUE(mat);
        const bool merged = ps >= D3DPS_VERSION(2, 0);
        ASSERT_EQ(mat->m_effectCount, merged ? 1u : 2u);
        EXPECT_EQ(mat->m_flags2 & 1, 1);  // the first layer is blended
        if (merged) {
            EXPECT_STREQ(ShaderName(mat, 0), "mstexturedbump");
            auto* e = static_cast<tPCMaterial::tEffect*>(mat->GetEffect(0));
            EXPECT_EQ(e->m_textureCount, 8u);  // merges stop at 8
            EXPECT_EQ(e->m_blends[0].mode, 1u);
            // Position once, every texture-coordinate stream, normal, tangent.
            const int32_t kinds[] = {1, 4, 2, 4, 6, kPXMaterial_StreamEnd};
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(e->m_streams[i].kind, kinds[i]) << i;
            EXPECT_EQ(mat->BinderCount(), 1u);
        } else {
            EXPECT_STREQ(ShaderName(mat, 1), "msbump");
        }
        mat->DropRef();
        // Closes this round's device before the next Open. The framework calls TearDown once more
        // after the body, so it has to stand being run twice.
        TearDown();
    }
}

// The part of the name after the dollar sign wins over the shader the effect asks for: "lamp$Glow"
// loads MShader/MSGlow.sha although the effect names Untextured.
TEST_F(MaterialFixture, ADollarNameTakesItsCustomShaderAndMissingTexturesTheDefault)
{
    Open(D3DPS_VERSION(1, 1));
    data.Write("MShader/MSGlow.sha", kMaterialFlat);
    ast::Material m = OneEffect("lamp$Glow", "//Orvane/Untextured");
    m.effects[0].textures = {"nosuchbitmap", ""};
    tPCMaterial* mat = Load({m}, "lamp$Glow");
    ASSERT_TRUE(mat);
    ASSERT_EQ(mat->m_effectCount, 1u);
    EXPECT_STREQ(ShaderName(mat, 0), "msglow");
    auto* e = static_cast<tPCMaterial::tEffect*>(mat->GetEffect(0));
    // Asserted before the name is read, as a null texture here would crash the next check.
    ASSERT_TRUE(e->GetTexture(0));
    EXPECT_STREQ(e->GetTexture(0)->GetName(), "default");
    EXPECT_EQ(e->GetTexture(1), nullptr);
    mat->DropRef();
}

// Builds one material through the run-time writer and again through asttool and compares the
// bytes, then pushes a far larger definition through the static create calls.
TEST_F(MaterialFixture, TheRunTimeDefinitionEqualsTheToolsAndGrowsItsBuffer)
{
    Open();
    // Equal bytes: asttool stores the colours as given, the writer exchanges
    // bytes 0 and 2 of the material's colours.
    tPXMaterialWriter w;
    const char* textures[] = {"//Orvane/Default"};
    // The list has no count; -128 ends it, so four streams are stored.
    const int32_t inputs[] = {4, 2, 3, 4, -128};
    // Amounts are in 1/256 steps: 512 becomes 2.0 and 64 becomes 0.25. The {0, 0} entry ends the
    // list, and {9, 9} after it must not reach the output.
    const tPXMaterialCreateParameter params[] = {{5, 512}, {7, 64}, {0, 0}, {9, 9}};
    w.Begin("rtmat", 1);
    w.AddEffect("//Orvane/Textured", 1, textures, inputs, params);
    w.End(0x00112233, 0x44556677, 0x8899AABB, 0.25f, 2.0f, 2, 1);
    ast::Material m;
    m.name = "rtmat";
    // The writer's output equals a version 4 entry, the version without an index of refraction, so
    // that field is not set here.
    m.version = 4;
    m.ambient = 0x00332211;
    m.diffuse = 0x44776655;
    m.specular = 0x88BBAA99;
    m.shininess = 0.25f;
    m.specularPower = 2.0f;
    m.cull = 2;
    m.effects.push_back({"//Orvane/Textured", {"//Orvane/Default"}, {{5, 2.0f}, {7, 0.25f}}, {4, 2, 3, 4}});
    ast::FileBuilder f;
    f.BeginBlock();
    m.Write(f);
    f.EndBlock();
    EXPECT_EQ(w.Bytes(), f.Bytes());

    // Eight long texture names need more than the first 512 + 168 bytes.
    std::vector<std::string> longNames;
    // Each name is 9 + 400 = 409 characters, so eight of them take 3272 bytes and cannot fit the
    // starting size.
    std::vector<const char*> names;
    for (int i = 0; i < 8; ++i)
        longNames.push_back("//Orvane/" + std::string(400, char('a' + i)));
    // The pointers are taken only when the list is complete, because growing the vector may move
    // the strings they point into.
    for (const std::string& s : longNames)
        names.push_back(s.c_str());
    auto* mat = static_cast<tPCMaterial*>(PXMaterial_Get("longnames"));
    // BeginCreate, AddCreateEffect and EndCreate have to run in this order for one material; the
    // effect call names no material and so belongs to the creation in progress.
    tPXMaterial::BeginCreate(mat, 1);
    tPXMaterial::AddCreateEffect("//Orvane/Textured", 8, names.data(), inputs, nullptr);
    ASSERT_TRUE(tPXMaterial::EndCreate(mat));
    ASSERT_EQ(mat->m_effectCount, 1u);
    auto* e = static_cast<tPCMaterial::tEffect*>(mat->GetEffect(0));
    EXPECT_EQ(e->m_textureCount, 8u);
    EXPECT_STREQ(ShaderName(mat, 0), "mstextured");
    EXPECT_EQ(e->m_streams[3].kind, 4);
    // The second stream of the same kind gets the next id: inputs 4, 2, 3, 4 give the last one id
    // 1.
    EXPECT_EQ(e->m_streams[3].id, 1);
    EXPECT_EQ(e->m_streams[4].kind, kPXMaterial_StreamEnd);
    mat->DropRef();
}

TEST_F(MaterialFixture, EveryDemoMaterialLoads)
{
    Open();
    // Adds the build folder's data for as long as this object lives, that is, until the test ends.
    tPCNativeFileSystem built((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
    ASSERT_TRUE(PXAssetPool_LoadFile("Orvane/Materials.ast", nullptr, 0)) << PXAssetPool_GetLastError();
    // The blend column is the mode of the first layer. The blended flag, bit 0 of m_flags2, must
    // be set exactly when that mode is not 0.
    struct Case {
        const char* name;
        uint32_t blend, cull, effects;
        const char* shader;
    } cases[] = {
        {"blendadditive", 1, 1, 1, "mstextured"},     {"blendsubtractive", 2, 1, 1, "mstextured"},
        {"blendaveraged", 3, 1, 1, "mstextured"},     {"blendblended", 4, 1, 1, "mstextured"},
        {"blendlightmap", 5, 1, 1, "mstextured"},     {"blendmodulateadd", 6, 1, 1, "mstextured"},
        {"blendalphascale", 7, 1, 1, "mstextured"},   {"alphatested", 0, 1, 1, "mstextured"},
        {"cullnone", 0, 0, 1, "msuntextured"},        {"cullclockwise", 0, 1, 1, "msuntextured"},
        {"cullcounter", 0, 2, 1, "msuntextured"},     {"plainv1", 0, 1, 1, "msuntextured"},
        {"custom$TexturedBump", 0, 1, 1, "mstexturedbump"},
    };
    for (const Case& c : cases) {
        auto* m = static_cast<tPCMaterial*>(PXAssetPool_GetAsset(c.name, kPXMaterial_Code, false));
        ASSERT_TRUE(m) << c.name;
        EXPECT_TRUE(m->IsReady()) << c.name;
        ASSERT_EQ(m->m_effectCount, c.effects) << c.name;
        EXPECT_STREQ(ShaderName(m, 0), c.shader);
        EXPECT_EQ(static_cast<tPCMaterial::tEffect*>(m->GetEffect(0))->m_blends[0].mode, c.blend) << c.name;
        EXPECT_EQ(m->m_flags2 & 1, c.blend ? 1 : 0) << c.name;
        EXPECT_EQ(m->m_cullMode, c.cull) << c.name;
        EXPECT_EQ(m->BinderCount(), 1u) << c.name;
        m->DropRef();
    }
}

// Ids 0 to 31 fill all the slots, so id 40 finds no room until slot 3 is given back.
TEST_F(MaterialFixture, ParameterSlotsFreeAndRefill)
{
    Open();
    auto* mat = static_cast<tPCMaterial*>(PXMaterial_Get("params"));
    const uint32_t a[4] = {1, 2, 3, 4};
    for (uint8_t id = 0; id < 32; ++id)
        mat->SetParameter(id, 0, a, true, 4, false, 0);
    mat->SetParameter(40, 0, a, true, 4, false, 0);  // all taken: dropped
    for (const tPXMaterialParameter& s : mat->m_parameters)
        EXPECT_NE(s.id, 40);
    // A null pointer with the set flag false releases the slot that holds this id.
    mat->SetParameter(3, 0, nullptr, false, 4, false, 0);  // frees slot 3
    // Starts one word into the array and takes two, so the slot must hold 2 and 3.
    mat->SetParameter(40, 0, a + 1, true, 2, false, 0);
    bool found = false;
    // The inUse test matters because a freed slot may still carry old values.
    for (const tPXMaterialParameter& s : mat->m_parameters)
        if (s.inUse && s.id == 40)
            found = s.words == 2 && s.data[0] == 2 && s.data[1] == 3;
    EXPECT_TRUE(found);
    mat->DropRef();
}

// Released, the standard materials leave the pool and their globals, with
// their hold on the default texture; made again, they come back.
TEST_F(MaterialFixture, TheStandardMaterialsGoWhenReleasedAndComeBackWhenMadeAgain)
{
    Open();
    ASSERT_TRUE(MSMaterial_CreateStandardMaterials());
    const auto inPool = [](const char* path) { return asset_test::InPool(path, kPXMaterial_Code); };
    ASSERT_TRUE(inPool("//Orvane/PickingMode"));
    MSMaterial_ReleaseStandardMaterials();
    EXPECT_EQ(g_OrvanePickingMode, nullptr);
    EXPECT_EQ(g_OrvaneAlphaShadowBuffer, nullptr);
    EXPECT_FALSE(inPool("//Orvane/PickingMode"));
    EXPECT_FALSE(inPool("//Orvane/ALPHASHADOWBUFFER"));
    ASSERT_TRUE(MSMaterial_CreateStandardMaterials());
    EXPECT_NE(g_OrvanePickingMode, nullptr);
    // The second set is released too, so later tests do not find these materials in the pool.
    MSMaterial_ReleaseStandardMaterials();
}

// Alpha function 8 means no alpha test, as the common states test shows, so the rows with 5 test
// alpha and the rows with 8 do not. The globals are only valid between the create and release
// calls.
TEST_F(MaterialFixture, TheTenStandardMaterialsLoadWithTheirSettings)
{
    Open();
    ASSERT_TRUE(MSMaterial_CreateStandardMaterials());
    struct Case {
        tPCMaterial* material;
        const char* shader;
        uint32_t cull;
        uint32_t alphaFunction;
    } cases[] = {
        {g_OrvaneWireFrame, "mswireframe", 1, 5},
        {g_OrvaneDepth, "msdepth", 1, 8},
        {g_OrvaneDoF, "msdof", 1, 5},
        {g_OrvaneShadowClear, "msshadowclear", 0, 5},
        {g_OrvaneShadowBuffer, "msshadow", 2, 8},
        {g_OrvaneDoubleSidedShadowBuffer, "msshadow", 0, 8},
        {g_OrvaneFrontFaceShadowBuffer, "msshadow", 1, 8},
        {g_OrvaneAlphaShadowBuffer, "msshadowalpha", 2, 8},
        {g_OrvaneExpShadowBuffer, "msexpshadow", 0, 8},
        {g_OrvanePickingMode, "mspickingmode", 1, 5},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.material);
        EXPECT_TRUE(c.material->IsReady()) << c.shader;
        EXPECT_EQ(c.material->m_effectCount, 1u) << c.shader;
        EXPECT_STREQ(ShaderName(c.material, 0), c.shader);
        EXPECT_EQ(c.material->m_cullMode, c.cull) << c.shader;
        EXPECT_EQ(c.material->m_alphaFunction, c.alphaFunction) << c.shader;
        EXPECT_EQ(c.material->BinderCount(), 1u) << c.shader;
    }
    EXPECT_EQ(g_OrvaneDepth->m_writeMask, 30u);
    auto* alpha = static_cast<tPCMaterial::tEffect*>(g_OrvaneAlphaShadowBuffer->GetEffect(0));
    EXPECT_EQ(alpha->m_textureCount, 1u);
    EXPECT_EQ(alpha->m_streams[0].kind, PXMATERIAL_DATA_UV);
    MSMaterial_ReleaseStandardMaterials();
}

// Cull 1 gives clockwise, 2 counter-clockwise and 0 none. Mirroring swaps the first two, since it
// reverses the winding of the triangles, and leaves none alone.
TEST_F(MaterialFixture, CommonStatesFollowAlphaTestCullAndMirror)
{
    Open();
    data.Write("MShader/MSFlat.sha", kMaterialFlat);
    tPCMaterial* mat = Load({OneEffect("states", "//Orvane/Flat")}, "states");
    ASSERT_TRUE(mat);
    struct Case {
        uint32_t function, cull;
        bool mirrored;
        uint32_t alphaTest, d3dCull;
    } cases[] = {
        {8, 1, false, 0, D3DCULL_CW}, {5, 1, true, 1, D3DCULL_CCW}, {5, 2, false, 1, D3DCULL_CCW},
        {5, 2, true, 1, D3DCULL_CW},  {5, 0, true, 1, D3DCULL_NONE},
    };
    // A marker that must survive the first row, where the alpha test is off. That row has to stay
    // first, because the later ones write 0x40 over the marker.
    device->SetRenderState(D3DRS_ALPHAREF, 0x11);
    for (const Case& c : cases) {
        mat->SetAlphaTest(0x40, c.function);
        mat->m_cullMode = c.cull;
        tPCMaterial::SetMirrored(c.mirrored);
        // Makes the machine forget what it has sent, so each row reaches the device even if it
        // matches the one before.
        machine->Invalidate();
        mat->ApplyCommonStates();
        // The states are read back from the device, so they have to be flushed out of the machine
        // first.
        machine->Flush();
        uint32_t v = 0;
        device->GetRenderState(D3DRS_ALPHATESTENABLE, &v);
        EXPECT_EQ(v, c.alphaTest);
        device->GetRenderState(D3DRS_ALPHAREF, &v);
        EXPECT_EQ(v, c.function == 8 ? 0x11u : 0x40u);  // no reference sent when off
        device->GetRenderState(D3DRS_CULLMODE, &v);
        EXPECT_EQ(v, c.d3dCull);
    }
    // Mirroring is static, shared by all materials, and would otherwise carry over into later
    // tests.
    tPCMaterial::SetMirrored(false);
    mat->DropRef();
}

// Draws one material through the sort bins.
class MaterialItem : public tPXSortBinAPI {
public:
    // Holds plain pointers and takes no reference, so the material and the buffer must outlive the
    // item.
    MaterialItem(tPCMaterial* m, VertexBuffer* vb) : m_material(m), m_vb(vb) {}
    // Four vertices of 20 bytes and two primitives. With no index buffer the draw appears in the
    // log as DrawPrimitive, which the tests count.
    void Render(void*, int32_t) override { m_material->DrawBuffers(m_vb, 20, nullptr, 0, 4, 0, 2); }
    // The same key for every item, so it never sets two of them apart in the sort.
    void GetSecondaryKey(void*, int16_t* key) override { *key = 0; }

private:
    tPCMaterial* m_material;
    VertexBuffer* m_vb;
};

// Each state call of the log that sets what the same call last set.
std::vector<std::string> RedundantStateCalls(const std::vector<std::string>& calls)
{
    // Starts empty on every call, so the first setting of a state in the log is never counted as
    // redundant.
    std::map<std::string, std::string> last;
    std::vector<std::string> redundant;
    for (const std::string& c : calls) {
        const std::string_view method = CallLog::Method(c);
        if (method != "SetRenderState" && method != "SetSamplerState" && method != "SetTextureStageState" &&
            method != "SetTexture" && method != "SetVertexShader" && method != "SetPixelShader" &&
            method != "SetVertexDeclaration" && method != "SetIndices")
            continue;
        // The last argument is the value, the rest names the state.
        const size_t cut = c.rfind(", ") != std::string::npos ? c.rfind(", ") : c.find('(');
        // "SetRenderState(27, 1)" splits into the key "SetRenderState(27" and the value ", 1)". A
        // call with one argument is cut at the bracket, so its key is the method name alone.
        const std::string key = c.substr(0, cut), value = c.substr(cut);
        auto it = last.find(key);
        if (it != last.end() && it->second == value)
            redundant.push_back(c);
        last[key] = value;
    }
    return redundant;
}

// Draws the same frame twice and judges only the second, when the shaders exist and the machine
// knows the device's state.
TEST_F(MaterialFixture, AFrameOfMaterialsThroughTheSortBinsSendsNoRedundantState)
{
    Open();
    tPCNativeFileSystem built((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
    ASSERT_TRUE(PXAssetPool_LoadFile("Orvane/Materials.ast", nullptr, 0)) << PXAssetPool_GetLastError();
    // Drops the shared generator and fetches it again, so its shaders belong to this test's
    // device.
    tMShader::Destroy();
    tMShader::GetCompiler()->SetDevice(device);
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(4 * 20, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    std::vector<tPCMaterial*> materials;
    std::vector<std::unique_ptr<MaterialItem>> items;
    // Names repeat on purpose, to give the sort equal materials to bring together. Each lookup
    // takes its own reference, which is why the clean-up drops one per list entry and not per
    // distinct material.
    for (const char* name : {"blendadditive", "blendadditive", "alphatested", "cullnone", "cullnone", "blendlightmap",
                             "cullclockwise", "blendadditive"}) {
        auto* m = static_cast<tPCMaterial*>(PXAssetPool_GetAsset(name, kPXMaterial_Code, false));
        ASSERT_TRUE(m) << name;
        materials.push_back(m);
        items.push_back(std::make_unique<MaterialItem>(m, vb));
    }
    tPXBinSort bins;
    ASSERT_TRUE(bins.Init(2, 16, 64));
    // Spreads equal materials out: blendadditive, at positions 0, 1 and 7, lands in bins 0, 1 and
    // 1. The bins are emptied by the flush, so the next frame adds everything again.
    auto frame = [&] {
        for (size_t i = 0; i < items.size(); ++i)
            bins.Add(int32_t(i % 2), items[i].get(), nullptr, int32_t(i % 3), 0);
        device->BeginScene();
        bins.Flush(PXBINSORT_SORT | PXBINSORT_EMPTY);
        device->EndScene();
    };
    frame();  // makes the shader sets
    for (tPCMaterial* m : materials)
        ASSERT_TRUE(m->HasShaders());
    log.Clear();
    frame();
    // Rules out a clean log that comes from items not being drawn.
    EXPECT_EQ(log.Only({"DrawPrimitive"}).size(), items.size());
    const std::vector<std::string> redundant = RedundantStateCalls(log.All());
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(redundant.empty()) << redundant.size() << " redundant calls, first: " << redundant.front();
    bins.Release();
    // Shaders are released before the generator that made them is destroyed. A repeated material
    // gets ReleaseShaders more than once, which must do no harm.
    for (tPCMaterial* m : materials) {
        m->ReleaseShaders();
        m->DropRef();
    }
    tMShader::Destroy();
    vb->Release();
}

// A material drawn again with nothing changed sends only its stream and the
// draw; each change in between (the material's own fields, the scene's
// mirroring, another drawer's states) still reaches the device.
TEST_F(MaterialFixture, RepeatedDrawsSendOnlyWhatChanged)
{
    Open();
    data.Write("MShader/MSFlat.sha", kMaterialFlat);
    tPCMaterial* mat = Load({OneEffect("repeat", "//Orvane/Flat")}, "repeat");
    ASSERT_TRUE(mat);
    tMShader::Destroy();
    tMShader::GetCompiler()->SetDevice(device);
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(4 * 20, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    auto* base = static_cast<BaseDevice*>(device);
    auto state = [&](RenderState rs) {
        uint32_t v = 0;
        device->GetRenderState(rs, &v);
        return v;
    };
    // The rows build on each other, as nothing is undone between them: the cull mode set to
    // counter-clockwise in the second row is why mirroring gives clockwise in the third.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void()> check;
    } cases[] = {
        {"nothing", [] {},
         [&] {
             std::vector<std::string> sets;
             for (const std::string& c : log.All())
                 if (CallLog::Method(c).substr(0, 3) == "Set" && CallLog::Method(c) != "SetStreamSource")
                     sets.push_back(c);
             EXPECT_TRUE(sets.empty()) << sets.size() << " sets, first: " << sets.front();
             EXPECT_EQ(log.Only({"DrawPrimitive"}).size(), 1u);
         }},
        {"cull mode", [&] { mat->m_cullMode = PXMATERIAL_CULL_CCW; },
         [&] { EXPECT_EQ(state(D3DRS_CULLMODE), uint32_t(D3DCULL_CCW)); }},
        {"mirrored", [&] { tPCMaterial::SetMirrored(true); },
         [&] { EXPECT_EQ(state(D3DRS_CULLMODE), uint32_t(D3DCULL_CW)); }},
        {"alpha test", [&] { mat->SetAlphaTest(0x30, 5); },
         [&] { EXPECT_EQ(state(D3DRS_ALPHAREF), 0x30u); }},
        {"diffuse", [&] { mat->SetDiffuse(0xFF00FF00u); },
         [&] { EXPECT_EQ(base->vertexConstants()[62 * 4 + 1], 1.0f); }},
        {"another drawer", [&] {
             // The material's fields do not change in this row. The draw must still set its own
             // blend state, because the device no longer holds what the material last sent.
             machine->Invalidate();
             machine->SetRenderState(15, 1);  // alpha blending on
             machine->Flush();
         },
         [&] { EXPECT_EQ(state(D3DRS_ALPHABLENDENABLE), 0u); }},
    };
    // The device's white texture goes to the shadow samplers on every draw;
    // drawing takes no reference from it.
    auto* white = static_cast<tPXBitmap*>(PXAssetPool_GetAsset("//Orvane/default", kPXBitmap_Code, true));
    ASSERT_TRUE(white);
    PXD3D_Globals().whiteTexture = white;
    // Counted after the lookup took its reference, so any difference at the end comes from the
    // draws.
    const int32_t whiteRefs = white->GetRefCount();
    device->BeginScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the device to the material's current state first. The change then runs before the
        // log is cleared, so the log holds only what the second draw sends.
        mat->DrawBuffers(vb, 20, nullptr, 0, 4, 0, 2);
        c.change();
        log.Clear();
        mat->DrawBuffers(vb, 20, nullptr, 0, 4, 0, 2);
        c.check();
    }
    device->EndScene();
    EXPECT_EQ(white->GetRefCount(), whiteRefs);
    // The global is cleared before the reference is dropped, so it is not left pointing at a
    // texture this test no longer holds.
    PXD3D_Globals().whiteTexture = nullptr;
    white->DropRef();
    tPCMaterial::SetMirrored(false);
    mat->ReleaseShaders();
    mat->DropRef();
    tMShader::Destroy();
    vb->Release();
}

// On a mixed vertex-processing device the parameter constants (from vertex
// register 128, beyond what hardware processing holds) are sent in software
// processing, switched back after; pixel constants need no switch.
TEST_F(MaterialFixture, ParametersGoOutInSoftwareVertexProcessingOnMixedDevices)
{
    Open();
    auto* mat = static_cast<tPCMaterial*>(PXMaterial_Get("mixedparams"));
    const uint32_t a[4] = {1, 2, 3, 4};
    // Vertex parameter 2 goes to register 128 + 2 = 130. The pixel parameter with id 1 goes to
    // pixel register 25.
    mat->SetParameter(2, 0, a, true, 4, false, 0);
    mat->SetParameter(1, tPCMaterial::kParameterPixel, a, true, 4, false, 0);
    struct Case {
        bool mixed;
        std::vector<std::string> calls;
    } cases[] = {
        {true,
         {"SetSoftwareVertexProcessing(1)", "SetVertexShaderConstantF(130, 1)", "SetPixelShaderConstantF(25, 1)",
          "SetSoftwareVertexProcessing(0)"}},
        {false, {"SetVertexShaderConstantF(130, 1)", "SetPixelShaderConstantF(25, 1)"}},
    };
    for (const Case& c : cases) {
        machine = MS3DState_CreateMachines(device, c.mixed);
        // The defaults are sent before the log is cleared, so they do not mix with the calls under
        // test.
        machine->SetDeviceDefaults();
        log.Clear();
        mat->SetShaderParameters(0);
        // The filtered calls are compared as an ordered list, which proves that the switch to
        // software processing encloses the vertex constant.
        EXPECT_EQ(log.Only({"SetSoftwareVertexProcessing", "SetVertexShaderConstantF", "SetPixelShaderConstantF"}),
                  c.calls)
            << c.mixed;
    }
    mat->DropRef();
}

// Follows three materials through the generator: two that differ only in blend mode, one made
// again from the cache, and one whose first technique the device refuses.
TEST_F(MaterialFixture, ShaderSetsFollowTheGeneratorAndFallBackPerTechnique)
{
    Open(D3DPS_VERSION(3, 0));
    tPCNativeFileSystem built((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
    ASSERT_TRUE(PXAssetPool_LoadFile("Orvane/Materials.ast", nullptr, 0)) << PXAssetPool_GetLastError();
    tMShader::Destroy();
    tMShader* generator = tMShader::GetCompiler();
    generator->SetDevice(device);
    auto* a = static_cast<tPCMaterial*>(PXAssetPool_GetAsset("blendadditive", kPXMaterial_Code, false));
    auto* b = static_cast<tPCMaterial*>(PXAssetPool_GetAsset("blendsubtractive", kPXMaterial_Code, false));
    ASSERT_TRUE(a && b);
    a->CreateShaders();
    b->CreateShaders();
    int na = 0, nb = 0;
    // PassShaders hands back one object per pass of the technique and writes their number to the
    // second argument, here 1.
    tMShaderObject* const* sa = a->PassShaders(0, &na);
    tMShaderObject* const* sb = b->PassShaders(0, &nb);
    ASSERT_TRUE(sa && sb);
    ASSERT_EQ(na, 1);
    // The first technique of MSTextured needs shader model 3: the device has it.
    EXPECT_EQ(sa[0]->Key().techniqueIndex, 0);
    EXPECT_STREQ(a->Binder(0)->CurrentTechnique()->name, "TexturedPerPixel");
    EXPECT_TRUE(sa[0]->HasPixelCode());
    // Equal keys: one shared object (blend modes of the layers are part of the key).
    EXPECT_EQ(sa[0]->Key().technique, sb[0]->Key().technique);
    EXPECT_NE(sa[0], sb[0]);
    // Taken after both materials have their shaders, so releasing and remaking one of them must
    // leave the count as it is.
    const uint64_t compiles = generator->Compiles();
    a->ReleaseShaders();
    a->CreateShaders();
    EXPECT_EQ(generator->Compiles(), compiles);  // found again in the cache

    // A device that refuses the first technique's code (the creation before
    // it is the preview quad's buffer): the next technique draws.
    a->ReleaseShaders();
    // Set just before the third material makes its shaders, so that the failure falls on its first
    // technique and not on the earlier ones.
    static_cast<ScriptedSystem*>(system)->script().failResourceCreations = 2;
    auto* c = static_cast<tPCMaterial*>(PXAssetPool_GetAsset("blendlightmap", kPXMaterial_Code, false));
    ASSERT_TRUE(c);
    c->CreateShaders();
    int nc = 0;
    tMShaderObject* const* sc = c->PassShaders(0, &nc);
    ASSERT_TRUE(sc);
    EXPECT_EQ(sc[0]->Key().techniqueIndex, 1);
    EXPECT_STREQ(c->Binder(0)->CurrentTechnique()->name, "Textured");
    EXPECT_TRUE(sc[0]->Created());
    for (tPCMaterial* m : {a, b, c}) {
        m->ReleaseShaders();
        m->DropRef();
    }
    tMShader::Destroy();
}

TEST_F(MaterialFixture, ReplacingATextureRebindsTheInstanceOfItsOwnEffect)
{
    Open();
    // The first effect's file is missing (no instance); the second effect's
    // instance is the material's first.
    data.Write("MShader/MSTexFlat.sha", std::string("texture tTexture0;\n") + kMaterialFlat);
    // The effect without a file still counts as an effect but gets no instance, so from here on
    // effect index 1 and instance index 0 mean the same thing.
    ast::Material m = OneEffect("rebind", "//Orvane/NoSuchEffect");
    m.effects.push_back({"//Orvane/TexFlat", {"//Orvane/Default"}, {}, {1, 4}});
    tPCMaterial* mat = Load({m}, "rebind");
    ASSERT_TRUE(mat);
    ASSERT_EQ(mat->m_effectCount, 2u);
    ASSERT_EQ(mat->BinderCount(), 1u);
    auto* bitmap = static_cast<tPXBitmap*>(PXAssetPool_GetAsset("rebindbitmap", kPXBitmap_Code, true));
    ASSERT_TRUE(bitmap);
    // Both this call and the lookup below take the effect's index. Using it directly as an
    // instance index would point past the only instance.
    ASSERT_TRUE(mat->SetTexture(1, 0, bitmap));
    auto* variable = static_cast<tPCMaterial_Texture*>(mat->FindTextureVariable("tTexture0", 1));
    ASSERT_TRUE(variable);
    EXPECT_EQ(variable->bitmap, bitmap);
    bitmap->DropRef();
    mat->DropRef();
}

}  // namespace
