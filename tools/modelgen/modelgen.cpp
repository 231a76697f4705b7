// modelgen: writes the demo models as glTF 2.0 files (y up, metres), the
// sources the model tool turns into model assets.
//
//   modelgen <output folder>
//
// golfball.gltf      the ball in three levels of detail ("golfball_lod<n>")
// tee_object_01.gltf a wooden tee
// flagstick.gltf     the pole (banded by vertex colour) and its flag
// club_<kind>.gltf   shaft and head of the driver, the iron and the putter
// club_<kind>_left.gltf  the same for a left-hander, the head turned over
// hud_club_<kind>.gltf, hud_club_<kind>_left.gltf  the club's head alone, heel
//                    at the origin, for the HUD's picture of the club face
// cube.gltf          a 2 m cube about the origin
// bench.gltf         a park bench standing on the origin, facing +z
// sign.gltf          a sign board on a post standing on the origin
// golfer.gltf        the skinned golfer (see Golfer.h)
// hands.gltf, hands_left.gltf  the first-person hands with their club node
// golfer_anims.gltf  the golfer's animations (see GolferAnims.h)
// crowd_<name>.gltf  the six spectators; crowd_anims.gltf their animations (see Crowd.h)
// menu_items_anims.gltf  the menus' demo item animations (see MenuItems.h)
// sky_dome.gltf      the sky: a flattened dome reaching 3.5 km out to the
//                    horizon and 800 m up, centred on the eye, a little below
//                    the horizon all round; its material "sky$sky" draws the
//                    atmosphere
// sky_cloud.gltf     the cloud layer: a 5 km square 500 m up, seen from below,
//                    the texture "//Sky/clouds" of the course's texture set
//                    tiled over it and fading out toward its edge
// sky_haze.gltf      the haze over the horizon: a ring 2.5 km out, from 50 m
//                    below the ground to 250 m up, showing "//Sky/haze"
// sky_sun.gltf       the sun's glow: a 500 m square facing -z (+y once turned z
//                    up, which the sky turns to the eye), showing "//Sky/flare"
// sky_ridge.gltf     the far hills: a ring of ridges 2.8 km out, up to 160 m
//                    high, blue-grey with the distance
// The sky's layers carry no normals: no light shades them.
// shot_target.gltf  the aim label's card: 0.96 m wide and 1.04 m tall standing
//                    on the origin, facing +x once turned z up, showing the
//                    middle of its 128 x 128 label texture (material
//                    "ShotTarget", which the game supplies)
// swing_direction.gltf, club_normal.gltf, spin.gltf  the shot shaper's helper
//                    arrows and ring, 1 m long along +x once turned z up
// wind_arrow.gltf    the HUD's wind arrow: a 1 m arrow lying flat, pointing
//                    along -z (+y once turned z up), centred on the origin
// morph.gltf         a 2 m square standing on the ground, facing -z (glTF),
//                    with two morph targets: "raise" lifts its top edge by
//                    1 m, "widen" moves its right edge 1 m outward
// wipe_panel.gltf, wipe_anims.gltf  the demo screen wipe (see Wipe.h)
#include "tools/modelgen/Crowd.h"
#include "tools/modelgen/MenuItems.h"
#include "tools/modelgen/Golfer.h"
#include "tools/modelgen/GolferAnims.h"
#include "tools/modelgen/Wipe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace modelgen {
namespace {

constexpr float kBallRadius = 0.021335f;  // 2.1335 cm
constexpr float kFlagstickRadius = 0.015f;
constexpr float kFlagstickHeight = 1.98f;

constexpr Rgba kWhite{1, 1, 1, 1};

int AddPropNode(GltfDocument& doc, const std::string& name, int parent, Vec3 at, std::vector<Part> parts)
{
    const int mesh = doc.AddMesh(name, parts);
    return mesh < 0 ? -1 : doc.AddNode(name, parent, at, mesh);
}

bool BuildBall(GltfDocument& doc)
{
    // Sectors and stacks per level, finest first.
    static constexpr int kLevels[][2] = {{24, 16}, {16, 10}, {8, 6}};
    const int material = doc.Material("golfball", kWhite);
    const int root = doc.AddNode("golfball", -1);
    for (int lod = 0; lod < 3; ++lod) {
        Part part;
        part.material = material;
        part.AddLathe(SphereBands(kBallRadius, kLevels[lod][1], kWhite), kLevels[lod][0]);
        if (AddPropNode(doc, "golfball_lod" + std::to_string(lod), root, {}, {part}) < 0)
            return false;
    }
    return true;
}

bool BuildTee(GltfDocument& doc)
{
    // Point at the origin, cup on top, 5.4 cm tall.
    Part part;
    part.material = doc.Material("tee", {1.0f, 0.35f, 0.10f, 1});
    part.AddLathe({{0, 0, 0.0025f, 0.012f},
                   {0.0025f, 0.012f, 0.0025f, 0.040f},
                   {0.0025f, 0.040f, 0.0060f, 0.050f},
                   {0.0060f, 0.050f, 0.0060f, 0.054f},
                   {0.0060f, 0.054f, 0, 0.052f}},
                  12);
    return AddPropNode(doc, "tee_object_01", -1, {}, {part}) >= 0;
}

bool BuildBallMarker(GltfDocument& doc)
{
    // A flat disc on the ground where a ball lies unseen: 4 cm across, 2 mm
    // thick, bright so it shows on any grass.
    constexpr float kRadius = 0.02f, kThickness = 0.002f;
    Part part;
    part.material = doc.Material("ballmarker", {1.0f, 0.80f, 0.05f, 1});
    part.AddLathe({{0, 0, kRadius, 0}, {kRadius, 0, kRadius, kThickness}, {kRadius, kThickness, 0, kThickness}}, 16);
    return AddPropNode(doc, "BallMarker", -1, {}, {part}) >= 0;
}

bool BuildFlagstick(GltfDocument& doc)
{
    // The pole stands on the origin in six bands, white and red by vertex colour.
    constexpr Rgba kRed{0.85f, 0.10f, 0.10f, 1};
    constexpr int kBands = 6;
    Part pole;
    pole.material = doc.Material("flagstick", kWhite);
    pole.colored = true;
    std::vector<LatheBand> bands = {{0, 0, kFlagstickRadius, 0, kWhite}};
    for (int i = 0; i < kBands; ++i) {
        const float y0 = kFlagstickHeight * float(i) / kBands, y1 = kFlagstickHeight * float(i + 1) / kBands;
        bands.push_back({kFlagstickRadius, y0, kFlagstickRadius, y1, (i % 2) ? kRed : kWhite});
    }
    bands.push_back({kFlagstickRadius, kFlagstickHeight, 0, kFlagstickHeight, kWhite});
    pole.AddLathe(bands, 12);
    const int stick = AddPropNode(doc, "flagstick", -1, {}, {pole});
    if (stick < 0)
        return false;

    // The flag hangs from the top of the pole in +x, a face each side.
    constexpr float kWidth = 0.50f, kHeight = 0.35f, kGap = 0.0005f;
    constexpr Rgba kYellow{1.0f, 0.85f, 0.10f, 1};
    Part flag;
    flag.material = doc.Material("flag", kYellow);
    for (float z : {kGap, -kGap})
        flag.AddQuad({Vec3{0, 0, z}, Vec3{kWidth, 0, z}, Vec3{kWidth, kHeight, z}, Vec3{0, kHeight, z}},
                     {0, 0, z > 0 ? 1.0f : -1.0f}, kYellow);
    return AddPropNode(doc, "flag", stick, {kFlagstickRadius, kFlagstickHeight - kHeight, 0}, {flag}) >= 0;
}

struct Club {
    const char* kind;
    float length;  // grip end to the sole, metres
    Vec3 headCenter;
    Vec3 headHalf;
    Rgba headColor;
};

bool BuildClub(GltfDocument& doc, const Club& club)
{
    // The grip's end is at the origin and the shaft runs down -y; the head
    // sits at the lower end, heel on the shaft, toe towards +x. The grip is
    // told from the steel by vertex colour.
    constexpr float kGripLength = 0.27f, kGripRadius = 0.012f, kShaftRadius = 0.0075f;
    constexpr Rgba kGrip{0.10f, 0.10f, 0.10f, 1}, kSteel{0.80f, 0.80f, 0.85f, 1};
    const float bottom = -club.length + club.headHalf.y;
    Part shaft;
    shaft.material = doc.Material(std::string(club.kind) + "_shaft", kWhite);
    shaft.colored = true;
    shaft.AddLathe({{0, bottom, kShaftRadius, bottom, kSteel},
                    {kShaftRadius, bottom, kShaftRadius, -kGripLength, kSteel},
                    {kShaftRadius, -kGripLength, kGripRadius, -kGripLength, kGrip},
                    {kGripRadius, -kGripLength, kGripRadius, 0, kGrip},
                    {kGripRadius, 0, 0, 0, kGrip}},
                   8);
    Part head;
    head.material = doc.Material(std::string(club.kind) + "_head", club.headColor);
    head.AddBlock(club.headCenter, {club.headHalf.x, 0, 0}, {0, club.headHalf.y, 0}, {0, 0, club.headHalf.z},
                  club.headColor);
    const int root = doc.AddNode(club.kind, -1);
    return AddPropNode(doc, std::string(club.kind) + "_shaft", root, {}, {shaft}) >= 0 &&
           AddPropNode(doc, std::string(club.kind) + "_head", root, {}, {head}) >= 0;
}

// The head of a club alone, its heel at the origin and its middle a
// centimetre below it, toe towards +x (-x for a left-hander).
bool BuildHudClubHead(GltfDocument& doc, const Club& club, bool left)
{
    Part head;
    const std::string name = std::string("hud_") + club.kind + (left ? "_left" : "");
    head.material = doc.Material(name + "_head", club.headColor);
    const Vec3 centre{left ? -club.headCenter.x : club.headCenter.x, -0.01f, 0};
    head.AddBlock(centre, {club.headHalf.x, 0, 0}, {0, club.headHalf.y, 0}, {0, 0, club.headHalf.z}, club.headColor);
    return AddPropNode(doc, name, -1, {}, {head}) >= 0;
}

bool BuildCube(GltfDocument& doc)
{
    Part part;
    part.material = doc.Material("cube", {0.5f, 0.5f, 0.5f, 1});
    part.AddBlock({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, 0.5f, 0.5f, 1});
    return AddPropNode(doc, "cube", -1, {}, {part}) >= 0;
}

// A part of a golfer's look for the custom model builder: one block with the
// part's own material, whose name the builder's layers target.
bool BuildGolferPart(GltfDocument& doc, const char* name, Vec3 centre, Vec3 half)
{
    Part part;
    part.material = doc.Material(name, {0.8f, 0.8f, 0.8f, 1});
    part.AddBlock(centre, {half.x, 0, 0}, {0, half.y, 0}, {0, 0, half.z}, {0.8f, 0.8f, 0.8f, 1});
    return AddPropNode(doc, name, -1, {}, {part}) >= 0;
}

bool BuildBench(GltfDocument& doc)
{
    // 1.6 m long along x: four legs, the seat 45 cm up and a backrest behind it.
    constexpr Rgba kWood{0.55f, 0.35f, 0.18f, 1};
    Part part;
    part.material = doc.Material("bench", kWood);
    for (float x : {-0.70f, 0.70f})
        for (float z : {-0.15f, 0.15f})
            part.AddBlock({x, 0.21f, z}, {0.03f, 0, 0}, {0, 0.21f, 0}, {0, 0, 0.03f}, kWood);
    part.AddBlock({0, 0.45f, 0}, {0.80f, 0, 0}, {0, 0.03f, 0}, {0, 0, 0.20f}, kWood);
    part.AddBlock({0, 0.70f, -0.19f}, {0.80f, 0, 0}, {0, 0.22f, 0}, {0, 0, 0.02f}, kWood);
    return AddPropNode(doc, "bench", -1, {}, {part}) >= 0;
}

bool BuildSign(GltfDocument& doc)
{
    // A 1.3 m post with a 70 by 45 cm board at its top, facing +z.
    constexpr Rgba kPost{0.35f, 0.25f, 0.15f, 1}, kBoard{0.10f, 0.35f, 0.15f, 1};
    Part post;
    post.material = doc.Material("sign_post", kPost);
    post.AddBlock({0, 0.65f, 0}, {0.04f, 0, 0}, {0, 0.65f, 0}, {0, 0, 0.04f}, kPost);
    Part board;
    board.material = doc.Material("sign_board", kBoard);
    board.AddBlock({0, 1.10f, 0.06f}, {0.35f, 0, 0}, {0, 0.225f, 0}, {0, 0, 0.02f}, kBoard);
    return AddPropNode(doc, "sign", -1, {}, {post, board}) >= 0;
}

// The turf a club takes: a clod 10 cm long, 6 cm wide and 2 cm thick, its top
// textured with the grass of "//CourseObjects/Divot/turf", earth below.
bool BuildDivot(GltfDocument& doc)
{
    constexpr Rgba kEarth{0.36f, 0.26f, 0.16f, 1}, kGrass{1, 1, 1, 1};
    Part earth;
    earth.material = doc.Material("divot_earth", kEarth);
    earth.AddBlock({0, 0, 0}, {0.05f, 0, 0}, {0, 0.009f, 0}, {0, 0, 0.03f}, kEarth);
    Part turf;
    turf.material = doc.Material("divot_turf", kGrass);
    doc.SetMaterialTexture(turf.material, "//CourseObjects/Divot/turf");
    turf.AddQuad({Vec3{-0.05f, 0.0101f, 0.03f}, Vec3{0.05f, 0.0101f, 0.03f}, Vec3{0.05f, 0.0101f, -0.03f},
                  Vec3{-0.05f, 0.0101f, -0.03f}},
                 {0, 1, 0}, kGrass);
    return AddPropNode(doc, "divot_01", -1, {}, {earth, turf}) >= 0;
}

// A loft template: a 1 m strip along x whose cross-section runs from
// (z 0, height h0) to (z depth, height h1), in two quads.
bool BuildLoftTemplate(GltfDocument& doc, const char* name, float depth, float h0, float h1, const Rgba& colour)
{
    Part part;
    part.material = doc.Material(name, colour);
    const float mid = (h0 + h1) * 0.5f + 0.02f;
    const Vec3 a{0, h0, 0}, b{0, mid, depth * 0.5f}, c{0, h1, depth};
    const Vec3 profile[3] = {a, b, c};
    for (int i = 0; i < 2; ++i) {
        const Vec3 p = profile[i], q = profile[i + 1];
        const Vec3 n = Normalize(Cross(Vec3{1, 0, 0}, q - p));
        part.AddQuad({p, p + Vec3{1, 0, 0}, q + Vec3{1, 0, 0}, q}, {-n.x, -n.y, -n.z}, colour);
    }
    return AddPropNode(doc, name, -1, {}, {part}) >= 0;
}

bool BuildMorph(GltfDocument& doc)
{
    Part part;
    part.material = doc.Material("morph", {0.8f, 0.8f, 0.8f, 1});
    part.AddQuad({Vec3{-1, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 2, 0}, Vec3{-1, 2, 0}}, Vec3{0, 0, 1}, {0.8f, 0.8f, 0.8f, 1});
    std::vector<Vec3> raise, widen;
    for (const Vertex& v : part.vertices) {
        raise.push_back(v.position.y > 1 ? Vec3{0, 1, 0} : Vec3{0, 0, 0});
        widen.push_back(v.position.x > 0 ? Vec3{1, 0, 0} : Vec3{0, 0, 0});
    }
    part.targets = {raise, widen};
    return AddPropNode(doc, "morph", -1, {}, {part}) >= 0;
}

// The first-person hands: node "hands" holds both hands round the grip,
// node "club" (its pair) is where the club hangs. The leading hand wears the
// glove ("hands"), the other is bare ("base_hands"); a left-hander's model
// is the mirror image across x = 0.
bool BuildHands(GltfDocument& doc, bool left)
{
    const float m = left ? -1.0f : 1.0f;
    Part glove;
    glove.material = doc.Material("hands", {1.0f, 1.0f, 1.0f, 1});
    glove.AddBlock({m * 0.02f, 0.05f, 0}, {0.035f, 0, 0}, {0, 0.045f, 0}, {0, 0, 0.03f}, {1.0f, 1.0f, 1.0f, 1});
    Part bare;
    bare.material = doc.Material("base_hands", {0.80f, 0.55f, 0.40f, 1});
    bare.AddBlock({m * -0.02f, -0.04f, 0}, {0.035f, 0, 0}, {0, 0.045f, 0}, {0, 0, 0.03f}, {0.80f, 0.55f, 0.40f, 1});
    const int hands = AddPropNode(doc, "hands", -1, {}, {glove, bare});
    return hands >= 0 && doc.AddNode("club", -1, {}) >= 0;
}

// A ring about the y axis seen from inside: faces and normals turned inward.
void TurnInward(Part& part)
{
    for (size_t i = 0; i + 2 < part.indices.size(); i += 3)
        std::swap(part.indices[i + 1], part.indices[i + 2]);
    for (Vertex& v : part.vertices)
        v.normal = v.normal * -1.0f;
}

// The sky dome: elevations from 5 degrees below the horizon to the zenith
// on an ellipse of radius kSkyRadius across and kSkyHeight up, so the
// horizon lies farther away than the zenith, as the atmosphere does.
bool BuildSkyDome(GltfDocument& doc)
{
    constexpr float kSkyRadius = 3500.0f;
    constexpr float kSkyHeight = 800.0f;
    constexpr int kSkyStacks = 24;
    constexpr float kHalfPi = 1.57079632679f;
    constexpr float kBelow = -0.0872665f;  // 5 degrees
    Part part;
    part.material = doc.Material("sky$sky", kWhite);
    std::vector<LatheBand> bands;
    for (int i = 0; i < kSkyStacks; ++i) {
        const float a0 = kBelow + (kHalfPi - kBelow) * float(i) / float(kSkyStacks);
        const float a1 = kBelow + (kHalfPi - kBelow) * float(i + 1) / float(kSkyStacks);
        LatheBand b;
        b.r0 = kSkyRadius * std::cos(a0);
        b.y0 = kSkyHeight * std::sin(a0);
        b.r1 = i + 1 == kSkyStacks ? 0.0f : kSkyRadius * std::cos(a1);
        b.y1 = kSkyHeight * std::sin(a1);
        b.color = kWhite;
        bands.push_back(b);
    }
    // A skirt hangs straight down from the lowest ring, so that a camera high
    // over the course never sees past the sky's edge below the far ground.
    LatheBand skirt;
    skirt.r0 = skirt.r1 = bands.front().r0;
    skirt.y0 = -kSkyHeight * 2.0f;
    skirt.y1 = bands.front().y0;
    skirt.color = kWhite;
    bands.insert(bands.begin(), skirt);
    part.AddLathe(bands, 48);
    // Seen from inside: faces and normals turned inward, so the model's
    // usual back-face culling keeps them.
    TurnInward(part);
    return AddPropNode(doc, "sky_dome", -1, {}, {part}) >= 0;
}

// The cloud layer: a grid across the square, y up, its faces turned down to
// the eye below; the texture tiles four times across, and the vertex alpha
// fades it out between kFadeFrom and the edge, inside the dome all round.
bool BuildSkyCloud(GltfDocument& doc)
{
    constexpr float kHalf = 2500.0f, kHeight = 500.0f, kFadeFrom = 1700.0f;
    constexpr int kCells = 20;
    Part part;
    part.colored = true;
    part.lit = false;
    part.material = doc.Material("sky_cloud", kWhite);
    doc.SetMaterialTexture(part.material, "//Sky/clouds");
    doc.SetMaterialBlended(part.material);
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i) {
            Vertex v;
            v.position = {-kHalf + 2 * kHalf * float(i) / kCells, kHeight, -kHalf + 2 * kHalf * float(j) / kCells};
            v.normal = {0, -1, 0};
            v.u = 4.0f * float(i) / kCells;
            v.v = 4.0f * float(j) / kCells;
            const float r = std::sqrt(v.position.x * v.position.x + v.position.z * v.position.z);
            v.color = {1, 1, 1, std::clamp((kHalf - r) / (kHalf - kFadeFrom), 0.0f, 1.0f)};
            part.AddVertex(v);
        }
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            const auto at = [](int x, int y) { return uint16_t(y * (kCells + 1) + x); };
            part.AddTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            part.AddTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return AddPropNode(doc, "sky_cloud", -1, {}, {part}) >= 0;
}

