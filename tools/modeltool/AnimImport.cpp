// glTF animation import of the model tool. Samplers are checked whole
// (times, counts, kinds) before anything is resampled.
#include "tools/modeltool/AnimImport.h"

#include "tools/modeltool/GltfImport.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace modeltool {
namespace {

// The most frames one animation may have (ten minutes).
constexpr double kMaxFrames = 18000;

// Second half of the Channels key, so each node can have at most one sampler for each of these
// three properties.
enum class Path { kTranslation, kRotation, kScale };

// The decoded form of one glTF sampler. Evaluate indexes it without checks and relies on what
// ReadSampler has established: at least one key, strictly rising times, and exactly as many values
// as the keys, kind and width call for.
struct Sampler {
    enum Kind { kStep, kLinear, kCubic } kind = kLinear;
    std::vector<float> times;
    std::vector<float> values;  // per key (in-tangent, value, out-tangent for cubic splines)
    int width = 3;
};

using Channels = std::map<std::pair<int, Path>, Sampler>;

// glTF's interpolation of one sampler at time t; rotations slerped (the
// shorter way) and splines normalised.
void Evaluate(const Sampler& s, double t, bool rotation, double* out)
{
    const size_t n = s.times.size();
    const int w = s.width;
    // A cubic key holds three groups of w numbers, the other kinds one. For a cubic rotation the
    // stride is 12 and the value starts at 4, so the value of key 2 begins at 2 * 12 + 4 = 28.
    const size_t stride = s.kind == Sampler::kCubic ? size_t(3 * w) : size_t(w);
    const size_t valueAt = s.kind == Sampler::kCubic ? size_t(w) : 0;
    auto value = [&](size_t k, int c) { return double(s.values[k * stride + valueAt + size_t(c)]); };
    // Outside the key range the nearest key's value is held. Once this test and the next one are
    // passed, there are at least two keys and t lies strictly between the first and the last, so
    // both k and k + 1 below are valid keys.
    if (t <= s.times[0] || n == 1) {
        for (int c = 0; c < w; ++c)
            out[c] = value(0, c);
        return;
    }
    if (t >= s.times[n - 1]) {
        for (int c = 0; c < w; ++c)
            out[c] = value(n - 1, c);
        return;
    }
    // Compared as doubles: t just below the last key may round to it as a float.
    const size_t k = size_t(std::upper_bound(s.times.begin(), s.times.end(), t,
                                             [](double x, float key) { return x < double(key); }) -
                            s.times.begin()) - 1;
    // With times 0, 0.5, 1 and t = 0.6, the search stops at index 2, so k = 1, t0 = 0.5, t1 = 1
    // and u = 0.2. The division is sound because strictly rising times keep td above zero.
    const double t0 = s.times[k], t1 = s.times[k + 1], td = t1 - t0;
    const double u = (t - t0) / td;
    // A step holds the left key until the next one is reached. Like the held ends above, it
    // returns the stored key as it is, without the normalising at the bottom.
    if (s.kind == Sampler::kStep) {
        for (int c = 0; c < w; ++c)
            out[c] = value(k, c);
        return;
    }
    if (s.kind == Sampler::kCubic) {
        // Cubic Hermite weights. At u = 0 only h00 is 1 and at u = 1 only h01 is, so the curve
        // passes through its keys; at u = 0.5 the values weigh 0.5 each and the tangents 0.125 and
        // -0.125.
        const double u2 = u * u, u3 = u2 * u;
        const double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
        for (int c = 0; c < w; ++c) {
            // The segment uses the tangent leaving the left key (its third group) and the one
            // entering the right key (its first group). glTF tangents are per second, so both are
            // multiplied by the segment length td below.
            const double outTangent = s.values[k * stride + 2 * size_t(w) + size_t(c)];
            const double inTangent = s.values[(k + 1) * stride + size_t(c)];
            out[c] = h00 * value(k, c) + h10 * td * outTangent + h01 * value(k + 1, c) + h11 * td * inTangent;
        }
    } else if (!rotation) {
        for (int c = 0; c < w; ++c)
            out[c] = value(k, c) + u * (value(k + 1, c) - value(k, c));
        return;
    } else {
        // d becomes the dot product of the two quaternions, the cosine of the angle between them.
        double a[4], b[4], d = 0;
        for (int c = 0; c < 4; ++c)
            a[c] = value(k, c), b[c] = value(k + 1, c), d += a[c] * b[c];
        // q and -q are the same rotation. A negative dot product means that b is on the far side,
        // so flipping its sign makes the blend take the shorter way.
        if (d < 0) {
            d = -d;
            for (double& v : b)
                v = -v;
        }
        double wa = 1 - u, wb = u;
        // For nearly equal keys sn approaches zero and the divisions would lose all precision, so
        // the linear weights are kept. At d = 0 and u = 0.5 the angle is 90 degrees and both
        // weights are about 0.707.
        if (d < 0.9999995) {
            const double angle = std::acos(std::min(d, 1.0)), sn = std::sin(angle);
            wa = std::sin((1 - u) * angle) / sn;
            wb = std::sin(u * angle) / sn;
        }
        for (int c = 0; c < 4; ++c)
            out[c] = wa * a[c] + wb * b[c];
    }
    // Only splines and slerped rotations get here. Blending components does not keep the length at
    // 1, so it is restored; a quaternion of length zero becomes the identity.
    if (rotation) {
        const double len = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
        for (int c = 0; c < 4; ++c)
            out[c] = len > 0 ? out[c] / len : (c == 3 ? 1 : 0);
    }
}

// Anything other than a string reads as empty. Callers use that: an empty mirror or track name is
// then refused, while an event name may stay empty.
std::string Text(const tinygltf::Value& v) { return v.IsString() ? v.Get<std::string>() : std::string(); }

// False for a non-number, which leaves *out untouched, and for an infinity or NaN, which is
// already stored in *out by then. Callers must therefore use the result only after a true return.
bool Number(const tinygltf::Value& v, double* out)
{
    if (!v.IsNumber())
        return false;
    *out = v.GetNumberAsDouble();
    return std::isfinite(*out);
}

// Carries the state of one import. Hierarchy has to run first, since the skeleton and clip steps
// look nodes up in the parent and root tables it fills. Each animation then adds one clip and, if
// no earlier one fits, a skeleton. An object is meant for a single Run because the root list is
// appended to and not cleared. The model, document and error string belong to the caller and must
// outlive it.
class AnimImporter {
public:
    AnimImporter(const tinygltf::Model& m, AnimDocument* doc, std::string* error) : m_m(m), m_doc(doc), m_error(error)
    {
    }

