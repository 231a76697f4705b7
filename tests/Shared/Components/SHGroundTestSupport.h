#pragma once
// The null-device set-up of the course ground tests: the asset types, the
// build's data folder, the demo surface table and an owner entity with its
// asset holder, all undone after each test.

#include "Core/Surface.h"
#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Components/CGComponentAssetHolder.h"

#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PCModel.h"
#include "PCShader.h"
#include "PXAsset.h"
#include "PXFile.h"
#include "PXFileSystems.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class tGroundOwnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Run-time materials load through the memory file system.
        static bool fileSystems = [] {
            PXFile_SetupFileSystems();
            return true;
        }();
        (void)fileSystems;
        PCShader_RegisterType();
        PCMaterial_RegisterType();
        PCModel_RegisterType();
        if (tPXAsset::tType::Find(kPXBitmap_Code) != PCBitmap_GetType())
            PXAssetPool_RegisterType(PCBitmap_GetType());
        m_data = std::make_unique<tPCNativeFileSystem>((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
        Surface_Clear();
        ASSERT_TRUE(Surface_Load("Data/Surfaces_dry.xml"));
        m_owner = new tCGEntity(tCGHash("GROUND_OWNER"));
        m_owner->AddComponent(new tCGComponentAssetHolder(m_owner));
    }
    void TearDown() override
    {
        m_owner->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        Surface_Clear();
        m_data.reset();
    }

    std::unique_ptr<tPCNativeFileSystem> m_data;
    tCGEntity* m_owner = nullptr;
};
