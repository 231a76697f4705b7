/*
 * Checks the engine's Lua layer: what scripts may reach, how chunks and files are loaded, how
 * errors are reported, how C++ reads and writes globals by path, and how tables are bound to
 * objects. Most tests run a piece of script with Run and then look at the globals it left, or at
 * the captured output when an error is expected. Values pushed for inspection have to be popped
 * again, because the fixture compares the stack height at the end of each test.
 */
#include "CoreGame/LuaTestUtil.h"
#include "PXFileSystems.h"
#include "VRMem.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace {

// Counts calls of the registered procedure, which takes no arguments and so has no other place to
// report to.
int g_procedureRuns = 0;
void CountProcedure()
{
    ++g_procedureRuns;
}

class PXLuaTest : public cgtest::LuaTest {};

}  // namespace

TEST_F(PXLuaTest, OnlyBaseMathAndStringAreReachable)
{
    const char* absent[] = {"io", "os", "require", "package", "module", "debug", "table",
                            "dofile", "loadfile"};
    for (const char* name : absent) {
        lua_getglobal(L, name);
        // lua_getglobal pushes nil for a name that is not set, so there is one value to pop in
        // either case.
        EXPECT_TRUE(lua_isnil(L, -1)) << name;
        lua_pop(L, 1);
    }
    const char* present[] = {"coroutine", "math", "string", "pcall", "loadstring", "load", "entities"};
    for (const char* name : present) {
        lua_getglobal(L, name);
        EXPECT_FALSE(lua_isnil(L, -1)) << name;
        lua_pop(L, 1);
    }
    // The coroutine yields 1 into v, floor gives 2 and upper gives X, which join to "2X1".
    EXPECT_TRUE(Run("co = coroutine.create(function() coroutine.yield(1) end)\n"
                    "ok, v = coroutine.resume(co)\n"
                    "result = math.floor(2.5) .. string.upper('x') .. v"));
    EXPECT_STREQ(PXLua_GetConstantString("result", ""), "2X1");
}

TEST_F(PXLuaTest, PrecompiledChunksAreRefusedEverywhere)
{
    // Source text still loads.
    EXPECT_TRUE(Run("f = loadstring('return 40 + 2'); answer = f()"));
    EXPECT_EQ(PXLua_GetConstantInt("answer", 0), 42);
    // Bytecode through loadstring and through load with a reader.
    EXPECT_TRUE(Run("local code = string.dump(function() return 1 end)\n"
                    "f1, e1 = loadstring(code)\n"
                    "local done = false\n"
                    "f2, e2 = load(function() if done then return nil end done = true return code end)\n"
                    "f3 = load(function() return nil end)"));
    for (const char* path : {"f1", "f2"}) {
        lua_getglobal(L, path);
        EXPECT_TRUE(lua_isnil(L, -1)) << path;
        lua_pop(L, 1);
    }
    // A refused chunk returns nil plus this message, as Lua's loaders do on failure, so the script
    // itself does not stop.
    EXPECT_STREQ(PXLua_GetConstantString("e1", ""), "precompiled chunks are not accepted");
    EXPECT_STREQ(PXLua_GetConstantString("e2", ""), "precompiled chunks are not accepted");
    // And as a chunk run by the engine.
    const char bytecode[] = "\033Lua\x51\x00garbage";
    // The size leaves out the literal's own terminator but keeps the zero byte in the middle,
    // where strlen would have stopped.
    EXPECT_FALSE(PXLua_RunChunk(bytecode, sizeof bytecode - 1, "=bytes"));
    EXPECT_NE(capture.text.find("precompiled"), std::string::npos);
}

TEST_F(PXLuaTest, ScriptErrorsAreReportedWithTheirTextAndTheCallerGoesOn)
{
    // Throws raises a table instead of a string, so the error handling also meets an error value
    // with no text.
    ASSERT_TRUE(Run("function Broken(x) error('the ball fell in the lake: ' .. tostring(x)) end\n"
                    "function Works(a, b) return a + b, 'more', 'results' end\n"
                    "function Throws() error({}) end"));
    ASSERT_TRUE(PXLua_PushGlobalPath("Broken"));
    PXLua_PushInteger(7);
    // A nonzero result means the call failed. The error ends there and does not spread into the
    // calling C++ code.
    EXPECT_NE(PXLua_Call(1), 0);
    EXPECT_NE(capture.text.find("the ball fell in the lake: 7"), std::string::npos) << capture.text;
    ASSERT_TRUE(PXLua_PushGlobalPath("Throws"));
    EXPECT_NE(PXLua_Call(0), 0);
    // Results are dropped, so many calls never grow the stack.
    for (int i = 0; i < 10000; ++i) {
        // Each call returns three values. Left on the stack they would add up to 30000 slots over
        // the loop.
        ASSERT_TRUE(PXLua_PushGlobalPath("Works"));
        PXLua_PushInteger(i);
        PXLua_PushFloat(1.5f);
        ASSERT_EQ(PXLua_Call(2), 0);
    }
    // A chunk that does not compile and one that fails while running both give false.
    EXPECT_FALSE(Run("this is not lua"));
    EXPECT_FALSE(Run("error('top level')"));
    EXPECT_NE(capture.text.find("top level"), std::string::npos);
}

