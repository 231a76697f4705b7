#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "MSInclude.h"
#include "Platform/Shader/PlatShaderCompiler.h"

namespace {

TEST(IncludeManager, ReRegisteringKeepsTheBufferAndEmptyingRewritesIt)
{
    tIncludeManager m;
    char* buffer = m.Register("MShader.h");
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(m.Append("#define A 1\n"));
    m.Register("Other.h", "other");
    EXPECT_EQ(m.Register("mshader.H"), nullptr);  // existing: made current, nothing replaced
    EXPECT_STREQ(m.Lookup("MShader.h"), "#define A 1\n");
    buffer[0] = '\0';  // the generator empties the buffer it was given
    ASSERT_TRUE(m.Append("#define B 2\n"));
    EXPECT_STREQ(m.Lookup("MShader.h"), "#define B 2\n");
    EXPECT_STREQ(m.Lookup("Other.h"), "other");
    EXPECT_EQ(m.Count(), 2);
}

TEST(IncludeManager, OwnedTextGrowsPastItsFirstBuffer)
{
    tIncludeManager m;
    ASSERT_NE(m.Register("MShader.h"), nullptr);
    std::string line(100, 'x');
    line += '\n';
    std::string expect;
    for (int i = 0; i < 60; ++i) {  // 6060 bytes
        ASSERT_TRUE(m.Append(line.c_str()));
        expect += line;
    }
    EXPECT_EQ(std::string(m.Lookup("MShader.h")), expect);
    const void* data = nullptr;
    uint32_t bytes = 0;
    ASSERT_TRUE(m.Open(plat::IncludeType::Local, "mshader.h", nullptr, &data, &bytes));
    EXPECT_EQ(bytes, expect.size());

    // A buffer written to its last byte without a NUL is cut there, not overrun.
    tIncludeManager full;
    char* raw = full.Register("Full.h");
    memset(raw, 'y', tIncludeManager::kOwnedSize);
    ASSERT_TRUE(full.Append("z"));
    EXPECT_EQ(strlen(full.Lookup("Full.h")), tIncludeManager::kOwnedSize);

    // Appending to a text given at registration copies it first.
    const char given[] = "given";
    tIncludeManager g;
    g.Register("Given.h", given);
    ASSERT_TRUE(g.Append(" more"));
    EXPECT_STREQ(g.Lookup("Given.h"), "given more");
    EXPECT_STREQ(given, "given");
}

TEST(IncludeManager, AThirtyThirdNameIsRefusedAndTheCurrentEntryStays)
{
    tIncludeManager m;
    for (int i = 0; i < 32; ++i)
        ASSERT_NE(m.Register(("F" + std::to_string(i) + ".h").c_str()), nullptr) << i;
    EXPECT_EQ(m.Register("Extra.h"), nullptr);
    EXPECT_EQ(m.Count(), 32);
    EXPECT_EQ(m.Lookup("Extra.h"), nullptr);
    ASSERT_TRUE(m.Append("last"));
    EXPECT_STREQ(m.Lookup("F31.h"), "last");
    EXPECT_EQ(m.Register(std::string(64, 'n').c_str()), nullptr);  // over 63 characters
}

TEST(IncludeManager, OpenFindsNamesWithoutCaseAndMissingNamesFailTheCompile)
{
    tIncludeManager m;
    m.Register("MSCore.h", "float4 Core(float4 v) { return v * 2.0; }\n");
    const void* data = nullptr;
    uint32_t bytes = 0;
    ASSERT_TRUE(m.Open(plat::IncludeType::Local, "mscore.h", nullptr, &data, &bytes));
    EXPECT_EQ(bytes, strlen(m.Lookup("MSCore.h")));
    EXPECT_FALSE(m.Open(plat::IncludeType::Local, "Nothing.h", nullptr, &data, &bytes));

    plat::ShaderCompileRequest req;
    req.profile = "vs_2_0";
    req.include = m.Opener();
    std::string good = "#include \"mscore.h\"\nfloat4 main(float4 p : POSITION) : POSITION { return Core(p); }\n";
    req.text = good;
    plat::ShaderCompileResult r;
    EXPECT_TRUE(plat::CompileShader(req, &r)) << r.errors;
    std::string bad = "#include \"Missing.h\"\nfloat4 main(float4 p : POSITION) : POSITION { return p; }\n";
    req.text = bad;
    EXPECT_FALSE(plat::CompileShader(req, &r));
    EXPECT_FALSE(r.errors.empty());
}

TEST(IncludeManager, SubstituteDefine)
{
    tIncludeManager m;
    m.Register("A.h", "#define OTHER 3\n");
    m.Register("B.h", "#define SHADOW_SAMPLING_X 9\n#define SHADOW_SAMPLING  LINEAR\t// c\n#define LAST 7");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"SHADOW_SAMPLING", "LINEAR"}, {"OTHER", "3"}, {"LAST", "7"}, {"MISSING", "MISSING"},
                 {"SHADOW", "SHADOW"}, {"", ""}};
    for (const Case& c : cases) {
        std::string v = c.in;
        m.SubstituteDefine(&v);
        EXPECT_EQ(v, c.out) << c.in;
    }
}

TEST(IncludeManager, ShadowHeaderByAdapter)
{
    struct Case {
        uint32_t bits, vendor;
        const char* text;
    } cases[] = {
        {24, 0x10DE, "#define NVIDIA_DST\n#define SHADOW_SAMPLING LINEAR\n"},
        {16, 0x1002, "#define ATI_DST\n#define SHADOW_SAMPLING POINT\n"},
        {24, 0x8086, "#define SHADOW_SAMPLING POINT\n"},
        {0, 0x10DE, "#define SHADOW_SAMPLING POINT\n"},
    };
    tIncludeManager m;
    for (const Case& c : cases) {
        m.WriteShadowHeader(c.bits, c.vendor);
        EXPECT_STREQ(m.Lookup("shadow.h"), c.text) << c.vendor;
    }
    EXPECT_EQ(m.Count(), 1);
}

}  // namespace
