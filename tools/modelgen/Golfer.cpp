#include "tools/modelgen/Golfer.h"

#include <string>
#include <vector>

namespace modelgen {

const std::array<GolferBone, kGolferBones> kGolferSkeleton = {{
    {"root", -1, {0, 0, 0}},
    {"pelvis", 0, {0, 0.95f, 0}},
    {"spine1", 1, {0, 1.05f, 0}},
    {"spine2", 2, {0, 1.20f, 0}},
    {"chest", 3, {0, 1.35f, 0}},
    {"head", 4, {0, 1.55f, 0}},
    {"l_collar", 4, {0.05f, 1.45f, 0}},
    {"l_upperarm", 6, {0.20f, 1.45f, 0}},
    {"l_forearm", 7, {0.47f, 1.45f, 0}},
    {"l_hand", 8, {0.72f, 1.45f, 0}},
    {"l_fingers", 9, {0.80f, 1.45f, 0}},
    {"r_collar", 4, {-0.05f, 1.45f, 0}},
    {"r_upperarm", 11, {-0.20f, 1.45f, 0}},
    {"r_forearm", 12, {-0.47f, 1.45f, 0}},
    {"r_hand", 13, {-0.72f, 1.45f, 0}},
    {"r_fingers", 14, {-0.80f, 1.45f, 0}},
    {"l_thigh", 1, {0.10f, 0.92f, 0}},
    {"l_calf", 16, {0.10f, 0.50f, 0}},
    {"l_foot", 17, {0.10f, 0.08f, 0}},
    {"l_toes", 18, {0.10f, 0.03f, 0.12f}},
    {"r_thigh", 1, {-0.10f, 0.92f, 0}},
    {"r_calf", 20, {-0.10f, 0.50f, 0}},
    {"r_foot", 21, {-0.10f, 0.08f, 0}},
    {"r_toes", 22, {-0.10f, 0.03f, 0.12f}},
}};

const std::array<int, kGolferBones> kGolferRemap = {19, 18, 17, 16, 1,  0,  2,  3,  4,  5,  6,  7,
                                                     8,  9,  10, 11, 12, 13, 14, 15, 20, 21, 22, 23};

namespace {

struct Limb {
    const char* material;
    Rgba color;
};

// One colour per limb; "hands" and "base_hand" are the names the golfer's
// hand-skin search looks for.
enum LimbId { kTorso, kHead, kLeftArm, kRightArm, kGloveHand, kBareHand, kLeftLeg, kRightLeg, kLeftShoe, kRightShoe };
constexpr Limb kLimbs[] = {
    {"torso", {0.20f, 0.45f, 0.85f, 1}},    {"head", {0.95f, 0.75f, 0.60f, 1}},
    {"l_arm", {0.85f, 0.20f, 0.20f, 1}},    {"r_arm", {0.20f, 0.75f, 0.30f, 1}},
    {"hands", {1.00f, 1.00f, 1.00f, 1}},    {"base_hand", {0.80f, 0.55f, 0.40f, 1}},
    {"l_leg", {0.25f, 0.25f, 0.30f, 1}},    {"r_leg", {0.55f, 0.40f, 0.25f, 1}},
    {"l_shoe", {0.95f, 0.90f, 0.20f, 1}},   {"r_shoe", {0.60f, 0.20f, 0.70f, 1}},
};

// A box of the body, rigid on `bone`; with `blendTo` >= 0 the end at `to` is
// shared half and half with that bone, so the joint bends smoothly.
struct Segment {
    int bone;
    Vec3 from, to;
    Vec3 side;
    float halfSide, halfDepth;
    LimbId limb;
    int blendTo;
};

constexpr Vec3 kX{1, 0, 0}, kZ{0, 0, 1};

std::vector<Segment> BodySegments()
{
    const auto& P = kGolferSkeleton;
    std::vector<Segment> s = {
        {1, {0, 0.85f, 0}, P[2].position, kX, 0.16f, 0.10f, kTorso, -1},
        {2, P[2].position, P[3].position, kX, 0.15f, 0.10f, kTorso, 3},
        {3, P[3].position, P[4].position, kX, 0.16f, 0.11f, kTorso, 4},
        {4, P[4].position, {0, 1.52f, 0}, kX, 0.19f, 0.12f, kTorso, -1},
        {5, P[5].position, {0, 1.78f, 0}, kX, 0.09f, 0.10f, kHead, -1},
    };
    // Arms and legs, the second of each pair mirrored across x = 0.
    for (int side = 0; side < 2; ++side) {
        const float m = side ? -1.0f : 1.0f;
        const int a = side ? 11 : 6;
        const int l = side ? 20 : 16;
        const LimbId arm = side ? kRightArm : kLeftArm;
        const LimbId hand = side ? kBareHand : kGloveHand;
        const LimbId leg = side ? kRightLeg : kLeftLeg;
        const LimbId shoe = side ? kRightShoe : kLeftShoe;
        const std::vector<Segment> limbs = {
            {a, P[a].position, P[a + 1].position, kZ, 0.07f, 0.06f, kTorso, -1},
            {a + 1, P[a + 1].position, P[a + 2].position, kZ, 0.055f, 0.055f, arm, a + 2},
            {a + 2, P[a + 2].position, P[a + 3].position, kZ, 0.045f, 0.045f, arm, -1},
            {a + 3, P[a + 3].position, P[a + 4].position, kZ, 0.045f, 0.02f, hand, -1},
            {a + 4, P[a + 4].position, {m * 0.88f, 1.45f, 0}, kZ, 0.04f, 0.015f, hand, -1},
            {l, P[l].position, P[l + 1].position, kX, 0.08f, 0.08f, leg, l + 1},
            {l + 1, P[l + 1].position, P[l + 2].position, kX, 0.06f, 0.06f, leg, -1},
            {l + 2, {m * 0.10f, 0.04f, -0.06f}, {m * 0.10f, 0.04f, 0.12f}, kX, 0.05f, 0.04f, shoe, -1},
            {l + 3, {m * 0.10f, 0.03f, 0.12f}, {m * 0.10f, 0.03f, 0.20f}, kX, 0.05f, 0.03f, shoe, -1},
        };
        s.insert(s.end(), limbs.begin(), limbs.end());
    }
    return s;
}

}  // namespace

namespace {

// A skinned mesh of the body's segments: `partOf` gives the mesh part of
// each segment (-1 leaves it out), `widen` scales its cross-section; then
// the bone nodes in animation order and the node `name` with the skin.
bool BuildSkinnedBody(GltfDocument& doc, const char* name, std::vector<Part>& parts,
                      const std::vector<Segment>& segments, const std::vector<int>& partOf, float widen)
{
    std::array<uint8_t, kGolferBones> slotOf{};
    for (int i = 0; i < kGolferBones; ++i)
        slotOf[kGolferRemap[i]] = static_cast<uint8_t>(i);
    for (size_t s = 0; s < segments.size(); ++s) {
        const Segment& seg = segments[s];
        if (partOf[s] < 0)
            continue;
        Part& part = parts[size_t(partOf[s])];
        const size_t first = part.vertices.size();
        part.AddBeam(seg.from, seg.to, seg.side, seg.halfSide * widen, seg.halfDepth * widen, kLimbs[seg.limb].color);
        const Vec3 axis = seg.to - seg.from;
        const float mid = Dot((seg.from + seg.to) * 0.5f, axis);
        for (size_t v = first; v < part.vertices.size(); ++v) {
            Vertex& vx = part.vertices[v];
            vx.joints = {slotOf[seg.bone], 0, 0, 0};
            vx.weights = {1, 0, 0, 0};
            if (seg.blendTo >= 0 && Dot(vx.position, axis) > mid) {
                vx.joints[1] = slotOf[seg.blendTo];
                vx.weights = {0.5f, 0.5f, 0, 0};
            }
        }
    }
    const int mesh = doc.AddMesh(name, parts);
    if (mesh < 0)
        return false;

    std::vector<int> nodes;
    for (const GolferBone& b : kGolferSkeleton) {
        const Vec3 local = b.parent < 0 ? b.position : b.position - kGolferSkeleton[b.parent].position;
        nodes.push_back(doc.AddNode(b.name, b.parent < 0 ? -1 : nodes[b.parent], local));
    }
    // Joint i is palette slot i; its inverse bind matrix takes the model to
    // the bone's space (the bind pose has no rotation).
    std::vector<int> joints;
    std::vector<Mat4> inverseBind;
    for (int bone : kGolferRemap) {
        const Vec3 p = kGolferSkeleton[bone].position;
        joints.push_back(nodes[bone]);
        inverseBind.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -p.x, -p.y, -p.z, 1});
    }
    const int body = doc.AddNode(name, -1, {}, mesh);
    doc.SetNodeSkin(body, doc.AddSkin(std::string(name) + "_skeleton", joints, inverseBind, nodes[0]));
    return true;
}