// The haze: the texture's top row (v 0) at the ring's top, its bottom row
// at the foot.
bool BuildSkyHaze(GltfDocument& doc)
{
    constexpr float kRadius = 2500.0f;
    Part part;
    part.lit = false;
    part.material = doc.Material("sky_haze", kWhite);
    doc.SetMaterialTexture(part.material, "//Sky/haze");
    doc.SetMaterialBlended(part.material);
    LatheBand band{kRadius, -50.0f, kRadius, 250.0f};
    part.AddLathe({band}, 48);
    TurnInward(part);
    return AddPropNode(doc, "sky_haze", -1, {}, {part}) >= 0;
}

// The sun's glow: one square, its texture blended over the sky by its alpha.
bool BuildSkySun(GltfDocument& doc)
{
    constexpr float kHalf = 250.0f;
    Part part;
    part.lit = false;
    part.material = doc.Material("sky_sun", kWhite);
    doc.SetMaterialTexture(part.material, "//Sky/flare");
    doc.SetMaterialBlended(part.material);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
        Vertex v;
        v.position = {c[0] * kHalf, c[1] * kHalf, 0};
        v.normal = {0, 0, -1};
        v.u = (c[0] + 1) * 0.5f;
        v.v = (1 - c[1]) * 0.5f;
        part.AddVertex(v);
    }
    part.AddTriangle(0, 1, 2);
    part.AddTriangle(0, 2, 3);
    return AddPropNode(doc, "sky_sun", -1, {}, {part}) >= 0;
}

