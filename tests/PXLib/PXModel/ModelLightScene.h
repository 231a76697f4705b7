#pragma once
// What the model drawing tests set up around their models: the platform
// model type and the material layer started, the game's shadow mode and the
// colour pass, a group of the test's own made current, and one white
// directional light without ambient or specular (its direction and whether it
// is active are the test's). Stop undoes it all; the test releases its
// models first.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "MSLight.h"
#include "MSShaderGen.h"
#include "PCMaterial.h"
#include "PCModel.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXLight.h"
#include "PXModel.h"
#include "PXSkeleton.h"

struct tModelLightScene {
    std::string group;
    tPXLight* light = nullptr;
    int32_t savedShadowMode = 0;
    bool started = false;
    bool modelTypeWasRegistered = false;

    // False, with the failure recorded, when the material layer or the light
    // could not be made.
    bool Start(const char* stem)
    {
        PXLight_Startup();
        PXLight_ClearActive();
        PXSkeleton_Startup();
        // The model type registered by the process (the engine registers it
        // once) stays registered after Stop.
        modelTypeWasRegistered = tPXAsset::tType::Find(tPCModel::Type()->m_code) == tPCModel::Type();
        PXAssetPool_UnregisterType(tPCModel::Type());
        PXAssetPool_RegisterType(tPCModel::Type());
        started = true;
        savedShadowMode = PXRender_GetShadowMode();
        PXRender_SetShadowMode(3);
        PXModel_RenderPass(0);
        static int serial = 0;
        group = std::string("//") + stem + std::to_string(serial++);
        PXAssetPool_CreateGroup(group.c_str(), true);
        PXAssetPool_EnterGroup(group.c_str());
        PXLight_SetDefaultAmbient(0, 0, 0);
        // Lit draws send the engine's ambient colour with their lights.
        MSLight_SetAmbient(0xFF000000u);
        EXPECT_TRUE(PCMaterial_Startup());
        light = static_cast<tPXLight*>(PXAssetPool_GetAsset("sun", kPXLight_Code, true));
        EXPECT_NE(light, nullptr);
        if (!light)
            return false;
        light->SetType(PXLIGHT_DIRECTIONAL);
        light->SetDiffuse(1, 1, 1);
        light->SetAmbient(0, 0, 0);
        light->SetSpecular(0, 0, 0);
        return !::testing::Test::HasFailure();
    }

    // The test cube loaded into a subgroup `name` of the scene's group with
    // `block`; the model, its lookup reference dropped (the pool keeps it),
    // or null.
    tPXModel* LoadCube(const char* name, tPXAssetBlock* block)
    {
        const std::string g = group + "/" + name;
        PXAssetPool_CreateGroup(g.c_str(), true);
        PXAssetPool_EnterGroup(g.c_str());
        const bool loaded = PXAssetPool_LoadFile("Models/TestCube_models.ast", block, 0);
        PXAsset_FlushReadyQueue();
        PXAssetPool_EnterGroup(group.c_str());
        tPXModel* m = loaded ? tPXModel::Find((g + "/cube").c_str()) : nullptr;
        if (m)
            m->DropRef();
        return m;
    }

    void Stop()
    {
        if (!started)
            return;
        started = false;
        PXLight_ClearActive();
        if (light)
            light->Release();
        light = nullptr;
        MSMaterial_ReleaseStandardMaterials();
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup(group.c_str());
        if (!modelTypeWasRegistered)
            PXAssetPool_UnregisterType(tPCModel::Type());
        PXRender_SetShadowMode(savedShadowMode);
        PXLight_SetDefaultAmbient(128, 128, 128);
        MSLight_SetAmbient(0xFF808080u);
    }
};

// The scene above with sort bins of its own made current with the default
// kinds, as the world's draw path submits into them. StopDrawing releases
// the test's asset blocks after the bins and before the scene, then the
// generator's device shaders, which belong to the test's screen.
struct tModelDrawScene : tModelLightScene {
    tPXBinSort bins;

    bool StartDrawing(const char* stem)
    {
        if (!Start(stem))
            return false;
        EXPECT_TRUE(bins.Init(8, 256, 256));
        if (::testing::Test::HasFailure())
            return false;
        PXBinSort_SetCurrent(&bins);
        PXBinSort_SetDefaultKinds();
        return true;
    }

    void StopDrawing(std::initializer_list<tPXAssetBlock*> blocks = {})
    {
        PXBinSort_SetCurrent(nullptr);
        bins.Release();
        for (tPXAssetBlock* b : blocks)
            b->ReleaseAll();
        Stop();
        tMShader::Destroy();
    }
};