// The look's parts: which limbs each holds, under which materials (one mesh
// each, in this order), and how wide option 2 is cut. The head part's first
// mesh is a hair cap on top of the head; its second, the skin, takes the
// bare hand's material when the look is baked.
struct LookPart {
    const char* name;
    std::vector<std::vector<LimbId>> meshes;
    std::vector<const char*> materials;
    bool hair;
};

const std::vector<LookPart>& LookParts()
{
    static const std::vector<LookPart> parts = {
        {"top", {{kTorso}}, {"top"}, false},
        {"head", {{}, {kHead}}, {"hair", "skin_head"}, true},
        {"glove", {{kGloveHand}}, {"hands_glove"}, false},
        {"trousers", {{kLeftLeg, kRightLeg}}, {"trousers"}, false},
        {"shoes", {{kLeftShoe, kRightShoe}}, {"shoes"}, false},
        {"sleeves", {{kLeftArm, kRightArm}}, {"sleeves"}, false},
        {"hand", {{kBareHand}}, {"base_hand"}, false},
    };
    return parts;
}

}  // namespace

bool BuildGolfer(GltfDocument& doc)
{
    std::vector<Part> parts(std::size(kLimbs));
    for (size_t i = 0; i < parts.size(); ++i) {
        parts[i].material = doc.Material(kLimbs[i].material, kLimbs[i].color);
        parts[i].skinned = true;
    }
    const std::vector<Segment> segments = BodySegments();
    std::vector<int> partOf;
    for (const Segment& seg : segments)
        partOf.push_back(seg.limb);
    return BuildSkinnedBody(doc, "golfer", parts, segments, partOf, 1.0f);
}