// The far hills: a ring of quads whose tops rise and fall with two waves
// around the ring, darker at the foot.
bool BuildSkyRidge(GltfDocument& doc)
{
    constexpr float kRadius = 2800.0f, kTwoPi = 6.2831853f;
    constexpr int kSectors = 96;
    // Blue-grey, as hills that far look through the air.
    const Rgba top{0.50f, 0.56f, 0.62f, 1}, foot{0.40f, 0.46f, 0.52f, 1};
    Part part;
    part.colored = true;
    part.lit = false;
    part.material = doc.Material("sky_ridge", kWhite);
    for (int i = 0; i <= kSectors; ++i) {
        const float a = kTwoPi * float(i) / kSectors;
        const float height = 90.0f + 45.0f * std::sin(3.0f * a) + 25.0f * std::sin(7.0f * a + 1.3f);
        const Vec3 out{std::cos(a), 0, std::sin(a)};
        Vertex low, high;
        low.position = out * kRadius + Vec3{0, -60.0f, 0};
        high.position = out * kRadius + Vec3{0, height, 0};
        low.normal = high.normal = out * -1.0f;
        low.color = foot;
        high.color = top;
        low.u = high.u = float(i) / kSectors;
        high.v = 0;
        low.v = 1;
        part.AddVertex(low);
        part.AddVertex(high);
    }
    for (int i = 0; i < kSectors; ++i) {
        const uint16_t a = uint16_t(2 * i), b = uint16_t(2 * i + 1), c = uint16_t(2 * i + 2), d = uint16_t(2 * i + 3);
        part.AddTriangle(a, c, d);
        part.AddTriangle(a, d, b);
    }
    return AddPropNode(doc, "sky_ridge", -1, {}, {part}) >= 0;
}

