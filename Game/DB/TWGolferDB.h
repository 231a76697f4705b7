/*
 * Declares the golfer store, in which one container orders records by id and the other owns them,
 * so lookups return pointers that stay valid across merges until Clear().
 */
#pragma once
// tTWGolferDB: the golfers of "data/golfers.xml" by id, ascending; merged
// files add to it, and a replaced record stays alive.

#include "Game/DB/TWAppearanceDB.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class tTWGolferDB {
public:
    // Leaves 63 bytes of text and a terminator.
    static constexpr size_t kTextSize = 64;

    struct tGolfer {
        int32_t id = 0;
        int32_t distance = 0;
        int32_t accuracy = 0;
        int32_t perception = 0;
        int32_t putting = 0;
        int32_t aggression = 0;
        int32_t control = 0;
        char name[kTextSize] = {};
        char description[kTextSize] = {};
        uint8_t unlocked = 0;
        uint8_t professional = 0;
        // Load() does not fill this; it keeps its default.
        tTWAppearance appearance;
    };

    static tTWGolferDB* Get();
    bool Load(const char* path);
    bool IsLoaded() const { return m_loaded; }
    const tGolfer* FindGolfer(int32_t id) const;
    const tGolfer* GetGolferByIndex(int32_t index) const;
    int32_t GetGolferCount() const { return int32_t(m_golfers.size()); }
    void Clear();

private:
    // Tells how the default file fared, not later merges.
    bool m_loaded = false;
    bool m_defaultTried = false;
    // Borrowed pointers into m_store; each must be removed before its record is freed.
    std::map<int32_t, tGolfer*> m_golfers;
    std::vector<std::unique_ptr<tGolfer>> m_store;
};
