/*
 * Connects the advert library's objects to the game's textures, course models and menu panels. One
 * entity, held in g_advertEntity, starts the library when it is made; if that fails, m_initialised
 * stays 0 and the later operations return early. Loading a zone fills m_slots, pictures first and
 * videos after them, and copies each available picture into a texture. Scan then binds course
 * models to the slots' objects, so it needs a loaded zone and the course models in place. Render
 * updates the bound objects, while a menu panel updates its own object as it is drawn.
 */
#include "Game/Flow/TWAdvert.h"

#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Shared/Components/SHComponentRender.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLFunc.h"
#include "PCBitmap.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXCamera.h"
#include "PXMaterial.h"
#include "PXModel.h"
#include "VRMem.h"
#include "Platform/Advert/PlatAdvert.h"
#include "Platform/Kernel/PlatSystem.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>

namespace advert = plat::advert;

namespace {

// The size and type go into the library request, and count is how many objects the slot gets.
// Width and height also cap the picture that LoadPicture accepts.
struct tAdvertPictureSlot {
    const char* name;
    int32_t type, width, height, count;
};
struct tAdvertVideo {
    const char* name;
    int32_t width, height;
};
struct tAdvertZone {
    const char* name;
    const tAdvertPictureSlot* pictures;
    int32_t pictureCount;
    const tAdvertVideo* videos;
    int32_t videoCount;
};

constexpr tAdvertPictureSlot kFrontEndPictures[] = {
    {"ad_frame", 7, 512, 256, 1},       {"singleplayer_ad1", 7, 512, 256, 1}, {"singleplayer_ad2", 7, 512, 256, 1},
    {"online_ad", 7, 512, 256, 1},      {"profile_ad1", 7, 512, 256, 1},      {"statistics_ad1", 7, 512, 256, 1},
    {"options_ad", 7, 512, 256, 1},
};
// A billboard slot has one object for each model that may show it, up to 160 or 100. The pictures
// and videos of a zone share m_slots, so their sum must stay within kSlots; here it is 9 + 1 of
// 16.
constexpr tAdvertPictureSlot kCoursePictures[] = {
    {"billboard01", 5, 512, 256, 160},     {"billboard02", 5, 512, 256, 160},    {"billboard03", 5, 512, 256, 160},
    {"billboard04", 5, 512, 256, 160},     {"billboard05", 5, 1024, 512, 100},   {"billboard06", 5, 1024, 512, 100},
    {"billboard07", 5, 1024, 512, 100},    {"hud_advert_hole", 7, 512, 128, 1},  {"hud_advert_player", 7, 512, 128, 1},
};
constexpr tAdvertVideo kCourseVideos[] = {{"Video1", 1280, 720}};
// The zone number is the index, so the order is fixed: 0 is the front end and 1 the course.
// kNoZone is 2, one past the end, and must not be used as an index.
constexpr tAdvertZone kZones[2] = {
    {"FrontEnd", kFrontEndPictures, int32_t(std::size(kFrontEndPictures)), nullptr, 0},
    {"GolfCourse", kCoursePictures, int32_t(std::size(kCoursePictures)), kCourseVideos, int32_t(std::size(kCourseVideos))},
};

// The game's id with the library.
constexpr const char* kApplicationId = "804530";
constexpr int32_t kNameCharacters = 31;  // an asset name's limit

tTWAdvertEntity* g_advertEntity = nullptr;
// Holds the last result of GetVideoFileName; the next successful call overwrites it.
char g_advertVideoFile[256];

// Handed to the library at start-up together with AdvertFree, so that its memory comes from and
// returns to the game's allocator.
void* AdvertAllocate(uint32_t size)
{
    return VRMem_Alloc(size, 0x80000400u, __LINE__, __FILE__);
}
void AdvertFree(void* pointer)
{
    VRMem_Free(pointer);
}

void ToFloats(const pvector& v, float out[4])
{
    out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = 0.0f;
}

pvector Normalised(const pvector& v)
{
    // A vector of zero length comes back as zero instead of being divided by zero.
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? pvector(v.x / length, v.y / length, v.z / length) : pvector(0.0f, 0.0f, 0.0f);
}

// A name the library gave a picture becomes an asset of the zone's group:
// only letters, digits and '_' or '-', so that it cannot reach outside it.
bool AdvertNameIsSafe(const char* name)
{
    if (!name || !name[0])
        return false;
    int32_t n = 0;
    for (const char* c = name; *c; ++c, ++n) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                        *c == '_' || *c == '-';
        // The index n is tested before the character counts: 31 characters pass, and a 32nd
        // arrives with n at 31 and fails.
        if (!ok || n >= kNameCharacters)
            return false;
    }
    return true;
}

