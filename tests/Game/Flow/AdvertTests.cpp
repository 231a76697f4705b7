// The advert entity against a scripted advertising library: no library and
// a failing one leave everything as it was; a zone's pictures reach the
// course's "dfad_" models (one texture per slot, shared by its instances,
// read back from headless GL), a slot without a picture and unknown slot
// names change nothing, loading a zone gives the other's textures back, the
// video is named only when ready, and numbers and names the library reports
// outside the slot are refused with the asset group restored.

#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "CoreGame/Code/CGEntity.h"
#include "Game/Flow/TWAdvert.h"
#include "Shared/Render/SHTexturedMaterial.h"
#include "Shared/Utilities/SHModelHolder.h"

#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PCModel.h"
#include "PCShader.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXFile.h"
#include "PXMaterial.h"
#include "PXModel.h"
#include "PXThread.h"
#include "Platform/Advert/PlatAdvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace advert = plat::advert;

// One advert object: a solid picture in DXT1 blocks of one RGB565 colour.
class ScriptedObject : public advert::Object {
public:
    // Left empty, it becomes the name the object was asked for; set in a script, it lets the
    // library report a different one.
    std::string name;
    int32_t info = 0;  // the picture query's result (kNoPicture: none)
    // These defaults make a picture that the ad_frame slot accepts, so a test changes just the one
    // value it wants refused.
    int32_t width = 64, height = 32, levels = 1, format = 5;
    uint16_t colour = 0x07E0;  // green
    std::string file;
    // Of the pairs tried below, check 0 with state 1 is the one for which the video gets named.
    int32_t check = 0, state = 1;
    int32_t updates = 0, events = 0, placements = 0;
    float lastValue = 0.0f;

    int32_t VideoFileName(char* buffer, int32_t size) override
    {
        // Without a file the query fails and leaves the buffer untouched; otherwise a name too
        // long for the buffer is cut and still terminated.
        if (file.empty())
            return -1;
        std::snprintf(buffer, size_t(size), "%s", file.c_str());
        return 0;
    }
    int32_t Update(int32_t, const advert::Event* event) override
    {
        ++updates;
        // A plain frame report comes with a null event, so updates counts every call and events
        // only those that carried one.
        if (event)
            ++events, lastValue = event->value;
        return 0;
    }
    int32_t CopyLevel(void* destination, int32_t, int32_t w, int32_t h, int32_t pitch, int32_t) override
    {
        // Sizes are rounded up to whole blocks of 4 by 4 pixels: 64 by 32 gives 16 by 8 blocks,
        // and a level only 1 pixel wide still gets one. The pitch is the distance in bytes between
        // rows of blocks, not of pixels.
        for (int32_t by = 0; by < (h + 3) / 4; ++by)
            for (int32_t bx = 0; bx < (w + 3) / 4; ++bx) {
                uint8_t* block = static_cast<uint8_t*>(destination) + size_t(by) * size_t(pitch) + size_t(bx) * 8;
                // A DXT1 block is 8 bytes: two RGB565 colours, low byte first, then a 2-bit index
                // per pixel. Both colours are the same here and all indices are 0, so every pixel
                // takes the first colour; 0x07E0 is stored as E0 07.
                block[0] = block[2] = uint8_t(colour & 0xFF);
                block[1] = block[3] = uint8_t(colour >> 8);
                std::memset(block + 4, 0, 4);
            }
        return 0;
    }
    int32_t LevelCount(int32_t* count) override
    {
        *count = levels;
        return 0;
    }
    int32_t GetPictureInfo(int32_t level, advert::PictureInfo* out) override
    {
        // A negative info is the answer itself, and the record stays unwritten.
        if (info < 0)
            return info;
        out->format = format;
        // Smaller levels halve the size but never go below 1, so level 6 of 64 by 32 is 1 by 1.
        // Level 0 is passed on as it stands, so that a script can report a height of 0.
        out->width = level == 0 ? width : std::max(1, width >> level);
        out->height = level == 0 ? height : std::max(1, height >> level);
        return 0;
    }
    const char* Name() override { return name.c_str(); }
    int32_t VideoCheck() override { return check; }
    int32_t SetBounds(const float*, const float*) override { return 0; }
    int32_t SetNormal(const float*) override { return 0; }
    int32_t SetPlacement(const float*) override
    {
        ++placements;
        return 0;
    }
    int32_t VideoState() override { return state; }
};

