/*
 * Builds glTF content for a crowd of spectators from three tables: a shared skeleton in bind pose,
 * a list of body builds and, per member, a list of box segments. BuildCrowdMember scales the
 * skeleton by one build, makes a beam per segment bound wholly to one bone, then adds bone nodes,
 * inverse bind matrices and a skin. BuildCrowdAnims lays out the same bones unscaled and keys only
 * rotations on them. Bone numbers tie it together: the same number indexes the skeleton table, the
 * node list, the matrices and the vertex joints, so their orders must agree.
 */
#include "tools/modelgen/Crowd.h"

#include <array>
#include <cmath>
#include <map>

namespace modelgen {
namespace {

// The position is absolute, not relative to the parent; the builders subtract the parent's
// position to get a node's local offset.
struct CrowdBone {
    const char* name;
    int parent;
    Vec3 position;  // bind pose, model space (metres, y up, facing +z)
};

// Each value is the index of that bone's row in kSkeleton and is also written into the vertices as
// the joint number, so a bone added or moved here must be added or moved there too.
enum : int {
    kRoot, kPelvis, kChest, kHead, kLUpper, kLFore, kLHand, kRUpper, kRFore, kRHand,
    kLThigh, kLCalf, kLFoot, kRThigh, kRCalf, kRFoot,
};

// A parent's row comes before its children's, because the node loops look up nodes[parent] while
// still filling that list. No bone has a bind rotation, which is why plain subtraction gives the
// local offsets.
const std::array<CrowdBone, kCrowdBones> kSkeleton = {{
    {"root", -1, {0, 0, 0}},
    {"pelvis", kRoot, {0, 0.95f, 0}},
    {"chest", kPelvis, {0, 1.30f, 0}},
    {"head", kChest, {0, 1.55f, 0}},
    {"l_upperarm", kChest, {0.20f, 1.45f, 0}},
    {"l_forearm", kLUpper, {0.22f, 1.17f, 0}},
    {"l_hand", kLFore, {0.24f, 0.92f, 0}},
    {"r_upperarm", kChest, {-0.20f, 1.45f, 0}},
    {"r_forearm", kRUpper, {-0.22f, 1.17f, 0}},
    {"r_hand", kRFore, {-0.24f, 0.92f, 0}},
    {"l_thigh", kPelvis, {0.10f, 0.92f, 0}},
    {"l_calf", kLThigh, {0.10f, 0.50f, 0}},
    {"l_foot", kLCalf, {0.10f, 0.08f, 0}},
    {"r_thigh", kPelvis, {-0.10f, 0.92f, 0}},
    {"r_calf", kRThigh, {-0.10f, 0.50f, 0}},
    {"r_foot", kRCalf, {-0.10f, 0.08f, 0}},
}};

// A spectator's build: widths, height and skin colour (the game colours the
// clothes member by member).
struct Build {
    const char* name;
    float width;   // shoulders and hips
    float height;  // scales the whole body
    Rgba skin;
};

const std::array<Build, 6> kBuilds = {{
    {"male1", 1.10f, 1.00f, {0.95f, 0.75f, 0.60f, 1}},
    {"female1", 0.90f, 0.94f, {0.90f, 0.70f, 0.55f, 1}},
    {"male2", 1.20f, 1.04f, {0.60f, 0.42f, 0.30f, 1}},
    {"female2", 0.85f, 0.92f, {0.98f, 0.80f, 0.68f, 1}},
    {"male3", 1.00f, 0.98f, {0.45f, 0.30f, 0.22f, 1}},
    {"female3", 0.95f, 0.96f, {0.85f, 0.65f, 0.50f, 1}},
}};

// One box of the body, running from one point to another. A negative `from` marks a foot, whose
// ends are computed in the loop instead; otherwise a negative `to` means the box ends at `end`.
struct Segment {
    int bone;
    int from, to;  // joints (bones) or -1 for an end point
    Vec3 end;      // used when `to` is -1
    float halfSide, halfDepth;
    int colour;    // 0 top, 1 legs, 2 skin
};

constexpr Vec3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

using Quat = std::array<float, 4>;

// Unit quaternion in x, y, z, w order, as glTF stores rotations. Dividing by 360 rather than 180
// gives the half angle in radians: 90 degrees about x gives h = 0.785 and about {0.707, 0, 0,
// 0.707}. The axis must have length 1.
Quat Axis(Vec3 axis, float degrees)
{
    const float h = degrees * 3.14159265f / 360.0f, s = std::sin(h);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(h)};
}

}  // namespace

std::vector<std::string> CrowdMemberNames()
{
    std::vector<std::string> names;
    for (const Build& b : kBuilds)
        names.push_back(b.name);
    return names;
}

