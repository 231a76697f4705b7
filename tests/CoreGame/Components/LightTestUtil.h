#pragma once
// A framework fixture with light assets: each test gets its own asset group,
// and the active-light list starts and ends empty.

#include "CoreGame/CoreGameTestUtil.h"

#include "MSLight.h"
#include "PXAssetGroup.h"
#include "PXLight.h"
#include "PXThread.h"

#include <string>
#include <vector>

namespace cgtest {

class LightsTest : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        PXThread_RecordMainThread();
        PXLight_Startup();
        PXLight_ClearActive();
        static int serial = 0;
        group = "//cglight" + std::to_string(serial++);
        PXAssetPool_CreateGroup(group.c_str(), true);
        PXAssetPool_EnterGroup("//");
    }
    void TearDown() override
    {
        FrameworkTest::TearDown();
        PXLight_ClearActive();
        for (tPXLight* l : made)
            l->Release();
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup(group.c_str());
    }
    // A directional light (never culled) in the test's group or a sub-group;
    // the fixture releases it.
    tPXLight* MakeLight(const std::string& name, const std::string& sub = "")
    {
        const std::string where = sub.empty() ? group : group + "/" + sub;
        PXAssetPool_CreateGroup(where.c_str(), true);
        auto* l = static_cast<tPXLight*>(PXAssetPool_GetAsset(name.c_str(), kPXLight_Code, true));
        EXPECT_NE(l, nullptr);
        if (l)
            made.push_back(l);
        PXAssetPool_EnterGroup("//");
        return l;
    }

    std::string group;
    std::vector<tPXLight*> made;
};

}  // namespace cgtest