// The library: objects made from a script per slot name, every call noted.
class ScriptedEngine : public advert::Engine {
public:
    // What Initialise answers; a negative value plays a library that fails to start.
    int32_t initialise = 0;
    std::map<std::string, ScriptedObject> script;  // what the objects of a name are like
    // The engine owns the objects and keeps them until it goes itself, also after their zone is
    // unloaded. The raw pointers it hands out stay good while the vector grows, because only the
    // unique_ptrs move.
    std::vector<std::unique_ptr<ScriptedObject>> objects;
    std::vector<std::string> calls;

    int32_t Initialise(uint32_t version, const advert::StartUp& record) override
    {
        calls.push_back("Initialise");
        EXPECT_EQ(version, advert::kVersion);
        EXPECT_STREQ(record.version, "1.0");
        return initialise;
    }
    void Shutdown() override { calls.push_back("Shutdown"); }
    int32_t CreateObject(const char* name, int32_t, const advert::ObjectRequest&, advert::Object** out) override
    {
        auto object = std::make_unique<ScriptedObject>();
        // The object is a copy of the script, so a script must be changed before the zone loads;
        // later edits do not reach objects already made.
        if (auto found = script.find(name); found != script.end())
            *object = found->second;
        if (object->name.empty())
            object->name = name;
        *out = object.get();
        objects.push_back(std::move(object));
        return 0;
    }
    int32_t UnloadZone(const char* zone) override { return Note("Unload", zone); }
    int32_t Render() override { return Note("Render", ""); }
    int32_t LoadZone(const char* zone) override { return Note("Load", zone); }
    int32_t FreeZone(const char* zone) override { return Note("Free", zone); }
    int32_t SetView(const float*) override { return 0; }
    int32_t SetProjection(const float*) override { return 0; }
    ScriptedObject* First(const char* name)
    {
        // The search goes in order of creation and also accepts a name that merely begins with the
        // given one; the first made wins.
        for (auto& o : objects)
            if (o->name == name || (name && o->name.rfind(name, 0) == 0))
                return o.get();
        return nullptr;
    }

private:
    int32_t Note(const char* what, const char* zone)
    {
        // An entry is the call, a space and the zone, such as "Unload GolfCourse". Render has no
        // zone and leaves its space at the end.
        calls.push_back(std::string(what) + " " + zone);
        return 0;
    }
};