    bool Run()
    {
        if (m_m.animations.empty())
            return Fail("the file holds no animation");
        if (!Hierarchy())
            return false;
        // The first failure ends the import; clips of the animations before it are already in the
        // document.
        for (size_t a = 0; a < m_m.animations.size(); ++a)
            if (!Animation(a))
                return false;
        return true;
    }

private:
    // The comma operator stores the message and then yields false, so a caller can report and
    // leave in one return statement.
    bool Fail(const std::string& why) { return *m_error = why, false; }

    // A nameless node is known by its index, such as "node7". Bone names and the mirror lookup
    // both come through here, so a mirror can refer to a nameless node in that way, and the result
    // is never empty.
    std::string NodeName(int n) const
    {
        const std::string& s = m_m.nodes[size_t(n)].name;
        return s.empty() ? "node" + std::to_string(n) : s;
    }

    // Parents of the nodes, the roots in scene order and every node's root.
    bool Hierarchy()
    {
        const size_t n = m_m.nodes.size();
        m_parent.assign(n, -1);
        for (size_t i = 0; i < n; ++i)
            for (int c : m_m.nodes[i].children) {
                // A parent that is already set means the child is listed twice or under two nodes.
                // Refusing it leaves each node with at most one parent, which the climb to the
                // root below depends on.
                if (c < 0 || size_t(c) >= n || m_parent[size_t(c)] != -1 || size_t(c) == i)
                    return Fail("the node tree is not a tree");
                m_parent[size_t(c)] = int(i);
            }
        m_root.assign(n, -1);
        for (size_t i = 0; i < n; ++i) {
            int r = int(i);
            // Climbs to the node without a parent. A path through n nodes has at most n - 1 steps,
            // so a count beyond n can only come from nodes that are each other's ancestors.
            for (size_t steps = 0; m_parent[size_t(r)] >= 0; ++steps) {
                if (steps > n)
                    return Fail("the node tree has a loop");
                r = m_parent[size_t(r)];
            }
            m_root[i] = r;
        }
        if (!m_m.scenes.empty()) {
            // Without a default scene the first one is used.
            const size_t s = m_m.defaultScene >= 0 ? size_t(m_m.defaultScene) : 0;
            if (s >= m_m.scenes.size())
                return Fail("the default scene does not exist");
            // Only parentless nodes may be listed, because Skeleton collects a hierarchy by
            // comparing each node's topmost ancestor with the root given here.
            for (int r : m_m.scenes[s].nodes) {
                if (r < 0 || size_t(r) >= n || m_parent[size_t(r)] != -1)
                    return Fail("a scene names a node that is not a root");
                m_roots.push_back(r);
            }
        } else {
            // A file without scenes offers every parentless node, in node order.
            for (size_t i = 0; i < n; ++i)
                if (m_parent[i] < 0)
                    m_roots.push_back(int(i));
        }
        return true;
    }

