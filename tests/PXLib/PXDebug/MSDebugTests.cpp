// Module symbols and the debugger break: nothing is set up unless
// "EnableStack" asks for it; then addresses in the game and in a shared
// library resolve to names, with file and line where there is debug
// information; a missing symbol library or entry point leaves symbols off; the
// search path is bounded; a break with no debugger writes a line and returns.
#include "MSDebug.h"
#include "PXConfig.h"
#include "PXDebug.h"
#include "PXLib/PXDebug/KeyTable.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "Platform/Debug/PlatSymbols.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const std::string kStackOn = "\"EnableStack\"=dword:00000001\r\n";

// A function known only to the program's own symbol table.
[[gnu::noinline]] int LocalMarker(int x)
{
    asm volatile("" ::: "memory");
    return x * 3 + 1;
}

const void* Inside(const void* function)
{
    return static_cast<const char*>(function) + 1;
}

class Symbols : public ::testing::Test {
protected:
    void TearDown() override
    {
        MSDebug_Shutdown();
        plat::sym::SetLibraryForTest(nullptr, nullptr);
        PXConfig_SetTable(nullptr, 0);
    }
};

TEST_F(Symbols, NothingIsSetUpWithoutEnableStack)
{
    for (const char* keys : {"", "\"EnableStack\"=dword:00000000\r\n"}) {
        SetKeys(keys);
        EXPECT_EQ(MSDebug_InitSymbols(), 0) << keys;
        EXPECT_FALSE(MSDebug_HasSymbols());
        EXPECT_FALSE(plat::sym::IsLoaded());
        tMSDebugSymbol s;
        EXPECT_FALSE(MSDebug_GetSymbol(Inside(reinterpret_cast<const void*>(&LocalMarker)), &s));
        void* frames[8];
        EXPECT_EQ(MSDebug_WalkStack(frames, 8), 0);
    }
}

TEST_F(Symbols, AddressesInTheGameAndASharedLibraryResolve)
{
    SetKeys(kStackOn);
    // The debug start-up runs the symbol set-up last and hands back its result.
    const int modules = PXDebug_Startup();
    EXPECT_GE(modules, 2);  // the program and its shared libraries
    ASSERT_TRUE(MSDebug_HasSymbols());
    ASSERT_TRUE(plat::sym::HasLineInfo());

    const struct {
        const void* address;
        const char* name;  // part of the resolved name
        const char* file;  // the file's name, null where there is no debug information
    } cases[] = {
        {Inside(reinterpret_cast<const void*>(&LocalMarker)), "LocalMarker", "MSDebugTests.cpp"},
        {Inside(reinterpret_cast<const void*>(&PXDebug_OpenLog)), "PXDebug_OpenLog", "PXDebug.cpp"},
        {Inside(reinterpret_cast<const void*>(&zlibVersion)), "zlibVersion", nullptr},
    };
    for (const auto& c : cases) {
        tMSDebugSymbol s;
        ASSERT_TRUE(MSDebug_GetSymbol(c.address, &s)) << c.name;
        EXPECT_NE(std::strstr(s.name, c.name), nullptr) << s.name;
        EXPECT_EQ(s.displacement, 1u) << c.name;
        if (c.file) {
            EXPECT_NE(std::strstr(s.file, c.file), nullptr) << c.name << " in " << s.file;
            EXPECT_GT(s.line, 0u) << c.name;
        }
    }
    EXPECT_EQ(LocalMarker(1), 4);

    // The stack walk passes through this test's body.
    void* frames[64];
    const int count = MSDebug_WalkStack(frames, 64);
    ASSERT_GT(count, 1);
    bool seen = false;
    for (int i = 0; i < count && !seen; ++i) {
        tMSDebugSymbol s;
        seen = MSDebug_GetSymbol(frames[i], &s) && std::strstr(s.name, "AddressesInTheGame") != nullptr;
    }
    EXPECT_TRUE(seen);

    PXDebug_Shutdown();
    EXPECT_FALSE(MSDebug_HasSymbols());
    EXPECT_FALSE(plat::sym::IsLoaded());
    tMSDebugSymbol s;
    EXPECT_FALSE(MSDebug_GetSymbol(Inside(reinterpret_cast<const void*>(&LocalMarker)), &s));
}