// Course models of the "dfad_" kind, each with a mesh whose material is
// named like the model, over a texture of its own.
class AdvertData : public ::testing::Test {
protected:
    void SetUp() override
    {
        PXThread_RecordMainThread();
        // Run-time materials and models load through the memory file system.
        static bool types = [] {
            // A function's static is initialised once, so only the first test sets up the file
            // systems although SetUp runs for each.
            PXFile_SetupFileSystems();
            return true;
        }();
        (void)types;
        PCShader_RegisterType();
        PCMaterial_RegisterType();
        PCModel_RegisterType();
        // Registered only when the pool does not hold this type already, since SetUp runs many
        // times in one process.
        if (tPXAsset::tType::Find(kPXBitmap_Code) != PCBitmap_GetType())
            PXAssetPool_RegisterType(PCBitmap_GetType());
        // The number goes into the name of the white texture, so a test does not find the one an
        // earlier test made.
        m_serial = ++s_serial;
    }
    void TearDown() override
    {
        // The order matters. The entity goes while the library still stands, and the library
        // pointer is cleared before m_engine dies with the fixture. The models are dropped last,
        // because giving a zone back puts their own textures into their materials.
        tTWAdvertEntity::Destroy();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        advert::SetDFEngine(nullptr);
        for (tPXModel* model : m_models)
            model->DropRef();
    }
    // The model "//CourseObjects/Instances/<name>" with its material
    // "dfad_<slot>" over a white texture of its own.
    tPXMaterial* Model(const std::string& name, const std::string& material)
    {
        const std::string own = "//CourseObjects/advert_own_" + std::to_string(m_serial);
        // Made at the first call of a test and found again by the next, so all models of one test
        // share this texture. That is why other models can be compared with the texture taken from
        // the first.
        if (!tPXBitmap::Find(own.c_str())) {
            static uint8_t white[4 * 4 * 4];
            std::memset(white, 0xFF, sizeof white);
            MSBitmap_Create(own.c_str(), 4, 4, PXBITMAP_NORMAL, 2, white, 0, 0);
        }
        tPXMaterial* m = SH_CreateTexturedMaterial(("//CourseObjects/materials/" + material).c_str(), own.c_str(),
                                                   nullptr, 0, 0, PXMATERIAL_CULL_NONE);
        static constexpr int8_t kElements[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_UV, -128};
        tSHModel holder;
        EXPECT_TRUE(holder.BuildDynamicMesh(("//CourseObjects/Instances/" + name).c_str(), m, kElements, 4, 6));
        // Each model kept here is matched by one DropRef in TearDown.
        if (holder.GetModel())
            m_models.push_back(holder.GetModel());
        return m;
    }
    static tPXBitmap* Stage0(tPXMaterial* m)
    {
        // A missing material or effect gives null instead of a crash. Two nulls would compare
        // equal, so the tests assert the first texture they read before comparing others with it.
        tPXMaterial::tEffect* effect = m ? m->GetEffect(0) : nullptr;
        return effect ? effect->GetTexture(0) : nullptr;
    }
    // The number is added to the digits after the last underscore, so the slot's part of a model
    // name stays as it was.
    std::string Name(const char* base) const { return std::string(base) + std::to_string(m_serial); }

    ScriptedEngine m_engine;
    std::vector<tPXModel*> m_models;
    int m_serial = 0;
    // Static, because gtest makes a new fixture object for each test and the count has to go on
    // between them.
    static inline int s_serial = 0;
};

using AdvertScreen = bitmap_test::tHeadlessScreenTest<AdvertData>;

TEST_F(AdvertData, WithoutALibraryOrWithAFailingOneNothingChanges)
{
    for (bool library : {false, true}) {
        SCOPED_TRACE(library ? "failing library" : "no library");
        m_engine.initialise = -5;
        advert::SetDFEngine(library ? &m_engine : nullptr);
        // Both rounds have the same serial, so the names need different endings to give two
        // models.
        tPXMaterial* material = Model(Name(library ? "dfad_billboard03_1" : "dfad_billboard03_2"),
                                      "dfad_billboard03");
        tPXBitmap* own = Stage0(material);
        ASSERT_NE(own, nullptr);
        tTWAdvertEntity* entity = tTWAdvertEntity::Get();
        ASSERT_NE(entity, nullptr);
        // Get gives an entity even without a working library; it is merely not initialised, and
        // the calls below must all be harmless on it.
        EXPECT_FALSE(entity->IsInitialised());
        EXPECT_FALSE(tTWAdvertEntity::LoadZone(1));
        tTWAdvertEntity::ScanCourse();
        EXPECT_FALSE(tTWAdvertEntity::UnloadZone());
        EXPECT_EQ(tTWAdvertEntity::GetVideoFileName("Video1"), nullptr);
        EXPECT_EQ(Stage0(material), own);
        // The entity meets its library when it is made, so the second round needs a new one.
        tTWAdvertEntity::Destroy();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    }
    // A library that failed to start is never shut down.
    EXPECT_EQ(m_engine.calls, std::vector<std::string>{"Initialise"});
}