int32_t LevelsOf(int32_t width, int32_t height)
{
    // The full size is level one, and a side that reaches 1 stays there while the other goes on
    // halving. 512 by 256 takes nine halvings to reach 1 by 1, which gives 10 levels.
    int32_t levels = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}

void AdvertRenderBatch(tCGRenderItem**, uint32_t)
{
    tTWAdvertEntity::Render();
}

void CameraToEngine(advert::Engine* engine)
{
    // With no current camera nothing is passed on, so the engine gets no new matrices.
    const pxcamera* camera = PXScreen_GetCurrentCamera();
    if (!camera)
        return;
    engine->SetProjection(&camera->projection.m[0][0]);
    engine->SetView(&camera->view.m[0][0]);
}

// "//MenuLib/AdvertRender": the picture of the slot named like the panel.
bool AdvertMenuRender(tMLBaseControl* control, uint32_t colour)
{
    tTWAdvertEntity* entity = tTWAdvertEntity::Find();
    // The result is true on each path, including a panel that has no slot or no objects.
    if (!entity || !control || !control->GetName())
        return true;
    const char* name = control->GetName();
    // Only the part after the last slash is compared: a control named "menu/online_ad" finds the
    // slot "online_ad".
    if (const char* slash = std::strrchr(name, '/'))
        name = slash + 1;
    const tTWAdvertEntity::tSlot* slot = entity->FindSlot(name);
    if (!slot || slot->count == 0 || slot->objects == nullptr)
        return true;
    float x0 = 0.0f, y0 = 0.0f;
    MLControl_GetDrawOrigin(&x0, &y0);
    const float w = float(control->m_width), h = float(control->m_height);
    // A slot without a picture draws nothing here, but its object is still placed and updated
    // below.
    if (slot->texture) {
        const tPX2DTexVertex quad[4] = {{x0, y0, colour, 0, 0},
                                        {x0 + w, y0, colour, 1, 0},
                                        {x0, y0 + h, colour, 0, 1},
                                        {x0 + w, y0 + h, colour, 1, 1}};
        PX2D_DrawTexturedPolygon(slot->texture, quad, 4, 0);
    }
    const D3DXMATRIX* transform = PX2D_GetTransform();
    advert::Object* object = slot->objects[0];
    if (transform && object) {
        // The unit square scaled to the panel and moved to its centre, then
        // the 2D layer's own transform.
        float ox = 0.0f, oy = 0.0f;
        PX2D_GetOrigin(&ox, &oy);
        msmatrix place{};
        place.m[0][0] = w, place.m[1][1] = h, place.m[2][2] = 1.0f, place.m[3][3] = 1.0f;
        // The picture's bounds run from -0.5 to 0.5, so the translation has to be the panel's
        // centre. With x0 at 100, a width of 200 and no origin offset it is 200, and the square
        // covers 100 to 300.
        place.m[3][0] = x0 + w * 0.5f + ox;
        place.m[3][1] = y0 + h * 0.5f + oy;
        msmatrix layer;
        std::memcpy(&layer, static_cast<const void*>(transform), sizeof layer);  // sixteen floats, rows first
        msmatrix world;
        PXMatrix_Multiply(&world, &layer, &place);
        // The camera goes in before the update, so that the object is judged by the view the panel
        // is drawn with.
        CameraToEngine(entity->GetEngine());
        object->SetPlacement(&world.m[0][0]);
        object->Update(0, nullptr);
    }
    return true;
}

}  // namespace

// ---- The entity ----

tTWAdvertEntity::tTWAdvertEntity(tCGHash name) : tCGEntity(name)
{
    // The Update registered here has an empty body; the work of a frame is done by the render item
    // that Initialise adds.
    GetOrCreateComponent<tCGComponentControl>()->AddFunction<tTWAdvertEntity>(tCGHash("CON_ADVERT_UPDATE"), this,
                                                                             &tTWAdvertEntity::Update);
    Initialise();
}

