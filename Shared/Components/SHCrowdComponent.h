#pragma once
// tSHCrowdComponent: the spectators standing in groups around each hole. It
// lives on the world entity "TWWorld": it loads the six spectator models and
// the crowd animations once, builds one group of instanced models per crowd
// group of a course's hole file, shows the groups of the current hole only,
// plays every model from animation frames sampled once at load, turns every
// spectator towards a focus point, picks animations by an excitement level
// and hides the models that stand in the line of play.
//
// A group's members are drawn as instances of at most six models (slots):
// member k goes to slot k mod M as instance k div M, at most 32 a slot.

#include "CoreGame/Code/CGComponent.h"

#include "MS3DCull.h"
#include "PXBinSort.h"
#include "PXWorldProcessAPI.h"
#include "pmatrix.h"
#include "pvector.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

class tCGComponentRender;
class tCGRenderItem;
class tCSVFile;
class tPXBitmap;
class tPXMaterial;
class tPXModel;

class tSHCrowdComponent : public tCGComponentFamily<tSHCrowdComponent> {
public:
    static constexpr float kSampleRate = 30.0f;
    static constexpr int32_t kNodes = 16;
    static constexpr int32_t kModels = 6;
    static constexpr int32_t kSlotInstances = 32;
    static constexpr int32_t kHoles = 18;
    static constexpr float kCullDistance = 10000.0f;

    static tCGHash GetTypeName() { return tCGHash("tSHCrowdComponent"); }

    // One way out of an animation: the animation it leads to, its weight and
    // the reaction states (bits 1, 2 and 4) it may follow.
    struct tTransition {
        int32_t target = 0;
        int32_t weight = 0;
        int32_t mask = 0;
    };
    using tTransitionTable = std::vector<std::vector<tTransition>>;

    // An animation sampled at kSampleRate: `frames` palettes of kNodes matrices.
    struct tAnimation {
        int32_t frames = 0;
        std::vector<msmatrix> palettes;
    };

    struct tSlot {
        int32_t instanceCount = 0;
        tPXModel* model = nullptr;  // the group's own clone, or null without content
        std::array<pvector, kSlotInstances> positions{};
        std::array<float, kSlotInstances> heightScales{};
        std::array<msmatrix, kSlotInstances> transforms{};
        std::array<float, kSlotInstances> colourCoords{};
        int32_t animation = 0;
        float time = 0.0f;  // in sampled frames
        int32_t state = 1;
        bool visible = true;
    };

    class tGroup : public tPXWorldProcessAPI, public tPXSortBinAPI {
    public:
        tGroup() = default;
        ~tGroup() override;
        tGroup(const tGroup&) = delete;
        tGroup& operator=(const tGroup&) = delete;

        int32_t GetMemberCount() const { return memberCount; }
        int32_t GetModelCount() const { return modelCount; }
        int32_t GetHole() const { return hole; }
        const tSlot& GetSlot(int32_t i) const { return slots[size_t(i)]; }
        tSlot& GetSlot(int32_t i) { return slots[size_t(i)]; }
        const pvector& GetCentre() const { return centre; }
        tCGRenderItem* GetRenderItem() const { return item; }
        const std::vector<uint32_t>& GetColourTable() const { return colours; }
        tPXMaterial* GetMaterial() const { return material; }
        const tPXSphere& GetSphere() const { return sphere; }

        // World-process interface: the sphere around every member against
        // the view; the visible slots' models drawn as instances.
        int32_t GetMatrixCount() override { return 1; }
        msmatrix* GetMatrices() override { return &matrix; }
        bool GetFlag() override { return false; }
        int32_t Cull(int32_t parentState, const pxcamera* camera) override;
        int32_t Render(const pxcamera* camera, int32_t cullState) override;
        // Sort-bin interface: forwarded to the first model.
        void Render(void* userData, int32_t bucket) override;
        void GetSecondaryKey(void* userData, int16_t* key) override;

    private:
        friend class tSHCrowdComponent;
        int32_t memberCount = 0;
        int32_t modelCount = 0;
        int32_t hole = 0;
        std::vector<uint32_t> colours;  // (shade << 8) | hue, 4 per member
        tPXBitmap* bitmap = nullptr;     // the colours, a member across, its parts down
        tPXMaterial* material = nullptr;  // the group's crowd material over the bitmap
        std::array<tSlot, kModels> slots{};
        pvector centre;
        tPXSphere sphere{};
        msmatrix matrix = *PXMatrix_GetIdentity();
        tCGRenderItem* item = nullptr;
        tCGComponentRender* render = nullptr;  // the component holding `item`
    };

    // Loads the crowd's content when `loadContent` (a missing file is noted
    // and skipped); without it the component has no models, no animations
    // and no transitions until tests give them.
    explicit tSHCrowdComponent(tCGEntity* owner, bool loadContent = true);
    ~tSHCrowdComponent() override;

    // The live crowd (the last made), or null.
    static tSHCrowdComponent* Get();