    // Fills `out` and establishes everything Evaluate takes for granted. It returns false with the
    // reason in the error string.
    bool ReadSampler(const tinygltf::Animation& anim, int index, Path path, Sampler* out)
    {
        if (index < 0 || size_t(index) >= anim.samplers.size())
            return Fail("animation " + anim.name + " names a sampler that does not exist");
        const tinygltf::AnimationSampler& s = anim.samplers[size_t(index)];
        if (s.interpolation == "STEP")
            out->kind = Sampler::kStep;
        else if (s.interpolation == "LINEAR" || s.interpolation.empty())
            out->kind = Sampler::kLinear;
        else if (s.interpolation == "CUBICSPLINE")
            out->kind = Sampler::kCubic;
        else
            return Fail("animation " + anim.name + " has the unknown interpolation \"" + s.interpolation + "\"");
        out->width = path == Path::kRotation ? 4 : 3;
        // ReadAccessor is handed the error string itself, so no message is set here.
        if (!ReadAccessor(m_m, s.input, 1, &out->times, m_error) ||
            !ReadAccessor(m_m, s.output, out->width, &out->values, m_error))
            return false;
        if (out->times.empty())
            return Fail("animation " + anim.name + " has a sampler without keys");
        // The comparisons are negated so that a NaN, for which every comparison is false, is
        // refused as well. Equal times are refused too, since they would give Evaluate a segment
        // of length zero.
        for (size_t i = 0; i < out->times.size(); ++i)
            if (!(out->times[i] >= 0) || (i > 0 && !(out->times[i] > out->times[i - 1])))
                return Fail("animation " + anim.name + " has key times that do not rise");
        const size_t per = out->kind == Sampler::kCubic ? 3 : 1;
        // Five cubic rotation keys need 5 * 3 * 4 = 60 values, five linear translation keys 5 * 1
        // * 3 = 15.
        if (out->values.size() != out->times.size() * per * size_t(out->width))
            return Fail("animation " + anim.name + " has a sampler whose values do not match its times");
        // The times rise, so checking the last is enough. An infinite last time also ends here.
        if (out->times.back() * kAnimRate > kMaxFrames)
            return Fail("animation " + anim.name + " is longer than ten minutes");
        return true;
    }