tTWAdvertEntity::~tTWAdvertEntity()
{
    // Destroy clears the global before the entity is deleted, so by now it may be null or hold a
    // newer entity, which must be left alone.
    if (g_advertEntity == this)
        g_advertEntity = nullptr;
    if (m_initialised && m_engine)
        m_engine->Shutdown();
}

void tTWAdvertEntity::Initialise()
{
    // Errors of the file system land in ec instead of being thrown, so a folder that cannot be
    // made does not stop the game here.
    std::error_code ec;
    const std::string data = plat::UserDataFolder();
    const std::string root = (data.empty() ? std::string(".") : data) + "/Wrenfield Golf/DFUserRoot";
    std::filesystem::create_directories(root, ec);
    const std::string temp = std::filesystem::temp_directory_path(ec).string();
    m_engine = advert::GetDFEngine();
    if (!m_engine)
        return;
    advert::StartUp record;
    record.userRoot = root.c_str();
    record.tempFolder = temp.c_str();
    record.allocate = &AdvertAllocate;
    record.free = &AdvertFree;
    record.applicationId = kApplicationId;
    // Up to this point a failure returns with m_initialised still 0 and with neither the menu
    // function nor the render item registered.
    if (m_engine->Initialise(advert::kVersion, record) < 0)
        return;
    MenuLib_BindRenderFunction("//MenuLib/AdvertRender", &AdvertMenuRender);
    m_initialised = 1;
    auto* render = new tSHComponentRender(this);
    AddComponent<tCGComponentRender>(render);
    auto* item = new tCGRenderItem(CGComponentRender_GetPassMask(PASS_HUD));
    item->SetRenderFunction(&AdvertRenderBatch);
    render->AddItem(item);
}

tTWAdvertEntity* tTWAdvertEntity::Get()
{
    // Construction also starts the library. A failed start still leaves an entity here, so later
    // calls do not try again.
    if (!g_advertEntity)
        g_advertEntity = new tTWAdvertEntity(tCGHash("ADVERT_ENTITY"));
    return g_advertEntity;
}

tTWAdvertEntity* tTWAdvertEntity::Find()
{
    return g_advertEntity;
}

bool tTWAdvertEntity::LoadZone(int32_t zone)
{
    return g_advertEntity && g_advertEntity->Load(zone);
}

bool tTWAdvertEntity::UnloadZone()
{
    return g_advertEntity && g_advertEntity->Unload();
}

void tTWAdvertEntity::ScanCourse()
{
    if (g_advertEntity)
        g_advertEntity->Scan();
}

void tTWAdvertEntity::Destroy()
{
    if (!g_advertEntity)
        return;
    tTWAdvertEntity* entity = g_advertEntity;
    // The zone goes first, while the entity is still complete: this gives the materials their own
    // textures back and releases the slots.
    entity->Unload();
    g_advertEntity = nullptr;
    // The registry's deletion pass deletes it like any other entity.
    entity->Kill();
}

const tTWAdvertEntity::tSlot* tTWAdvertEntity::FindSlot(const char* name) const
{
    // Both overloads share one search; it changes nothing, so casting away const does no harm.
    return const_cast<tTWAdvertEntity*>(this)->FindSlot(name, false);
}

tTWAdvertEntity::tSlot* tTWAdvertEntity::FindSlot(const char* name, bool picturesOnly)
{
    if (!name)
        return nullptr;
    // Videos lie directly behind the pictures, so ending at m_pictureCount leaves them out. Names
    // are compared with case here, unlike in Scan.
    const int32_t end = picturesOnly ? m_pictureCount : m_pictureCount + m_videoCount;
    for (int32_t i = 0; i < end && i < kSlots; ++i)
        if (m_slots[i].name && std::strcmp(m_slots[i].name, name) == 0)
            return &m_slots[i];
    return nullptr;
}

bool tTWAdvertEntity::Load(int32_t zone)
{
    if (!m_initialised || zone < 0 || zone > 1)
        return false;
    // The slots are filled from index 0, so the old zone has to be released before the counts
    // start again.
    Unload();
    // The groups made below are for the adverts only; the caller's current group is put back
    // whether or not loading succeeds.
    tPXAssetGroup* remembered = PXAssetPool_GetCurrentGroup();
    m_engine->LoadZone(kZones[zone].name);
    // Set before the objects are made, so that after a failed load the next Unload still finds a
    // zone to free along with the partly filled slots.
    m_zone = zone;
    PXAssetPool_CreateGroup("//Adverts", true);
    char group[64];
    std::snprintf(group, sizeof group, "//Adverts/%s", kZones[zone].name);
    PXAssetPool_CreateGroup(group, true);
    const bool loaded = LoadObjects(zone);
    PXAssetPool_SetCurrentGroup(remembered ? remembered : PXAssetPool_GetRoot());
    return loaded;
}