TEST_F(PXLuaTest, DottedLookup)
{
    // Bad raises an error from its __index function, so even a plain lookup in it can fail.
    ASSERT_TRUE(Run("Menu = { OnOpen = function() end, Count = 3 }\n"
                    "Bad = setmetatable({}, { __index = function() error('boom') end })\n"
                    "Str = 'text'"));
    // On success the value stays on the stack and the caller pops it. On failure nothing may be
    // left there, which the stack check at the end of the test confirms.
    EXPECT_TRUE(PXLua_PushGlobalPath("Menu.OnOpen"));
    EXPECT_TRUE(lua_isfunction(L, -1));
    lua_pop(L, 1);
    // These cover an unknown name, empty parts, indexing a number or a nil, a lookup that raises
    // an error, and a part that is very long.
    const char* missing[] = {"NoSuchFunction", "", "Menu..OnOpen", "Menu.", ".Menu", "Menu.Count.x",
                             "Menu.Missing.x", "Bad.anything",
                             "Menu.aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
    for (const char* path : missing)
        EXPECT_FALSE(PXLua_PushGlobalPath(path)) << path;
    // Strings index through their metatable, as Lua itself does.
    EXPECT_TRUE(PXLua_PushGlobalPath("Str.upper"));
    lua_pop(L, 1);
}

TEST_F(PXLuaTest, ConstantsByPath)
{
    ASSERT_TRUE(Run("x = '12'; t = true; n = 2.5; cfg = { list = { 1, 2, 3 }, name = 'links' }"));
    // The string '12' converts to 12, but a boolean does not convert to a number, so the line
    // below gets its default of 7.
    EXPECT_EQ(PXLua_GetConstantInt("x", 7), 12);
    EXPECT_EQ(PXLua_GetConstantInt("t", 7), 7);
    EXPECT_EQ(PXLua_GetConstantInt("missing", 7), 7);
    // Indexes in brackets count as in Lua, from 1, so [3] is the last of the three elements.
    EXPECT_EQ(PXLua_GetConstantInt("cfg.list[3]", 0), 3);
    EXPECT_FLOAT_EQ(PXLua_GetConstantFloat("n", 0.0f), 2.5f);
    EXPECT_TRUE(PXLua_GetConstantBool("t", false));
    // Only real booleans count here. The string '12' would be true in a Lua condition, yet the
    // default comes back.
    EXPECT_FALSE(PXLua_GetConstantBool("x", false));
    EXPECT_STREQ(PXLua_GetConstantString("cfg.name", "none"), "links");
    // Numbers convert to text, giving "2.5", while booleans do not and give the default.
    EXPECT_STREQ(PXLua_GetConstantString("n", "none"), "2.5");
    EXPECT_STREQ(PXLua_GetConstantString("t", "none"), "none");

    PXLua_SetConstantInt("cfg.list[2]", 5);
    EXPECT_EQ(PXLua_GetConstantInt("cfg.list[2]", 0), 5);
    // A missing container is not created, so the read below falls back to its default.
    PXLua_SetConstantInt("nocfg.list[2]", 5);
    EXPECT_EQ(PXLua_GetConstantInt("nocfg.list[2]", -1), -1);
    PXLua_SetConstantString("cfg.name", "parkland");
    EXPECT_STREQ(PXLua_GetConstantString("cfg.name", ""), "parkland");
    PXLua_SetConstantBool("flag", true);
    EXPECT_TRUE(PXLua_GetConstantBool("flag", false));
    PXLua_SetConstantFloat("cfg.name.len", 1.0f);  // container is a string: nothing stored
    EXPECT_STREQ(PXLua_GetConstantString("cfg.name", ""), "parkland");

    PXLua_SetAppVersion("Programmer Build", 0, 1, 0);
    EXPECT_STREQ(PXLua_GetConstantString("AppVersion.Info", ""), "Programmer Build");
    EXPECT_EQ(PXLua_GetConstantInt("AppVersion.Minor", -1), 1);
}

TEST_F(PXLuaTest, TablesAndGlobalFunctions)
{
    ASSERT_TRUE(Run("Game = {}"));
    // The arrays carry no length; an entry with a null name ends each of them, and leaving it out
    // would let the reader run past the end.
    const tPXLuaIntEntry ints[] = {{"Holes", 18}, {"Par", 72}, {nullptr, 0}};
    const tPXLuaStringEntry texts[] = {{"Course", "Parkland"}, {nullptr, nullptr}};
    const tPXLuaBoolEntry bools[] = {{"Online", false}, {nullptr, false}};
    const tPXLuaFloatEntry floats[] = {{"Wind", 0.5f}, {nullptr, 0.0f}};
    PXLua_AddIntValuesToTable("Game", ints);
    PXLua_AddStringValuesToTable("Game", texts);
    PXLua_AddBoolValuesToTable("Game", bools);
    PXLua_AddFloatValuesToTable("Game", floats);
    PXLua_AddIntValuesToTable("NoSuchTable", ints);  // needs the table: nothing happens
    EXPECT_EQ(PXLua_GetConstantInt("Game.Par", 0), 72);
    EXPECT_STREQ(PXLua_GetConstantString("Game.Course", ""), "Parkland");
    // The default is the opposite of the stored value, so false can only come from the table.
    EXPECT_FALSE(PXLua_GetConstantBool("Game.Online", true));
    EXPECT_FLOAT_EQ(PXLua_GetConstantFloat("Game.Wind", 0.0f), 0.5f);
    EXPECT_EQ(PXLua_GetConstantInt("NoSuchTable.Par", -1), -1);

    static const luaL_Reg functions[] = {
        {"Twice", [](lua_State* s) -> int {
             // A lambda without captures converts to the plain function pointer that luaL_Reg
             // needs.
             lua_pushinteger(s, 2 * luaL_checkinteger(s, 1));
             return 1;
         }},
        {nullptr, nullptr}};
    // The script in this test never makes Native, so the call has to supply the table itself,
    // unlike the value functions above.
    PXLua_AddFunctionsToTable("Native", functions);
    ASSERT_TRUE(Run("doubled = Native.Twice(21)"));
    EXPECT_EQ(PXLua_GetConstantInt("doubled", 0), 42);

    g_procedureRuns = 0;
    PXLua_RegisterGlobalFunction("Ping", CountProcedure);
    // Whatever arguments the script passes are ignored, and the procedure gives no result, so r is
    // nil.
    ASSERT_TRUE(Run("r = Ping(1, 'two', {}); Ping()"));
    EXPECT_EQ(g_procedureRuns, 2);
    lua_getglobal(L, "r");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    PXLua_DeleteGlobalTable("Game");
    EXPECT_EQ(PXLua_GetConstantInt("Game.Par", -1), -1);
}

TEST_F(PXLuaTest, BindingsAreNamedInSequenceAndRemovedWithTheirObject)
{
    int objectA = 0, objectB = 0;
    auto* a = new tPXLuaBindGeneric(&objectA, PXLua_FourCC("ENTY"));
    unsigned n = 0;
    // The Lua state may already have seen other bindings, so the test reads the current number
    // from the first name and counts on from there.
    ASSERT_EQ(std::sscanf(a->GetName(), "ENT%08u", &n), 1);
    auto* b = new tPXLuaBindGeneric(&objectB, 1234);
    char expected[16];
    std::snprintf(expected, sizeof expected, "ENT%08u", n + 1);
    EXPECT_STREQ(b->GetName(), expected);

    a->PushTable();
    // The number is the four letters of ENTY packed with the first in the highest byte:
    // 0x454E5459. A tag that does not match gives null.
    EXPECT_EQ(PXLua_GetBoundObject(-1, 1162761305u), &objectA);
    EXPECT_EQ(PXLua_GetBoundObject(-1, 1234), nullptr);
    uint32_t tag = 0;
    // With tag 0 the object is found without a match, and its real tag is handed back through the
    // pointer.
    EXPECT_EQ(PXLua_GetBoundObjectEx(-1, 0, &tag), &objectA);
    EXPECT_EQ(tag, PXLua_FourCC("ENTY"));
    lua_pop(L, 1);
    PXLua_PushInteger(5);
    EXPECT_EQ(PXLua_GetBoundObject(-1, 0), nullptr);
    lua_pop(L, 1);

    delete a;
    delete b;
    auto* c = new tPXLuaBindGeneric(&objectA, 1);
    // Numbers are not used again after a delete: a had n and b had n + 1, so c gets n + 2.
    std::snprintf(expected, sizeof expected, "ENT%08u", n + 2);
    EXPECT_STREQ(c->GetName(), expected);
    delete c;
    c = nullptr;
    tPXLuaBindGeneric* gone = new tPXLuaBindGeneric(&objectA, 1);
    // Copies the name, because it is needed after the binding that supplied it has been deleted.
    const std::string goneName = gone->GetName();
    delete gone;
    lua_getglobal(L, "entities");
    lua_getfield(L, -1, goneName.c_str());
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 2);
}

