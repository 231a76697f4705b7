#pragma once
// tTWControllerSlot: a player's controller and settings, 172 bytes. The
// player settings keep four; the game input keeps its controller list in the
// same record, and sessions carry it inside the player-settings message.

#include "Game/DB/TWAppearanceDB.h"

#include <cstddef>
#include <cstdint>

struct tTWControllerSlot {
    static constexpr size_t kSize = 172;
    static constexpr size_t kNameSize = 32;

    int32_t m_inputPort = 0;       // 0-7; -1 none (a computer player)
    int32_t m_playerNumber = 0;
    int32_t m_listPosition = 0;
    int32_t m_deviceId = -1;
    int32_t m_controllerType = 0;  // 3 keyboard, 5 mouse, 10 further pad type, else a pad
    int32_t m_isComputer = 0;
    int32_t m_computerGolfer = -1;
    tTWAppearance m_appearance;
    char m_name[kNameSize] = {};
    int32_t m_playerIndex = 0;
    int32_t m_motionOptionA = 0;   // 0-2
    int32_t m_motionOptionB = 0;   // 0-2
    int32_t m_team = 0;            // 0 or 1

    // Little-endian image of exactly kSize bytes, padding included.
    void Write(uint8_t out[kSize]) const;
    // False (record unchanged) when fewer than kSize bytes are given. The
    // name always ends inside its field.
    bool Read(const uint8_t* in, size_t size);
    // Copies text into the name, cut to 31 characters.
    void SetName(const char* text);
};

static_assert(sizeof(tTWControllerSlot) == tTWControllerSlot::kSize);
static_assert(offsetof(tTWControllerSlot, m_computerGolfer) == 24);
static_assert(offsetof(tTWControllerSlot, m_appearance) == 28);
static_assert(offsetof(tTWControllerSlot, m_appearance) + offsetof(tTWAppearance, m_leftHanded) == 120);
static_assert(offsetof(tTWControllerSlot, m_name) == 124);
static_assert(offsetof(tTWControllerSlot, m_playerIndex) == 156);
static_assert(offsetof(tTWControllerSlot, m_team) == 168);
