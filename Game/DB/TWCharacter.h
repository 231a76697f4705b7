#pragma once
// tTWCharacter: one player's golfer model. A preset selection uses the
// preset's model as it is; a custom selection loads, per appearance
// category, the chosen option's model part and the chosen variation's
// textures and bakes them with the custom model builder into one model,
// skin parts tinted and the hands swapped for a left-handed golfer. The
// character also draws itself, idling, into a render target for the front
// end's golfer preview. Four exist, one per player slot.

#include "Game/DB/TWAppearanceDB.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class tLMFile;
class tPXAsset;
class tPXAssetBlock;
class tPXBitmap;
class tPXCustomModelBuilder;
class tPXDisplayFrame;
class tPXMaterial;
class tPXModel;
class tPXMutex;
class tPXStateGraph;
struct tLMLoadRecord;

class tTWCharacter {
public:
    static constexpr int kCount = 4;
    static constexpr int kParts = tTWAppearance::kEntries;
    static constexpr int kMaxPerPart = 4;
    static constexpr size_t kTextSize = 64;
    static constexpr uint32_t kSkinColour = 0xFFCBB18Au;

    explicit tTWCharacter(uint8_t flag = 0);
    ~tTWCharacter();
    tTWCharacter(const tTWCharacter&) = delete;
    tTWCharacter& operator=(const tTWCharacter&) = delete;

    // The character of that index (creation order), or null.
    static tTWCharacter* GetByIndex(int32_t index);
    // Every custom character without a built model bakes it at once.
    static void RebuildMissingModels();

    tTWAppearance& GetAppearance() { return *m_appearance; }
    const tTWAppearance& GetAppearance() const { return *m_appearance; }
    void SetAppearance(const uint8_t image[tTWAppearance::kSize]);
    void CopyAppearance(const tTWAppearance& selection);
    bool SelectPresetById(int32_t id);
    bool SelectPresetByIndex(int32_t index);
    // Switches the character (and its preset) between the front end's and
    // the round's asset groups.
    void SetInGame(bool inGame);
    // SetInGame, then the model in use, or null while none is ready.
    tPXModel* GetModel(bool inGame);
    // Brings the model up to date: a preset loads in the background when
    // asked; custom parts load on the loading thread ("TWCharacter_<index>_
    // <request>") and bake on the main thread, or both at once.
    void UpdateModel(bool asynchronous);
    bool IsLoading() const;
    bool IsReady() const;
    bool IsDirty() const;
    bool UsesPreset() const { return m_appearance->GetPresetId() > 0; }
    tTWPresetCharacter* GetPresetCharacter() const;
    bool IsLeftHanded() const { return m_appearance->IsLeftHanded(); }
    void SetLeftHanded(bool on);
    void SetRenderTarget(tPXBitmap* bitmap);
    tPXBitmap* GetRenderTarget() const { return m_renderTarget; }
    // Draws the idling golfer into the render target (each preview frame).
    void RenderPreview();

    int32_t GetIndex() const { return m_index; }
    const char* GetDisplayName() const { return m_displayName; }
    const char* GetGroupPath() const { return m_groupPath; }
    const char* GetPartsGroupPath() const { return m_partsGroupPath; }
    bool IsInGame() const { return m_inGame != 0; }
    int32_t GetPartCount() const { return m_partCount; }
    int32_t GetRequestCount() const { return m_requested; }
    int32_t GetCompletedCount() const { return m_completed; }
    // A part's loaded models and textures (tests, debug views).
    int32_t GetPartModelCount(int32_t part) const;
    tPXModel* GetPartModel(int32_t part, int32_t i) const;
    int32_t GetPartTextureCount(int32_t part) const;
    tPXBitmap* GetPartTexture(int32_t part, int32_t i) const;

    // Loads the changed parts into the parts group (any thread, under the
    // character mutex); BuildModel bakes them (main thread).
    void LoadParts();
    void BuildModel();
    // Releases the builder's data and, with freeModel, the built model;
    // then the parts that changed (all of them when a release is pending).
    void ReleaseBuilt(bool freeModel);

private:
    struct tPart;
    static int32_t LoadTask(tLMLoadRecord* record);
    static void LoadDone(int32_t status, tLMFile* file, void* userData);
    static void ReleaseOnMain(void* self);
    static void BuildOnMain(void* self);
    // Selects the preset (or none), stopping the load of the one chosen
    // before when no character wants it any more.
    bool SelectPreset(int32_t id, tTWPresetCharacter* previous);
    void SetGroupPaths();
    void UpdateDisplayName();
    void SetDefaultName();
    void UseSlot(bool preset);
    void ReleasePart(int32_t part, bool models, bool textures);
    void FixPresetHands();
    void SwapHands();
    void CancelRequest();

    tPXModel* m_built = nullptr;
    tPXModel* m_presetModel = nullptr;
    tPXModel** m_inUse = &m_built;
    tLMFile* m_request = nullptr;
    mutable tTWPresetCharacter* m_preset = nullptr;
    std::unique_ptr<tPXCustomModelBuilder> m_builder;
    std::unique_ptr<tTWAppearance> m_appearance;
    int32_t m_partCount = 0;
    int32_t m_index = 0;
    char m_groupPath[kTextSize] = {};
    char m_partsGroupPath[kTextSize] = {};
    char m_displayName[kTextSize] = {};
    uint8_t m_dirty = 1;
    [[maybe_unused]] uint8_t m_flag = 0;
    tPXMaterial* m_keptSkin = nullptr;
    uint8_t m_inGame = 0;
    uint8_t m_modelBuilt = 0;
    tPXStateGraph* m_animation = nullptr;
    std::unique_ptr<tPXDisplayFrame> m_frame;
    tPXBitmap* m_renderTarget = nullptr;
    uint8_t m_partsReleasePending = 0;
    std::unique_ptr<tPart[]> m_parts;
    int32_t m_requested = 0;
    int32_t m_completed = 0;
};

// The "TWCharacterMutex" the characters and presets share (re-entrant).
tPXMutex& TWCharacter_GetMutex();

// The round's golfer model of a player slot (0..3): that player's
// character switched to the round's groups and, when it is dirty, brought
// up to date in the background; null until its model is ready.
tPXModel* TWCharacter_GetModel(int32_t slot);
