#pragma once
// Avatars ('AVAT'): an asset that puts a private copy of a model into the
// world under its own transform and drives the copy's node matrices and morph
// weights from an outside source.

#include <cstdint>

#include "PXAsset.h"
#include "pmatrix.h"

class tPCModel;
class tPXSkeleton;

constexpr uint32_t kPXAvatar_Code = PXAsset_Code("AVAT");

// The record given to Setup: six 32-bit words. The fifth names the model by a
// handle from PXAvatar_AddModelPath (0: none), never by an address.
struct tPXAvatarSetup {
    uint32_t words[4] = {};
    uint32_t modelPath = 0;
    uint32_t last = 0;
};
static_assert(sizeof(tPXAvatarSetup) == 24);

// The avatar model-path table: a handle for a path (kept for the process's
// life; the same path gives the same handle), and the path of a handle (null
// for 0 or an unknown handle). Safe from any thread.
uint32_t PXAvatar_AddModelPath(const char* path);
const char* PXAvatar_GetModelPath(uint32_t handle);

// A block of morph weights: a 16-bit count and 16 reserved bits, then count
// floats.
struct tPXAvatarWeights {
    uint16_t count = 0;
    uint16_t reserved = 0;
};
static_assert(sizeof(tPXAvatarWeights) == 4);

// The shared avatar: state and transform.
class tPXAvatar : public tPXAssetReferenceable {
public:
    enum : uint32_t { kEmpty = 0, kSetUp = 2 };

    explicit tPXAvatar(const char* name);
    void FreeData() override;

    // False when the record names no loaded model (the avatar stays empty).
    virtual bool Setup(const tPXAvatarSetup& record) = 0;
    virtual void Reset() = 0;
    virtual void SetNodeCount(const tPXSkeleton* skeleton) = 0;
    // Node i of the model copy = the transform scaled by 10, then source i,
    // for the smaller of the node count and the copy's palette; the weights
    // go to a copy in weight mode (null: none).
    virtual void Update(const msmatrix* source, const tPXAvatarWeights* weights) = 0;
    virtual void Draw() = 0;

    uint32_t GetState() const { return m_state; }
    msmatrix m_transform;

protected:
    uint32_t m_state = kEmpty;
    uint32_t m_extra = 0;
};

class tPCAvatar : public tPXAvatar {
public:
    class tType : public tPXAsset::tType {
    public:
        tType() : tPXAsset::tType(kPXAvatar_Code, "Avatar") {}
        tPXAsset* Create(const char* name) override { return new tPCAvatar(name); }
    };

    explicit tPCAvatar(const char* name) : tPXAvatar(name) {}
    ~tPCAvatar() override;
    void FreeData() override;
    tPXAsset::tType* GetType() override;
    uint32_t GetObjectSize() override { return sizeof(*this); }

    bool Setup(const tPXAvatarSetup& record) override;
    void Reset() override { FreeData(); }
    void SetNodeCount(const tPXSkeleton* skeleton) override;
    void Update(const msmatrix* source, const tPXAvatarWeights* weights) override;
    void Draw() override;

    tPCModel* GetModel() const { return m_model; }
    int32_t GetNodeCount() const { return m_nodeCount; }
    const tPXAvatarSetup& GetSetupRecord() const { return m_record; }

private:
    int32_t m_nodeCount = 0;
    tPXAvatarSetup m_record;
    tPCModel* m_model = nullptr;
    uint32_t m_copies = 0;
};

tPXAsset::tType* PCAvatar_GetType();
// Registers the avatar type: true on the first call, false afterwards.
bool PCAvatar_Startup();
