#pragma once
// Animation lists ('ALST'): the skeletons that one exported animation file
// moves, the keyed per-bone data of its animations (track blocks, root
// records, event tracks) and the animations the game picks by index. The
// chunks stand in the order SKEL, DATA, LIST; everything is checked as it is
// read and a list with any bad part is refused whole (left empty, with the
// reason). Sampling reads the track blocks in place: track headers keep
// their offsets and are resolved against their block on every access.

#include <cstdint>
#include <memory>
#include <vector>

#include "PXAnimPhase.h"
#include "PXAsset.h"
#include "pmatrix.h"

class tPXChunkPayload;

constexpr uint32_t kPXAnimList_Code = PXAsset_Code("ALST");
constexpr uint32_t kPXAnimList_SkelCode = PXAsset_Code("SKEL");
constexpr uint32_t kPXAnimList_DataCode = PXAsset_Code("DATA");
constexpr uint32_t kPXAnimList_ListCode = PXAsset_Code("LIST");

// Animation flags.
enum : uint32_t {
    kPXAnim_Mirrored = 0x1,
    kPXAnim_Cyclic = 0x8,
    kPXAnim_EngineRotations = 0x40000,  // clear: sampled rotations are conjugated
    kPXAnim_HoldTransforms = 0x80000,
    kPXAnim_HoldMorphs = 0x100000,
};
// Play states of tPXAnim::Advance.
enum : uint32_t {
    kPXAnimState_JustStarted = 0x1,
    kPXAnimState_Wrap = 0x4,
    kPXAnimState_Finished = 256,
};

// Channels of a track and the key forms of its flags.
enum : uint32_t {
    kPXAnimChannel_Position = 0,
    kPXAnimChannel_Rotation = 1,
    kPXAnimChannel_Morph = 3,
    kPXAnimChannel_Visibility = 4,
    kPXAnimChannel_Scale = 8,
    kPXAnimChannel_Pivot = 10,
    kPXAnimChannel_Pair = 14,
    kPXAnimChannel_Count = 15,
};
constexpr uint32_t kPXAnimTrack_SubHeaders = 0x10000000;
constexpr uint32_t kPXAnimTrack_CompressedQuats = 0x20000000;
constexpr uint32_t kPXAnimTrack_CompressedVectors = 0x40000000;
// Sub-header channel flags.
constexpr uint16_t kPXAnimSub_Compressed = 0x1;
constexpr uint16_t kPXAnimSub_Remapped = 0x2;

// The per-bone header at the start of a track block; both offsets count from
// the start of the block.
struct tPXAnimTrackHeader {
    uint32_t flags;
    uint32_t tableOffset;  // the channel-offset table (signed 16-bit entries)
    uint32_t dataOffset;   // the channel-data base
};
static_assert(sizeof(tPXAnimTrackHeader) == 12);

// One frame of root motion: velocity per second, a float nobody reads, the
// rotation axis and the angular speed in radians per second.
struct tPXAnimRootRecord {
    float velocity[4];
    float axis[3];
    float angularSpeed;
};
static_assert(sizeof(tPXAnimRootRecord) == 32);

// Key decoders: an 8-byte compressed vector (x, y, z written, the fourth
// float left alone) and a 6-byte compressed quaternion.
void PXAnim_DecodeVector(const uint8_t* key, float* out);
void PXAnim_DecodeQuat(const uint8_t* key, pquat* out);
void PXAnim_InterpolateRootRecord(const tPXAnimRootRecord& a, const tPXAnimRootRecord& b, float f,
                                  tPXAnimRootRecord* out);

// The track of one bone: its header, the block it lives in and the number of
// keys. A default track is absent (false).
class tPXAnimTrack {
public:
    tPXAnimTrack() = default;
    tPXAnimTrack(const uint8_t* block, uint32_t bone, uint32_t frames);
    explicit operator bool() const { return m_block != nullptr; }

