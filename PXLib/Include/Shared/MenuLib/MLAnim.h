#pragma once
// Menu animations (asset "MLAN"): a list of keys, each a time, a pixels
// mask, sixteen box values (box, clip box, child box, child clip box) and two
// modulate colours.

#include "PXAsset.h"

#include <cstdint>
#include <vector>

constexpr uint32_t kMLAnimCode = PXAsset_Code("MLAN");

struct tMLAnimKey {
    uint8_t time = 0;
    uint16_t pixels = 0;
    // BoxX..H, ClipBoxX..H, ChildBoxX..H, ChildClipBoxX..H.
    float box[16] = {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1};
    uint32_t modulate = 0xFFFFFFFFu;
    uint32_t childModulate = 0xFFFFFFFFu;
};

class tMLAnim : public tPXAsset {
public:
    class tType : public tPXAsset::tType {
    public:
        tType() : tPXAsset::tType(kMLAnimCode, "MLAnim") {}
        tPXAsset* Create(const char* name) override { return new tMLAnim(name); }
    };
    static tType* Type();
    tPXAsset::tType* GetType() override { return Type(); }

    enum : uint8_t { kBox = 0x1, kClipBox = 0x2, kChildren = 0x4, kClipChildren = 0x8 };

    explicit tMLAnim(const char* name) : tPXAsset(name) { Reset(); }
    // No keys, the box flag only, loop 255.
    void Reset()
    {
        m_keys.clear();
        m_flags = kBox;
        m_loop = 255;
        m_alwaysPlay = false;
    }
    void AddKey(const tMLAnimKey& key) { m_keys.push_back(key); }
    const std::vector<tMLAnimKey>& Keys() const { return m_keys; }

    uint8_t m_flags = kBox;
    uint8_t m_loop = 255;
    bool m_alwaysPlay = false;

private:
    std::vector<tMLAnimKey> m_keys;
};
