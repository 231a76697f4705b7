#pragma once
// Writes imported animations as one asset file: the animation list 'ALST'
// (chunks SKEL, DATA, LIST) and the animation tree 'ATRE' of the same name,
// whose groups come from the animation names split at blanks. Also the key
// codecs and a reader of both entries, for the dump and the tests.

#include "tools/modeltool/AnimImport.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace modeltool {

// How the keys of translation, rotation and scale are stored.
struct AnimKeyForm {
    bool compressed = false;  // 8-byte vectors, 6-byte quaternions
    bool remapped = false;    // per-channel sub-headers; distinct keys once with a frame table
};

// The asset file; false with the reason in *error when the animations do
// not fit the format (names, counts, compressed ranges, track sizes).
bool WriteAnimAsset(const AnimDocument& doc, const std::string& name, const AnimKeyForm& form,
                    std::vector<uint8_t>* out, std::string* error);

// Compressed keys; false when a vector component lies outside
// [-511.999, 1535.999].
bool EncodeAnimVector(const std::array<float, 3>& v, std::array<uint16_t, 4>* out);
std::array<uint16_t, 3> EncodeAnimQuat(const std::array<float, 4>& q);
std::array<float, 3> DecodeAnimVector(const uint16_t w[4]);
std::array<float, 4> DecodeAnimQuat(const uint16_t w[3]);

// An animation list and tree read back, every offset checked.
struct ReadAnimData {
    int32_t skeleton = -1;
    uint32_t frames = 0;
    float rate = 0;
    std::vector<uint8_t> block;  // track block
    std::vector<std::array<float, 8>> roots;
    std::vector<AnimEventTrack> tracks;
};

struct ReadAnimEntry {
    uint32_t id = 0, flags = 0, data = 0;
    std::array<float, 2> cue{};
};

struct ReadAnimGroup {
    std::string name;
    int parent = -1;  // -1: child of the root group
    std::vector<int16_t> variants;
};

struct ReadAnimList {
    std::vector<std::vector<AnimBone>> skeletons;
    std::vector<ReadAnimData> data;
    std::vector<ReadAnimEntry> anims;
    std::vector<ReadAnimGroup> groups;  // of the tree of the same name
};

// One key of one channel of a bone's track: channels 0 and 8 give x, y, z;
// 1 and 10 x, y, z, w; 14 the pair. False when the channel is absent.
bool ReadAnimKey(const ReadAnimData& d, size_t bone, int channel, uint32_t frame, std::array<float, 4>* out);

// Reads the 'ALST' entry `name` (and the 'ATRE' of that name when present)
// from asset file bytes; false with the reason in *error.
bool ReadAnimAsset(const std::vector<uint8_t>& file, const std::string& name, ReadAnimList* out, std::string* error);

}  // namespace modeltool
