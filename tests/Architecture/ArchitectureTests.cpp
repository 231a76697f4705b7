// The source tree keeps its layers: includes run down the library table and,
// inside PXLib, down the layer table of docs/ARCHITECTURE.md. The includes
// and loops that still break that are listed in known_upward.txt and
// known_loops.txt next to this file; the lists may only shrink.
// WF_ARCH_PRINT=1 prints both lists as they are now, in their files' format.

#include "Architecture/IncludeGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kRoot = WF_TEST_SOURCE_DIR;
// The lists are read from the source tree, not from the build folder, so an edited list takes
// effect without a rebuild.
const std::string kListDir = kRoot + "/tests/Architecture";

bool PrintLists()
{
    const char* v = std::getenv("WF_ARCH_PRINT");
    // Unset, empty and "0" mean off. Any other value turns printing on, even "no".
    return v && *v && std::string(v) != "0";
}

// Compares what the tree has now with a list file: a new entry fails with
// its place, a listed one that is gone fails so the list is trimmed.
void CompareWithList(const std::map<std::string, std::string>& now, const std::string& listFile,
                     const char* what)
{
    std::printf("%zu of %s: %s\n", now.size(), listFile.c_str(), what);
    if (PrintLists()) {
        std::printf("--- %s\n", listFile.c_str());
        // The map is sorted by key, so the printed list has a stable order and can replace the
        // file's entries directly.
        for (const auto& [key, where] : now)
            std::printf("%s\n", key.c_str());
        std::printf("--- end\n");
    }
    const std::vector<std::string> listed = arch::ReadListFile(kListDir + "/" + listFile);
    // The set makes lookups cheap and folds repeated lines, so a stale entry listed twice is
    // reported once.
    const std::set<std::string> listedSet(listed.begin(), listed.end());
    // Failures here do not stop the function, so one run reports all new and all stale entries
    // together.
    for (const auto& [key, where] : now) {
        if (!listedSet.count(key))
            ADD_FAILURE() << where << ": not in " << listFile << ": " << key;
    }
    for (const std::string& key : listedSet) {
        if (!now.count(key))
            ADD_FAILURE() << listFile << " lists \"" << key << "\", which is no longer in the tree; "
                          << "remove the line (WF_ARCH_PRINT=1 prints the list as it is)";
    }
}

class ArchitectureTree : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The layout and graph are built once and shared by the tests of this fixture, which only
        // read them. The layout comes first because reading the graph needs it.
        s_layout = arch::ReadLayout(kRoot + "/docs/ARCHITECTURE.md");
        s_graph = arch::ReadGraph(kRoot, s_layout);
    }
    void SetUp() override
    {
        for (const std::string& e : s_layout.errors)
            ADD_FAILURE() << "docs/ARCHITECTURE.md: " << e;
        // A fatal failure in SetUp() keeps the test body from running, since layers from a broken
        // table would give misleading results. Graph errors below are reported but leave the test
        // running.
        ASSERT_TRUE(s_layout.errors.empty());
        for (const std::string& e : s_graph.errors)
            ADD_FAILURE() << e;
    }
    static arch::tLayout s_layout;
    static arch::tGraph s_graph;
};
arch::tLayout ArchitectureTree::s_layout;
arch::tGraph ArchitectureTree::s_graph;

TEST_F(ArchitectureTree, IncludesRunDownLibrariesAndLayers)
{
    // The scan reaches the engine's headers through the public folder.
    ASSERT_GT(s_graph.includes.size(), 500u);

    std::map<std::string, std::string> now;
    // The key names only the two files, without the line, so moving an include within a file does
    // not change the list. If a key repeats, emplace() keeps the first place found.
    for (const arch::tUpward& up : arch::FindUpward(s_graph, s_layout))
        now.emplace(arch::UpwardKey(up.include),
                    up.include.from + ":" + std::to_string(up.include.line) + " (" + up.why + ")");
    CompareWithList(now, "known_upward.txt", "upward includes");
}