    // The node's own translation, rotation and scale; false for a matrix.
    bool Rest(int node, double t[3], double r[4], double s[3])
    {
        const tinygltf::Node& n = m_m.nodes[size_t(node)];
        if (!n.matrix.empty())
            return Fail("bone " + NodeName(node) + " is placed by a matrix; give translation, rotation and scale");
        // Parts the node leaves out take glTF's defaults: no translation, a scale of 1 and the
        // identity rotation.
        for (int c = 0; c < 3; ++c) {
            t[c] = n.translation.size() == 3 ? n.translation[size_t(c)] : 0;
            s[c] = n.scale.size() == 3 ? n.scale[size_t(c)] : 1;
        }
        for (int c = 0; c < 4; ++c)
            r[c] = n.rotation.size() == 4 ? n.rotation[size_t(c)] : (c == 3 ? 1 : 0);
        // One loop covers all three parts; c < 3 keeps the fourth round to the rotation, as the
        // other two arrays have only three entries.
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(r[c]) || (c < 3 && (!std::isfinite(t[c]) || !std::isfinite(s[c]))))
                return Fail("bone " + NodeName(node) + " has a value that is not finite");
        return true;
    }

    // The skeleton of the hierarchies in `roots`: bones in node order within
    // each hierarchy with every parent moved before its children.
    bool Skeleton(const std::vector<int>& roots, int* index)
    {
        // Node indices in bone order. This list also identifies the skeleton when looking for one
        // to share.
        std::vector<int> nodes;
        for (int r : roots) {
            std::vector<int> members;
            for (size_t i = 0; i < m_m.nodes.size(); ++i)
                if (m_root[i] == r)
                    members.push_back(int(i));
            std::vector<bool> placed(m_m.nodes.size());
            // Each pass places the nodes whose parent is already placed and keeps the rest for the
            // next. If node 0 hangs under 1 and 1 under root 2, the passes place 2, then 1, then
            // 0. Every member leads up to r, so each pass places at least one node and the loop
            // ends.
            while (!members.empty()) {
                std::vector<int> rest;
                for (int n : members) {
                    // The root test has to come first: a root's parent is -1 and must not be used
                    // as an index.
                    if (n == r || placed[size_t(m_parent[size_t(n)])]) {
                        nodes.push_back(n);
                        placed[size_t(n)] = true;
                    } else {
                        rest.push_back(n);
                    }
                }
                members.swap(rest);
            }
        }
        if (nodes.size() > 65535)
            return Fail("a skeleton has more than 65535 bones");
        // Animations that move the same hierarchies share one skeleton. The lists are built in a
        // fixed order, so the same set of roots gives an equal list.
        for (size_t i = 0; i < m_doc->skeletons.size(); ++i)
            if (m_doc->skeletons[i].nodes == nodes)
                return *index = int(i), true;
        AnimSkeleton sk;
        sk.nodes = nodes;
        // Bones refer to each other by position in the skeleton and not by node index, so parents
        // have to be translated.
        std::map<int, int> boneOf;
        for (size_t b = 0; b < nodes.size(); ++b)
            boneOf[nodes[b]] = int(b);
        for (size_t b = 0; b < nodes.size(); ++b) {
            const int n = nodes[b];
            AnimBone bone;
            bone.name = NodeName(n);
            if (bone.name.size() > 31)
                return Fail("bone name \"" + bone.name + "\" is longer than 31 characters");
            // The parent was placed earlier, so it is in the map and its bone index is lower than
            // b.
            bone.parent = m_parent[size_t(n)] < 0 ? -1 : boneOf[m_parent[size_t(n)]];
            // A bone is its own mirror unless the node's extras name another.
            bone.mirror = int32_t(b);
            const tinygltf::Value& extras = m_m.nodes[size_t(n)].extras;
            if (extras.IsObject() && extras.Has("mirror")) {
                const std::string other = Text(extras.Get("mirror"));
                // Cleared so that a name without a match can be told apart from bone 0. If several
                // bones share the name, the last one is taken.
                bone.mirror = -1;
                for (size_t o = 0; o < nodes.size(); ++o)
                    if (NodeName(nodes[o]) == other)
                        bone.mirror = int32_t(o);
                if (bone.mirror < 0)
                    return Fail("bone " + bone.name + " names the mirror bone \"" + other +
                                "\" that its skeleton does not have");
            }
            // Rest checks and returns the rotation too, but only translation and scale are stored
            // in the bone.
            double t[3], r[4], s[3];
            if (!Rest(n, t, r, s))
                return false;
            bone.translation = AnimPoint(t);
            bone.scale = AnimScale(s);
            sk.bones.push_back(bone);
        }
        // Added only after every bone has passed, so a failure leaves no partial skeleton in the
        // document.
        m_doc->skeletons.push_back(std::move(sk));
        *index = int(m_doc->skeletons.size() - 1);
        return true;
    }

