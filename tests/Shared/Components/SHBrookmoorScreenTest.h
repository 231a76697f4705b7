#pragma once
// The course tests on the headless GL device: brookmoor loaded by its course
// entity (no reflection pass, grass as the fixture chooses), lit by the
// engine's standard key light, and an eye entity whose camera is current.

#include "CoreGame/CoreGameTestUtil.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "Shared/Components/SHCourseCollisionComponent.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/SHMain.h"

#include "PCModel.h"
#include "PXLight.h"

#include <gtest/gtest.h>

class tBrookmoorScreenTest : public bitmap_test::tHeadlessScreenTest<cgtest::FrameworkTest> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        SH_Startup();
        PCModel_RegisterType();
        // The course is lit by the engine's standard key light.
        PXLight_Startup();
        PXLight_LoadStandardLights();
        Surface_Clear();
        ASSERT_TRUE(Surface_Load("Data/Surfaces_dry.xml"));
        auto* settingsEntity = new tCGEntity(SETTINGS_ENTITY);
        auto* settings = new tSHCourseSettingsComponent(settingsEntity);
        settingsEntity->AddComponent(settings);
        settings->SetCourseName("brookmoor");
        settings->SetEnvironmentName("brookmoor");
        // Without the reflection pass the water's target keeps what the
        // test puts there.
        settings->m_reflections = 0;
        settings->m_grass = GrassSetting();
        m_course = new tSHCourseEntity(COURSE_ENTITY, settings);
        m_eye = new tCGEntity(tCGHash("GROUND_EYE"));
        m_eye->GetOrCreateComponent<tCGComponentPosition>();
        auto* camera = m_eye->GetOrCreateComponent<tCGComponentCamera>();
        camera->SetFarPlane(100000.0f);
        tCGComponentCamera::SetCurrentCamera(camera);
    }
    virtual int32_t GrassSetting() const { return 0; }
    void TearDown() override
    {
        if (host) {
            Surface_Clear();
            PXLight_FreeStandardLights();
        }
        tHeadlessScreenTest::TearDown();
    }

    const tCollisionData& Ground() const { return m_course->GetCollision()->GetCollisionData(); }

    tSHCourseEntity* m_course = nullptr;
    tCGEntity* m_eye = nullptr;
};