bool tTWAdvertEntity::LoadObjects(int32_t zone)
{
    const tAdvertZone& z = kZones[zone];
    // Pictures use a unit square and videos one from -1 to 1, both facing -z. Scan later replaces
    // the pictures' bounds and normal with those of the model.
    const float pictureMin[4] = {-0.5f, -0.5f, 0.0f, 0.0f}, pictureMax[4] = {0.5f, 0.5f, 0.0f, 0.0f};
    const float videoMin[4] = {-1.0f, -1.0f, 0.0f, 0.0f}, videoMax[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    const float facing[4] = {0.0f, 0.0f, -1.0f, 0.0f};
    for (int32_t i = 0; i < z.pictureCount; ++i) {
        const tAdvertPictureSlot& def = z.pictures[i];
        tSlot& slot = m_slots[m_pictureCount];
        slot = tSlot{};
        slot.name = def.name;
        // The trailing parentheses set the pointers to null, so a slot whose creation stops half
        // way holds no stray pointers.
        slot.objects = new advert::Object*[size_t(def.count)]();
        slot.count = uint16_t(def.count);
        // Counted before its objects are created, because Unload frees only the slots that the
        // counts cover.
        ++m_pictureCount;
        advert::ObjectRequest request;
        request.kind = 0, request.type = def.type, request.width = def.width, request.height = def.height;
        for (int32_t k = 0; k < def.count; ++k) {
            advert::Object* object = nullptr;
            if (m_engine->CreateObject(def.name, 0, request, &object) < 0 || !object)
                return false;
            slot.objects[k] = object;
            object->SetBounds(pictureMin, pictureMax);
            object->SetNormal(facing);
        }
    }
    for (int32_t i = 0; i < z.videoCount; ++i) {
        const tAdvertVideo& def = z.videos[i];
        // With the course's nine pictures loaded, its video lands in slot 9.
        tSlot& slot = m_slots[m_pictureCount + m_videoCount];
        slot = tSlot{};
        slot.name = def.name;
        slot.objects = new advert::Object*[1]();
        slot.count = 1;
        slot.used = 1;
        ++m_videoCount;
        advert::ObjectRequest request;
        request.kind = 1, request.type = 8, request.width = def.width, request.height = def.height;
        advert::Object* object = nullptr;
        if (m_engine->CreateObject(def.name, 0, request, &object) < 0 || !object)
            return false;
        slot.objects[0] = object;
        object->SetBounds(videoMin, videoMax);
        object->SetNormal(facing);
    }
    // Pictures are read only once all the objects of the zone exist. At this point slot i still
    // matches table entry i.
    for (int32_t i = 0; i < z.pictureCount; ++i)
        if (!LoadPicture(m_slots[i], z.pictures[i].width, z.pictures[i].height))
            return false;
    return true;
}

// The slot's picture from its first object, every level; a slot whose object
// has no picture keeps no texture. What the library reports is checked
// against the slot before anything is made of it.
bool tTWAdvertEntity::LoadPicture(tSlot& slot, int32_t width, int32_t height)
{
    slot.texture = nullptr;
    slot.replaced = nullptr;
    slot.material = nullptr;
    advert::Object* object = slot.objects[0];
    advert::PictureInfo info;
    const int32_t first = object->GetPictureInfo(0, &info);
    // Tested before the general failure below, because having no picture is a normal result and
    // must not fail the whole zone.
    if (first == advert::kNoPicture)
        return true;
    if (first < 0)
        return false;
    int32_t levels = 0;
    if (object->LevelCount(&levels) < 0 || object->GetPictureInfo(0, &info) < 0)
        return false;
    // The level limit follows from the reported size: a 512 by 256 picture may have at most 10
    // levels, since an eleventh would have no size of its own.
    if (info.width < 1 || info.height < 1 || info.width > width || info.height > height || levels < 1 ||
        levels > LevelsOf(info.width, info.height) || !AdvertNameIsSafe(object->Name()))
        return false;
    tPCBitmap* bitmap =
        MSBitmap_Create(object->Name(), info.width, info.height, PXBITMAP_NORMAL, info.format == 5 ? 8 : 9, nullptr,
                        0, levels - 1);
    if (!bitmap)
        return false;
    bitmap->SetFilterMode(1);
    // The slot owns the bitmap from here on, so the failures below can simply return and leave its
    // release to Unload.
    slot.texture = bitmap;
    for (int32_t level = 0; level < levels; ++level) {
        advert::PictureInfo at;
        // Asked before the lock, so that a failure cannot leave a level locked.
        if (object->GetPictureInfo(level, &at) < 0)
            return false;
        int32_t pitch = 0;
        void* bits = nullptr;
        plat::d3d::Surface* surface = bitmap->LockLevel(uint32_t(level), &pitch, &bits);
        if (!surface)
            return false;
        // The shorter side runs out first: at level 9 of 512 by 256 the shifts give 1 and 0, and
        // the 0 is raised to 1.
        const int32_t w = std::max(1, info.width >> level), h = std::max(1, info.height >> level);
        object->CopyLevel(bits, level, w, h, pitch, 0);
        bitmap->UnlockLevel(surface);
    }
    return true;
}

bool tTWAdvertEntity::Unload()
{
    if (!m_initialised)
        return false;
    if (m_zone == kNoZone)
        return true;
    // The library is called while m_zone still indexes kZones; only then is it set to kNoZone.
    m_engine->UnloadZone(kZones[m_zone].name);
    m_engine->FreeZone(kZones[m_zone].name);
    m_zone = kNoZone;
    for (int32_t i = 0; i < m_pictureCount + m_videoCount && i < kSlots; ++i) {
        tSlot& slot = m_slots[i];
        // The material gets its own texture back first; then the slot's reference to that texture
        // and the advert's bitmap are let go.
        if (slot.material && slot.replaced)
            slot.material->SetTexture(0, 0, slot.replaced);
        if (slot.replaced)
            slot.replaced->DropRef();
        if (slot.texture)
            slot.texture->Release();
        delete[] slot.objects;
        slot = tSlot{};
    }
    m_pictureCount = 0;
    m_videoCount = 0;
    return true;
}

// The course's "dfad_<slot>_<n>" models: the first mesh of the first level
// whose material is named like the model (16 characters) shows the slot's
// picture, and the slot's next object hears where it stands.
void tTWAdvertEntity::Scan()
{
    if (!m_initialised)
        return;
    tPXAssetGroup* group = PXAssetPool_FindGroup("//CourseObjects/Instances");
    if (!group)
        return;
    tPXAssetIterator assets(group, tPXModel::TypeCode(), false);
    while (tPXAsset* asset = assets.Next()) {
        const char* name = asset->GetName();
        if (strncasecmp(name, "dfad_", 5) != 0)
            continue;
        // The slot name lies between the prefix and the last underscore: "dfad_billboard01_12"
        // gives "billboard01". In "dfad_x" the last underscore is the prefix's own, so the model
        // is skipped.
        const char* last = std::strrchr(name, '_');
        if (last <= name + 5)
            continue;
        char slotName[32] = {};
        std::memcpy(slotName, name + 5, std::min<size_t>(size_t(last - (name + 5)), sizeof slotName - 1));
        tSlot* slot = nullptr;
        for (int32_t i = 0; i < m_pictureCount; ++i)
            if (strcasecmp(m_slots[i].name, slotName) == 0)
                slot = &m_slots[i];
        // When all the objects of a slot are taken, further models keep their own look and are not
        // reported.
        if (!slot || slot->used >= slot->count)
            continue;
        auto* model = static_cast<tPXModel*>(asset);
        tPXModel::tLOD* lod = model->GetLOD(0);
        tPXModel::tMesh* mesh = nullptr;
        for (int32_t m = 0; lod && m < lod->meshCount && !mesh; ++m) {
            tPXModel::tMesh* candidate = lod->meshes[m];
            tPXMaterial* material = candidate ? candidate->GetMaterial() : nullptr;
            // "dfad_billboard01" is exactly 16 characters long, so for the billboards the number
            // at the end plays no part in the match.
            if (material && strncasecmp(material->GetName(), name, 16) == 0)
                mesh = candidate;
        }
        if (!mesh)
            continue;
        // Done once per slot, at its first bound model, because the slot remembers a single
        // material and texture to restore.
        if (slot->used == 0 && slot->texture && !slot->material) {
            tPXMaterial* material = mesh->GetMaterial();
            tPXMaterial::tEffect* effect = material->GetEffect(0);
            tPXBitmap* own = effect ? effect->GetTexture(0) : nullptr;
            // The slot needs its own reference, so that the texture outlives being replaced and
            // Unload can put it back.
            if (own)
                own->AddRef();
            slot->replaced = own;
            slot->material = material;
            material->SetTexture(0, 0, slot->texture);
        }
        advert::Object* object = slot->objects[slot->used];
        const pvector& lo = mesh->box.min;
        const pvector& hi = mesh->box.max;
        float min[4], max[4], normal[4];
        ToFloats(lo, min);
        ToFloats(hi, max);
        // With this corner a runs along x and b from the low corner up to it, so their cross
        // product stands on the panel. A box from (0, 0, 0) to (4, 0, 2) gives a = (1, 0, 0), b =
        // (0, 0, 1) and the normal (0, -1, 0).
        const pvector c(lo.x, hi.y, hi.z);
        const pvector a = Normalised(pvector(hi.x - c.x, hi.y - c.y, hi.z - c.z));
        const pvector b = Normalised(pvector(c.x - lo.x, c.y - lo.y, c.z - lo.z));
        ToFloats(Normalised(pvector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x)), normal);
        object->SetBounds(min, max);
        object->SetNormal(normal);
        msmatrix placement{};
        // Identity stands when the model has no node matrices; otherwise the first one is the
        // placement.
        placement.m[0][0] = placement.m[1][1] = placement.m[2][2] = placement.m[3][3] = 1.0f;
        if (model->GetNodeMatrices() && model->GetPaletteCount() > 0)
            placement = *model->GetNodeMatrices();
        object->SetPlacement(&placement.m[0][0]);
        // Grows over repeated scans and returns to 0 only when the slot is cleared or filled anew.
        ++slot->used;
    }
}

