#pragma once
// The animations of a glTF document in the model tool's own form: every
// animation resampled at 30 frames a second by glTF's interpolation rules,
// turned to z up in centimetres, on the skeleton of the node hierarchies it
// moves. Extras of the document:
//   animation "extras": {"id": n, "flags": n, "cue": [f1, f2],
//                        "tracks": [{"name": "...", "events": [{"frame": f,
//                          "name": "...", "data": n or "dataFloat": f,
//                          "value": f, "duration": f}, ...]}, ...]}
//   node "extras":      {"mirror": "<name of the opposite bone>"}
// A root node named "c_loc" is not a bone: its motion becomes the root
// records of the animations that move it. A node with a perspective camera
// carries the value pair (field of view, 0), the field of view in degrees of
// the 4:3 frame's width: the vertical yfov (radians) x 180/pi x 4/3.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tinygltf {
class Model;
}

namespace modeltool {

constexpr float kAnimRate = 30.0f;
// Flag of every written animation: rotations are stored as the engine
// turns them.
constexpr uint32_t kAnimEngineRotations = 0x40000;
// The value pair's field of view of a camera with the vertical `yfov`
// (radians): degrees across the 4:3 frame, which the game takes x 3/4.
constexpr float CameraTrackFov(double yfov) { return float(yfov * 180.0 / 3.14159265358979323846 * 4.0 / 3.0); }

struct AnimBone {
    std::string name;
    int32_t parent = -1;
    int32_t mirror = 0;
    std::array<float, 3> scale{1, 1, 1};
    std::array<float, 3> translation{};
};

struct AnimSkeleton {
    std::vector<AnimBone> bones;  // hierarchies one after the other, parents first
    std::vector<int> nodes;       // the glTF node of each bone
};

// One bone's keys, one per frame.
struct AnimKeys {
    std::vector<std::array<float, 3>> translation;
    std::vector<std::array<float, 4>> rotation;  // x, y, z, w
    std::vector<std::array<float, 3>> scale;     // empty: 1, 1, 1 throughout
    std::vector<std::array<float, 2>> pair;      // empty: no value pair
};

struct AnimRootRecord {
    std::array<float, 3> velocity{};  // centimetres per second
    std::array<float, 3> axis{0, 0, 1};
    float speed = 0;  // radians per second about the axis
};

struct AnimEvent {
    float frame = 0;
    uint32_t data = 0;
    float value = 0;
    float duration = 0;
    std::string name;
};

struct AnimEventTrack {
    std::string name;
    std::vector<AnimEvent> events;
};

struct AnimClip {
    std::string name;  // blank-separated group path of the animation tree
    uint32_t id = 0;
    uint32_t flags = kAnimEngineRotations;
    std::array<float, 2> cue{-1, -1};
    int skeleton = 0;
    uint32_t frames = 1;
    float rate = kAnimRate;  // frames per second (extras "rate")
    std::vector<AnimKeys> bones;  // one per bone of the skeleton
    std::vector<AnimRootRecord> roots;  // one per frame, or none
    std::vector<AnimEventTrack> tracks;
};

struct AnimDocument {
    std::vector<AnimSkeleton> skeletons;
    std::vector<AnimClip> clips;
};

// False with the reason in *error when the document holds no animation or
// one that cannot be read.
bool ImportAnimations(const tinygltf::Model& model, AnimDocument* doc, std::string* error);
bool ImportAnimationsFile(const std::string& path, AnimDocument* doc, std::string* error);
bool ImportAnimationsBytes(const uint8_t* data, size_t size, AnimDocument* doc, std::string* error);

// glTF (y up, metres) to the engine (z up, centimetres): a point, a rotation
// and a scale.
std::array<float, 3> AnimPoint(const double* p);
std::array<float, 4> AnimRotation(const double* q);
std::array<float, 3> AnimScale(const double* s);

}  // namespace modeltool
