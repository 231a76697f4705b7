#pragma once
// tTWAppearance: a golfer's look, 96 bytes kept raw in profiles, golfer
// records, characters and player records: a preset character id, one
// {category, option, variation} entry per appearance category, and the
// left-handed flag.

#include "Game/settings/TWRecordBytes.h"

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
    // Back to the values of a new selection.
    void Reset() { *this = tTWAppearance(); }

    // The 96-byte image, little-endian, field by field.
    void Write(uint8_t out[kSize]) const
    {
        tTWByteWriter w(out, kSize);
        w.I32(m_presetId);
        for (const tEntry& e : m_entries) {
            w.I32(e.category);
            w.I32(e.option);
            w.I32(e.variation);
        }
        w.I32(m_reserved);
        w.U8(m_leftHanded);
    }
    void Read(const uint8_t in[kSize])
    {
        tTWByteReader r(in);
        m_presetId = r.I32();
        for (tEntry& e : m_entries) {
            e.category = r.I32();
            e.option = r.I32();
            e.variation = r.I32();
        }
        m_reserved = r.I32();
        m_leftHanded = r.U8();
    }
};

static_assert(sizeof(tTWAppearance) == tTWAppearance::kSize);
static_assert(offsetof(tTWAppearance, m_entries) == 4);
static_assert(offsetof(tTWAppearance, m_reserved) == 88);
static_assert(offsetof(tTWAppearance, m_leftHanded) == 92);