void tTWAdvertEntity::Render()
{
    tTWAdvertEntity* e = g_advertEntity;
    if (!e || !e->m_initialised)
        return;
    e->m_engine->Render();
    CameraToEngine(e->m_engine);
    // Only objects bound by Scan are updated here. A picture shown just on a menu panel keeps used
    // at 0 and gets its update from AdvertMenuRender.
    for (int32_t i = 0; i < e->m_pictureCount; ++i)
        for (int32_t k = 0; k < e->m_slots[i].used; ++k)
            if (advert::Object* object = e->m_slots[i].objects[k])
                object->Update(0, nullptr);
}

const char* tTWAdvertEntity::GetVideoFileName(const char* name)
{
    tTWAdvertEntity* e = g_advertEntity;
    if (!e || !e->m_initialised)
        return nullptr;
    const int32_t end = e->m_pictureCount + e->m_videoCount;
    // Starts behind the pictures, so a picture's name never yields a file.
    for (int32_t i = e->m_pictureCount; i < end && i < kSlots; ++i) {
        tSlot& video = e->m_slots[i];
        if (!name || std::strcmp(video.name, name) != 0 || !video.objects || !video.objects[0])
            continue;
        advert::Object* object = video.objects[0];
        // The name has matched by now, so a video that is not ready ends the search with null.
        if (object->VideoCheck() != 0 || object->VideoState() != 1)
            return nullptr;
        char file[256] = {};
        if (object->VideoFileName(file, int32_t(sizeof file)) != 0)
            return nullptr;
        file[sizeof file - 1] = '\0';
        std::memcpy(g_advertVideoFile, file, sizeof g_advertVideoFile);
        return g_advertVideoFile;
    }
    return nullptr;
}

void tTWAdvertEntity::ReportEvent(const char* name, void* data, float value)
{
    tTWAdvertEntity* e = g_advertEntity;
    if (!e || !e->m_initialised)
        return;
    // A null or unknown name finds no slot, and the event is dropped.
    tSlot* slot = e->FindSlot(name, false);
    if (!slot || !slot->objects || !slot->objects[0])
        return;
    // The event lives on the stack and is passed for this one update of the slot's first object.
    const advert::Event event{value, data};
    slot->objects[0]->Update(0, &event);
}
