#pragma once
// The appearance database and the appearance selection.
//
// tTWAppearance: a golfer's look, 96 bytes kept raw in profiles, golfer
// records, characters and player records: a preset character id, one
// {category, option, variation} entry per appearance category, and the
// left-handed flag.
//
// tTWAppearanceDB: "data/appearance.xml" and the files merged into it: the
// appearance categories (each with up to 12 options of up to 12 variations:
// a model part and its texture sets) and the preset characters, both by id.
// A record whose id is read again is replaced; the old one stays alive.

#include "Game/settings/TWRecordBytes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class tLMFile;
class tPXAsset;
class tPXAssetBlock;
class tPXAssetGroup;
class tPXModel;
class TiXmlElement;

// A ready-made golfer: a model file and a texture file loaded into an asset
// group of its own, in the background.
class tTWPresetCharacter {
public:
    static constexpr size_t kTextSize = 64;

    tTWPresetCharacter();
    ~tTWPresetCharacter();
    tTWPresetCharacter(const tTWPresetCharacter&) = delete;
    tTWPresetCharacter& operator=(const tTWPresetCharacter&) = delete;

    int32_t GetId() const { return m_id; }
    int32_t GetIndex() const { return m_index; }
    const char* GetName() const { return m_name; }
    bool IsLoaded() const { return m_loaded != 0; }
    bool IsLoading() const { return m_loading != 0; }
    bool IsInGame() const { return m_inGame != 0; }
    bool IsUnlocked() const { return m_unlocked != 0; }
    tPXModel* GetModel() const { return m_loaded ? m_model : nullptr; }
    bool AreHandsSwapped() const { return m_handsSwapped != 0; }
    void ToggleHandsSwapped() { m_handsSwapped ^= 1; }
    // The group the assets load into: the file's group in the front end,
    // its "//IG_" form in game.
    void GetGroupPath(char* out, size_t outSize) const;

    // A change of the flag releases first, so the assets load again into
    // the other group.
    void SetInGame(bool inGame);
    // Loads the model and texture files: in the background
    // ("TWPresetChar_<index>_<request>") or at once.
    void LoadAssets(bool asynchronous);
    void Release();

    // The load body (any thread); false when the preset's model is missing.
    bool LoadBody();

private:
    friend class tTWAppearanceDB;
    static int32_t LoadTask(struct tLMLoadRecord* record);
    static void LoadDone(int32_t status, tLMFile* file, void* userData);
    void Finish(bool success);

    tLMFile* m_request = nullptr;
    int32_t m_id = 0;
    int32_t m_index = 0;
    char m_name[kTextSize] = {};
    char m_modelFile[kTextSize] = {};
    char m_textureFile[kTextSize] = {};
    char m_group[kTextSize] = "//Skins/default";
    uint8_t m_unlocked = 0;
    tPXModel* m_model = nullptr;
    uint8_t m_loaded = 0;
    uint8_t m_inGame = 0;
    uint8_t m_loading = 0;
    uint8_t m_handsSwapped = 0;
    int32_t m_requestNumber = 0;
    [[maybe_unused]] tPXAssetGroup* m_previousGroup = nullptr;
    std::unique_ptr<tPXAssetBlock> m_modelList;
    std::unique_ptr<tPXAssetBlock> m_textureList;
};

class tTWAppearanceDB {
public:
    static constexpr size_t kTextSize = 64;
    static constexpr int32_t kMaxChoices = 12;

    struct tVariation {
        int32_t id = 0;
        int32_t index = 0;
        char name[kTextSize] = {};
        char texture[kTextSize] = {};
        char textureName[kTextSize] = {};
        uint8_t isDefault = 0;
        uint8_t unlocked = 1;
    };
    struct tOption {
        int32_t id = 0;
        int32_t index = 0;
        int32_t variationCount = 0;
        char name[kTextSize] = {};
        char path[kTextSize] = {};
        char iconName[kTextSize] = {};
        char model[kTextSize] = {};
        char logo[kTextSize] = {};
        uint8_t unlocked = 1;
        tVariation variations[kMaxChoices];