    // The clip's frame rate: extras "rate", 1 to 240 frames per second;
    // 30 without it.
    bool Rate(const tinygltf::Value& x, AnimClip* clip)
    {
        double v;
        // Without the extra, the clip keeps the rate it was created with.
        if (!x.IsObject() || !x.Has("rate"))
            return true;
        if (!Number(x.Get("rate"), &v) || !(v >= 1 && v <= 240))
            return Fail("animation " + clip->name + " has a bad frame rate");
        clip->rate = float(v);
        return true;
    }

    // Reads the optional id, flags, cue and event tracks. Name and frame count of the clip must
    // already be set: the first goes into the messages, the second bounds the event frames.
    bool Extras(const tinygltf::Value& x, AnimClip* clip)
    {
        if (!x.IsObject())
            return true;
        double v;
        if (x.Has("id")) {
            // The range is checked before the cast, as converting an out-of-range double to
            // uint32_t is undefined. A fraction is cut off, so 7.9 gives 7.
            if (!Number(x.Get("id"), &v) || v < 0 || v > 4294967295.0)
                return Fail("animation " + clip->name + " has a bad id");
            clip->id = uint32_t(v);
        }
        if (x.Has("flags")) {
            if (!Number(x.Get("flags"), &v) || v < 0 || v > 4294967295.0)
                return Fail("animation " + clip->name + " has bad flags");
            // The file's value replaces the earlier flags, but kAnimEngineRotations stays set
            // whatever the file says.
            clip->flags = uint32_t(v) | kAnimEngineRotations;
        }
        if (x.Has("cue")) {
            const tinygltf::Value& c = x.Get("cue");
            if (!c.IsArray() || c.ArrayLen() != 2)
                return Fail("animation " + clip->name + " needs two cue frames");
            for (int i = 0; i < 2; ++i) {
                if (!Number(c.Get(i), &v))
                    return Fail("animation " + clip->name + " has a bad cue frame");
                clip->cue[size_t(i)] = float(v);
            }
        }
        if (!x.Has("tracks"))
            return true;
        const tinygltf::Value& tracks = x.Get("tracks");
        if (!tracks.IsArray())
            return Fail("animation " + clip->name + ": \"tracks\" is not a list");
        // Frames count from 0. In a clip of 31 frames an event at 30 is accepted and one at 30.5
        // refused; fractions inside the range are kept.
        const float last = float(clip->frames - 1);
        for (size_t i = 0; i < tracks.ArrayLen(); ++i) {
            const tinygltf::Value& t = tracks.Get(int(i));
            AnimEventTrack track;
            track.name = t.IsObject() && t.Has("name") ? Text(t.Get("name")) : "";
            // A track that is not an object has an empty name and is refused here, so the lookups
            // below can rely on an object.
            if (track.name.empty() || track.name.size() > 31)
                return Fail("animation " + clip->name + " has an event track without a name of 1 to 31 characters");
            // An empty list reads as no value.
            const tinygltf::Value& events = t.Get("events");
            // The length limit keeps the index within an int, which the array access takes.
            if ((!events.IsArray() && events.Type() != tinygltf::NULL_TYPE) || events.ArrayLen() > 0x7FFFFFF)
                return Fail("event track " + track.name + " has no list of events");
            for (size_t e = 0; e < events.ArrayLen(); ++e) {
                const tinygltf::Value& ev = events.Get(int(e));
                AnimEvent out;
                // The object test must come first, since the frame is looked up by key.
                if (!ev.IsObject() || !Number(ev.Get("frame"), &v) || v < 0 || v > last)
                    return Fail("event track " + track.name + " has an event outside the animation's frames");
                out.frame = float(v);
                out.name = Text(ev.Get("name"));
                if (out.name.size() > 63)
                    return Fail("event track " + track.name + " has an event name longer than 63 characters");
                // An event has a single data word. If both keys are present, "data" is used and
                // "dataFloat" is not read.
                if (ev.Has("data")) {
                    if (!Number(ev.Get("data"), &v) || v < 0 || v > 4294967295.0 || v != std::floor(v))
                        return Fail("event track " + track.name + " has a data word that is not a 32-bit number");
                    out.data = uint32_t(v);
                } else if (ev.Has("dataFloat")) {
                    if (!Number(ev.Get("dataFloat"), &v))
                        return Fail("event track " + track.name + " has a bad data value");
                    const float f = float(v);
                    // Stores the float's bits and not its rounded value: 1.0 becomes 0x3F800000.
                    // memcpy does this without breaking the aliasing rules.
                    std::memcpy(&out.data, &f, 4);
                }
                // Both numbers are optional; a missing one leaves the event's default.
                for (const char* key : {"value", "duration"}) {
                    if (!ev.Has(key))
                        continue;
                    if (!Number(ev.Get(key), &v))
                        return Fail("event track " + track.name + " has a bad " + key);
                    (std::strcmp(key, "value") == 0 ? out.value : out.duration) = float(v);
                }
                track.events.push_back(out);
            }
            clip->tracks.push_back(std::move(track));
        }
        return true;
    }

