#pragma once
// tVelstraSaveSystem: the chunk registry over the save image. Game code
// registers each block of memory to be saved as a chunk (id, size, version,
// and optional save, load and reset routines); the registry turns them into
// the payload and back. Per-profile chunks keep four copies in the image, one
// per profile slot; their object holds only the current profile's copy.
//
// Chunks of the game: 1 "ProfileShared" (volumes), 2 "RulesSettings",
// 3 "ChallengeData", 4 "TournamentData", 20 "Profiles", 40 "CourseDBSave".

#include "Game/SaveGame/SavedGameUtil.h"
#include "Game/SaveGame/TWProfile.h"
#include "Game/settings/TWSoundSettingsComponent.h"

#include <cstdint>
#include <memory>
#include <vector>

typedef void (*tSaveChunkSaveFn)(uint8_t* destination, uint32_t bytes, void* user);
typedef void (*tSaveChunkLoadFn)(const uint8_t* source, uint32_t bytes, void* user);
typedef void (*tSaveChunkResetFn)(void* user);

class tVelstraSaveSystem : public tSaveUtil {
public:
    static constexpr uint32_t kProfiles = 4;

    struct tSaveChunk {
        uint32_t id = 0;
        uint32_t size = 0;  // in the image: four copies for a per-profile chunk
        uint32_t version = 0;
        void* object = nullptr;
        uint32_t place = 0;  // of the data in the chunk image
        const char* name = nullptr;
        uint8_t perProfile = 0;
        tSaveChunkSaveFn save = nullptr;
        tSaveChunkLoadFn load = nullptr;
        tSaveChunkResetFn reset = nullptr;
        void* user = nullptr;
        uint32_t CopySize() const { return perProfile ? size / kProfiles : size; }
        uint32_t GetId() const { return id; }
    };

    // The game's instance; the first call initialises it.
    static tVelstraSaveSystem* Get();

    tVelstraSaveSystem();
    ~tVelstraSaveSystem() override;

    // Registers chunks 1 and 20 and resets the profiles for their slots.
    void Initialise();
    // False (nothing registered) for an id already registered or a size of 0.
    bool RegisterChunk(uint32_t id, uint32_t size, uint32_t version, void* object, tSaveChunkResetFn reset,
                       tSaveChunkSaveFn save, tSaveChunkLoadFn load, const char* name, bool perProfile,
                       void* user);
    // The game's start-up registrations by name: "RulesSettings",
    // "ChallengeData" and "TournamentData" (the settings entity's challenge
    // and tournament components, field by field) and "CourseDBSave".
    bool RegisterChunk(const char* name);
    void UnregisterChunk(uint32_t id);
    const tSaveChunk* FindChunk(uint32_t id) const;
    int32_t ChunkCount() const { return int32_t(m_chunks.size()); }

    tTWProfile* GetProfile(int32_t index);
    tTWProfile* GetCurrentProfile() { return GetProfile(m_current); }
    int32_t GetCurrentProfileIndex() const { return m_current >= 0 && m_current < 4 ? m_current : -1; }
    void SetCurrentProfileIndex(int32_t index) { m_current = index; }
    // The settings entity's volume record: chunk 1 saves it in place.
    tTWSoundSettings& GetSoundSettings();

    void PrepareBuffers();
    void ResetAllChunks();

    bool Restore(const uint8_t* payload, uint32_t size) override;
    uint32_t GetSize() override;
    bool Save(uint8_t* payload, uint32_t size) override;
    const char* GetDescription() override;

    // Quit: starts a pending save and lets a running one finish (bounded).
    static int32_t OnQuit(void* argument, void* user);

    // The game main's calls.
    using tSaveUtil::Step;
    static void Step(tVelstraSaveSystem* saves);
    const char* Title() const { return GetTitle(); }
    bool IsWritingToDevice() const { return IsSaving(); }
    uint32_t Steps() const { return StepCount(); }

private:
    void Deliver();
    uint8_t* Area(const tSaveChunk& c) { return m_image.data() + c.place; }
    void LayOut();
    // The chunk's area of the current profile (its only area when shared);
    // null for a per-profile chunk while no profile is current.
    uint8_t* CurrentArea(const tSaveChunk& c);

    tTWProfile m_profiles[kProfiles];
    std::vector<std::unique_ptr<tSaveChunk>> m_chunks;  // ascending id
    int32_t m_current = -1;
    std::vector<uint8_t> m_image;
    bool m_buffersReady = false;
    bool m_initialised = false;
    char m_description[64] = {};
};
