#pragma once
// The game's sound API, the entity "SoundManager": a pool of 256 cues over
// the sound system's handles, cues played by name at their mix level, the
// music with its fades, the ball and club impact sounds, the camera-move
// whoosh, the crowd ambience and the listener, the player's channel volumes,
// the sound banks, and once a frame the sweep of finished cues and the sound
// system's update. Cue names ending in '#' pick a random variant.

#include "CoreGame/Code/CGEntity.h"
#include "Game/Sound/TWCommentator.h"
#include "Game/Sound/TWSoundMixLevels.h"

#include "pvector.h"

#include <cstdint>

class tLMFile;
class tPXSnd_Block;
class tPXSnd_Handle;
class tTWCrowdAudioComponent;
class tTWGameEntity;

// One cue of the pool: a sound-system handle and what its owner asked of it.
class tTWSoundCue {
public:
    static constexpr uint32_t kStartWhenReady = 1;
    static constexpr uint32_t kHold = 2;

    void Release();
    void Assign(tPXSnd_Handle* handle);
    void Start();
    // Once; with a fade set, a "VOL" ramp to 0 over the fade time, then a stop.
    void Stop();
    void SetFadeOut(bool on, uint32_t ms, int32_t argument);
    // World units; the sound system works in hundredths.
    void SetPosition(const pvector& position);
    void SetPitch(float pitch);
    bool IsReady() const;
    bool IsPlaying() const;
    bool IsFinished(bool ignoreStopRequest) const;
    // The same for a handle state already read.
    bool IsFinishedIn(int state, bool ignoreStopRequest) const;
    bool IsValid() const;
    void AddStateBits(uint32_t bits)
    {
        m_stateBits |= bits;
        Remark();
    }
    void RemoveStateBits(uint32_t bits)
    {
        m_stateBits &= ~bits;
        Remark();
    }
    bool HasStateBits(uint32_t bits) const { return (m_stateBits & bits) == bits; }
    tPXSnd_Handle* GetHandle() const { return m_handle; }
    bool IsFree() const { return m_free != 0; }
    bool IsStarted() const { return m_started != 0; }
    void SetStarted(bool on)
    {
        m_started = on ? 1 : 0;
        Remark();
    }
    bool IsStopRequested() const { return m_stopRequested != 0; }
    bool FadesOnStop() const { return m_fadeOnStop != 0; }
    // The pool's count of cues in use, and its marks: a bit per cue that the
    // manager's frame has to look at (one in use that is not held, or held
    // and waiting to start). The cue keeps both as it changes.
    void JoinPool(int32_t* inUse, uint64_t* marks, uint16_t index);

private:
    void Remark();

    int32_t* m_poolInUse = nullptr;
    uint64_t* m_poolMarks = nullptr;
    uint16_t m_poolIndex = 0;
    uint8_t m_free = 1;
    tPXSnd_Handle* m_handle = nullptr;
    uint32_t m_stateBits = 0;
    uint8_t m_started = 0;
    uint8_t m_stopRequested = 0;
    uint8_t m_fadeOnStop = 0;
    uint32_t m_fadeTime = 0;
    int32_t m_fadeArgument = 1;
};

class tTWSoundManagerEntity : public tCGEntity {
public:
    static constexpr int kCues = 256;
    static constexpr int kBanks = 10;
    static constexpr int kCrowdBank = kBanks - 1;
    static const char* const kBankNames[kBanks];

    explicit tTWSoundManagerEntity(tCGHash name);
    ~tTWSoundManagerEntity() override;
    // The one manager, found by its name; null when none lives.
    static tTWSoundManagerEntity* Find();