// The module records: every module with code, newest first, each with its
// file, base name and the range its segments were loaded at.
TEST_F(Symbols, EveryModuleWithCodeIsRecordedWithItsRange)
{
    SetKeys(kStackOn);
    ASSERT_GE(PXDebug_Startup(), 2);
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const struct {
        const void* address;
        const char* name;  // start of the base name of the module holding it
    } cases[] = {
        {reinterpret_cast<const void*>(&LocalMarker), std::strrchr(self, '/') + 1},
        {reinterpret_cast<const void*>(&zlibVersion), "libz."},
    };
    for (const auto& c : cases) {
        const auto at = reinterpret_cast<uint64_t>(c.address);
        const tMSDebugModule* holder = nullptr;
        for (const tMSDebugModule* m = MSDebug_GetModules(); m; m = m->next)
            if (at >= m->base && at < m->base + m->size)
                holder = m;
        ASSERT_NE(holder, nullptr) << c.name;
        EXPECT_EQ(std::strncmp(holder->name, c.name, std::strlen(c.name)), 0) << holder->name;
        EXPECT_EQ(std::strcmp(std::strrchr(holder->path, '/') + 1, holder->name), 0) << holder->path;
    }
    int count = 0;
    const tMSDebugModule* last = nullptr;
    for (const tMSDebugModule* m = MSDebug_GetModules(); m; m = m->next, ++count)
        last = m;
    EXPECT_EQ(count, plat::sym::ListModules(nullptr, nullptr));
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->path, self) << "the program is reported first, so it ends the list";
    PXDebug_Shutdown();
    EXPECT_EQ(MSDebug_GetModules(), nullptr);
}

TEST_F(Symbols, AMissingLibraryOrEntryPointLeavesSymbolsOff)
{
    const struct {
        const char* library;
        const char* extra;
        int result;
        const char* printed;
    } cases[] = {
        {"libwf-no-such-library.so.9", nullptr, plat::sym::kNoLibrary, ""},
        {nullptr, "wf_no_such_entry_point", plat::sym::kMissingEntryPoint,
         "GetProcAddress(): some required function not found.\n"},
    };
    SetKeys(kStackOn);
    for (const auto& c : cases) {
        plat::sym::SetLibraryForTest(c.library, c.extra);
        testing::internal::CaptureStdout();
        EXPECT_EQ(MSDebug_InitSymbols(), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_FALSE(MSDebug_HasSymbols());
        EXPECT_FALSE(plat::sym::IsLoaded());
        tMSDebugSymbol s;
        EXPECT_FALSE(MSDebug_GetSymbol(Inside(reinterpret_cast<const void*>(&LocalMarker)), &s));
        MSDebug_Shutdown();  // nothing to free
    }
}

TEST(SymbolPath, FolderOfTheProgramAndBoundedParts)
{
    const struct {
        const char* path;
        const char* folder;
    } folders[] = {
        {"/usr/games/wf/golf", "/usr/games/wf"}, {"C:\\Game\\golf.exe", "C:\\Game"}, {"C:golf.exe", "C:"},
        {"golf", ""}, {"/golf", ""},
    };
    for (const auto& f : folders) {
        char out[64];
        MSDebug_ProgramFolder(f.path, out, sizeof out);
        EXPECT_STREQ(out, f.folder) << f.path;
    }

    char buffer[9] = "";
    EXPECT_TRUE(MSDebug_AppendPath(buffer, sizeof buffer, "abc"));
    EXPECT_FALSE(MSDebug_AppendPath(buffer, sizeof buffer, "defgh"));  // 9 characters and the end
    EXPECT_STREQ(buffer, "abc");
    EXPECT_TRUE(MSDebug_AppendPath(buffer, sizeof buffer, "defg"));
    EXPECT_STREQ(buffer, "abc;defg");
    EXPECT_FALSE(MSDebug_AppendPath(buffer, sizeof buffer, ""));

    // The current folder, the program's, then the variables that are set; a
    // value too long for the path is left out.
    const std::string huge(70000, 'x');
    setenv("_NT_SYMBOL_PATH", "/symbols", 1);
    setenv("_NT_ALTERNATE_SYMBOL_PATH", huge.c_str(), 1);
    unsetenv("SYSTEMROOT");
    char cwd[4096], exe[4096], folder[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    MSDebug_ProgramFolder(exe, folder, sizeof folder);
    static char path[65536];
    const size_t length = MSDebug_BuildSymbolPath(path, sizeof path);
    EXPECT_EQ(std::string(path), std::string(cwd) + ";" + folder + ";/symbols");
    EXPECT_EQ(length, std::strlen(path));
    setenv("SYSTEMROOT", "/root", 1);
    char small[16];
    MSDebug_BuildSymbolPath(small, sizeof small);  // cut to what fits, part by part
    EXPECT_LT(std::strlen(small), sizeof small);
    unsetenv("_NT_SYMBOL_PATH");
    unsetenv("_NT_ALTERNATE_SYMBOL_PATH");
    unsetenv("SYSTEMROOT");
}

TEST(DebugBreak, WithNoDebuggerWritesALineAndReturns)
{
    ASSERT_FALSE(plat::sym::DebuggerAttached());
    testing::internal::CaptureStderr();
    MSDebug_Break();
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_NE(line.find("MSDebug_Break"), std::string::npos);
    EXPECT_EQ(line.back(), '\n');
}

}  // namespace
