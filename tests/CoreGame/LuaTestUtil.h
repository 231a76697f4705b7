#pragma once
// Runs script text in the engine's Lua state and captures what the engine
// reports through its output sinks.

#include "CoreGame/Code/PXLua.h"
#include "PXSys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace cgtest {

struct tCapture : tPXSysOutput {
    std::string text;
    void Write(int, const char* line) override { text += line; }
};

class LuaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PXLua_Init());
        L = PXLua_GetState();
        PXSys_AddOutput(&capture);
        height = lua_gettop(L);
    }
    void TearDown() override
    {
        EXPECT_EQ(lua_gettop(L), height) << "stack height changed";
        PXSys_RemoveOutput(&capture);
    }
    bool Run(const char* text) { return PXLua_RunChunk(text, std::strlen(text), "=test"); }

    lua_State* L = nullptr;
    int height = 0;
    tCapture capture;
};

}  // namespace cgtest