std::vector<std::string> GolferLookPartNames()
{
    std::vector<std::string> names;
    for (const LookPart& p : LookParts())
        for (int option = 1; option <= 2; ++option)
            names.push_back("look_" + std::string(p.name) + "_" + std::to_string(option));
    return names;
}

bool BuildGolferLookPart(GltfDocument& doc, const std::string& name)
{
    for (const LookPart& look : LookParts()) {
        for (int option = 1; option <= 2; ++option) {
            if (name != "look_" + std::string(look.name) + "_" + std::to_string(option))
                continue;
            std::vector<Part> parts(look.materials.size());
            for (size_t m = 0; m < parts.size(); ++m) {
                // Materials of the hands keep their names; the others are
                // per option, so the baker tells the options apart.
                const bool hands = std::string(look.materials[m]).find("hand") != std::string::npos;
                const std::string material =
                    hands ? look.materials[m] : std::string(look.materials[m]) + "_" + std::to_string(option);
                // The look's variation textures take the place of the
                // plain bitmap when the character loads the part.
                parts[m].material = doc.Material(material, {0.8f, 0.8f, 0.8f, 1});
                doc.SetMaterialTexture(parts[m].material, "//Orvane/Default");
                parts[m].skinned = true;
            }
            std::vector<Segment> segments = BodySegments();
            std::vector<int> partOf;
            for (const Segment& seg : segments) {
                int at = -1;
                for (size_t m = 0; m < look.meshes.size(); ++m)
                    for (LimbId limb : look.meshes[m])
                        at = limb == seg.limb ? int(m) : at;
                partOf.push_back(at);
            }
            if (look.hair) {
                // A cap over the head: flat for option 1, tall for option 2.
                const float top = option == 1 ? 1.82f : 1.90f;
                segments.push_back({5, {0, 1.74f, 0}, {0, top, 0}, kX, 0.10f, 0.11f, kHead, -1});
                partOf.push_back(0);
            }
            return BuildSkinnedBody(doc, name.c_str(), parts, segments, partOf, option == 1 ? 1.0f : 1.25f);
        }
    }
    return false;
}

}  // namespace modelgen
