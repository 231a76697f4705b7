#include <gtest/gtest.h>

#include <thread>

#include "Platform/D3D9/GLTestUtil.h"
#include "Platform/Shader/PlatShaderCompiler.h"

using namespace plat::d3d;

namespace {

class GLThreadTest : public wftest::GLDeviceTest {};

// The device's GL context belongs to the thread that made it: calls from any
// other thread (the loader's, say) are refused instead of reaching GL
// without a current context.
TEST_F(GLThreadTest, CallsOffTheContextThreadAreRefused)
{
    OpenDevice();
    if (IsSkipped() || HasFatalFailure())
        return;
    plat::ShaderCompileRequest req;
    const char* text = "float4 main(float4 p : POSITION) : POSITION { return p; }\n";
    req.text = text;
    req.profile = "vs_2_0";
    plat::ShaderCompileResult compiled;
    ASSERT_TRUE(plat::CompileShader(req, &compiled)) << compiled.errors;
    const auto* code = static_cast<const uint32_t*>(compiled.shader->Data());

    Result clear = D3D_OK, create = D3D_OK, present = D3D_OK, constant = D3D_OK;
    VertexShader* offThread = nullptr;
    std::thread loader([&] {
        clear = device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
        create = device->CreateVertexShader(code, &offThread);
        const int32_t four[4] = {1, 2, 3, 4};
        constant = device->SetVertexShaderConstantI(0, four, 1);
        present = device->Present(nullptr, nullptr, nullptr, nullptr);
    });
    loader.join();
    EXPECT_EQ(clear, D3DERR_INVALIDCALL);
    EXPECT_EQ(create, D3DERR_INVALIDCALL);
    EXPECT_EQ(offThread, nullptr);
    EXPECT_EQ(constant, D3DERR_INVALIDCALL);
    EXPECT_EQ(present, D3DERR_INVALIDCALL);

    // The same calls on the context's thread.
    VertexShader* shader = nullptr;
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->CreateVertexShader(code, &shader), D3D_OK);
    ASSERT_NE(shader, nullptr);
    shader->Release();
    EXPECT_TRUE(wftest::NearColour(Pixels()[0], 0xFF0000FFu));
    CloseDevice();
}

}  // namespace