    // Reads the transition table: rows before "START" are skipped; a row
    // with a number in column 0 opens animation (number - 1) and holds its
    // first transition, a row with an empty column 0 adds one to the same
    // animation, "END" ends the table. A transition is columns 6, 7, 8:
    // target (number - 1), weight, state mask. Rows that do not read (bad
    // numbers, an animation outside 1-256, a continuation before any
    // animation), targets outside the table's animations once read, and
    // weights of 0 or less are dropped; a table without "END" stops at the
    // file's end. True when "START" was found.
    static bool ReadTransitions(tCSVFile& csv, tTransitionTable* out);
    // Frames an animation of `frames` frames at `rate` frames per second
    // gets when sampled at kSampleRate: frames * 30 / rate, truncated; 0 for
    // a rate of 0 or less.
    static int32_t SampledFrameCount(uint32_t frames, float rate);
    // The reaction state (1, 2 or 4) a slot draws at this excitement.
    static int32_t ChooseState(float excitement);

    // The render component that takes the groups' render items (the
    // course's); null takes them nowhere.
    void SetRenderComponent(tCGComponentRender* render);
    tCGComponentRender* GetRenderComponent() const { return m_render; }

    // Builds a group of the members (null: nothing added while disabled, or
    // for no member or a hole outside 1-18).
    tGroup* AddGroup(int32_t count, const pvector* positions, int32_t hole);
    void SetHole(int32_t hole);
    void SetHoleAndCull(int32_t hole, const pvector& a, const pvector& b);
    // The frame's step; `seconds` is the frame time.
    void Update(float seconds);
    void ClearLineOfPlay(const pvector& aim);
    std::vector<pvector> GetMemberPositions() const;
    // Removes every group's render item, then deletes the groups.
    void ReleaseAllGroups();

    void SetEnabled(bool on) { m_enabled = on ? 1 : 0; }
    bool IsEnabled() const { return m_enabled != 0; }
    // No hole is current; the groups that were shown stop drawing.
    void ResetCurrentHole();
    int32_t GetCurrentHole() const { return m_currentHole; }
    void SetFocus(const pvector& focus) { m_focus = focus; }
    const pvector& GetFocus() const { return m_focus; }
    void SetRequestedExcitement(int32_t value) { m_requestedExcitement = value; }
    float GetExcitement() const { return m_excitement; }
    void SetClearance(float clearance) { m_clearance = clearance; }

    using tHoleChangedFn = void (*)(const pvector* positions, int32_t count);
    using tSecondFn = void (*)(void* data);
    using tAfterUpdateFn = void (*)(tSHCrowdComponent* crowd);
    void SetHoleChangedCallback(tHoleChangedFn fn) { m_onHoleChanged = fn; }
    void SetSecondCallback(tSecondFn fn) { m_second = fn; }
    void SetAfterUpdateCallback(tAfterUpdateFn fn) { m_afterUpdate = fn; }

    // The groups of a hole, in the order they were added.
    const std::vector<tGroup*>& GetGroups(int32_t hole) const;
    int32_t GetAnimationCount() const { return int32_t(m_animations.size()); }
    const tAnimation& GetAnimation(int32_t i) const { return m_animations[size_t(i)]; }
    const tTransitionTable& GetTransitions() const { return m_transitions; }
    // Content for tests: an animation of identity palettes, a transition table.
    void AddAnimation(tAnimation animation) { m_animations.push_back(std::move(animation)); }
    void SetTransitions(tTransitionTable table) { m_transitions = std::move(table); }
    // The spectator model of a slot, or null.
    tPXModel* GetSourceModel(int32_t slot) const { return m_sources[size_t(slot)]; }

private:
    void LoadContent();
    // The group's colour bitmap and material, when the spectators loaded.
    void MakeGroupMaterial(tGroup* group, int32_t hole);
    void LoadAnimations();
    void AddItem(tGroup* group, const char* name);
    void RemoveItem(tGroup* group);
    void NextAnimation(tSlot* slot);
    void WriteSlot(tSlot* slot, int32_t instance);

    mutable std::mutex m_lock;
    float m_sampleRate = kSampleRate;
    uint8_t m_enabled = 1;
    int32_t m_requestedExcitement = 0;
    int32_t m_currentExcitement = 0;
    float m_excitement = 0.0f;
    int32_t m_currentHole = -1;
    std::array<std::vector<tGroup*>, kHoles + 1> m_holes;  // index 1-18
    std::vector<tAnimation> m_animations;
    tTransitionTable m_transitions;
    pvector m_focus;
    float m_clearance = 0.0f;
    tHoleChangedFn m_onHoleChanged = nullptr;
    tSecondFn m_second = nullptr;
    tAfterUpdateFn m_afterUpdate = nullptr;
    tCGComponentRender* m_render = nullptr;
    std::array<tPXModel*, kModels> m_sources{};
    tPXMaterial* m_cloth = nullptr;  // "//Crowd/Crowd", which the groups' materials replace
    int32_t m_groupCounter = 0;
    int32_t m_itemCounter = 0;
};
