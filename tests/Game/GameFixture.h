#pragma once
// Shared set-up of the game tests: the demo data folder and the tests' own
// course folder mounted, the surface table and the club database read, the
// screen-wipe entity made, and the entities a test makes killed and deleted after it.

#include "PXLib/Src/PXSnd/PC/MSSnd.h"
#include "PXSnd.h"
#include "Core/ClubDatabase.h"
#include "Core/Surface.h"
#include "CoreGame/Code/CGEntity.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWWorldEntity.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

#include "PXFileSystems.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Counts the wipe's two messages.
class tWipeTestListener : public tCGEntity {
public:
    explicit tWipeTestListener(const char* name) : tCGEntity(tCGHash(name)) {}
    bool HandleMessage(tCGHash id, void*) override
    {
        if (id == tCGHash("MSG_FADE_ON"))
            ++on;
        if (id == tCGHash("MSG_FADE_OFF"))
            ++off;
        return false;
    }
    int on = 0, off = 0;
};

class GameDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The games' sounds go to the loopback device without service
        // threads; each test's sound system goes with it.
        MSSnd_SetMode(tMSSndMode::Manual);
        const std::string bin = WF_TEST_BINARY_DIR;
        m_data = std::make_unique<tPCNativeFileSystem>((bin + "/data").c_str());
        m_testData = std::make_unique<tPCNativeFileSystem>((bin + "/testdata").c_str());
        Surface_Clear();
        ASSERT_TRUE(Surface_Load("Data/Surfaces_dry.xml"));
        ASSERT_TRUE(ClubDatabase_LoadFile("Data/clubs.xml"));
        // The screen wipes every game state change waits for.
        Track(TWWorldEntity_CreateFadeEntity());
    }
    void TearDown() override
    {
        for (tCGEntity* e : m_entities)
            e->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        m_entities.clear();
        PXSnd_Delete(PXSnd_GetInstance());
        ClubDatabase_Clear();
        Surface_Clear();
        m_testData.reset();
        m_data.reset();
    }
    template <class T>
    T* Track(T* entity)
    {
        m_entities.push_back(entity);
        return entity;
    }
    // "COURSE_ENTITY" for the course, with the rules' pin position 0.
    tSHCourseEntity* LoadCourse(const char* name)
    {
        tSHCourseSettingsComponent* settings = tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>();
        settings->SetCourseName(name);
        settings->m_pinIndex = 0;
        return Track(new tSHCourseEntity(tCGHash("COURSE_ENTITY"), settings));
    }
    static int32_t SurfaceId(const char* name)
    {
        const tSurface* s = Surface_FindLoadedByName(name);
        return s ? s->id : -1;
    }

    std::unique_ptr<tPCNativeFileSystem> m_data;
    std::unique_ptr<tPCNativeFileSystem> m_testData;
    std::vector<tCGEntity*> m_entities;
};