    // Builds one clip: reads and checks all channels, finds the hierarchies they move, settles
    // skeleton, rate and length, and only then resamples every bone at each frame.
    bool Animation(size_t index)
    {
        const tinygltf::Animation& anim = m_m.animations[index];
        AnimClip clip;
        clip.name = anim.name.empty() ? "anim" + std::to_string(index) : anim.name;
        // The position in the file serves as the id unless the extras give one.
        clip.id = uint32_t(index);
        Channels channels;
        int loc = -1;
        double end = 0;
        for (const tinygltf::AnimationChannel& ch : anim.channels) {
            if (ch.target_path == "weights")
                continue;  // morph weights are not bone data
            Path path;
            if (ch.target_path == "translation")
                path = Path::kTranslation;
            else if (ch.target_path == "rotation")
                path = Path::kRotation;
            else if (ch.target_path == "scale")
                path = Path::kScale;
            else
                return Fail("animation " + clip.name + " moves the unknown property \"" + ch.target_path + "\"");
            if (ch.target_node < 0 || size_t(ch.target_node) >= m_m.nodes.size())
                return Fail("animation " + clip.name + " moves a node that does not exist");
            // Each channel decodes its own copy, even where channels share a sampler, because the
            // width depends on the property it drives.
            Sampler s;
            if (!ReadSampler(anim, ch.sampler, path, &s))
                return false;
            // emplace does not replace an existing entry, so a second channel for the same node
            // and property shows up as a failed insertion.
            if (!channels.emplace(std::make_pair(ch.target_node, path), s).second)
                return Fail("animation " + clip.name + " moves one property of a node twice");
            // The clip lasts until the latest key of any channel that is kept; skipped morph
            // weights do not lengthen it.
            end = std::max(end, double(s.times.back()));
            // This node becomes root motion and not a bone. With a parent it would belong to
            // another hierarchy, and with children it would leave bones without their root, so
            // both are refused.
            if (m_m.nodes[size_t(ch.target_node)].name == "c_loc") {
                if (m_parent[size_t(ch.target_node)] >= 0 || !m_m.nodes[size_t(ch.target_node)].children.empty())
                    return Fail("the motion node c_loc must be a root without children");
                loc = ch.target_node;
            }
        }
        std::vector<int> roots;
        // A hierarchy takes part as a whole once any of its nodes is moved. Going through the
        // scene's roots in order keeps the bone order independent of the channel order, and the
        // break adds each root once.
        for (int r : m_roots)
            if (r != loc)
                for (const auto& c : channels)
                    if (m_root[size_t(c.first.first)] == r) {
                        roots.push_back(r);
                        break;
                    }
        // Also reached when c_loc is the only thing that moves.
        if (roots.empty())
            return Fail("animation " + clip.name + " moves no bone of the scene");
        if (!Skeleton(roots, &clip.skeleton))
            return false;
        // The order matters: the frame count needs the rate, and Extras needs the frame count.
        if (!Rate(anim.extras, &clip))
            return false;
        // Rounds up so that the last key is covered, plus one for frame 0: one second at 30 frames
        // per second gives 31 frames. The small subtraction absorbs float noise: a key at 0.1 is
        // stored slightly above it and gives just over 3, which would otherwise round up to 4 and
        // add a frame.
        clip.frames = uint32_t(std::max(0.0, std::ceil(end * clip.rate - 1e-4))) + 1;
        if (!Extras(anim.extras, &clip))
            return false;

        // The reference stays valid because no skeleton is added in the loop below. Keys are
        // pushed in node order, so entry i of the clip's bones belongs to bone i of the skeleton.
        const AnimSkeleton& sk = m_doc->skeletons[size_t(clip.skeleton)];
        for (int node : sk.nodes) {
            AnimKeys keys;
            bool scaled = false;
            if (!Frames(channels, node, clip.frames, clip.rate, &keys, &scaled))
                return false;
            // Empty scale keys stand for a bone that has scale 1 throughout.
            if (!scaled)
                keys.scale.clear();
            const int camera = m_m.nodes[size_t(node)].camera;
            // The field of view comes from the camera itself and not from a channel, so the same
            // value is repeated for every frame.
            if (camera >= 0 && size_t(camera) < m_m.cameras.size() && m_m.cameras[size_t(camera)].type == "perspective")
                keys.pair.assign(clip.frames, {CameraTrackFov(m_m.cameras[size_t(camera)].perspective.yfov), 0.0f});
            clip.bones.push_back(std::move(keys));
        }
        if (loc >= 0) {
            // The motion node is resampled like a bone, but only its translation and rotation are
            // used.
            AnimKeys motion;
            bool scaled = false;
            if (!Frames(channels, loc, clip.frames, clip.rate, &motion, &scaled))
                return false;
            RootRecords(motion, &clip);
        }
        // The clip is added last, so a failed animation never leaves a partial one behind.
        m_doc->clips.push_back(std::move(clip));
        return true;
    }