    tTWSoundCue* CreateCue(const char* name, bool loop);
    tTWSoundCue* PlayCueAt(const char* name, const pvector* position, bool loop, bool hold, float pitch);
    tTWSoundCue* PlayCue(const char* name, bool loop = false, bool hold = false);
    tTWSoundCue* PlayAtNearestCrowdPoint(const char* name);
    // 0 silence, 1 title, 2 loading, 3 course intro, 4 credits.
    void SetMusic(int32_t id);
    int32_t GetMusic() const { return m_musicId; }
    // The id last asked for, whether or not its track could be played.
    int32_t GetRequestedMusic() const { return m_requestedMusic; }
    tTWSoundCue* GetMusicCue() const { return m_musicCue; }
    // Bytes 0..3: effects, music, commentary, ambience levels 0 to 10.
    bool SetChannelVolumes(uint32_t settings);
    void StopCourseSounds();
    void OnBallImpact(int32_t contact, float strength, const pvector& position, int32_t surface);
    void OnClubImpact(tCGEntity* ball);
    // The impact rules: the ball's cue format by surface (the putter's cup
    // skip apart), filled with "BALL_IMPACT_"; the club's cue by club type
    // and lie, with the extra sounds it asks for.
    static const char* BallImpactFormat(int32_t surface);
    static constexpr uint32_t kClubImpactSand = 1;   // plus the sand scatter and sand cues
    static constexpr uint32_t kClubImpactRough = 2;  // plus "BALL_IMPACT_ROUGH#"
    static uint32_t ClubImpactName(int32_t clubType, int32_t lie, char* out, size_t size);
    void OnShotFinished();
    void CommentChallengeStart(bool repeat);
    void CommentChallengeShot();
    void StopCommentary(bool fade = false);
    void StopCuesOfEffect(const char* effect, bool fade);
    bool IsEffectPlaying(const char* effect) const;
    bool StopBlockCues(tPXSnd_Block* bank);
    float GetMixLevel(const char* name) const { return m_mix.GetLevel(name); }
    tTWCommentatorComponent* GetCommentator() const { return m_commentator; }
    tTWCrowdAudioComponent* GetCrowdAudio() const { return m_crowd; }
    // Start-up stage: the commentary tables, then a background load of each
    // bank. A bank's cues play from the frame the main thread takes its load
    // (the loading manager's hand-off, which a recorded run notes), not from
    // the moment the loading thread has it: a cue asked for while its bank
    // still loads is silent in a recorded run and its playback alike.
    void LoadBanks();
    // Null until the main thread has taken the bank's load.
    tPXSnd_Block* GetBank(int index) const;
    // Stops every bank's cues and deletes the banks.
    void UnloadBanks();
    // Last step of every frame (loading while a course loads).
    void Update(int32_t loading);
    void ClearCupSkip() { m_cupSkip = 0; }
    tTWSoundCue* GetWhooshCue() const { return m_whoosh; }
    tTWSoundCue* GetCue(int index) { return &m_cues[index]; }
    int GetCuesInUse() const;

    // The course's crowd points (the game entity hands these to the course).
    static void SetCrowdPoints(const pvector* points, int32_t count);
    static void UpdateCrowdAmbience();
    static void CrowdNothing();
    static int32_t GetCrowdPointCount();
    static tTWSoundCue* GetCrowdAmbienceCue();

    // What the game played, for the debug views and tests: cues started by
    // name (the last 64 names and a count), frames updated, club strikes,
    // ball contacts.
    static constexpr int kLogSize = 64;
    uint32_t Cues() const { return m_cueCount; }
    const char* LastCue() const { return m_cueCount ? m_log[(m_cueCount - 1) % kLogSize] : ""; }
    const char* LoggedCue(uint32_t index) const { return m_log[index % kLogSize]; }
    // How often the name is among the last 64 cues.
    uint32_t CountLogged(const char* name) const;
    uint32_t Updates() const { return m_updates; }
    uint32_t Strikes() const { return m_strikes; }
    uint32_t Contacts() const { return m_contacts; }
    uint32_t CommentaryStops() const;
    bool IsShutDown() const { return m_unloaded != 0; }
    void Shutdown() { UnloadBanks(); }

private:
    void UpdateListener();
    void UpdateCameraWhoosh();
    void Log(const char* name);
    static void TakeBank(int32_t status, tLMFile* file, void* userData);

    tLMFile* m_bankRequests[kBanks] = {};
    uint8_t m_bankTaken[kBanks] = {};
    uint8_t m_loud = 0;
    pvector m_cameraPosition;
    tTWSoundCue* m_whoosh = nullptr;
    tTWSoundCue m_cues[kCues];
    // Cues of the pool in use: a full pool refuses at once. The frame's
    // sweep visits only the marked cues.
    int32_t m_cuesInUse = 0;
    uint64_t m_sweepMarks[kCues / 64] = {};
    tTWSoundCue* m_musicCue = nullptr;
    int32_t m_musicId = 0;
    int32_t m_requestedMusic = 0;
    tTWCommentatorComponent* m_commentator = nullptr;
    tTWCrowdAudioComponent* m_crowd = nullptr;
    uint8_t m_crowdRecheck = 0;
    uint8_t m_cupSkip = 0;
    tTWSoundMixLevels m_mix;

    uint8_t m_unloaded = 0;
    uint32_t m_updates = 0;
    uint32_t m_strikes = 0;
    uint32_t m_contacts = 0;
    uint32_t m_cueCount = 0;
    char m_log[kLogSize][64] = {};
};
