#include "Platform/Shader/PlatEffectBlank.h"
#include "Platform/Shader/PlatShaderCompiler.h"
#include "Platform/Shader/ShaderTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

plat::ShaderCompileResult Compile(const std::string& text, const char* entry, const char* profile,
                                  plat::ShaderIncludeOpener include = {}, const char* name = "pass.sha")
{
    plat::ShaderCompileRequest req;
    req.text = text;
    req.sourceName = name;
    req.entryPoint = entry;
    req.profile = profile;
    req.include = std::move(include);
    plat::ShaderCompileResult r;
    plat::CompileShader(req, &r);
    return r;
}

std::string Glsl(const plat::CompiledShader& s, plat::GlslOptions o = {})
{
    std::string glsl, error;
    EXPECT_TRUE(plat::TranslateToGlsl(s.Data(), s.Bytes(), o, &glsl, &error)) << error;
    return glsl;
}

TEST(ShaderCompiler, Dump)
{
    auto vs = Compile(wftest::kEffectText, "VSMain", "vs_3_0");
    auto ps = Compile(wftest::kEffectText, "PSMain", "ps_3_0");
    ASSERT_TRUE(vs.shader) << vs.errors;
    ASSERT_TRUE(ps.shader) << ps.errors;
    std::string v = Glsl(*vs.shader), p = Glsl(*ps.shader, {true, true});
    std::printf("%s\n----\n%s\n", v.c_str(), p.c_str());
    for (auto& c : vs.shader->constants.Constants()) std::printf("%s set %u reg %u n %u class %u type %u %ux%u el %u\n", c.name.c_str(), unsigned(c.registerSet), c.registerIndex, c.registerCount, unsigned(c.parameterClass), unsigned(c.type), c.rows, c.columns, c.elements);
    for (auto& c : ps.shader->constants.Constants()) std::printf("%s set %u reg %u n %u class %u type %u %ux%u el %u\n", c.name.c_str(), unsigned(c.registerSet), c.registerIndex, c.registerCount, unsigned(c.parameterClass), unsigned(c.type), c.rows, c.columns, c.elements);
    std::printf("check: %s\n", wftest::CheckGlsl(v, p).c_str());
}

}  // namespace