TEST_F(AdvertScreen, ACoursesPicturesReachItsModelsOnceAndGoBackWithTheZone)
{
    m_engine.script["billboard02"].info = advert::kNoPicture;
    // Set before the first Get, since the entity starts the library as it is made and must be
    // initialised right after.
    advert::SetDFEngine(&m_engine);
    tPXMaterial* board1 = Model("dfad_billboard01_7", "dfad_billboard01");
    Model("dfad_billboard01_8", "dfad_billboard01");
    tPXMaterial* board2 = Model("dfad_billboard02_1", "dfad_billboard02");
    tPXMaterial* unknown = Model("dfad_nothing_3", "dfad_nothing");
    tPXBitmap* own = Stage0(board1);
    ASSERT_NE(own, nullptr);
    tTWAdvertEntity* entity = tTWAdvertEntity::Get();
    ASSERT_TRUE(entity->IsInitialised());
    tPXAssetGroup* group = PXAssetPool_GetCurrentGroup();
    ASSERT_TRUE(tTWAdvertEntity::LoadZone(1));
    // Loading a zone makes its textures in another asset group, and the caller's group must be
    // current again afterwards.
    EXPECT_EQ(PXAssetPool_GetCurrentGroup(), group);
    EXPECT_EQ(entity->GetPictureSlotCount(), 9);
    EXPECT_EQ(entity->GetVideoCount(), 1);
    // The sum fits nine picture slots and one video: four slots of 160 objects, three of 100, two
    // of one, and the video's, 640 + 300 + 2 + 1 = 943.
    EXPECT_EQ(m_engine.objects.size(), size_t(4 * 160 + 3 * 100 + 2 + 1));
    // The scan puts the slots' textures on the models, so it comes after both the load and the
    // building of the models.
    tTWAdvertEntity::ScanCourse();

    const tTWAdvertEntity::tSlot* slot = entity->FindSlot("billboard01");
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->texture, nullptr);
    EXPECT_EQ(Stage0(board1), slot->texture);
    EXPECT_EQ(slot->used, 2) << "both instances placed";
    // Objects are handed out in order of use, not by the number in the model's name: instances 7
    // and 8 take objects 0 and 1, and object 2 stays unplaced. The cast holds because the scripted
    // engine makes only ScriptedObjects.
    EXPECT_EQ(static_cast<ScriptedObject*>(slot->objects[1])->placements, 1);
    EXPECT_EQ(static_cast<ScriptedObject*>(slot->objects[2])->placements, 0);
    EXPECT_EQ(Stage0(board2), own) << "a slot without a picture leaves its models alone";
    EXPECT_EQ(entity->FindSlot("billboard02")->texture, nullptr);
    EXPECT_EQ(Stage0(unknown), own);

    // What the models now draw: the library's green.
    PX2D_Clear(0xFF000000u, 0);
    PX2D_DrawBitmapRect(Stage0(board1), 0.0f, 0.0f, 640.0f, 480.0f, 1, 0xFFFFFFFFu);
    PX2D_Flush();
    const std::vector<uint32_t> screen = bitmap_test::BackBuffer(640, 480);
    ASSERT_FALSE(screen.empty());
    // The middle of the screen, row 240 and column 320. The mask drops the alpha; 0x07E0 has all
    // six green bits set and so comes out as full green.
    EXPECT_EQ(screen[240 * 640 + 320] & 0xFFFFFFu, 0x00FF00u);

    // Each frame reports every placed object; an event reaches the first.
    tTWAdvertEntity::Render();
    EXPECT_EQ(static_cast<ScriptedObject*>(slot->objects[1])->updates, 1);
    tTWAdvertEntity::ReportEvent("billboard01", nullptr, 100.0f);
    EXPECT_EQ(static_cast<ScriptedObject*>(slot->objects[0])->lastValue, 100.0f);

    // The front end's zone unloads the course's and gives the texture back.
    m_engine.calls.clear();
    ASSERT_TRUE(tTWAdvertEntity::LoadZone(0));
    EXPECT_EQ(Stage0(board1), own);
    EXPECT_EQ(entity->GetZone(), 0);
    EXPECT_EQ(entity->GetPictureSlotCount(), 7);
    // The course's slots go with their zone, so the slot pointer taken above is not used past the
    // change.
    EXPECT_EQ(entity->FindSlot("billboard01"), nullptr);
    // The old zone is unloaded and freed before the new one is loaded.
    const std::vector<std::string> expected = {"Unload GolfCourse", "Free GolfCourse", "Load FrontEnd"};
    EXPECT_EQ(m_engine.calls, expected);
}