TEST_F(ArchitectureTree, NoNewFileLoopSpansModules)
{
    std::map<std::string, std::string> now;
    for (const auto& loop : arch::FindModuleLoops(s_graph))
        now.emplace(arch::LoopKey(loop), "include loop");
    CompareWithList(now, "known_loops.txt", "loops of files across modules");
}

// Above the engine only device code includes Platform/ headers: each
// folder that does is listed in platform_users.txt (the forest layer,
// Arbor/CommonSource, calls the device and D3DX directly).
TEST_F(ArchitectureTree, PlatformHeadersOnlyFromListedFoldersAboveTheEngine)
{
    std::map<std::string, std::string> now;
    for (const arch::tInclude& inc : s_graph.includes) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (inc.to.rfind("Platform/", 0) != 0)
            continue;
        const auto file = s_graph.files.find(inc.from);
        if (file == s_graph.files.end() || file->second.library == "Platform" || file->second.library == "PXLib")
            continue;
        // The folder is the key, so several files in it make one entry, and the place shown is the
        // first include met there.
        const std::string folder = fs::path(inc.from).parent_path().string();
        now.emplace(folder, inc.from + ":" + std::to_string(inc.line));
    }
    CompareWithList(now, "platform_users.txt", "folders above the engine that include Platform/");
}

// The checks themselves, on a small tree with one fault of each kind.
class ArchitectureChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name give each test its own folder, so tests running in parallel
        // do not disturb each other's files.
        m_root = fs::temp_directory_path() /
                 ("wf_arch_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        // The order of the rows carries the meaning: a library may include those listed above it,
        // and modules in one row share a layer. "Later" has no files, which must not count as an
        // error.
        Write("docs/ARCHITECTURE.md",
              "# Architecture\n\n## Libraries and their direction\n\n"
              "| Folder | Library |\n|---|---|\n| Platform/ | Platform |\n| PXLib/ | PXLib |\n"
              "| Game/ | Game |\n\n## Layers inside PXLib\n\n| Layer | Modules |\n|---|---|\n"
              "| base | `Low`, `Mid` |\n| top | `High`, `Later` |\n\nText.\n");
        // The library fault: Platform stands above Game in the table, so this include runs the
        // wrong way.
        Write("Platform/P.h", "#include \"Game/G.h\"\n");
        Write("Game/G.h", "#include <PXLib/Include/Shared/High.h>\n#include <vector>\n");
        Write("PXLib/Include/Shared/Low.h", "#pragma once\n");
        Write("PXLib/Include/Shared/Mid.h", "#include \"Low.h\"\n");
        // The extra spaces around the # are legal and must still be recognised as an include.
        Write("PXLib/Include/Shared/High.h", "  #  include \"Low.h\"\n");
        Write("PXLib/Src/Low/Shared/Low.cpp", "#include \"Low.h\"\n#include \"Mid.h\"\n");
        Write("PXLib/Src/Low/Shared/LowDraw.cpp", "#include \"Low.h\"\n\n#include \"High.h\"\n");
        Write("PXLib/Src/Mid/Shared/Mid.cpp", "#include \"Mid.h\"\n#include \"Low.h\"\n");
        Write("PXLib/Src/High/Shared/High.cpp", "#include \"High.h\"\n#include \"Local.h\"\n");
        Write("PXLib/Src/High/Shared/Local.h", "#include \"Low.h\"\n");
    }
    void TearDown() override { fs::remove_all(m_root); }
    // Creates missing folders and replaces an existing file, so a test can change the tree after
    // SetUp() and read it again.
    void Write(const std::string& rel, const std::string& text)
    {
        fs::create_directories((m_root / rel).parent_path());
        std::ofstream(m_root / rel) << text;
    }
    fs::path m_root;
};

