#pragma once
// A golfer on brookmoor with the demo animations, golfer and clubs loaded
// (over a device that draws nothing).

#include "GolferFixture.h"

#include "Game/Golfer/TWAnimComponent.h"

#include "PCModel.h"
#include "PXAnimList.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXSkeleton.h"
#include "PXStateGraph.h"
#include "PXThread.h"
#include "models/NullDevice.h"

#include <memory>

class AnimatedGolferTest : public GolferTest {
protected:
    void SetUp() override
    {
        m_device = std::make_unique<demo_models::tNullDevice>();
        PXThread_RecordMainThread();
        PXSkeleton_Startup();
        PCModel_RegisterType();
        PXAnim_Init();
        GolferTest::SetUp();
        TWAnimComponent_LoadAssets();
        PXAsset_FlushReadyQueue();
        tPXStateGraph* root = tPXStateGraph::Find("//Animation/root");
        ASSERT_NE(root, nullptr) << "the demo animations did not load";
        root->DropRef();
    }
    void TearDown() override
    {
        GolferTest::TearDown();
        DropGolferAssetGroups();
        m_device.reset();
    }
    std::unique_ptr<demo_models::tNullDevice> m_device;
};
