// The course's tree component: the tree list's names, and a list whose trees
// are missing or broken loads what it can.

#include "Shared/Components/SHArborComponent.h"

#include "CoreGame/Code/CGEntity.h"
#include "PXFileSystems.h"

#include <gtest/gtest.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(SHArborComponentTest, TheTreeListSplitsAtLineBreaksAndDropsEmptyLines)
{
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"Oak\n\nPine", {"Oak", "Pine"}},
        {"Oak\r\n\r\nPine\r\n", {"Oak", "Pine"}},
        {"big tree \n", {"big tree "}},
        {"\n\r\n", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tSHArborComponent::SplitTreeList(c.text, std::strlen(c.text)), c.names) << c.text;
}

TEST(SHArborComponentTest, TreesThatDoNotLoadAreLeftOut)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("wf-arbor-" + std::to_string(getpid()));
    fs::create_directories(dir / "environments" / "woods" / "Arbors");
    std::ofstream(dir / "environments" / "woods" / "Arbors" / "ArborList.txt") << "missing\r\n\r\nbroken\n";
    std::ofstream(dir / "environments" / "woods" / "Arbors" / "broken.atr") << "not a tree";
    {
        tPCNativeFileSystem files(dir.c_str());
        auto* owner = new tCGEntity(tCGHash("ARBOR_OWNER"));
        {
            tSHArborComponent trees(owner, "woods");
            EXPECT_EQ(trees.GetTreeCount(), 0u);
            tSHArborComponent none(owner, "nowhere");
            EXPECT_EQ(none.GetTreeCount(), 0u);
        }
        owner->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    }
    fs::remove_all(dir);
}

}  // namespace