// An unknown name returns false before the document is touched; a mesh that AddMesh refuses
// returns false before any node or skin is added.
bool BuildCrowdMember(GltfDocument& doc, const std::string& name)
{
    const Build* build = nullptr;
    for (const Build& b : kBuilds)
        build = name == b.name ? &b : build;
    if (!build)
        return false;
    // Joint position for this build: width scales x, height scales y, and depth stays as in the
    // table. For male2 the left hand moves from (0.24, 0.92) to (0.288, 0.957). Mesh, nodes and
    // inverse bind matrices must all take positions from here, or the body would be distorted at
    // rest.
    const auto at = [build](int bone) {
        const Vec3 p = kSkeleton[size_t(bone)].position;
        return Vec3{p.x * build->width, p.y * build->height, p.z};
    };
    const float w = build->width;
    // Fifteen boxes for sixteen bones: the root moves no vertices itself. Only pelvis and chest
    // get wider with the build; head and limbs keep their thickness, though their joints move with
    // it.
    const std::vector<Segment> segments = {
        {kPelvis, kPelvis, kChest, {}, 0.16f * w, 0.10f, 0},
        {kChest, kChest, -1, at(kChest) + Vec3{0, 0.22f * build->height, 0}, 0.19f * w, 0.11f, 0},
        {kHead, kHead, -1, at(kHead) + Vec3{0, 0.24f * build->height, 0}, 0.09f, 0.10f, 2},
        {kLUpper, kLUpper, kLFore, {}, 0.05f, 0.05f, 0},
        {kLFore, kLFore, kLHand, {}, 0.045f, 0.045f, 2},
        {kLHand, kLHand, -1, at(kLHand) - Vec3{0, 0.10f, 0}, 0.04f, 0.02f, 2},
        {kRUpper, kRUpper, kRFore, {}, 0.05f, 0.05f, 0},
        {kRFore, kRFore, kRHand, {}, 0.045f, 0.045f, 2},
        {kRHand, kRHand, -1, at(kRHand) - Vec3{0, 0.10f, 0}, 0.04f, 0.02f, 2},
        {kLThigh, kLThigh, kLCalf, {}, 0.08f, 0.08f, 1},
        {kLCalf, kLCalf, kLFoot, {}, 0.06f, 0.06f, 1},
        {kLFoot, -1, -1, {}, 0.05f, 0.04f, 1},
        {kRThigh, kRThigh, kRCalf, {}, 0.08f, 0.08f, 1},
        {kRCalf, kRCalf, kRFoot, {}, 0.06f, 0.06f, 1},
        {kRFoot, -1, -1, {}, 0.05f, 0.04f, 1},
    };
    const Rgba colours[3] = {{1, 1, 1, 1}, {1, 1, 1, 1}, build->skin};
    std::vector<Part> parts(1);
    parts[0].material = doc.Material("Crowd", {1, 1, 1, 1});
    parts[0].skinned = true;
    parts[0].colored = true;
    Part& part = parts[0];
    for (const Segment& s : segments) {
        Vec3 from, to;
        if (s.from < 0) {  // a foot: a block forward along z
            const Vec3 ankle = at(s.bone);
            from = Vec3{ankle.x, 0.04f, -0.06f};
            to = Vec3{ankle.x, 0.04f, 0.16f};
        } else {
            from = at(s.from);
            to = s.to >= 0 ? at(s.to) : s.end;
        }
        // Remembers where this beam's vertices begin, so the loop below tags just the ones added
        // for this segment.
        const size_t first = part.vertices.size();
        const bool vertical = std::fabs(to.y - from.y) > std::fabs(to.z - from.z);
        part.AddBeam(from, to, vertical ? kX : kX, s.halfSide, s.halfDepth, colours[s.colour]);
        for (size_t v = first; v < part.vertices.size(); ++v) {
            // v names the part: the game colours each member's clothes
            // (top 0.125, legs 0.375) and leaves the skin (0.625) as it is.
            part.vertices[v].v = (float(s.colour) + 0.5f) / 4.0f;
            // Full weight on a single bone, so each box moves rigidly and neighbouring boxes turn
            // against each other at the joints.
            part.vertices[v].joints = {uint8_t(s.bone), 0, 0, 0};
            part.vertices[v].weights = {1, 0, 0, 0};
        }
    }
    const int mesh = doc.AddMesh(name, parts);
    if (mesh < 0)
        return false;
    std::vector<int> nodes;
    for (int b = 0; b < kCrowdBones; ++b) {
        const CrowdBone& bone = kSkeleton[size_t(b)];
        // Node translations are relative to the parent, so the parent's scaled position is taken
        // off. For male1 the chest at 1.30 under the pelvis at 0.95 gets a local y of 0.35.
        const Vec3 local = bone.parent < 0 ? at(b) : at(b) - at(bone.parent);
        nodes.push_back(doc.AddNode(bone.name, bone.parent < 0 ? -1 : nodes[size_t(bone.parent)], local));
    }
    std::vector<Mat4> inverseBind;
    for (int b = 0; b < kCrowdBones; ++b) {
        const Vec3 p = at(b);
        // With no bind rotation, the inverse of a bone's model-space matrix is just a move by -p.
        // glTF matrices are column-major, so the translation sits in the last four numbers.
        inverseBind.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -p.x, -p.y, -p.z, 1});
    }
    // The body is a scene root beside the skeleton, not a child of it. The skin lists the nodes in
    // bone order, which makes the joint number in a vertex point at the right bone.
    const int body = doc.AddNode(name, -1, {}, mesh);
    doc.SetNodeSkin(body, doc.AddSkin(name + "_skeleton", nodes, inverseBind, nodes[0]));
    return true;
}