    uint32_t GetFlags() const { return m_flags; }
    // The number of present channels among 0..c, less one.
    int32_t GetChannelRank(uint32_t c) const;
    // One key; false (and the defaults) for an absent channel: a vector is
    // left as it is, a quaternion becomes (0, 0, 0, 1).
    bool SampleVector(uint32_t key, uint32_t c, float* out) const;
    bool SampleQuat(uint32_t key, uint32_t c, pquat* out) const;
    void SampleTransform(uint32_t key, tPXTransform* t) const;
    // At a fractional position; the keys are kept inside 0..frames - 1.
    void SampleTransformAt(float x, tPXTransform* t) const;
    void SamplePositionAt(float x, float* out) const;
    void SampleMatrixAt(float x, msmatrix* out) const;
    // Channel 14; false (and nothing written) when absent.
    bool SamplePair(float x, float* first, float* second) const;
    // Channel 4; 255 when absent.
    uint8_t SampleByte(float x) const;
    // Channel 3 after its sub-header: the count byte n, then n bytes a frame.
    const uint8_t* GetMorphData() const;
    // The address of channel c's data, null when absent.
    const uint8_t* ChannelAddress(uint32_t c) const;

private:
    // Key k and its successor for a position, both inside the keys.
    float Keys(float x, uint32_t* k0, uint32_t* k1) const;

    const uint8_t* m_block = nullptr;
    uint32_t m_flags = 0, m_table = 0, m_data = 0, m_frames = 0;
};

struct tPXAnimEvent {
    float frame;
    uint32_t data;
    float value;
    float duration;
    char name[64];
};
static_assert(sizeof(tPXAnimEvent) == 80);

class tPXAnimEventTrack {
public:
    // Reads one track of a DATA record (chunk version 4 and later): an
    // ignored word, the name, the count and the events. False, with the
    // reason, for a name or event name not ended inside its field or events
    // that run past the payload.
    bool Load(tPXChunkPayload& in, uint32_t version, const char** error);
    // The first event in array order with from < frame <= to, or -1.
    int32_t FindEventInRange(float from, float to) const;
    // The first event of that name (without regard to case), or null.
    const tPXAnimEvent* FindEvent(const char* name) const;
    int32_t GetEventCount() const { return count; }
    const tPXAnimEvent* GetEvent(int32_t i) const { return i >= 0 && i < count ? &events[size_t(i)] : nullptr; }

    char name[32] = {};
    int32_t count = 0;
    std::vector<tPXAnimEvent> events;
};

// The keyed data of one animation.
class tPXAnimData {
public:
    // Reads one record of a DATA payload; skeletons are those already read.
    bool Load(tPXChunkPayload& in, uint32_t version, const tPXAnimSkel* skeletons, uint32_t skeletonCount,
              const char** error);

    // Event track i, null when there is no such track.
    const tPXAnimEventTrack* GetTrack(int32_t i) const;
    // The first event track of that name (without regard to case), or null.
    const tPXAnimEventTrack* FindTrack(const char* name) const;
    int32_t GetTrackCount() const { return int32_t(eventTracks.size()); }
    // The track of bone i; absent without a skeleton, a block or that bone.
    tPXAnimTrack GetBoneTrack(int32_t bone) const;
    // A record that can be sampled: a skeleton, a track block and frames.
    bool CanSample() const { return skeleton && !block.empty() && frameCount > 0; }

    uint32_t reserved = 0;
    const tPXAnimSkel* skeleton = nullptr;
    uint32_t frameCount = 0;
    float frameRate = 0.0f;
    std::vector<uint8_t> block;                 // the track block as read
    std::vector<tPXAnimRootRecord> rootRecords;  // one per frame, or none
    std::vector<tPXAnimEventTrack> eventTracks;
};