// A script can write any number where the tag goes; one that is no integer
// at all names no object.
TEST_F(PXLuaTest, ATagThatIsNoIntegerNamesNoObject)
{
    int object = 0;
    // NaN, the infinities and 1e300 fit no integer type, and in C++ converting such a double to an
    // integer is undefined, so they have to be ruled out before any conversion.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double tag;
        bool found;
    } cases[] = {
        {1162761305.0, true},  {std::nan(""), false}, {inf, false},
        {-inf, false},         {1e300, false},        {-1e300, false},
    };
    for (const auto& c : cases) {
        // Builds a bound table by hand: slot 0 holds the object's address and slot 1 its tag,
        // which a script could overwrite.
        lua_createtable(L, 2, 0);
        lua_pushlightuserdata(L, &object);
        lua_rawseti(L, -2, 0);
        lua_pushnumber(L, c.tag);
        lua_rawseti(L, -2, 1);
        // Starts at 7 to show that a failed lookup leaves the caller's tag alone.
        uint32_t tag = 7;
        EXPECT_EQ(PXLua_GetBoundObjectEx(-1, 0, &tag), c.found ? &object : nullptr) << c.tag;
        EXPECT_EQ(tag, c.found ? 1162761305u : 7u) << c.tag;
        lua_pop(L, 1);
    }
}