TEST_F(AdvertScreen, TheVideoIsNamedOnlyWhenReadyAndPlayable)
{
    m_engine.script["Video1"].file = "Adverts/turn";
    advert::SetDFEngine(&m_engine);
    tTWAdvertEntity::Get();
    ASSERT_TRUE(tTWAdvertEntity::LoadZone(1));
    ScriptedObject* video = m_engine.First("Video1");
    ASSERT_NE(video, nullptr);
    struct Case {
        int32_t check, state;
        bool named;
    } cases[] = {{0, 1, true}, {0, 0, false}, {1, 1, false}};
    for (const Case& c : cases) {
        // The live object is changed, not the script, because the entity already holds this
        // object.
        video->check = c.check, video->state = c.state;
        const char* file = tTWAdvertEntity::GetVideoFileName("Video1");
        EXPECT_EQ(file != nullptr, c.named) << c.check << " " << c.state;
        if (file) {
            EXPECT_STREQ(file, "Adverts/turn");
        }
    }
    EXPECT_EQ(tTWAdvertEntity::GetVideoFileName("Video2"), nullptr);
    tTWAdvertEntity::ReportEvent("Video1", nullptr, 100.0f);
    // Exactly one: asking for the file name in the loop must not have counted as an event.
    EXPECT_EQ(video->events, 1);
}

TEST_F(AdvertScreen, PicturesOutsideTheSlotAreRefusedWithTheGroupRestored)
{
    struct Case {
        const char* what;
        ScriptedObject picture;
    };
    // Each case is an acceptable picture with a single value spoilt, so a refusal can have only
    // that cause.
    std::vector<Case> cases(4);
    cases[0].what = "wider than the slot", cases[0].picture.width = 1024;
    cases[1].what = "no height", cases[1].picture.height = 0;
    // A picture of 64 by 32 has seven levels, with widths 64, 32, 16, 8, 4, 2 and 1, so nine are
    // too many.
    cases[2].what = "more levels than the size has", cases[2].picture.levels = 9;
    cases[3].what = "a name leaving the group", cases[3].picture.name = "../../orvane/default";
    advert::SetDFEngine(&m_engine);
    tTWAdvertEntity::Get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_engine.script["ad_frame"] = c.picture;
        tPXAssetGroup* group = PXAssetPool_GetCurrentGroup();
        EXPECT_FALSE(tTWAdvertEntity::LoadZone(0));
        // A refusal leaves the load early, and the group must be put back on that way out too.
        EXPECT_EQ(PXAssetPool_GetCurrentGroup(), group);
        // The slot itself is still found after a refusal; only its texture is missing.
        EXPECT_EQ(tTWAdvertEntity::Find()->FindSlot("ad_frame")->texture, nullptr);
    }
    // The same entity now gets a good picture, which shows that four refusals left nothing behind
    // to block a later load.
    m_engine.script["ad_frame"] = ScriptedObject{};
    EXPECT_TRUE(tTWAdvertEntity::LoadZone(0));
    EXPECT_NE(tTWAdvertEntity::Find()->FindSlot("ad_frame")->texture, nullptr);
}

}  // namespace
