/*
 * Turns registered blocks of game memory into one save payload and back. Each chunk has a place in
 * an in-memory image, which for per-profile chunks holds a copy for every profile, while the live
 * object holds only the current one. Save refreshes the image from the live objects and then
 * writes headers and data in id order. Restore checks the whole payload, resets everything, fills
 * the image and delivers the current copies to the objects. Registering or removing a chunk makes
 * the layout stale, and it is rebuilt on the next Save or Restore.
 */
#include "Game/SaveGame/SavedGame.h"

#include "Game/Components/TWChallengeComponent.h"

#include "Game/DB/TWCourseDB.h"
#include "Game/DB/TWDBText.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/settings/TWGameSettings.h"
#include "Game/settings/TWRecordBytes.h"

#include "PXCallBack.h"
#include "PXSys.h"

#include <algorithm>
#include <cstring>

namespace {

// The header is three 32-bit values, id, size and version: 3 * 4 = 12 bytes.
constexpr uint32_t kChunkHeader = 12;
bool g_frameCallback = false;

void ProfilesSave(uint8_t* out, uint32_t bytes, void* user)
{
    auto* saves = static_cast<tVelstraSaveSystem*>(user);
    // Only whole profiles that fit are written. With room for two and a half, i = 2 would need
    // three full sizes, so the loop stops after two.
    for (uint32_t i = 0; i < tVelstraSaveSystem::kProfiles && (i + 1) * tTWProfile::kSize <= bytes; ++i)
        saves->GetProfile(int32_t(i))->Write(out + i * tTWProfile::kSize);
}

void ProfilesLoad(const uint8_t* in, uint32_t bytes, void* user)
{
    auto* saves = static_cast<tVelstraSaveSystem*>(user);
    for (uint32_t i = 0; i < tVelstraSaveSystem::kProfiles && (i + 1) * tTWProfile::kSize <= bytes; ++i)
        saves->GetProfile(int32_t(i))->Read(in + i * tTWProfile::kSize);
}

// The statistics stay: a reset is not a new player.
void ProfilesReset(void* user)
{
    auto* saves = static_cast<tVelstraSaveSystem*>(user);
    for (uint32_t i = 0; i < tVelstraSaveSystem::kProfiles; ++i)
        saves->GetProfile(int32_t(i))->Reset();
}

void SoundReset(void* user)
{
    static_cast<tVelstraSaveSystem*>(user)->GetSoundSettings().ResetDefaults();
}

void RulesSave(uint8_t* out, uint32_t bytes, void*)
{
    if (bytes >= tTWGameSettings::kSize)
        tTWSettingsEntity::GetGameSettings().Write(out);
}

void RulesLoad(const uint8_t* in, uint32_t bytes, void*)
{
    tTWSettingsEntity::GetGameSettings().Read(in, bytes);
}

void RulesReset(void*)
{
    tTWSettingsEntity::GetGameSettings().ResetRules();
}

int32_t FrameStep(void*, void*)
{
    tVelstraSaveSystem::Get()->Step();
    return 0;
}

}  // namespace

tVelstraSaveSystem* tVelstraSaveSystem::Get()
{
    // The lambda runs once, on the first call. Nothing it calls may call Get again, since the
    // static is still being initialised at that point.
    static tVelstraSaveSystem* instance = [] {
        static tVelstraSaveSystem saves;
        saves.Initialise();
        PXCallBack_Add(PXCallBack_QuitList, &tVelstraSaveSystem::OnQuit, &saves);
        return &saves;
    }();
    return instance;
}

tVelstraSaveSystem::tVelstraSaveSystem() : tSaveUtil(1, 1, "Velstra2010", "Velstra2010") {}

tVelstraSaveSystem::~tVelstraSaveSystem() = default;

tTWSoundSettings& tVelstraSaveSystem::GetSoundSettings()
{
    return tTWSettingsEntity::GetSoundSettings();
}

void tVelstraSaveSystem::Initialise()
{
    if (m_initialised)
        return;
    m_initialised = true;
    // With no save or load routine, the volume levels are copied directly from and to the settings
    // entity's memory.
    RegisterChunk(1, sizeof(tTWSoundSettings::levels), 1, GetSoundSettings().levels, &SoundReset, nullptr, nullptr, "ProfileShared",
                  false, this);
    // The save and load routines take precedence over the object pointer, so the profiles go
    // through Write and Read and are not copied as raw memory.
    RegisterChunk(20, kProfiles * tTWProfile::kSize, 1, m_profiles, &ProfilesReset, &ProfilesSave, &ProfilesLoad,
                  "Profiles", false, this);
    for (uint32_t i = 0; i < kProfiles; ++i)
        m_profiles[i].ResetForSlot(int32_t(i));
    // Slot 0 becomes current so that per-profile chunks have an area to save from and load into.
    m_profiles[0].m_named = 1;
    m_current = 0;
}

