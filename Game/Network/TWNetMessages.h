#pragma once
// The payload records of the session messages that are not shared with the
// rest of the game (the shot record and the rules are). Every record goes
// out as its little-endian image of exactly kSize bytes, padding zero.

#include "CoreGame/Code/CGHash.h"
#include "Game/settings/TWControllerSlot.h"

#include <cstddef>
#include <cstdint>

struct tTWMessagePlayerSettings {
    static constexpr size_t kSize = 176;
    int32_t m_playerId = 0;  // the sending slot's published player id
    tTWControllerSlot m_slot;

    void Write(uint8_t out[kSize]) const;
    bool Read(const uint8_t* in, size_t size);
};
static_assert(sizeof(tTWMessagePlayerSettings) == tTWMessagePlayerSettings::kSize);
static_assert(offsetof(tTWMessagePlayerSettings, m_slot) == 4);

// Registered with their sizes; nothing fills or reads them yet.
struct tTWMessagePlayerAllocation {
    static constexpr size_t kSize = 16;
    int32_t m_values[4] = {};

    void Write(uint8_t out[kSize]) const;
    bool Read(const uint8_t* in, size_t size);
};
static_assert(sizeof(tTWMessagePlayerAllocation) == tTWMessagePlayerAllocation::kSize);

struct tTWMessagePlayerAllocationRequest {
    static constexpr size_t kSize = 8;
    int32_t m_values[2] = {};

    void Write(uint8_t out[kSize]) const;
    bool Read(const uint8_t* in, size_t size);
};
static_assert(sizeof(tTWMessagePlayerAllocationRequest) == tTWMessagePlayerAllocationRequest::kSize);

struct tTWMessagePlayerQuitting {
    static constexpr size_t kSize = 8;
    int32_t m_player = 0;
    uint8_t m_flag = 0;  // the quitting is acted on only when nonzero
    uint8_t m_pad[3] = {};

    void Write(uint8_t out[kSize]) const;
    bool Read(const uint8_t* in, size_t size);
};
static_assert(sizeof(tTWMessagePlayerQuitting) == tTWMessagePlayerQuitting::kSize);
static_assert(offsetof(tTWMessagePlayerQuitting, m_flag) == 4);

struct tTWMessagePlayerKickRequest {
    static constexpr size_t kSize = 4;
    int32_t m_value = 0;

    void Write(uint8_t out[kSize]) const;
    bool Read(const uint8_t* in, size_t size);
};
static_assert(sizeof(tTWMessagePlayerKickRequest) == tTWMessagePlayerKickRequest::kSize);

// Whether a record that arrived from another machine under the message
// named `id` holds values this game can act on: course id, holes code,
// player count and pairing of the rules; pad, team, motion values and a
// terminated name of a player's settings. Records of other names pass.
bool TWNet_IsRecordSane(tCGHash id, const void* payload);