// Scripts are data: they are read through the engine's file systems, with
// names matched case-blind and '\\' read as '/'.
TEST_F(PXLuaTest, ScriptFilesComeFromTheFileSystemsAndCarryTheirPathInErrors)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs that happen at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("wf_pxlua_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "Scripts");
    std::ofstream(root / "Scripts" / "A.lua") << "loaded_from_file = 1\nfunction Fails() error('bad shot') end\n";
    std::ofstream(root / "Scripts" / "empty.lua");
    {
        // The inner block ends the mounted file system's life before its folder is removed.
        tPCNativeFileSystem mounted(root.c_str());
        EXPECT_TRUE(PXLua_LoadFile("scripts\\a.LUA"));
        EXPECT_EQ(PXLua_GetConstantInt("loaded_from_file", 0), 1);
        ASSERT_TRUE(PXLua_PushGlobalPath("Fails"));
        PXLua_Call(0);
        EXPECT_NE(capture.text.find("scripts/a.LUA:2: bad shot"), std::string::npos) << capture.text;
        EXPECT_FALSE(PXLua_LoadFile("Scripts/missing.lua"));
        // The file exists, but an empty script counts as a failed load.
        EXPECT_FALSE(PXLua_LoadFile("Scripts/empty.lua"));
    }
    fs::remove_all(root);
}

// Lua's memory is the engine heap's.
TEST_F(PXLuaTest, ScriptMemoryComesFromTheEngineHeap)
{
    tVRMem_Heap* heap = VRMem_GetHeap();
    // Clears out old garbage first. If it were freed between the two readings, the growth would
    // come out smaller than the string.
    Run("collectgarbage()");
    const int64_t before = heap->GetAmountClaimed(0, false);
    ASSERT_TRUE(Run("big = string.rep('x', 1000000)"));
    const int64_t peak = heap->GetAmountClaimed(0, false);
    // The string needs at least its million bytes, so the heap's claimed total must rise by that
    // much.
    EXPECT_GE(peak - before, 1000000);
    // Dropping the reference frees nothing by itself; the full collection does, and the total is
    // then compared with the peak.
    ASSERT_TRUE(Run("big = nil collectgarbage()"));
    EXPECT_GE(peak - heap->GetAmountClaimed(0, false), 1000000);
}