bool tVelstraSaveSystem::RegisterChunk(uint32_t id, uint32_t size, uint32_t version, void* object,
                                       tSaveChunkResetFn reset, tSaveChunkSaveFn save, tSaveChunkLoadFn load,
                                       const char* name, bool perProfile, void* user)
{
    // Two chunks of one id would make every later file unreadable.
    if (FindChunk(id) || size == 0) {
        PXSys_Print("Save: chunk %u \"%s\" refused (%s)\n", unsigned(id), name ? name : "",
                    size ? "id already registered" : "empty");
        return false;
    }
    auto c = std::make_unique<tSaveChunk>();
    c->id = id;
    // A per-profile chunk of 100 bytes is stored as 400; CopySize divides by the profile count to
    // get 100 back.
    c->size = perProfile ? size * kProfiles : size;
    c->version = version;
    c->object = object;
    c->name = name;
    c->perProfile = perProfile ? 1 : 0;
    c->save = save;
    c->load = load;
    c->reset = reset;
    c->user = user;
    m_chunks.push_back(std::move(c));
    // Sorting by id makes the payload order independent of the order in which the game registers
    // its chunks. Restore relies on this, as it compares headers in sequence.
    std::stable_sort(m_chunks.begin(), m_chunks.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
    m_buffersReady = false;
    return true;
}

bool tVelstraSaveSystem::RegisterChunk(const char* name)
{
    if (!name)
        return false;
    // Per profile: the settings entity holds the current profile's rules, and the other copies
    // live in the image.
    if (std::strcmp(name, "RulesSettings") == 0)
        return RegisterChunk(2, tTWGameSettings::kSize, 1, &tTWSettingsEntity::GetGameSettings(), &RulesReset,
                             &RulesSave, &RulesLoad, "RulesSettings", true, this);
    if (std::strcmp(name, "ChallengeData") == 0)
        return tTWSettingsEntity::GetChallengeComponent()->RegisterSaveChunk(this);
    if (std::strcmp(name, "TournamentData") == 0)
        return tTWSettingsEntity::GetTournamentComponent()->RegisterSaveChunk(this);
    if (std::strcmp(name, "CourseDBSave") == 0)
        return tTWCourseDB::RegisterSaveChunk(this);
    return false;
}

void tVelstraSaveSystem::UnregisterChunk(uint32_t id)
{
    std::erase_if(m_chunks, [id](const auto& c) { return c->id == id; });
    m_buffersReady = false;
}

const tVelstraSaveSystem::tSaveChunk* tVelstraSaveSystem::FindChunk(uint32_t id) const
{
    for (const auto& c : m_chunks)
        if (c->id == id)
            return c.get();
    return nullptr;
}

tTWProfile* tVelstraSaveSystem::GetProfile(int32_t index)
{
    return index >= 0 && index < int32_t(kProfiles) ? &m_profiles[index] : nullptr;
}

void tVelstraSaveSystem::ResetAllChunks()
{
    // The image is cleared along with the objects, so data meant to survive a reset must be copied
    // in afterwards. A chunk with neither a routine nor an object is left as it is.
    std::fill(m_image.begin(), m_image.end(), uint8_t(0));
    for (const auto& c : m_chunks) {
        if (c->reset)
            c->reset(c->user);
        else if (c->object)
            std::memset(c->object, 0, c->CopySize());
    }
}

void tVelstraSaveSystem::LayOut()
{
    uint32_t at = 0;
    for (const auto& c : m_chunks) {
        // The image has the same layout as the payload, with a gap for each header. Sizes 10 and
        // 20 give places 12 and 34 and a total of 54.
        c->place = at + kChunkHeader;
        at += kChunkHeader + c->size;
    }
    // This zeroes the whole image, including the copies of profiles that are not current, so
    // chunks should be registered before the image is filled.
    m_image.assign(at, 0);
    m_buffersReady = true;
}

void tVelstraSaveSystem::PrepareBuffers()
{
    // The reset comes first because the copies below are taken from the live objects.
    ResetAllChunks();
    LayOut();
    // Every profile's copy starts from the reset values.
    for (int32_t i = 0; i < int32_t(kProfiles); ++i) {
        for (const auto& c : m_chunks) {
            if (!c->perProfile)
                continue;
            // The same live values are written once per profile, so switching to an unused slot
            // finds reset values and not zeros.
            uint8_t* copy = Area(*c) + uint32_t(i) * c->CopySize();
            if (c->save)
                c->save(copy, c->CopySize(), c->user);
            else if (c->object)
                std::memcpy(copy, c->object, c->CopySize());
        }
    }
    BuildImage(false);
}

uint8_t* tVelstraSaveSystem::CurrentArea(const tSaveChunk& c)
{
    if (!c.perProfile)
        return Area(c);
    // Without a current profile the copies stay in the image.
    const int32_t current = GetCurrentProfileIndex();
    // Copies lie one after another: with profile 2 current and 100 bytes per copy, the area starts
    // 200 bytes into the chunk's data.
    return current < 0 ? nullptr : Area(c) + uint32_t(current) * c.CopySize();
}

uint32_t tVelstraSaveSystem::GetSize()
{
    uint32_t size = 0;
    for (const auto& c : m_chunks)
        size += kChunkHeader + c->size;
    return size;
}

bool tVelstraSaveSystem::Save(uint8_t* payload, uint32_t size)
{
    if (!m_buffersReady)
        LayOut();
    // Only the current profile's copy is refreshed from the live object; the others go out as the
    // image already holds them.
    for (const auto& c : m_chunks) {
        uint8_t* area = CurrentArea(*c);
        const uint32_t copy = c->CopySize();
        if (!area)
            continue;
        if (c->save)
            c->save(area, copy, c->user);
        else if (c->object)
            std::memcpy(area, c->object, copy);
    }
    uint32_t at = 0;
    for (const auto& c : m_chunks) {
        // The subtraction cannot wrap, because at only advances after this test has shown that the
        // chunk fits. On failure the payload may already be partly written.
        if (size - at < kChunkHeader + c->size)
            return false;
        tTWCursorWriter w(payload + at, kChunkHeader);
        w.U32(c->id);
        w.U32(c->size);
        w.U32(c->version);
        std::memcpy(payload + at + kChunkHeader, Area(*c), c->size);
        at += kChunkHeader + c->size;
    }
    // The payload has to be filled exactly; a buffer larger than GetSize also counts as a failure.
    return at == size;
}

bool tVelstraSaveSystem::Restore(const uint8_t* payload, uint32_t size)
{
    if (!payload)
        return false;
    // Pass 1 checks everything before anything changes.
    uint32_t at = 0;
    for (const auto& c : m_chunks) {
        if (size - at < kChunkHeader) {
            PXSys_Print("Save: chunk %u missing\n", unsigned(c->id));
            return false;
        }
        tTWCursorReader r(payload + at);
        const uint32_t id = r.U32(), bytes = r.U32(), version = r.U32();
        // Each header must match the registered chunk at the same position, so a save made with a
        // different set of chunks, sizes or versions is rejected as a whole. The header was shown
        // to fit just above, which keeps this subtraction from wrapping.
        if (size - at - kChunkHeader < c->size || id != c->id || bytes != c->size || version != c->version) {
            PXSys_Print("Save: chunk header %u/%u/%u does not match chunk %u \"%s\"\n", unsigned(id),
                        unsigned(bytes), unsigned(version), unsigned(c->id), c->name ? c->name : "");
            return false;
        }
        at += kChunkHeader + c->size;
    }
    if (at != size) {
        PXSys_Print("Save: %u bytes after the last chunk\n", unsigned(size - at));
        return false;
    }
    // The places must be valid before the copy below uses them.
    if (!m_buffersReady)
        LayOut();
    // Has to run before the copy, since it clears the image. It also leaves objects that Deliver
    // skips at their reset values.
    ResetAllChunks();
    at = 0;
    for (const auto& c : m_chunks) {
        // The data of all profiles goes into the image, not just the current one, so the next Save
        // can write the others back unchanged.
        std::memcpy(Area(*c), payload + at + kChunkHeader, c->size);
        at += kChunkHeader + c->size;
    }
    Deliver();
    return true;
}

void tVelstraSaveSystem::Deliver()
{
    for (const auto& c : m_chunks) {
        const uint8_t* area = CurrentArea(*c);
        const uint32_t copy = c->CopySize();
        // With no current profile, a per-profile object is not touched and its copies wait in the
        // image.
        if (!area)
            continue;
        if (c->load)
            c->load(area, copy, c->user);
        else if (c->object)
            std::memcpy(c->object, area, copy);
    }
}

const char* tVelstraSaveSystem::GetDescription()
{
    // The text is copied into a member, so the returned pointer stays valid with this object until
    // the next call rewrites it.
    TWText_CopyField(m_description, sizeof m_description, TWText_Lookup("savegame_description"));
    return m_description;
}

int32_t tVelstraSaveSystem::OnQuit(void*, void* user)
{
    auto* saves = static_cast<tVelstraSaveSystem*>(user);
    if (!saves)
        return 0;
    saves->FinishPending(5000);
    // Returns 1 only when FinishPending has left the system busy.
    return saves->IsBusy() ? 1 : 0;
}

void tVelstraSaveSystem::Step(tVelstraSaveSystem* saves)
{
    if (saves)
        saves->Step();
}

void tSaveUtil::SetFrameCallback(bool on)
{
    // Repeated calls with the same value do nothing; otherwise the callback could be listed twice
    // and step the save system twice a frame.
    if (on == g_frameCallback)
        return;
    if (on)
        PXCallBack_Add(PXCallBack_FrameList, &FrameStep, nullptr);
    else
        PXCallBack_Remove(PXCallBack_FrameList, &FrameStep, nullptr);
    g_frameCallback = on;
}

bool tSaveUtil::HasFrameCallback()
{
    return g_frameCallback;
}
