#pragma once
// tTWAppearance: a golfer's look, 96 bytes kept raw in profiles, golfer
// records, characters and player records: a preset character id, one
// {category, option, variation} entry per appearance category, and the
// left-handed flag.

#include <cstddef>
#include <cstdint>

struct tTWAppearance {
    static constexpr size_t kSize = 96;
    static constexpr int kEntries = 7;

    struct tEntry {
        int32_t category;
        int32_t option;
        int32_t variation;
    };

    int32_t m_presetId = 2;
    tEntry m_entries[kEntries] = {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1}, {6, 1, 1}, {7, 1, 1}};
    int32_t m_reserved = 0;
    uint8_t m_leftHanded = 0;
    uint8_t m_pad[3] = {};

    int32_t GetPresetId() const { return m_presetId; }
    bool IsLeftHanded() const { return m_leftHanded != 0; }
    void ToggleLeftHanded() { m_leftHanded = m_leftHanded ? 0 : 1; }
};

static_assert(sizeof(tTWAppearance) == tTWAppearance::kSize);
static_assert(offsetof(tTWAppearance, m_entries) == 4);
static_assert(offsetof(tTWAppearance, m_reserved) == 88);
static_assert(offsetof(tTWAppearance, m_leftHanded) == 92);
