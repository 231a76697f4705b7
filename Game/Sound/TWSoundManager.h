#pragma once
// The sound manager entity "SoundManager" as the game main uses it, until
// the sound layer is built: its per-frame update, music and shutdown, and
// the ball's strikes and contacts it is told of (counted).

#include "CoreGame/Code/CGEntity.h"

#include <cstdint>

class tTWSoundManagerEntity : public tCGEntity {
public:
    explicit tTWSoundManagerEntity(tCGHash name) : tCGEntity(name) {}
    void Update(int32_t loading) { ++m_updates; (void)loading; }
    void Shutdown() { m_shutDown = true; }
    void SetMusic(int32_t track) { m_music = track; }
    int32_t GetMusic() const { return m_music; }
    // A ball was struck; a recorded contact of its flight is reached.
    void OnBallStruck(tCGEntity* /*ball*/) { ++m_strikes; }
    void PlayBallContact(int32_t index, float /*strength*/, int32_t /*surface*/)
    {
        ++m_contacts;
        m_lastContact = index;
    }
    // A one-shot cue by name (counted; the last one kept).
    void PlayCue(const char* name)
    {
        ++m_cues;
        m_lastCue = name ? name : "";
    }
    // The commentary stops (at once, or fading out).
    void StopCommentary() { ++m_commentaryStops; }
    uint32_t Cues() const { return m_cues; }
    const char* LastCue() const { return m_lastCue; }
    uint32_t CommentaryStops() const { return m_commentaryStops; }
    uint32_t Updates() const { return m_updates; }
    uint32_t Strikes() const { return m_strikes; }
    uint32_t Contacts() const { return m_contacts; }
    int32_t LastContact() const { return m_lastContact; }
    bool IsShutDown() const { return m_shutDown; }

private:
    uint32_t m_updates = 0;
    uint32_t m_strikes = 0;
    uint32_t m_contacts = 0;
    int32_t m_lastContact = -1;
    int32_t m_music = 0;
    uint32_t m_cues = 0;
    const char* m_lastCue = "";
    uint32_t m_commentaryStops = 0;
    bool m_shutDown = false;
};