// The aim label's card in the plane x = 0 (z up: y across, z up), 96 by 104
// label pixels at one centimetre each; the label texture is 128 pixels
// square and the card shows columns 16-112 and rows 12-116 of it. Seen
// from +x the left edge is y = -48, drawn from both sides by its material.
bool BuildShotTarget(GltfDocument& doc)
{
    constexpr float kHalfWidth = 0.48f, kHeight = 1.04f;
    constexpr float u0 = 16.0f / 128.0f, u1 = 112.0f / 128.0f, v0 = 12.0f / 128.0f, v1 = 116.0f / 128.0f;
    Part part;
    part.material = doc.Material("ShotTarget", kWhite);
    // glTF (x, y, z) is (x, z, -y) of the engine's axes: the engine's +y
    // (the card's right seen from +x) is glTF -z.
    const struct {
        Vec3 at;
        float u, v;
    } corners[4] = {{{0, 0, kHalfWidth}, u0, v1},
                    {{0, 0, -kHalfWidth}, u1, v1},
                    {{0, kHeight, -kHalfWidth}, u1, v0},
                    {{0, kHeight, kHalfWidth}, u0, v0}};
    uint16_t index[4];
    for (int i = 0; i < 4; ++i) {
        Vertex v;
        v.position = corners[i].at;
        v.normal = {1, 0, 0};
        v.u = corners[i].u;
        v.v = corners[i].v;
        index[i] = part.AddVertex(v);
    }
    part.AddTriangle(index[0], index[1], index[2]);
    part.AddTriangle(index[0], index[2], index[3]);
    return AddPropNode(doc, "ShotTarget", -1, {}, {part}) >= 0;
}