bool BuildCrowdAnims(GltfDocument& doc)
{
    // Uses the table positions without any build's scaling. The channels below hold rotations
    // only, so no clip carries a member's proportions.
    std::vector<int> nodes;
    for (int b = 0; b < kCrowdBones; ++b) {
        const CrowdBone& bone = kSkeleton[size_t(b)];
        const Vec3 local =
            bone.parent < 0 ? bone.position : bone.position - kSkeleton[size_t(bone.parent)].position;
        nodes.push_back(doc.AddNode(bone.name, bone.parent < 0 ? -1 : nodes[size_t(bone.parent)], local));
    }
    // One animation: per key (frame at its rate), the bones' turns.
    struct Turn {
        int bone;
        Vec3 axis;
        float degrees;
    };
    using Pose = std::vector<Turn>;
    // Keys are frame numbers with a pose and must be in ascending order, since AddChannel takes
    // the first and last time as the range. Frame 10 of "clap" at 60 fps lands at 0.167 s.
    const auto add = [&doc, &nodes](const char* name, float rate, const std::vector<std::pair<float, Pose>>& keys) {
        tinygltf::Value::Object extras;
        extras["rate"] = tinygltf::Value(double(rate));
        const int a = doc.AddAnimation(name, tinygltf::Value(extras));
        std::vector<float> times;
        for (const auto& k : keys)
            times.push_back(k.first / rate);
        // Collects each bone turned in at least one key. Such a bone then gets a value at all the
        // keys, so it returns to its bind rotation where a pose leaves it out.
        std::map<int, bool> turned;
        for (const auto& k : keys)
            for (const Turn& t : k.second)
                turned[t.bone] = true;
        turned[kChest] = true;  // every animation keys at least one bone
        for (const auto& bone : turned) {
            std::vector<float> values;
            for (const auto& k : keys) {
                // Starts from the identity, the bind rotation. Two turns of one bone in the same
                // pose would not combine; the later one replaces the earlier.
                Quat q{0, 0, 0, 1};
                for (const Turn& t : k.second)
                    if (t.bone == bone.first)
                        q = Axis(t.axis, t.degrees);
                values.insert(values.end(), q.begin(), q.end());
            }
            doc.AddChannel(a, nodes[size_t(bone.first)], "rotation", times, values);
        }
    };
    // Arms up in front, hands meeting and parting.
    const Pose clapOpen = {{kLUpper, kX, -70}, {kRUpper, kX, -70}, {kLFore, kZ, -20}, {kRFore, kZ, 20}};
    const Pose clapShut = {{kLUpper, kX, -70}, {kRUpper, kX, -70}, {kLFore, kZ, 25}, {kRFore, kZ, -25}};
    // Each clip's last pose equals its first, so it can repeat without a jump, and each lasts one
    // second: 30 frames at 30 fps or 60 at 60.
    add("idle", 30, {{0, {}}, {15, {{kChest, kX, -3}, {kHead, kY, 8}}}, {30, {}}});
    add("clap", 60, {{0, clapOpen}, {10, clapShut}, {20, clapOpen}, {30, clapShut}, {40, clapOpen}, {50, clapShut},
                     {60, clapOpen}});
    // The arms hang down in the bind pose, so 150 degrees about z swings them up over the head;
    // the opposite signs mirror left and right.
    add("cheer", 30, {{0, {}}, {10, {{kLUpper, kZ, 150}, {kRUpper, kZ, -150}, {kHead, kX, -15}}},
                      {20, {{kLUpper, kZ, 160}, {kRUpper, kZ, -160}, {kHead, kX, -20}}}, {30, {}}});
    add("groan", 60, {{0, {}}, {30, {{kChest, kX, 20}, {kHead, kX, 25}, {kLUpper, kX, -40}, {kRUpper, kX, -40}}},
                      {60, {}}});
    return true;
}

}  // namespace modelgen