TEST_F(ArchitectureChecks, ReportUpwardIncludesWithTheirLine)
{
    const arch::tLayout layout = arch::ReadLayout((m_root / "docs/ARCHITECTURE.md").string());
    ASSERT_TRUE(layout.errors.empty());
    EXPECT_EQ(layout.libraries, (std::vector<std::string>{"Platform", "PXLib", "Game"}));
    EXPECT_EQ(layout.moduleLayer, (std::map<std::string, int>{{"Low", 0}, {"Mid", 0}, {"High", 1}, {"Later", 1}}));

    const arch::tGraph graph = arch::ReadGraph(m_root.string(), layout);
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(graph.errors.empty()) << graph.errors.front();
    // The path of a public header names no module, yet High.h must resolve to High. Local.h gets
    // its module from the folder it lies in.
    EXPECT_EQ(graph.files.at("PXLib/Include/Shared/High.h").module, "High");
    EXPECT_EQ(graph.files.at("PXLib/Src/High/Shared/Local.h").module, "High");

    std::vector<std::string> found;
    for (const arch::tUpward& up : arch::FindUpward(graph, layout))
        found.push_back(up.include.from + ":" + std::to_string(up.include.line) + " " +
                        arch::UpwardKey(up.include) + " " + up.why);
    // Sorting makes the comparison independent of scan order. Capitals sort before small letters,
    // so "PXLib" comes before "Platform".
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{
                         "PXLib/Src/Low/Shared/LowDraw.cpp:3 PXLib/Src/Low/Shared/LowDraw.cpp -> "
                         "PXLib/Include/Shared/High.h Low (base) -> High (top)",
                         "Platform/P.h:1 Platform/P.h -> Game/G.h Platform -> Game",
                     }));
}

TEST_F(ArchitectureChecks, ReportLoopsThatSpanModules)
{
    const arch::tLayout layout = arch::ReadLayout((m_root / "docs/ARCHITECTURE.md").string());
    // Low.cpp and Low.h are one file: Low -> Mid -> Low is a loop; LowDraw -> High -> Low is not.
    EXPECT_EQ(arch::FindModuleLoops(arch::ReadGraph(m_root.string(), layout)),
              (std::vector<std::set<std::string>>{{"Low", "Mid"}}));
    // Low.h now reaches High.h, which includes Low.h again. This loop shares Low with the Low and
    // Mid loop, so the two are reported as one set of three.
    Write("PXLib/Include/Shared/Low.h", "#include \"High.h\"\n");
    EXPECT_EQ(arch::FindModuleLoops(arch::ReadGraph(m_root.string(), layout)),
              (std::vector<std::set<std::string>>{{"High", "Low", "Mid"}}));
}

TEST_F(ArchitectureChecks, ReportUnplacedHeadersAndModules)
{
    Write("PXLib/Include/Shared/Orphan.h", "\n");
    Write("PXLib/Src/Stray/Shared/Stray.cpp", "\n");
    const arch::tLayout layout = arch::ReadLayout((m_root / "docs/ARCHITECTURE.md").string());
    const arch::tGraph graph = arch::ReadGraph(m_root.string(), layout);
    // The count is asserted because the next lines index both errors.
    ASSERT_EQ(graph.errors.size(), 2u);
    EXPECT_NE(graph.errors[0].find("Orphan.h: no PXLib module"), std::string::npos) << graph.errors[0];
    EXPECT_NE(graph.errors[1].find("module Stray is in no layer"), std::string::npos) << graph.errors[1];

    // This replaces the whole document, leaving out the library table and placing Low in two
    // layers. Both faults must be collected, so reading cannot stop at the first.
    Write("docs/ARCHITECTURE.md", "## Layers inside PXLib\n\n| Layer | Modules |\n|---|---|\n"
                                  "| a | `Low` |\n| b | `Low` |\n");
    const arch::tLayout bad = arch::ReadLayout((m_root / "docs/ARCHITECTURE.md").string());
    EXPECT_EQ(bad.errors, (std::vector<std::string>{"module Low in two layers", "no library table"}));
}

} // namespace