        const tVariation* GetVariation(int32_t i) const
        {
            return i >= 0 && i < variationCount ? &variations[i] : nullptr;
        }
    };
    class tCategory {
    public:
        int32_t id = 0;
        int32_t index = 0;
        int32_t optionCount = 0;
        char name[kTextSize] = {};
        char description[kTextSize] = {};
        char path[kTextSize] = {};
        uint8_t unlocked = 1;
        uint32_t colourMask = 0;
        tOption options[kMaxChoices];

        int32_t GetId() const { return id; }
        const char* GetName() const { return name; }
        int32_t GetOptionCount() const { return optionCount; }
        uint32_t GetColourMask() const { return colourMask; }
        const tOption* GetOption(int32_t i) const { return i >= 0 && i < optionCount ? &options[i] : nullptr; }
        // The option of that id, else the first option (null without any).
        const tOption* FindOption(int32_t id) const;
        // In the option of that id, the variation of that id or the
        // option's first; without such an option, the first variation of
        // the first option.
        const tVariation* FindVariation(int32_t optionId, int32_t variationId) const;
    };

    // The database, reading "data/appearance.xml" on first use.
    static tTWAppearanceDB* Get();
    // Releases the loaded presets while the engine still runs; the database
    // itself lives until exit. Reads no file.
    static void ReleasePresetsAtShutdown();
    // Merges a file; true when it parsed.
    bool Load(const char* path);
    bool IsLoaded() const { return m_loaded; }
    const char* GetPath() const { return m_path; }

    const tCategory* FindCategory(int32_t id) const;
    const tCategory* GetCategoryByIndex(int32_t index) const;
    int32_t GetNumCategories() const { return int32_t(m_categories.size()); }
    // Every category element read in the run, merged files included.
    int32_t GetCategoryCount() const { return m_categoryCounter; }
    tTWPresetCharacter* FindPreset(int32_t id) const;
    tTWPresetCharacter* GetPresetByIndex(int32_t index) const;
    int32_t GetNumPresets() const { return int32_t(m_presets.size()); }

    void ReleaseAllPresets();
    // Releases the loaded presets that none of the four characters uses.
    void ReleaseUnusedPresets();
    // Forgets every record and the counters (tests).
    void Clear();

private:
    void ReadCategory(const TiXmlElement* e);
    void ReadPreset(const TiXmlElement* e);

    bool m_loaded = false;
    bool m_defaultTried = false;
    char m_path[256] = {};
    int32_t m_categoryCounter = 0;
    int32_t m_presetCounter = 0;
    std::map<int32_t, tCategory*> m_categories;
    std::map<int32_t, tTWPresetCharacter*> m_presets;
    std::vector<std::unique_ptr<tCategory>> m_categoryStore;
    std::vector<std::unique_ptr<tTWPresetCharacter>> m_presetStore;
};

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
    void SetLeftHanded(bool on) { m_leftHanded = on ? 1 : 0; }
    void ToggleLeftHanded() { m_leftHanded = m_leftHanded ? 0 : 1; }
    // Entry i = {i + 1, 1, 1}, preset 1; the handedness stays.
    void Reset();

    // Copies the 96 bytes, then selects the copied preset again (an id the
    // database lacks leaves the copied id as it is).
    void CopyFrom(const tTWAppearance& other);
    // 0 (no preset) or an id the database has: stored, true. Otherwise
    // false and nothing changes.
    bool SetPresetById(int32_t id);
    // A negative index clears the preset; else the preset at that position.
    bool SetPresetByIndex(int32_t index);
    // The selected preset's position, or -1.
    int32_t GetPresetIndex() const;

    // The entries that belong to categories: min(category count, 7).
    static int32_t UsableEntries();
    tEntry* GetEntry(int32_t i);
    const tEntry* GetEntry(int32_t i) const;
    bool SetOption(int32_t i, int32_t id);
    bool SetVariation(int32_t i, int32_t id);
    // The option and variation records entry i chooses in the category at
    // position i (unknown ids give the category's first); null without one.
    const tTWAppearanceDB::tOption* GetOption(int32_t i) const;
    const tTWAppearanceDB::tVariation* GetVariation(int32_t i) const;

    // The 96-byte image, little-endian, field by field.
    void Write(uint8_t out[kSize]) const
    {
        tTWCursorWriter w(out, kSize);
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
        tTWCursorReader r(in);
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
