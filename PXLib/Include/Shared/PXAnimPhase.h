#pragma once
// The play phase of an active animation state and the skeleton record of an
// animation list (the rest of both records belongs to the animation module).

#include <cstdint>

class tPXChunkPayload;

struct tPXAnimPlayState {
    float previousPhase = 0.0f;
    float phase = 0.0f;   // 0 at the start, 1 at the end
    float step = 0.0f;    // in the unit of the length; negative plays backwards
    float length = 1.0f;
    uint8_t ended = 0;    // a play that does not loop ran past its end
    uint8_t wrapped = 0;  // the last step wrapped round

    // loop == 1 wraps; any other value clamps.
    void StepPhase(uint8_t loop);
};

// One bone of a skeleton, as the skeleton chunk reads it.
struct tPXAnimBone {
    char name[32];
    uint32_t reserved0;
    int32_t parent;  // -1 for a root
    int32_t mirror;
    uint32_t reserved1;
    float bindScale[3];
    float bindTranslation[3];
    void* owner;
};

struct tPXAnimSkel {
    tPXAnimSkel();
    ~tPXAnimSkel();
    tPXAnimSkel(const tPXAnimSkel&) = delete;
    tPXAnimSkel& operator=(const tPXAnimSkel&) = delete;

    // Reads one skeleton of a 'SKEL' payload: the bone count, the flags and
    // the 80-byte bone records. Every name must end inside its 32 bytes,
    // every parent must come before its bone inside the bone's hierarchy and
    // every mirror index must name a bone; otherwise false with the reason
    // in `error` and the skeleton left empty.
    bool Load(tPXChunkPayload& in, const char** error);
    void Free();
    // One past the last bone of hierarchy i (the next root, or the bone count).
    uint16_t HierarchyEnd(int32_t i) const
    {
        return i + 1 < rootCount ? roots[i + 1] : boneCount;
    }

    uint16_t boneCount;
    uint16_t flags;
    int32_t rootCount;
    tPXAnimBone* bones;  // owned
    uint16_t* roots;     // owned: the parentless bones in ascending order
};

// Bytes of a bone record in a 'SKEL' payload.
constexpr uint32_t kPXAnimSkel_BoneBytes = 80;
