// The course objects and the loft templates: the objects' models are those
// directly in "//CourseObjects" (not the particle and divot sub-groups), all
// drawn in the shadow passes and loaded with their collision; the object
// collision is empty once the component goes. Loft templates are the models
// of "//Lofts" when the component is built, never one added later.
#include "Shared/Components/SHCourseLofts.h"
#include "Shared/Components/SHCourseObjects.h"
#include "Shared/Components/SHGroundTestSupport.h"

#include "Core/CollisionGrid.h"

#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXModel.h"
#include "PXModelCreate.h"
#include "PXMaterial.h"
#include "PXParticle.h"
#include "PXBitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

namespace {

using CourseGroundParts = tGroundOwnerTest;

TEST_F(CourseGroundParts, ObjectsListOnlyTheirOwnGroupsModelsForTheShadowPasses)
{
    // A particle model already there, and one with its shadow flag off.
    tPXModel* spark = PXModel_Create("//CourseObjects/Particles/spark");
    ASSERT_NE(spark, nullptr);
    auto objects = std::make_unique<tSHCourseObjects>(m_owner, "brookmoor");
    std::set<std::string> names;
    for (tPXModel* model : objects->GetModels()) {
        names.insert(model->GetName());
        EXPECT_EQ(model->GetFlags() & 0x2000u, 0x2000u) << model->GetName();
        EXPECT_EQ(model->GetFlags() & 0x100u, 0x100u) << model->GetName() << " was loaded with its collision";
    }
    EXPECT_EQ(names, (std::set<std::string>{"bench", "sign"}));
    EXPECT_EQ(spark->GetFlags() & 0x2000u, 0u);
    EXPECT_FALSE(PXModel_GetCollisionLoad()) << "the switch is on only while the object models load";

    // The grid filled with an object is empty once the component goes.
    tObjectCollision& grid = ObjectCollision_Get();
    ASSERT_TRUE(grid.Init(204800.0f, 204800.0f, 32, 32, 1000, 512));
    ASSERT_TRUE(grid.AllocInstances(10));
    tPXModel* bench = objects->GetModels().front();
    grid.AddModelInstance(bench, nullptr);
    objects.reset();
    EXPECT_EQ(grid.GetInstanceCount(), 0);
    spark->DropRef();
}

TEST_F(CourseGroundParts, LoftTemplatesAreTheModelsThereWhenTheComponentIsBuilt)
{
    // The demo templates, then a course loft loaded later.
    tPXModel* early = PXModel_Create("//Lofts/sandlip_template_test");
    ASSERT_NE(early, nullptr);
    tSHCourseLofts lofts(m_owner, "brookmoor");
    EXPECT_TRUE(lofts.IsLoftTemplate(early));
    for (tPXModel* t : lofts.GetTemplates())
        EXPECT_TRUE(lofts.IsLoftTemplate(t));
    tPXModel* later = PXModel_Create("//Lofts/sandlip01");
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(lofts.IsLoftTemplate(later));
    EXPECT_FALSE(lofts.IsLoftTemplate(nullptr));
    later->DropRef();
    early->DropRef();
}

TEST_F(CourseGroundParts, WithoutTemplateFilesEveryLoftIsACourseLoft)
{
    m_data = std::make_unique<tPCNativeFileSystem>("/nonexistent-wf-folder");
    size_t before = 0;
    if (tPXAssetGroup* group = PXAssetPool_FindGroup("//Lofts"))
        for (tPXAssetIterator it(group, tPXModel::TypeCode(), false); it.Next();)
            ++before;
    tSHCourseLofts lofts(m_owner, "brookmoor");
    EXPECT_EQ(lofts.GetTemplates().size(), before) << "no file added a template";
    tPXModel* loft = PXModel_Create("//Lofts/waterbank01");
    ASSERT_NE(loft, nullptr);
    EXPECT_FALSE(lofts.IsLoftTemplate(loft));
    loft->DropRef();
}

// The effects' data as the course loads it: every ground effect draws its
// material's texture, the ripple's ring is there, the divot's clod with its
// mark and its turf, and the clods it throws.
TEST_F(CourseGroundParts, GroundEffectsFindTheirTexturesAndTheDivot)
{
    PXParticle_Startup();
    auto objects = std::make_unique<tSHCourseObjects>(m_owner, "brookmoor");
    for (const char* name : {"grass_hit", "grass_land", "sand_hit", "sand_land", "dirt_hit", "dirt_land", "water_land"}) {
        SCOPED_TRACE(name);
        tPXAsset* asset = PXAssetPool_GetAsset((std::string("//CourseObjects/particles/") + name).c_str(),
                                               kPXSpriteEmitter_Code, false);
        ASSERT_NE(asset, nullptr);
        tPXAsset* material = static_cast<tPXEmitter*>(asset)->emitAsset;
        ASSERT_NE(material, nullptr) << "the sprite names a material that is loaded";
        ASSERT_EQ(material->GetTypeCode(), PXAsset_Code("MTRL"));
        tPXMaterial::tEffect* effect = static_cast<tPXMaterial*>(material)->GetEffect(0);
        ASSERT_NE(effect, nullptr);
        tPXBitmap* texture = effect->GetTexture(0);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetImageWidth(), 32);
        asset->DropRef();
    }
    for (const char* name : {"//CourseObjects/particles/water_02", "//CourseObjects/divot/divot_ground",
                             "//CourseObjects/divot/turf"}) {
        tPXAsset* bitmap = PXAssetPool_GetAsset(name, kPXBitmap_Code, false);
        EXPECT_NE(bitmap, nullptr) << name;
        if (bitmap)
            bitmap->DropRef();
    }
    tPXModel* divot = tPXModel::Find("//CourseObjects/divot/divot_01");
    ASSERT_NE(divot, nullptr);
    EXPECT_EQ(std::find(objects->GetModels().begin(), objects->GetModels().end(), divot), objects->GetModels().end())
        << "the clod is no course object";
    EXPECT_EQ(divot->GetInstanceRoom(), 0) << "the flying divot is a plain model";
    divot->DropRef();
    // The divot's clods: a model emitter whose model was laid out for its
    // instances as it loaded, drawn through a copy of its own.
    tPXAsset* clods = PXAssetPool_GetAsset("//CourseObjects/particles/divot_clods", kPXModelEmitter_Code, false);
    ASSERT_NE(clods, nullptr);
    auto* emitter = static_cast<tPXModelEmitter*>(clods);
    ASSERT_NE(emitter->emitAsset, nullptr) << "the clods' model is loaded before them";
    EXPECT_EQ(static_cast<tPXModel*>(emitter->emitAsset)->GetInstanceRoom(), kPXModelEmitter_Instances);
    EXPECT_NE(emitter->GetDrawModel(), nullptr);
    clods->DropRef();
}

}  // namespace