// One animation of a list (20 bytes in the file).
class tPXAnim {
public:
    // Keys and fraction of a position; k1 is k0 + 1 kept inside the keys.
    float GetKeyPair(float x, uint32_t* k0, uint32_t* k1) const;
    // The transform of a bone at a key: bind translation and scale, the
    // track's channels, rotations conjugated unless the flag says otherwise.
    void SampleBone(int32_t bone, uint32_t key, tPXTransform* t) const;
    uint8_t SampleVisibility(int32_t bone, float x) const;
    const uint8_t* GetMorphChannel(int32_t bone) const;
    // The next play position for a step of dt frames and the play state.
    float Advance(float t, float dt, uint32_t* state) const;
    int32_t GetRootCount() const;
    // The root of that name (without regard to case) or -1.
    int32_t FindRoot(const char* name) const;
    tPXAnimTrack GetRootTrack(int32_t i) const;
    // A camera root: position, the value pair (40 degrees and 0 when it has
    // none) and the "%s.Target" root's position when asked; false, with
    // nothing written, for a root the skeleton does not have.
    bool SampleRootCamera(const char* name, pvector* position, float* first, float* second, float x,
                          pvector* target) const;
    bool SampleRootRecord(tPXAnimRootRecord* out, float x) const;
    uint32_t GetFrameCount() const { return data ? data->frameCount : 0; }

    uint32_t id = 0;
    uint32_t flags = 0;
    float cue1 = -1.0f, cue2 = -1.0f;
    const tPXAnimData* data = nullptr;
};

class tPXAnimList : public tPXAsset {
public:
    class tType : public tPXAsset::tType {
    public:
        tType();
        tPXAsset* Create(const char* name) override;
    };
    // The three chunks (SKEL, DATA, LIST); each reads its payload into the
    // owning list.
    template <uint32_t Code>
    class tChunkOf : public tPXAsset::tChunk {
    public:
        using tPXAsset::tChunk::tChunk;
        uint32_t GetMemorySize() override { return 36; }
        tPXAsset::tChunk::tType* GetType() override;
        bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    };
    using tSKEL = tChunkOf<kPXAnimList_SkelCode>;
    using tDATA = tChunkOf<kPXAnimList_DataCode>;
    using tLIST = tChunkOf<kPXAnimList_ListCode>;

    explicit tPXAnimList(const char* name);
    ~tPXAnimList() override;

    void DebugDump(int32_t, int32_t) override {}
    void FreeData() override;
    uint32_t GetObjectSize() override;
    // Refuses a file read with byte swapping: track blocks are raw data.
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    // Empties a list that any chunk refused.
    bool PostLoad(bool failed) override;
    tPXAsset::tType* GetType() override;

    // The list at that path with a reference added (not created), or null.
    static tPXAnimList* Find(const char* path);

    // Null when i is out of range.
    const tPXAnim* GetAnim(int32_t i) const;
    int32_t GetAnimCount() const { return int32_t(m_anims.size()); }
    const tPXAnimSkel* GetSkeleton(int32_t i) const;
    int32_t GetSkeletonCount() const { return int32_t(m_skeletonCount); }
    const tPXAnimData* GetData(int32_t i) const;
    int32_t GetDataCount() const { return int32_t(m_dataCount); }
    uint32_t GetMaxBones() const { return m_maxBones; }
    // Why the list was refused; "" when it loaded.
    const char* GetLoadError() const { return m_error; }

    // A chunk's payload (public for the chunk classes).
    bool LoadChunk(uint32_t code, tPXChunkPayload& in, uint32_t version);

private:
    bool LoadSkeletons(tPXChunkPayload& in);
    bool LoadData(tPXChunkPayload& in, uint32_t version);
    bool LoadList(tPXChunkPayload& in, uint32_t version);
    bool Refuse(const char* chunk, uint32_t record, const char* why);

    enum : uint8_t { kEmpty, kSkeletons, kData, kList };
    uint32_t m_maxBones = 0;
    uint32_t m_skeletonCount = 0;
    std::unique_ptr<tPXAnimSkel[]> m_skeletons;
    uint32_t m_dataCount = 0;
    std::unique_ptr<tPXAnimData[]> m_data;
    std::vector<tPXAnim> m_anims;
    uint8_t m_stage = kEmpty;  // the last chunk read, in file order
    char m_error[160] = {};
};

// The module's start-up, once: the quaternion tables, the list type, the
// shared scratch frame.
void PXAnim_Init();
tPXAsset::tType* PXAnimList_GetType();
class tPXDisplayFrame;
// The shared scratch frame of 150 bones (main thread only).
tPXDisplayFrame* PXAnim_GetScratchFrame();
