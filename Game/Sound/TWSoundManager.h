#pragma once
// The sound manager entity "SoundManager" as the game main uses it, until
// the sound layer is built: its per-frame update, music and shutdown.

#include "CoreGame/Code/CGEntity.h"

#include <cstdint>

class tTWSoundManagerEntity : public tCGEntity {
public:
    explicit tTWSoundManagerEntity(tCGHash name) : tCGEntity(name) {}
    void Update(int32_t loading) { ++m_updates; (void)loading; }
    void Shutdown() { m_shutDown = true; }
    void SetMusic(int32_t track) { m_music = track; }
    uint32_t Updates() const { return m_updates; }
    bool IsShutDown() const { return m_shutDown; }

private:
    uint32_t m_updates = 0;
    int32_t m_music = 0;
    bool m_shutDown = false;
};
