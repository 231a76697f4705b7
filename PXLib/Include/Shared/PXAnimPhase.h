#pragma once
// The play phase of an active animation state and the skeleton record of an
// animation list (the rest of both records belongs to the animation module).

#include <cstdint>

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

    uint16_t boneCount;
    uint16_t flags;  // left for the loader, which reads it
    int32_t rootCount;
    tPXAnimBone* bones;  // owned
    uint16_t* roots;     // owned
};
