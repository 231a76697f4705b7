#include "tools/modelgen/GolferAnims.h"

#include "tools/modelgen/Golfer.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace modelgen {
namespace {

using Quat = std::array<float, 4>;
using tinygltf::Value;

constexpr int kClub = kGolferBones;       // "iron", child of the left hand
constexpr int kBall = kGolferBones + 1;   // "ball", child of the root
constexpr float kFps = 30.0f;
constexpr Vec3 kBallRest{0, 0.0213f, 0.45f};

// Golfer bone numbers (Golfer.h).
enum : int {
    kRoot = 0, kPelvis = 1, kSpine1 = 2, kSpine2 = 3, kChest = 4, kHead = 5,
    kLUpperArm = 7, kLForeArm = 8, kLHand = 9,
    kRUpperArm = 12, kRForeArm = 13, kRHand = 14,
    kLThigh = 16, kLCalf = 17, kLFoot = 18,
    kRThigh = 20, kRCalf = 21, kRFoot = 22,
};

Quat Axis(Vec3 axis, float degrees)
{
    const float h = degrees * 3.14159265f / 360.0f, s = std::sin(h);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(h)};
}

Quat Mul(const Quat& a, const Quat& b)
{
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
            a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
            a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

constexpr Vec3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

// One key of an animation: the bones' rotations (identity unless set), the
// pelvis offset from its rest place and the ball's place.
struct Pose {
    std::map<int, Quat> rotation;
    Vec3 pelvis{};
    Vec3 ball = kBallRest;
    Vec3 root{};  // the root's place: at the ball, the golfer stands back from it
    Pose& Turn(int bone, Vec3 axis, float degrees)
    {
        const Quat q = Axis(axis, degrees);
        auto it = rotation.find(bone);
        rotation[bone] = it == rotation.end() ? q : Mul(it->second, q);
        return *this;
    }
};

struct Key {
    float frame;
    Pose pose;
};

// How far the hips come down, feet kept where they are, when the thigh
// turns by `thigh` degrees and the calf by `calf` more.
float LegDrop(float thigh, float calf)
{
    constexpr float kDegree = 0.0174532925f;
    const float thighLength = kGolferSkeleton[kLThigh].position.y - kGolferSkeleton[kLCalf].position.y;
    const float calfLength = kGolferSkeleton[kLCalf].position.y - kGolferSkeleton[kLFoot].position.y;
    return thighLength * (1.0f - std::cos(thigh * kDegree)) + calfLength * (1.0f - std::cos((thigh + calf) * kDegree));
}

// The address pose: bent at the hips, arms hanging to the club.
Pose Address()
{
    Pose p;
    p.Turn(kSpine1, kX, 28).Turn(kHead, kX, 15);
    p.Turn(kLUpperArm, kZ, -70).Turn(kLUpperArm, kY, -20).Turn(kRUpperArm, kZ, 70).Turn(kRUpperArm, kY, 20);
    constexpr float kThighTurn = -10.0f, kCalfTurn = 12.0f;
    p.Turn(kLThigh, kX, kThighTurn).Turn(kRThigh, kX, kThighTurn).Turn(kLCalf, kX, kCalfTurn).Turn(kRCalf, kX, kCalfTurn);
    p.Turn(kClub, kZ, -20);
    // The pelvis sinks by what the bent legs lose in height, so the feet
    // stay on the ground.
    p.pelvis = {0, -LegDrop(kThighTurn, kCalfTurn), 0};
    // Poses at the ball have the ball at their origin.
    p.root = {0, 0, -kBallRest.z};
    return p;
}

// Standing upright with the arms hanging at the sides: the base of every
// clip played away from the ball (the bind pose holds the arms straight out).
Pose Standing()
{
    Pose p;
    p.Turn(kLUpperArm, kZ, -75).Turn(kRUpperArm, kZ, 75);
    return p;
}

// The address pose with the shoulders turned by `turn` degrees about the
// spine, the arms lifted by `lift` and the club cocked by `cock`.
Pose Swing(float turn, float lift, float cock, float hips)
{
    Pose p = Address();
    p.Turn(kPelvis, kY, hips).Turn(kChest, kY, turn - hips);
    p.Turn(kLUpperArm, kX, -lift).Turn(kRUpperArm, kX, -lift).Turn(kLForeArm, kZ, cock * 0.3f);
    p.Turn(kClub, kX, -cock);
    return p;
}

Value Number(double v) { return Value(v); }

// A sync event for each key frame of the swing.
Value SyncTrack(const std::vector<float>& frames, float last)
{
    static const char* const kNames[] = {"address", "takeaway", "top", "impact", "finish"};
    Value::Array events;
    for (size_t i = 0; i < frames.size(); ++i) {
        Value::Object e;
        e["frame"] = Number(frames[i]);
        e["name"] = Value(std::string(kNames[i]));
        e["dataFloat"] = Number(frames[i] / last);
        events.push_back(Value(e));
    }
    Value::Object t;
    t["name"] = Value(std::string("Sync"));
    t["events"] = Value(events);
    return Value(t);
}

// A phase map from one take's key frames to the other's: four entries per
// span between sync events, the other take's time by linear mapping.
Value PhaseTrack(const char* name, const std::vector<float>& from, const std::vector<float>& to)
{
    Value::Array events;
    for (size_t s = 0; s + 1 < from.size(); ++s)
        for (int i = 0; i < 4 || (s + 2 == from.size() && i == 4); ++i) {
            const float f = i / 4.0f;
            Value::Object e;
            e["frame"] = Number(from[s] + f * (from[s + 1] - from[s]));
            e["value"] = Number(to[s] + f * (to[s + 1] - to[s]));
            e["name"] = Value(std::string("phase"));
            events.push_back(Value(e));
        }
    Value::Object t;
    t["name"] = Value(std::string(name));
    t["events"] = Value(events);
    return Value(t);
}

Value Extras(uint32_t flags, const std::vector<Value>& tracks, float cue1 = -1, float cue2 = -1)
{
    Value::Object x;
    if (flags)
        x["flags"] = Value(int(flags));
    if (cue1 >= 0) {
        Value::Array cue{Number(cue1), Number(cue2)};
        x["cue"] = Value(cue);
    }
    if (!tracks.empty())
        x["tracks"] = Value(Value::Array(tracks));
    return Value(x);
}

// Channels for every bone that some key turns, the pelvis when it moves, the
// root when it stands off the origin and the ball when it leaves its place; `club` (when not empty) interpolates
// the club bone's rotation as a cubic spline with flat tangents.
void AddKeys(GltfDocument& doc, int anim, const std::vector<int>& nodes, const std::vector<Key>& keys,
             const std::string& interpolation, const std::string& club = "")
{
    std::vector<float> times;
    for (const Key& k : keys)
        times.push_back(k.frame / kFps);
    std::map<int, bool> turned;
    bool pelvis = false, ball = false, root = false;
    for (const Key& k : keys) {
        root = root || k.pose.root.x != 0 || k.pose.root.y != 0 || k.pose.root.z != 0;
        for (const auto& r : k.pose.rotation)
            turned[r.first] = true;
        pelvis = pelvis || k.pose.pelvis.x != 0 || k.pose.pelvis.y != 0 || k.pose.pelvis.z != 0;
        ball = ball || k.pose.ball.x != kBallRest.x || k.pose.ball.y != kBallRest.y || k.pose.ball.z != kBallRest.z;
    }
    for (const auto& t : turned) {
        const bool spline = t.first == kClub && !club.empty();
        std::vector<float> values;
        for (const Key& k : keys) {
            const auto it = k.pose.rotation.find(t.first);
            const Quat q = it == k.pose.rotation.end() ? Quat{0, 0, 0, 1} : it->second;
            if (spline)
                values.insert(values.end(), {0, 0, 0, 0});
            values.insert(values.end(), q.begin(), q.end());
            if (spline)
                values.insert(values.end(), {0, 0, 0, 0});
        }
        doc.AddChannel(anim, nodes[size_t(t.first)], "rotation", times, values, spline ? club : interpolation);
    }
    if (pelvis) {
        const Vec3 rest = kGolferSkeleton[kPelvis].position - kGolferSkeleton[kRoot].position;
        std::vector<float> values;
        for (const Key& k : keys) {
            const Vec3 p = rest + k.pose.pelvis;
            values.insert(values.end(), {p.x, p.y, p.z});
        }
        doc.AddChannel(anim, nodes[kPelvis], "translation", times, values, interpolation);
    }
    if (root) {
        std::vector<float> values;
        for (const Key& k : keys)
            values.insert(values.end(), {k.pose.root.x, k.pose.root.y, k.pose.root.z});
        doc.AddChannel(anim, nodes[kRoot], "translation", times, values, interpolation);
    }
    if (ball) {
        std::vector<float> values;
        for (const Key& k : keys)
            values.insert(values.end(), {k.pose.ball.x, k.pose.ball.y, k.pose.ball.z});
        doc.AddChannel(anim, nodes[kBall], "translation", times, values, "STEP");
    }
}

// An additive clip's translations: zero on every bone, so that adding it to
// a pose turns bones without moving them (each bone without a channel would
// otherwise add its own rest offset once more).
void AddZeroTranslations(GltfDocument& doc, int anim, const std::vector<int>& nodes, const std::vector<Key>& keys)
{
    std::vector<float> times, values;
    for (const Key& k : keys) {
        times.push_back(k.frame / kFps);
        values.insert(values.end(), {0, 0, 0});
    }
    for (int node : nodes)
        doc.AddChannel(anim, node, "translation", times, values, "STEP");
}

// A stride pose of the walk: legs and arms swung by `s` (-1 to 1).
Pose Stride(float s)
{
    Pose p;
    p.Turn(kLThigh, kX, 25 * s).Turn(kRThigh, kX, -25 * s).Turn(kLCalf, kX, 15 * (1 - s) * 0.5f);
    p.Turn(kRCalf, kX, 15 * (1 + s) * 0.5f).Turn(kLUpperArm, kZ, -75).Turn(kRUpperArm, kZ, 75);
    p.Turn(kLUpperArm, kY, 20 * s).Turn(kRUpperArm, kY, 20 * s);
    p.pelvis = {0, -0.02f * std::fabs(s), 0};
    return p;
}

// A bone's place and turn in the clip's frame for a pose, down the chain
// from the root as AddKeys keys it.
struct BoneFrame {
    Vec3 position;
    Quat turn{0, 0, 0, 1};
};

Vec3 Rotate(const Quat& q, Vec3 v)
{
    const Vec3 u{q[0], q[1], q[2]};
    return u * (2.0f * Dot(u, v)) + v * (q[3] * q[3] - Dot(u, u)) + Cross(u, v) * (2.0f * q[3]);
}

BoneFrame PoseBoneFrame(const Pose& pose, int bone)
{
    std::vector<int> chain;
    for (int b = bone; b >= 0; b = kGolferSkeleton[size_t(b)].parent)
        chain.push_back(b);
    const bool rootMoves = pose.root.x != 0 || pose.root.y != 0 || pose.root.z != 0;
    BoneFrame f;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const GolferBone& g = kGolferSkeleton[size_t(*it)];
        Vec3 local = g.parent < 0 ? g.position : g.position - kGolferSkeleton[size_t(g.parent)].position;
        if (*it == kRoot && rootMoves)
            local = pose.root;
        if (*it == kPelvis)
            local = local + pose.pelvis;
        const auto r = pose.rotation.find(*it);
        f.position = f.position + Rotate(f.turn, local);
        f.turn = Mul(f.turn, r == pose.rotation.end() ? Quat{0, 0, 0, 1} : r->second);
    }
    return f;
}

