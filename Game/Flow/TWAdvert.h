#pragma once
// The advert entity "ADVERT_ENTITY": the game's side of the advertising
// library. It loads a zone's advert objects (the front end's or the golf
// course's), copies their pictures into textures, puts those on the course
// models named "dfad_<slot>_<n>" and on the menu panels named for a slot,
// reports each advert's placement and a per-frame update, and names the
// video advert for the turn of a round. Without a library every operation
// does nothing and the game runs without adverts.

#include "CoreGame/Code/CGEntity.h"

#include <cstdint>

class tPXBitmap;
class tPXMaterial;
class tPXModel;

namespace plat::advert {
class Engine;
class Object;
}  // namespace plat::advert

class tTWAdvertEntity : public tCGEntity {
public:
    static constexpr int32_t kSlots = 16;
    static constexpr int32_t kNoZone = 2;

    // A picture slot, or a video object after the picture slots.
    struct tSlot {
        const char* name = nullptr;
        plat::advert::Object** objects = nullptr;
        tPXBitmap* texture = nullptr;   // the slot's picture, one reference held
        tPXBitmap* replaced = nullptr;  // what stage 0 of the material held, one reference held
        tPXMaterial* material = nullptr;
        uint16_t count = 0;
        uint16_t used = 0;
    };

    // The entity, made (and the library initialised) on the first call.
    static tTWAdvertEntity* Get();
    static tTWAdvertEntity* Find();
    // Loads zone 0 (front end) or 1 (golf course), unloading the one loaded;
    // false without a library or when an object or picture fails.
    static bool LoadZone(int32_t zone);
    static bool UnloadZone();
    // Binds the course's "dfad_" models to the picture slots.
    static void ScanCourse();
    // The video's file, null when it is not ready or cannot be played.
    static const char* GetVideoFileName(const char* name);
    static void ReportEvent(const char* name, void* data, float value);
    // Unloads the zone and deletes the entity.
    static void Destroy();
    // The per-frame report (the render item in "PASS_HUD" runs it).
    static void Render();

    bool IsInitialised() const { return m_initialised != 0; }
    int32_t GetZone() const { return m_zone; }
    int32_t GetPictureSlotCount() const { return m_pictureCount; }
    int32_t GetVideoCount() const { return m_videoCount; }
    plat::advert::Engine* GetEngine() const { return m_engine; }
    // The picture slot or video of that name, or null.
    const tSlot* FindSlot(const char* name) const;

    ~tTWAdvertEntity() override;

private:
    explicit tTWAdvertEntity(tCGHash name);
    void Initialise();
    bool Load(int32_t zone);
    bool LoadObjects(int32_t zone);
    bool LoadPicture(tSlot& slot, int32_t width, int32_t height);
    bool Unload();
    void Scan();
    void Update(float) {}
    tSlot* FindSlot(const char* name, bool picturesOnly);

    uint8_t m_initialised = 0;
    plat::advert::Engine* m_engine = nullptr;
    tSlot m_slots[kSlots];
    int32_t m_pictureCount = 0;
    int32_t m_videoCount = 0;
    int32_t m_zone = kNoZone;
};