    // The keys of one node at every frame, its own values where nothing moves them.
    bool Frames(const Channels& channels, int node, uint32_t frames, double rate, AnimKeys* keys, bool* scaled)
    {
        double rest[3][4];
        if (!Rest(node, rest[0], rest[1], rest[2]))
            return false;
        // The order matches the rest values filled above, and index 1 is what marks the rotation
        // for Evaluate below.
        const Path paths[3] = {Path::kTranslation, Path::kRotation, Path::kScale};
        const Sampler* samplers[3];
        for (int p = 0; p < 3; ++p) {
            const auto it = channels.find({node, paths[p]});
            samplers[p] = it == channels.end() ? nullptr : &it->second;
        }
        *scaled = samplers[2] || rest[2][0] != 1 || rest[2][1] != 1 || rest[2][2] != 1;
        // Frame f lies at f / rate seconds, so frame 45 at 30 frames per second is 1.5. The last
        // frame can fall after the last key, where Evaluate holds the final value.
        for (uint32_t f = 0; f < frames; ++f) {
            double v[3][4];
            for (int p = 0; p < 3; ++p) {
                if (samplers[p])
                    Evaluate(*samplers[p], f / double(rate), p == 1, v[p]);
                else
                    std::memcpy(v[p], rest[p], sizeof v[p]);
            }
            // Conversion to engine axes comes after interpolation, so Evaluate works purely in
            // glTF space. Scales are always stored; the caller drops them if `scaled` is false.
            keys->translation.push_back(AnimPoint(v[0]));
            keys->rotation.push_back(AnimRotation(v[1]));
            keys->scale.push_back(AnimScale(v[2]));
        }
        return true;
    }