// A 1 m arrow along +x lying flat: a shaft and a wider head block.
bool BuildHelperArrow(GltfDocument& doc, const char* name, const Rgba& colour)
{
    Part part;
    part.material = doc.Material(name, colour);
    part.AddBlock({0.4f, 0, 0}, {0.4f, 0, 0}, {0, 0.01f, 0}, {0, 0, 0.015f}, colour);
    part.AddBlock({0.9f, 0, 0}, {0.1f, 0, 0}, {0, 0.01f, 0}, {0, 0, 0.05f}, colour);
    return AddPropNode(doc, name, -1, {}, {part}) >= 0;
}

// The HUD's wind arrow: a shaft and a stepped head, 1 m from tail to tip
// along -z, lying flat about the origin.
bool BuildWindArrow(GltfDocument& doc)
{
    constexpr Rgba kColour{1.0f, 0.85f, 0.1f, 1};
    Part part;
    part.material = doc.Material("wind_arrow", kColour);
    part.AddBlock({0, 0, 0.2f}, {0.06f, 0, 0}, {0, 0.02f, 0}, {0, 0, 0.3f}, kColour);
    part.AddBlock({0, 0, -0.2f}, {0.25f, 0, 0}, {0, 0.02f, 0}, {0, 0, 0.1f}, kColour);
    part.AddBlock({0, 0, -0.4f}, {0.12f, 0, 0}, {0, 0.02f, 0}, {0, 0, 0.1f}, kColour);
    return AddPropNode(doc, "wind_arrow", -1, {}, {part}) >= 0;
}