// The first-person hands' clip of a body clip's keys: node "hands" where
// the body's leading hand is, its pair "club" turned as the body's club.
void AddHandsKeys(GltfDocument& doc, int anim, int hands, int club, const std::vector<Key>& keys)
{
    std::vector<float> times, places, turns, clubTurns;
    for (const Key& k : keys) {
        times.push_back(k.frame / kFps);
        const BoneFrame f = PoseBoneFrame(k.pose, kLHand);
        places.insert(places.end(), {f.position.x, f.position.y, f.position.z});
        turns.insert(turns.end(), f.turn.begin(), f.turn.end());
        const auto r = k.pose.rotation.find(kClub);
        const Quat q = r == k.pose.rotation.end() ? Quat{0, 0, 0, 1} : r->second;
        clubTurns.insert(clubTurns.end(), q.begin(), q.end());
    }
    doc.AddChannel(anim, hands, "translation", times, places, "LINEAR");
    doc.AddChannel(anim, hands, "rotation", times, turns, "LINEAR");
    doc.AddChannel(anim, club, "rotation", times, clubTurns, "LINEAR");
}

}  // namespace

bool BuildGolferAnims(GltfDocument& doc)
{
    // The skeleton: golfer bones in animation order, then club and ball.
    std::vector<int> nodes;
    for (const GolferBone& b : kGolferSkeleton) {
        const Vec3 local = b.parent < 0 ? b.position : b.position - kGolferSkeleton[b.parent].position;
        nodes.push_back(doc.AddNode(b.name, b.parent < 0 ? -1 : nodes[size_t(b.parent)], local));
    }
    nodes.push_back(doc.AddNode("iron", nodes[kLHand], {0.06f, 0, 0}));
    nodes.push_back(doc.AddNode("ball", nodes[kRoot], kBallRest));
    // Arms 6-10 mirror 11-15, legs 16-19 mirror 20-23.
    auto mirror = [&](int a, int b) {
        Value::Object x, y;
        x["mirror"] = Value(std::string(kGolferSkeleton[size_t(b)].name));
        y["mirror"] = Value(std::string(kGolferSkeleton[size_t(a)].name));
        doc.Node(nodes[size_t(a)]).extras = Value(x);
        doc.Node(nodes[size_t(b)]).extras = Value(y);
    };
    for (int i = 0; i < 5; ++i)
        mirror(6 + i, 11 + i);
    for (int i = 0; i < 4; ++i)
        mirror(16 + i, 20 + i);
    const int camera = doc.AddNode("Camera01", -1, {1.5f, 1.6f, -3.0f});
    doc.Node(camera).camera = doc.AddCamera("Camera01", 0.8f);
    const int target = doc.AddNode("Camera01.Target", -1, {0, 1.0f, 0});
    const int loc = doc.AddNode("c_loc", -1);
    // The first-person hands: a skeleton of their own, the hands and their
    // club, as the hands model has them.
    const int hands = doc.AddNode("hands", -1, kGolferSkeleton[kLHand].position);
    const int handsClub = doc.AddNode("club", hands, {0.06f, 0, 0});

    const Pose rest = Standing();
    // idle: breathing, 2 s, cyclic.
    {
        Pose in = Standing().Turn(kChest, kX, -3).Turn(kHead, kY, 6);
        const int a = doc.AddAnimation("idle", Extras(0x8, {}));
        AddKeys(doc, a, nodes, {{0, Standing().Turn(kChest, kX, 0).Turn(kHead, kY, 0)}, {30, in},
                               {60, Standing().Turn(kChest, kX, 0).Turn(kHead, kY, 0)}}, "LINEAR");
    }
    // address: held.
    {
        const int a = doc.AddAnimation("address", Extras(0, {}));
        AddKeys(doc, a, nodes, {{0, Address()}, {30, Address()}}, "STEP");
    }
    // The full swing in two takes with the same key poses.
    const Pose swingPoses[5] = {Address(), Swing(35, 20, 20, 10), Swing(95, 90, 90, 40), Swing(-5, 0, 0, -20),
                                Swing(-100, 110, -60, -60)};
    const std::vector<float> back = {0, 15, 45, 54, 75}, fore = {0, 10, 30, 36, 55};
    const float backLast = 80, foreLast = 60;
    const std::vector<float> puttAt = {0, 8, 20, 28, 40};
    std::vector<Key> backKeys, puttKeys;
    for (int take = 0; take < 2; ++take) {
        const std::vector<float>& at = take == 0 ? back : fore;
        const float last = take == 0 ? backLast : foreLast;
        std::vector<Value> tracks = {SyncTrack(at, last), take == 0 ? PhaseTrack("ForePhase", back, fore)
                                                                    : PhaseTrack("BackPhase", fore, back)};
        const int a = doc.AddAnimation(take == 0 ? "swing BackSwing" : "swing ForeSwing",
                                       Extras(0, tracks, at[2], at[3]));
        std::vector<Key> keys;
        for (int k = 0; k < 5; ++k)
            keys.push_back({at[size_t(k)], swingPoses[k]});
        keys.push_back({last, swingPoses[4]});
        AddKeys(doc, a, nodes, keys, "LINEAR", "CUBICSPLINE");
        if (take == 0)
            backKeys = keys;
    }
    // putt: a short pendulum of the shoulders.
    {
        const std::vector<float>& at = puttAt;
        const Pose poses[5] = {Address(), Swing(8, 5, 0, 0), Swing(18, 10, 0, 0), Swing(0, 0, 0, 0),
                               Swing(-18, 10, 0, 0)};
        const int a = doc.AddAnimation("putt", Extras(0, {SyncTrack(at, 45)}));
        std::vector<Key> keys;
        for (int k = 0; k < 5; ++k)
            keys.push_back({at[size_t(k)], poses[k]});
        keys.push_back({45, poses[4]});
        AddKeys(doc, a, nodes, keys, "LINEAR");
        puttKeys = keys;
    }
    // walk: one cycle of two steps in 30 frames, in place; c_loc strides on.
    {
        const int a = doc.AddAnimation("walk", Extras(0x8, {}));
        AddKeys(doc, a, nodes, {{0, Stride(1)}, {7.5f, Stride(0)}, {15, Stride(-1)}, {22.5f, Stride(0)}, {30, Stride(1)}},
                "LINEAR");
        doc.AddChannel(a, loc, "translation", {0, 1}, {0, 0, 0, 0, 0, kWalkStride});
    }
    // look: the golfer looks down the line while the camera swings round.
    {
        const int a = doc.AddAnimation("look", Extras(0, {}));
        AddKeys(doc, a, nodes, {{0, rest}, {20, Standing().Turn(kHead, kY, 60).Turn(kChest, kY, 15)},
                               {60, Standing().Turn(kHead, kY, 60).Turn(kChest, kY, 15)}, {75, rest}},
                "LINEAR");
        doc.AddChannel(a, camera, "translation", {0, 1.25f, 2.5f}, {1.5f, 1.6f, -3.0f, 3.0f, 1.8f, 0.5f, 1.0f, 1.7f, 3.5f});
        doc.AddChannel(a, target, "translation", {0, 2.5f}, {0, 1.0f, 0, 0, 1.0f, 4.5f});
    }
    // pickup: bend, grab the ball at frame 30, stand up holding it.
    {
        Value::Object grab;
        grab["frame"] = Number(30);
        grab["name"] = Value(std::string("Ball"));
        Value::Object track;
        track["name"] = Value(std::string("Ball"));
        track["events"] = Value(Value::Array{Value(grab)});
        const int a = doc.AddAnimation("pickup", Extras(0, {Value(track)}));
        Pose bend = Pose{}.Turn(kSpine1, kX, 70).Turn(kRUpperArm, kZ, 80).Turn(kLThigh, kX, -30).Turn(kRThigh, kX, -30);
        bend.Turn(kLUpperArm, kZ, -75);
        bend.Turn(kLCalf, kX, 40).Turn(kRCalf, kX, 40);
        bend.pelvis = {0, -0.25f, 0};
        Pose up = Pose{}.Turn(kRUpperArm, kZ, 60).Turn(kRForeArm, kY, 90).Turn(kLUpperArm, kZ, -75);
        Pose held = bend, carried = up;
        held.ball = {-0.45f, 0.25f, 0.40f};
        carried.ball = {-0.60f, 1.05f, 0.25f};
        AddKeys(doc, a, nodes, {{0, rest}, {30, bend}, {31, held}, {60, carried}}, "LINEAR");
    }
    // idle stretch: the second idle, arms up and back down, cyclic.
    {
        const int a = doc.AddAnimation("idle stretch", Extras(0x8, {}));
        // Out to the sides on the way up and down: no key turns an arm by
        // half a turn or more from the last.
        const Pose out = Pose{}.Turn(kLUpperArm, kZ, 0).Turn(kRUpperArm, kZ, 0).Turn(kChest, kX, -4);
        const Pose up = Pose{}.Turn(kLUpperArm, kZ, 60).Turn(kRUpperArm, kZ, -60).Turn(kChest, kX, -8);
        AddKeys(doc, a, nodes,
                {{0, Standing().Turn(kChest, kX, 0)}, {15, out}, {30, up}, {45, out}, {60, Standing().Turn(kChest, kX, 0)}},
                "LINEAR");
    }
    // Reactions to a shot: head down, a nod, an arm punched up.
    {
        const Pose poses[3] = {Standing().Turn(kHead, kX, 30).Turn(kChest, kX, 15).Turn(kRForeArm, kZ, 0),
                               Standing().Turn(kHead, kX, 12).Turn(kChest, kX, 0).Turn(kRForeArm, kZ, 0),
                               Pose{}.Turn(kLUpperArm, kZ, -75).Turn(kRUpperArm, kZ, -120).Turn(kRForeArm, kZ, -40)
                                   .Turn(kHead, kX, -10).Turn(kChest, kX, 0)};
        // The punched arm passes out to the side on its way up.
        const Pose halfway = Pose{}.Turn(kLUpperArm, kZ, -75).Turn(kRUpperArm, kZ, -20).Turn(kRForeArm, kZ, -20)
                                 .Turn(kHead, kX, -5).Turn(kChest, kX, 0);
        const char* const names[3] = {"react bad", "react ok", "react good"};
        for (int r = 0; r < 3; ++r) {
            const int a = doc.AddAnimation(names[r], Extras(0, {}));
            Pose start = Standing().Turn(kHead, kX, 0).Turn(kChest, kX, 0).Turn(kRForeArm, kZ, 0);
            if (r == 2)
                AddKeys(doc, a, nodes, {{0, start}, {7, halfway}, {15, poses[r]}, {44, poses[r]}}, "LINEAR");
            else
                AddKeys(doc, a, nodes, {{0, start}, {15, poses[r]}, {44, poses[r]}}, "LINEAR");
        }
    }
    // lean: a held side bend of the spine, added over the address.
    {
        const int a = doc.AddAnimation("lean", Extras(0, {}));
        const Pose lean = Pose{}.Turn(kSpine1, kZ, 6).Turn(kPelvis, kZ, -2);
        const std::vector<Key> keys = {{0, lean}, {1, lean}};
        AddKeys(doc, a, nodes, keys, "STEP");
        AddZeroTranslations(doc, a, nodes, keys);
    }
    // The first-person hands' swing and putt, on the swing's and the putt's
    // keys and sync events.
    AddHandsKeys(doc, doc.AddAnimation("hands swing", Extras(0, {SyncTrack(back, backLast)}, back[2], back[3])), hands,
                 handsClub, backKeys);
    AddHandsKeys(doc, doc.AddAnimation("hands putt", Extras(0, {SyncTrack(puttAt, 45)})), hands, handsClub, puttKeys);
    return true;
}

}  // namespace modelgen