    // Root records from the motion node's keys: the velocity and turn from
    // each frame to the next (the last frame repeats the one before).
    static void RootRecords(const AnimKeys& m, AnimClip* clip)
    {
        const size_t n = clip->frames;
        // A clip of a single frame has nothing to compare and keeps this one default record.
        clip->roots.assign(n, AnimRootRecord{});
        for (size_t f = 0; f + 1 < n; ++f) {
            AnimRootRecord& r = clip->roots[f];
            // Multiplying by the rate turns the step per frame into a speed per second: 2 units
            // per frame at 30 frames per second is 60.
            for (int c = 0; c < 3; ++c)
                r.velocity[size_t(c)] = (m.translation[f + 1][size_t(c)] - m.translation[f][size_t(c)]) * clip->rate;
            // d = q1 * conjugate(q0): the turn from frame f to f + 1.
            const auto& a = m.rotation[f];
            const auto& b = m.rotation[f + 1];
            double d[4] = {-b[3] * a[0] + b[0] * a[3] - b[1] * a[2] + b[2] * a[1],
                           -b[3] * a[1] + b[1] * a[3] - b[2] * a[0] + b[0] * a[2],
                           -b[3] * a[2] + b[2] * a[3] - b[0] * a[1] + b[1] * a[0],
                           b[3] * a[3] + b[0] * a[0] + b[1] * a[1] + b[2] * a[2]};
            // Picks the form of the quaternion that turns by at most 180 degrees, so the speed
            // describes the shorter turn.
            if (d[3] < 0)
                for (double& x : d)
                    x = -x;
            const double sn = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // Without a turn the axis has no direction and the division would be by about zero, so
            // axis and speed keep their defaults.
            if (sn > 1e-9) {
                r.axis = {float(d[0] / sn), float(d[1] / sn), float(d[2] / sn)};
                // sn and d[3] are sine and cosine of half the turn, hence the factor 2. A turn of
                // 3 degrees per frame at 30 frames per second gives 90 degrees, about 1.571
                // radians, per second.
                r.speed = float(2 * std::atan2(sn, d[3]) * clip->rate);
            }
        }
        // The guard also keeps n - 2 from wrapping around for a single frame.
        if (n > 1)
            clip->roots[n - 1] = clip->roots[n - 2];
    }

    const tinygltf::Model& m_m;
    AnimDocument* m_doc;
    std::string* m_error;
    // The first two are indexed by node, with -1 for no parent; the last lists the root nodes on
    // offer to the animations.
    std::vector<int> m_parent, m_root, m_roots;
};

}  // namespace

// engine = (x, -z, y) of the glTF's (x, y, z); points also * 100.
std::array<float, 3> AnimPoint(const double* p)
{
    // The point (1, 2, 3) becomes (100, -300, 200).
    return {float(p[0] * 100), float(-p[2] * 100), float(p[1] * 100)};
}

// The axis change is a pure rotation without mirroring, so x, y and z move like a point's, without
// the factor 100, and w stays as it is.
std::array<float, 4> AnimRotation(const double* q) { return {float(q[0]), float(-q[2]), float(q[1]), float(q[3])}; }

// A scale has no direction, so y and z trade places without a sign change: (1, 2, 3) becomes (1,
// 3, 2).
std::array<float, 3> AnimScale(const double* s) { return {float(s[0]), float(s[2]), float(s[1])}; }

// Whatever the document held is discarded first. After a false return it may hold the clips that
// were finished before the failure, so it should not be used.
bool ImportAnimations(const tinygltf::Model& model, AnimDocument* doc, std::string* error)
{
    *doc = AnimDocument{};
    return AnimImporter(model, doc, error).Run();
}

// If loading fails, the import does not run and *doc keeps its earlier contents.
bool ImportAnimationsFile(const std::string& path, AnimDocument* doc, std::string* error)
{
    tinygltf::Model model;
    return LoadGltf(path, &model, error) && ImportAnimations(model, doc, error);
}

// Same path as for a file, with the glTF already in memory.
bool ImportAnimationsBytes(const uint8_t* data, size_t size, AnimDocument* doc, std::string* error)
{
    tinygltf::Model model;
    return LoadGltfBytes(data, size, &model, error) && ImportAnimations(model, doc, error);
}

}  // namespace modeltool