// The spin helper: a flat ring 1 m across about the origin with a marker
// block on its +x side.
bool BuildSpinRing(GltfDocument& doc)
{
    constexpr Rgba kColour{0.2f, 0.6f, 1.0f, 1};
    Part part;
    part.material = doc.Material("Spin", kColour);
    part.AddLathe({{0.45f, 0, 0.5f, 0, kColour}, {0.5f, 0, 0.5f, 0.01f, kColour}, {0.5f, 0.01f, 0.45f, 0.01f, kColour}},
                  24);
    part.AddBlock({0.5f, 0.005f, 0}, {0.04f, 0, 0}, {0, 0.01f, 0}, {0, 0, 0.04f}, kColour);
    return AddPropNode(doc, "Spin", -1, {}, {part}) >= 0;
}

struct Output {
    std::string file;
    std::function<bool(GltfDocument&)> build;
};

int Run(const std::filesystem::path& dir)
{
    static const Club kClubs[] = {
        {"driver", 1.10f, {0.05f, -1.10f + 0.025f, 0}, {0.06f, 0.025f, 0.05f}, {0.15f, 0.15f, 0.60f, 1}},
        {"iron", 0.95f, {0.035f, -0.95f + 0.028f, 0}, {0.04f, 0.028f, 0.006f}, {0.75f, 0.75f, 0.80f, 1}},
        {"putter", 0.86f, {0.05f, -0.86f + 0.012f, 0}, {0.06f, 0.012f, 0.015f}, {0.60f, 0.50f, 0.20f, 1}},
    };
    std::vector<Output> outputs = {
        {"golfball.gltf", BuildBall},   {"tee_object_01.gltf", BuildTee}, {"flagstick.gltf", BuildFlagstick},
        {"ballmarker.gltf", BuildBallMarker},
        {"cube.gltf", BuildCube},       {"golfer.gltf", BuildGolfer},
        {"golfer_anims.gltf", BuildGolferAnims},
        {"bench.gltf", BuildBench},     {"sign.gltf", BuildSign},
        {"divot_01.gltf", BuildDivot},
        {"morph.gltf", BuildMorph},     {"sky_dome.gltf", BuildSkyDome},
        {"sky_cloud.gltf", BuildSkyCloud}, {"sky_haze.gltf", BuildSkyHaze},
        {"sky_ridge.gltf", BuildSkyRidge}, {"sky_sun.gltf", BuildSkySun},
        {"shot_target.gltf", BuildShotTarget},
        {"swing_direction.gltf", [](GltfDocument& d) { return BuildHelperArrow(d, "swingDirection", {1.0f, 0.9f, 0.2f, 1}); }},
        {"club_normal.gltf", [](GltfDocument& d) { return BuildHelperArrow(d, "ClubNormal", {1.0f, 0.3f, 0.2f, 1}); }},
        {"spin.gltf", BuildSpinRing},
        {"wind_arrow.gltf", BuildWindArrow},
        {"hands.gltf", [](GltfDocument& d) { return BuildHands(d, false); }},
        {"hands_left.gltf", [](GltfDocument& d) { return BuildHands(d, true); }},
        {"loft_lip.gltf", [](GltfDocument& d) { return BuildLoftTemplate(d, "loft_lip", 0.6f, 0.25f, 0.0f, {0.29f, 0.55f, 0.21f, 1}); }},
        {"loft_bank.gltf", [](GltfDocument& d) { return BuildLoftTemplate(d, "loft_bank", 1.0f, 0.0f, -0.4f, {0.42f, 0.35f, 0.25f, 1}); }},
    };
    // Body, head and hands of a golfer (metres, y up).
    static const struct {
        const char* name;
        Vec3 centre, half;
    } kParts[] = {
        {"golfer_body", {0, 1.2f, 0}, {0.2f, 0.35f, 0.12f}},
        {"golfer_head", {0, 1.7f, 0}, {0.1f, 0.12f, 0.1f}},
        {"golfer_hands", {0, 0.9f, 0.2f}, {0.05f, 0.05f, 0.05f}},
    };
    for (const auto& p : kParts)
        outputs.push_back({std::string(p.name) + ".gltf",
                           [&p](GltfDocument& d) { return BuildGolferPart(d, p.name, p.centre, p.half); }});
    for (const std::string& name : GolferLookPartNames())
        outputs.push_back({name + ".gltf", [name](GltfDocument& d) { return BuildGolferLookPart(d, name); }});
    for (const std::string& name : CrowdMemberNames())
        outputs.push_back({"crowd_" + name + ".gltf", [name](GltfDocument& d) { return BuildCrowdMember(d, name); }});
    outputs.push_back({"crowd_anims.gltf", BuildCrowdAnims});
    outputs.push_back({"menu_items_anims.gltf", BuildMenuItemAnims});
    outputs.push_back({"wipe_panel.gltf", BuildWipePanel});
    outputs.push_back({"wipe_anims.gltf", BuildWipeAnims});
    for (const Club& c : kClubs) {
        outputs.push_back({"club_" + std::string(c.kind) + ".gltf", [&c](GltfDocument& d) { return BuildClub(d, c); }});
        // A left-hander's club: the head's toe towards -x.
        outputs.push_back({"club_" + std::string(c.kind) + "_left.gltf", [&c](GltfDocument& d) {
                               Club left = c;
                               left.headCenter.x = -left.headCenter.x;
                               return BuildClub(d, left);
                           }});
        for (bool left : {false, true})
            outputs.push_back({"hud_club_" + std::string(c.kind) + (left ? "_left" : "") + ".gltf",
                               [&c, left](GltfDocument& d) { return BuildHudClubHead(d, c, left); }});
    }

    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "modelgen: cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    for (const Output& out : outputs) {
        GltfDocument doc;
        if (!out.build(doc) || !doc.Write((dir / out.file).string()))
            return 1;
    }
    return 0;
}

}  // namespace
}  // namespace modelgen

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: modelgen <output folder>\n");
        return 2;
    }
    return modelgen::Run(argv[1]);
}
