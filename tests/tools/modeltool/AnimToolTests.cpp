// modeltool's animation mode: glTF animations (built here through the glTF
// library, and modelgen's golfer animations) are written as an animation
// list and tree, read back and compared key by key with the glTF values
// interpolated here by glTF's rules; the key codecs hold their decode cases;
// bad documents give a message and no output.
#include <gtest/gtest.h>

#include "tools/asttool/AstWriter.h"
#include "tools/common/ToolWriter.h"
#include "tools/modeltool/AnimImport.h"
#include "tools/modeltool/AnimWriter.h"

#include <tiny_gltf.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace modeltool;

namespace {

using V4 = std::array<float, 4>;

// The process id in the name keeps test processes that run side by side from overwriting each
// other's out.txt, err.txt and assets. Calling it again is harmless, since creating a directory
// that exists is no error.
fs::path Temp()
{
    const fs::path p = fs::temp_directory_path() / ("wf_animtool_" + std::to_string(getpid()));
    fs::create_directories(p);
    return p;
}

// Runs modeltool through the shell and waits for it. Both output streams go to fixed files that
// the next call overwrites, so a test must read out.txt or err.txt before it runs the tool again.
// The arguments are pasted in unquoted, so a path with a space would split in two.
int Tool(const std::string& args)
{
    const std::string cmd = std::string(WF_MODELTOOL) + " " + args + " > " + (Temp() / "out.txt").string() + " 2> " +
                            (Temp() / "err.txt").string();
    const int rc = std::system(cmd.c_str());
    // system() gives a wait status, not an exit code, so it has to be unpacked. The -1 for an
    // abnormal end cannot be mistaken for 1, the code the tests expect of a refused document.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so a caller sees it as missing text and not as an error.
std::string ReadText(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<uint8_t> ReadBytes(const fs::path& p)
{
    const std::string s = ReadText(p);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// ---- glTF's interpolation, done here independently of the tool ----

std::vector<float> Floats(const tinygltf::Model& m, int accessor)
{
    // Follows the glTF chain from accessor to buffer view to buffer. It takes the components to be
    // floats packed without a stride, which is how Doc::Accessor lays them out.
    const tinygltf::Accessor& a = m.accessors[size_t(accessor)];
    const tinygltf::BufferView& v = m.bufferViews[size_t(a.bufferView)];
    // An accessor counts elements, not floats: three VEC3 keys make 9 floats.
    const size_t n = a.count * size_t(tinygltf::GetNumComponentsInType(uint32_t(a.type)));
    std::vector<float> out(n);
    // The view's offset is from the start of the buffer and the accessor's is from the start of
    // the view, so the two add up.
    std::memcpy(out.data(), m.buffers[size_t(v.buffer)].data.data() + v.byteOffset + a.byteOffset, n * 4);
    return out;
}

// The value of one channel at time t (glTF space, rotations unit length).
std::vector<double> Sample(const tinygltf::Model& m, const tinygltf::Animation& anim,
                           const tinygltf::AnimationChannel& ch, double t)
{
    const tinygltf::AnimationSampler& s = anim.samplers[size_t(ch.sampler)];
    const std::vector<float> in = Floats(m, s.input), out = Floats(m, s.output);
    const size_t w = ch.target_path == "rotation" ? 4 : 3;
    const bool cubic = s.interpolation == "CUBICSPLINE";
    // A cubic key stores three parts in a row: in-tangent, value, out-tangent. A rotation key is
    // then 12 floats with its value at 4 to 7; the other interpolations store the value alone, so
    // mid is 0.
    const size_t per = cubic ? 3 * w : w, mid = cubic ? w : 0;
    auto at = [&](size_t k, size_t part, size_t c) { return double(out[k * per + part + c]); };
    std::vector<double> r(w);
    // Finds the last key at or before t, stopping at the final key. With times 0, 0.1 and 0.3, t =
    // 0.2 gives k = 1. The times must rise for this to work.
    size_t k = 0;
    while (k + 1 < in.size() && in[k + 1] <= t)
        ++k;
    // Outside the keyed range the end keys hold. This also takes care of a sampler with a single
    // key, which has no k + 1 to read below.
    if (k + 1 == in.size() || t <= in[0]) {
        for (size_t c = 0; c < w; ++c)
            r[c] = at(t <= in[0] ? 0 : k, mid, c);
        // An end key is returned just as it is stored; the normalising at the bottom is reached
        // only between keys.
        return r;
    }
    // u runs from 0 at key k towards 1 at key k + 1: for keys at 0.1 and 0.3, t = 0.2 gives a span
    // of 0.2 and u = 0.5.
    const double span = in[k + 1] - in[k], u = (t - in[k]) / span;
    if (s.interpolation == "STEP") {
        // The value of key k holds right up to the next key's time, with no blend.
        for (size_t c = 0; c < w; ++c)
            r[c] = at(k, 0, c);
    } else if (cubic) {
        // Hermite blend of key k's value and out-tangent with key k + 1's value and in-tangent.
        // Tangents are per second, so they are scaled by the span to fit u. At u = 0.5 the four
        // weights are 0.5, 0.125, 0.5 and -0.125.
        for (size_t c = 0; c < w; ++c)
            r[c] = (2 * u * u * u - 3 * u * u + 1) * at(k, mid, c) + (u * u * u - 2 * u * u + u) * span * at(k, 2 * w, c) +
                   (-2 * u * u * u + 3 * u * u) * at(k + 1, mid, c) + (u * u * u - u * u) * span * at(k + 1, 0, c);
    } else if (w == 4) {
        // Slerp the shorter way round: a cos-sin blend in the plane of a and b.
        double dot = 0;
        for (size_t c = 0; c < 4; ++c)
            dot += at(k, 0, c) * at(k + 1, 0, c);
        // A negative dot product means the two keys lie on opposite hemispheres; negating b leaves
        // its rotation the same but makes the path the short one.
        const double sign = dot < 0 ? -1 : 1;
        // Rounding can push the dot product of equal quaternions just above 1, where acos would
        // give NaN.
        const double theta = std::acos(std::min(1.0, std::fabs(dot)));
        for (size_t c = 0; c < 4; ++c) {
            const double a = at(k, 0, c), b = sign * at(k + 1, 0, c);
            // For nearly equal keys sin(theta) goes to 0 and the division would blow up, so a
            // straight blend stands in.
            r[c] = theta < 1e-6 ? a + u * (b - a)
                                : (std::sin((1 - u) * theta) * a + std::sin(u * theta) * b) / std::sin(theta);
        }
    } else {
        for (size_t c = 0; c < w; ++c)
            r[c] = (1 - u) * at(k, 0, c) + u * at(k + 1, 0, c);
    }
    // The cubic blend works on each component by itself and does not keep a quaternion at unit
    // length, so rotations are normalised here.
    if (w == 4) {
        double n = 0;
        for (double x : r)
            n += x * x;
        for (double& x : r)
            x /= std::sqrt(n);
    }
    return r;
}

// Returns the first node of that name, or -1 if there is none. Bones are matched by name because
// their order in a skeleton need not be the order of the nodes.
int NodeNamed(const tinygltf::Model& m, const std::string& name)
{
    for (size_t i = 0; i < m.nodes.size(); ++i)
        if (m.nodes[i].name == name)
            return int(i);
    return -1;
}

// Expected engine-space keys of a node at frame f: translation, rotation, scale.
std::array<V4, 3> Expected(const tinygltf::Model& m, const tinygltf::Animation& anim, int node, uint32_t f)
{
    const tinygltf::Node& n = m.nodes[size_t(node)];
    // Start from the node's own pose, with glTF's defaults for the parts it leaves out; a property
    // that no channel animates keeps this value in every frame.
    std::vector<double> t = n.translation.empty() ? std::vector<double>{0, 0, 0} : n.translation;
    std::vector<double> r = n.rotation.empty() ? std::vector<double>{0, 0, 0, 1} : n.rotation;
    std::vector<double> s = n.scale.empty() ? std::vector<double>{1, 1, 1} : n.scale;
    for (const auto& ch : anim.channels) {
        if (ch.target_node != node)
            continue;
        // Frames are taken at 30 per second, so this holds only for clips at that rate. The test
        // of the "rate" extras checks its keys against fixed numbers instead.
        const std::vector<double> v = Sample(m, anim, ch, f / 30.0);
        (ch.target_path == "translation" ? t : ch.target_path == "rotation" ? r : s) = v;
    }
    // glTF is y up in metres, the engine z up in centimetres: (x, y, z) becomes (x, -z, y) times
    // 100, so the camera at (2, 1.5, -3) lands at (200, 300, 150). The vector part of a rotation
    // turns the same way without the factor; a scale only swaps its axes, as it has no direction
    // to negate.
    return {{{float(t[0] * 100), float(-t[2] * 100), float(t[1] * 100), 0},
             {float(r[0]), float(-r[2]), float(r[1]), float(r[3])},
             {float(s[0]), float(s[2]), float(s[1]), 0}}};
}

// Every key of every bone of every animation against the glTF source;
// `quantised`: the compressed forms' steps instead of float rounding.
void ExpectKeysMatch(const tinygltf::Model& m, const ReadAnimList& l, bool quantised)
{
    // A failed ASSERT here leaves this helper only, not the test that called it. Animations are
    // paired by index, so the list must keep the document's order.
    ASSERT_EQ(l.anims.size(), m.animations.size());
    for (size_t a = 0; a < l.anims.size(); ++a) {
        const tinygltf::Animation& anim = m.animations[a];
        const ReadAnimData& d = l.data[l.anims[a].data];
        ASSERT_GE(d.skeleton, 0);
        const auto& bones = l.skeletons[size_t(d.skeleton)];
        for (size_t b = 0; b < bones.size(); ++b) {
            const int node = NodeNamed(m, bones[b].name);
            ASSERT_GE(node, 0) << bones[b].name;
            for (uint32_t f = 0; f < d.frames; ++f) {
                const auto want = Expected(m, anim, node, f);
                // The channels compared are 0 for translation, 1 for rotation and 8 for scale.
                for (int c : {0, 1, 8}) {
                    V4 got{1, 1, 1, 0};
                    const bool present = ReadAnimKey(d, b, c, f, &got);
                    // Scale is the one channel a clip may leave out; it then counts as 1, and the
                    // comparison below still fails if the source scales the bone.
                    if (c == 8 && !present)
                        got = {1, 1, 1, 0};
                    ASSERT_TRUE(present || c == 8) << anim.name << " " << bones[b].name << " channel " << c;
                    // Expected() packs its results as 0, 1, 2, so channel 8 has to be mapped to
                    // index 2.
                    const V4& w = want[c == 0 ? 0 : c == 1 ? 1 : 2];
                    double sign = 1;
                    if (c == 1 && w[0] * got[0] + w[1] * got[1] + w[2] * got[2] + w[3] * got[3] < 0)
                        sign = -1;  // q and -q are one rotation
                    for (int i = 0; i < (c == 1 ? 4 : 3); ++i) {
                        // The compressed steps: about 0.00007 for a quaternion component and
                        // 1/1024 cm for a vector component.
                        const double step = c == 1 ? 1.6 / 32767 * 1.4142 : 1.0 / 1024;
                        // Plain keys get a tolerance that grows with the value, since float
                        // rounding does: a coordinate of 200 may be off by 0.002. Below 1 it stays
                        // at 0.00001, so that a wanted 0 does not ask for an exact match.
                        const double tol = quantised ? step : 1e-5 * std::max(1.0, double(std::fabs(w[size_t(i)])));
                        EXPECT_NEAR(sign * got[size_t(i)], w[size_t(i)], tol)
                            << anim.name << " bone " << bones[b].name << " channel " << c << " frame " << f;
                    }
                }
            }
        }
    }
}

// ---- a small document built here ----

struct Doc {
    // The document under construction, and the floats of all its accessors. They become the
    // document's one buffer only in Write(), so accessors can still be added to a finished
    // fixture.
    tinygltf::Model m;
    std::vector<float> data;

    Doc()
    {
        m.asset.version = "2.0";
        m.scenes.emplace_back();
        m.defaultScene = 0;
    }
    // Returns the new node's index. A negative parent makes it a root of the scene; otherwise the
    // parent must have been added before. With no translation given the property is left out of
    // the document, which exercises the default.
    int Node(const std::string& name, int parent, std::vector<double> t = {})
    {
        tinygltf::Node n;
        n.name = name;
        n.translation = t;
        m.nodes.push_back(n);
        const int i = int(m.nodes.size() - 1);
        (parent < 0 ? m.scenes[0].nodes : m.nodes[size_t(parent)].children).push_back(i);
        return i;
    }
    // Appends the values to the shared data under a buffer view of their own, so the offset within
    // the view stays 0. Returns the accessor's index; v must not be empty for a scalar type.
    int Accessor(const std::vector<float>& v, int type)
    {
        tinygltf::BufferView view;
        view.buffer = 0;
        // The view starts where the data ends so far, so this must be taken before the insert
        // below.
        view.byteOffset = data.size() * 4;
        view.byteLength = v.size() * 4;
        data.insert(data.end(), v.begin(), v.end());
        m.bufferViews.push_back(view);
        tinygltf::Accessor a;
        a.bufferView = int(m.bufferViews.size() - 1);
        a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        a.type = type;
        a.count = v.size() / size_t(tinygltf::GetNumComponentsInType(uint32_t(type)));
        // glTF wants the bounds of key times stated. First and last are the bounds only while the
        // times rise.
        if (type == TINYGLTF_TYPE_SCALAR) {
            a.minValues = {v.front()};
            a.maxValues = {v.back()};
        }
        m.accessors.push_back(a);
        return int(m.accessors.size() - 1);
    }
    int Animation(const std::string& name, const std::string& extrasJson = "")
    {
        tinygltf::Animation a;
        a.name = name;
        // Without extras the property stays unset, so the tool has to fall back on its defaults
        // for id, flags, cue and rate.
        if (!extrasJson.empty())
            a.extras = Json(extrasJson);
        m.animations.push_back(a);
        return int(m.animations.size() - 1);
    }
    void Channel(int anim, int node, const std::string& path, const std::vector<float>& times,
                 const std::vector<float>& values, const std::string& interpolation)
    {
        // This reference stays valid through the two Accessor() calls, as they grow the views,
        // accessors and data but not the list of animations.
        tinygltf::Animation& a = m.animations[size_t(anim)];
        tinygltf::AnimationSampler s;
        s.input = Accessor(times, TINYGLTF_TYPE_SCALAR);
        s.output = Accessor(values, path == "rotation" ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3);
        s.interpolation = interpolation;
        // Each channel gets a sampler of its own, so the spoiled documents can change one without
        // touching another.
        a.samplers.push_back(s);
        tinygltf::AnimationChannel c;
        c.sampler = int(a.samplers.size() - 1);
        c.target_node = node;
        c.target_path = path;
        a.channels.push_back(c);
    }
    static tinygltf::Value Json(const std::string& text)
    {
        // Extras through the glTF reader itself: a one-node document.
        tinygltf::TinyGLTF loader;
        tinygltf::Model tmp;
        std::string err, warn;
        const std::string doc = R"({"asset":{"version":"2.0"},"nodes":[{"extras":)" + text + "}]}";
        EXPECT_TRUE(loader.LoadASCIIFromString(&tmp, &err, &warn, doc.c_str(), unsigned(doc.size()), "")) << err;
        // A text that does not parse fails the test above and gives an empty value here, so the
        // caller can go on.
        return tmp.nodes.empty() ? tinygltf::Value() : tmp.nodes[0].extras;
    }
    fs::path Write(const std::string& file)
    {
        // Buffer 0 is rebuilt from the collected floats, since the views all refer to it. Clearing
        // first lets a document be written twice without gaining a second buffer.
        m.buffers.clear();
        tinygltf::Buffer b;
        b.data.resize(data.size() * 4);
        std::memcpy(b.data.data(), data.data(), b.data.size());
        m.buffers.push_back(b);
        std::ostringstream out;
        tinygltf::TinyGLTF w;
        // Written as JSON text, not in the binary form, with the buffer embedded, so one file
        // holds the whole document.
        EXPECT_TRUE(w.WriteGltfSceneToStream(&m, out, false, false));
        const fs::path p = Temp() / file;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the tool opens it.
        std::ofstream(p, std::ios::binary) << out.str();
        return p;
    }
};

// hip (root) with leg and arm, a camera root, c_loc; animations "run fast"
// (every interpolation, extras), "run slow" (a rotation whose keys lie on
// opposite hemispheres), and "run fast" again (a second variant).
Doc Fixture()
{
    // The order of the calls sets the node indices: hip 0, leg 1, arm 2, cam 3, c_loc 4. The bad
    // document cases and the expected parents and mirrors rely on them, so new nodes belong at the
    // end.
    Doc d;
    const int hip = d.Node("hip", -1, {0, 0.9, 0});
    const int leg = d.Node("leg", hip, {0.1, -0.4, 0});
    const int arm = d.Node("arm", hip, {-0.2, 0.5, 0});
    // Mirrors are given by name and in both directions; the tool turns them into bone indices.
    d.m.nodes[size_t(leg)].extras = Doc::Json(R"({"mirror":"arm"})");
    d.m.nodes[size_t(arm)].extras = Doc::Json(R"({"mirror":"leg"})");
    const int cam = d.Node("cam", -1, {2, 1.5, -3});
    tinygltf::Camera c;
    c.type = "perspective";
    c.perspective.yfov = 0.6;
    c.perspective.znear = 0.1;
    d.m.cameras.push_back(c);
    d.m.nodes[size_t(cam)].camera = 0;
    const int loc = d.Node("c_loc", -1);

    // The clip lasts 0.3 s, which is frames 0 to 9 at 30 per second. The events cover the first
    // frame, the last one and a fraction between frames; "Ball" is a track with no events, which
    // must survive as well.
    const int fast = d.Animation("run fast", R"({"id":7,"flags":8,"cue":[3,9],"tracks":[{"name":"Sync","events":[
        {"frame":0,"name":"address","dataFloat":0.0},{"frame":4.5,"name":"top","dataFloat":0.5,"value":2,"duration":1.5},
        {"frame":9,"name":"finish","data":305419896}]},{"name":"Ball","events":[]}]})");
    // Unevenly spaced keys, falling on frames 3 and 9, show up a reader that takes keys as equally
    // far apart.
    d.Channel(fast, hip, "translation", {0, 0.1f, 0.3f}, {0, 0.9f, 0, 0.05f, 0.85f, -0.1f, 0, 0.95f, 0.2f}, "LINEAR");
    const float h = 0.70710678f;
    // Two keys of three quaternions each: the first holds no rotation and leaves with the tangent
    // (1, 0, 0, 0), the second holds a quarter turn about x.
    d.Channel(fast, leg, "rotation", {0, 0.3f},
              {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, h, 0, 0, h, 0, 0, 0, 0}, "CUBICSPLINE");
    // The second key lies at frame 3.6, so its scale first shows at frame 4. As a float 0.2 is a
    // little above 6/30, so in Sample() frame 6 still has the second key and the third starts at
    // 7. The uneven scale (2, 1, 0.5) must arrive as (2, 0.5, 1), which catches a missed axis
    // swap.
    d.Channel(fast, arm, "scale", {0, 0.12f, 0.2f}, {1, 1, 1, 2, 1, 0.5f, 1, 3, 1}, "STEP");
    d.Channel(fast, cam, "translation", {0, 0.3f}, {2, 1.5f, -3, 3, 1.5f, -2}, "LINEAR");
    d.Channel(fast, loc, "translation", {0, 0.3f}, {0, 0, 0, 0, 0, 0.6f}, "LINEAR");
    // A quaternion holds the sine and cosine of half the angle, so 0.5 here is a turn of 1 radian.
    const float s = std::sin(0.5f), co = std::cos(0.5f);
    d.Channel(fast, loc, "rotation", {0, 0.3f}, {0, 0, 0, 1, 0, s, 0, co}, "LINEAR");

    const int slow = d.Animation("run slow");
    // The dot product of the two keys is -0.6, so the shorter way runs to the negated second key,
    // (0, 0, 0.8, 0.6).
    d.Channel(slow, arm, "rotation", {0, 0.5f}, {0, 0, 0, 1, 0, 0, -0.8f, -0.6f}, "LINEAR");
    const int again = d.Animation("run fast");
    // The first key is at 0.1 s, so the frames before it must hold its value.
    d.Channel(again, leg, "translation", {0.1f, 0.2f}, {0.1f, -0.4f, 0, 0.2f, -0.3f, 0.1f}, "LINEAR");
    return d;
}

// Converts the document and reads the asset back under the same name. The hash gives each set of
// options its own file. As it returns a value it can only use EXPECT, so after a failure the list
// may be empty, and callers assert its size before they index it.
ReadAnimList Build(const fs::path& gltf, const std::string& options = "", const std::string& name = "Fix")
{
    const fs::path out = Temp() / ("anim_" + std::to_string(std::hash<std::string>()(options)) + ".ast");
    EXPECT_EQ(Tool("anim " + gltf.string() + " " + out.string() + " --name " + name + " " + options), 0)
        << ReadText(Temp() / "err.txt");
    ReadAnimList l;
    std::string error;
    EXPECT_TRUE(ReadAnimAsset(ReadBytes(out), name, &l, &error)) << error;
    return l;
}

// Reads an event's raw data word as the float whose bits it holds; an event's data may be a float
// or an integer in the same 32 bits.
float Bits(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// A group stores only its own word and its parent's index. Walking up to the root, marked by a
// parent of -1, and putting each name in front gives "run fast" for "fast" under "run".
std::string FullName(const ReadAnimList& l, int g)
{
    std::string s = l.groups[size_t(g)].name;
    for (int p = l.groups[size_t(g)].parent; p >= 0; p = l.groups[size_t(p)].parent)
        s = l.groups[size_t(p)].name + " " + s;
    return s;
}

// Keyed by full name, so tests can compare the whole tree without depending on the order of the
// groups, and a group too many fails as well as a missing one.
std::map<std::string, std::vector<int16_t>> GroupsByName(const ReadAnimList& l)
{
    std::map<std::string, std::vector<int16_t>> g;
    for (size_t i = 0; i < l.groups.size(); ++i)
        g[FullName(l, int(i))] = l.groups[i].variants;
    return g;
}

}  // namespace

TEST(AnimToolCodecs, DecodeCasesAndRoundTrips)
{
    // The two ends of the vector code: the lowest value is one step of 1/1024 above -512 and the
    // highest is 1536, which is 2^21 - 1 steps apart.
    const uint16_t zeros[4] = {0, 0, 0, 0}, ones[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    for (float v : DecodeAnimVector(zeros))
        EXPECT_EQ(v, -511.9990234375f);
    for (float v : DecodeAnimVector(ones))
        EXPECT_EQ(v, 1536.0f);
    // Top bits place the omitted component; stored parts 0 give -1/sqrt(2).
    const float k = -0.70710678f;
    const struct {
        uint16_t w[3];
        int omitted;
    } kPlaces[] = {{{0, 0, 0}, 0}, {{0x8000, 0, 0}, 1}, {{0x8000, 0x8000, 0}, 2}, {{0x8000, 0x8000, 0x8000}, 3}};
    // Three stored parts of -1/sqrt(2) have squares that sum to 1.5, so the omitted part comes out
    // as -0.5. The four do not form a unit quaternion; the case only pins down the arithmetic and
    // which slot is left out.
    for (const auto& c : kPlaces) {
        const V4 q = DecodeAnimQuat(c.w);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(q[size_t(i)], i == c.omitted ? -0.5f : k, 1e-4) << c.omitted;  // m = 1 - 1.5
    }
    // Encode then decode: within one step of the source.
    const V4 quats[] = {{0, 0, 0, 1}, {0.5f, -0.5f, 0.5f, -0.5f}, {0.9f, 0.1f, -0.3f, 0.3f}, {-0.1f, -0.95f, 0.2f, 0.2f},
                        {0.2f, 0.1f, -0.97f, 0.1f}};
    // Across the list x, y, z and w each take a turn as the largest component, and the second
    // entry has all four equal in size.
    for (V4 q : quats) {
        float n = 0;
        for (float x : q)
            n += x * x;
        for (float& x : q)
            x /= std::sqrt(n);
        const auto w = EncodeAnimQuat(q);
        const V4 back = DecodeAnimQuat(w.data());
        // The decoded quaternion may come back negated, which is the same rotation, so the sign is
        // evened out before comparing.
        const float dot = q[0] * back[0] + q[1] * back[1] + q[2] * back[2] + q[3] * back[3];
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(back[size_t(i)] * (dot < 0 ? -1 : 1), q[size_t(i)], 1e-4);
    }
    // The second vector lies just inside both ends of the range. The bound of half a step asks for
    // rounding to the nearest: 12.3456 is 12641.89 steps, and cutting off the fraction would miss
    // it by 0.89 of a step.
    const std::array<float, 3> vectors[] = {{0, 0, 0}, {-511.99f, 1535.99f, 12.3456f}, {95.5f, -140.0f, 0.001f}};
    for (const auto& v : vectors) {
        std::array<uint16_t, 4> w;
        ASSERT_TRUE(EncodeAnimVector(v, &w));
        const auto back = DecodeAnimVector(w.data());
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[size_t(i)], v[size_t(i)], 0.5 / 1024);
    }
    std::array<uint16_t, 4> w;
    // Values past either end must be refused, not clamped, so that a bone is never moved without
    // notice.
    EXPECT_FALSE(EncodeAnimVector({1536.5f, 0, 0}, &w));
    EXPECT_FALSE(EncodeAnimVector({0, -512.5f, 0}, &w));
}

TEST(AnimTool, EveryKeyFormHoldsTheInterpolatedSource)
{
    Doc d = Fixture();
    const fs::path gltf = d.Write("fixture.gltf");
    tinygltf::Model m;
    {
        // The source is read back from the written file, so the expected values come from the same
        // document the tool was given.
        tinygltf::TinyGLTF loader;
        std::string err, warn;
        ASSERT_TRUE(loader.LoadASCIIFromFile(&m, &err, &warn, gltf.string())) << err;
    }
    // Remapping must not cost any precision, so that form alone is held to the tolerance of plain
    // keys.
    const struct {
        const char* options;
        bool quantised;
    } kForms[] = {{"", false}, {"--compressed", true}, {"--remapped", false}, {"--compressed --remapped", true}};
    for (const auto& form : kForms) {
        SCOPED_TRACE(form.options);
        const ReadAnimList l = Build(gltf, form.options);
        ASSERT_EQ(l.anims.size(), 3u);
        ExpectKeysMatch(m, l, form.quantised);
        // The camera carries its field of view as the value pair, in
        // degrees across the 4:3 frame (the game takes three quarters).
        const ReadAnimData& fast = l.data[l.anims[0].data];
        V4 pair;
        // Bone 3 is the camera and channel 14 its value pair. The hip has no camera, so the same
        // read on bone 0 must find nothing.
        ASSERT_TRUE(ReadAnimKey(fast, 3, 14, 5, &pair));
        // 0.6 radians are 34.377 degrees and four thirds of that is 45.837; the angle itself is
        // scaled, not its tangent.
        EXPECT_NEAR(pair[0], 45.837f, 0.001f);
        EXPECT_EQ(pair[1], 0.0f);
        EXPECT_FALSE(ReadAnimKey(fast, 0, 14, 5, &pair));
    }
}

TEST(AnimTool, SkeletonsEventsGroupsAndRootRecordsAsAuthored)
{
    Doc d = Fixture();
    const ReadAnimList l = Build(d.Write("fixture.gltf"));
    // "run fast" moves hip's hierarchy and the camera: one skeleton of 4
    // bones; "run slow" and the second "run fast" only hip's: another.
    ASSERT_EQ(l.skeletons.size(), 2u);
    const auto& sk = l.skeletons[0];
    ASSERT_EQ(sk.size(), 4u);
    const char* const names[] = {"hip", "leg", "arm", "cam"};
    // Parents and mirrors are bone indices. A bone without a mirror in its extras is its own
    // mirror, as hip and cam show.
    const int parents[] = {-1, 0, 0, -1}, mirrors[] = {0, 2, 1, 3};
    for (size_t b = 0; b < 4; ++b) {
        EXPECT_EQ(sk[b].name, names[b]);
        EXPECT_EQ(sk[b].parent, parents[b]);
        EXPECT_EQ(sk[b].mirror, mirrors[b]);
    }
    EXPECT_FLOAT_EQ(sk[1].translation[0], 10.0f);  // (0.1, -0.4, 0) m -> (10, 0, -40) cm
    EXPECT_FLOAT_EQ(sk[1].translation[2], -40.0f);
    EXPECT_EQ(l.skeletons[1].size(), 3u);

    ASSERT_EQ(l.anims.size(), 3u);
    EXPECT_EQ(l.anims[0].id, 7u);
    // The authored flags 8 are joined by 0x40000, which the clip without extras has too.
    EXPECT_EQ(l.anims[0].flags, 0x40008u);
    EXPECT_EQ(l.anims[0].cue, (std::array<float, 2>{3, 9}));
    // Without extras the id here equals the clip's index and the cue is -1, -1.
    EXPECT_EQ(l.anims[1].id, 1u);
    EXPECT_EQ(l.anims[1].flags, 0x40000u);
    EXPECT_EQ(l.anims[1].cue, (std::array<float, 2>{-1, -1}));
    const ReadAnimData& fast = l.data[l.anims[0].data];
    // Both ends of the clip count, so 0.3 s at 30 gives 9 steps and 10 frames.
    EXPECT_EQ(fast.frames, 10u);  // 0.3 s
    EXPECT_EQ(fast.rate, 30.0f);
    EXPECT_EQ(l.data[l.anims[1].data].frames, 16u);  // 0.5 s
    ASSERT_EQ(fast.tracks.size(), 2u);
    EXPECT_EQ(fast.tracks[0].name, "Sync");
    ASSERT_EQ(fast.tracks[0].events.size(), 3u);
    const AnimEvent& top = fast.tracks[0].events[1];
    EXPECT_EQ(top.name, "top");
    EXPECT_EQ(top.frame, 4.5f);
    // "dataFloat" is stored as the float's bits, while "data" below is stored as the integer
    // itself.
    EXPECT_EQ(Bits(top.data), 0.5f);
    EXPECT_EQ(top.value, 2.0f);
    EXPECT_EQ(top.duration, 1.5f);
    EXPECT_EQ(fast.tracks[0].events[2].data, 305419896u);
    EXPECT_EQ(fast.tracks[1].name, "Ball");
    EXPECT_TRUE(fast.tracks[1].events.empty());

    // c_loc moves 60 cm along engine -y in 0.3 s turning 1 radian about z:
    // every record says 200 cm/s and 3.333 rad/s; the others have none.
    ASSERT_EQ(fast.roots.size(), 10u);
    // A record is a speed, so each is multiplied by the frame time. Ten frames have nine steps
    // between them, 9 * 200 / 30 = 60 cm, so the last record is left out.
    float travelled = 0;
    for (uint32_t f = 0; f + 1 < fast.frames; ++f)
        travelled += -fast.roots[f][1] / 30.0f;
    EXPECT_NEAR(travelled, 60.0f, 0.01f);
    for (const auto& r : fast.roots) {
        EXPECT_NEAR(r[1], -200.0f, 0.01f);
        EXPECT_EQ(r[3], 0.0f);
        EXPECT_NEAR(r[6], 1.0f, 1e-5);  // glTF y turns to engine z
        EXPECT_NEAR(r[7], 1.0f / 0.3f, 1e-3);
    }
    EXPECT_TRUE(l.data[l.anims[1].data].roots.empty());

    const auto groups = GroupsByName(l);
    // "run" has no clip of its own and exists only as the parent of the other two. The repeated
    // name "run fast" makes clips 0 and 2 variants of one group.
    const std::map<std::string, std::vector<int16_t>> want = {{"run", {}}, {"run fast", {0, 2}}, {"run slow", {1}}};
    EXPECT_EQ(groups, want);
    EXPECT_EQ(l.groups[0].parent, -1);
}

TEST(AnimTool, GolferAnimationsHoldTheirTracksAndEveryKey)
{
    const fs::path gltf = fs::path(WF_DATA_DIR).parent_path() / "data-src/models/golfer_anims.gltf";
    // The asset that the data build produced is checked here, so it has to be built from the
    // current source document. The compressed form below is converted afresh.
    const fs::path built = fs::path(WF_DATA_DIR) / "Anims/Anims.ast";
    tinygltf::Model m;
    {
        tinygltf::TinyGLTF loader;
        std::string err, warn;
        ASSERT_TRUE(loader.LoadASCIIFromFile(&m, &err, &warn, gltf.string())) << err;
    }
    ReadAnimList l;
    std::string error;
    ASSERT_TRUE(ReadAnimAsset(ReadBytes(built), "Anims", &l, &error)) << error;
    ExpectKeysMatch(m, l, false);
    ExpectKeysMatch(m, Build(gltf, "--compressed", "Anims"), true);

    const std::map<std::string, std::vector<int16_t>> want = {
        {"idle", {0}}, {"address", {1}}, {"swing", {}}, {"swing BackSwing", {2}}, {"swing ForeSwing", {3}},
        {"putt", {4}}, {"walk", {5}},    {"look", {6}}, {"pickup", {7}}, {"idle stretch", {8}},
        {"react", {}}, {"react bad", {9}}, {"react ok", {10}}, {"react good", {11}}, {"lean", {12}},
        {"hands", {}}, {"hands swing", {13}}, {"hands putt", {14}}};
    EXPECT_EQ(GroupsByName(l), want);
    // The first-person hands' clips run on a skeleton of their own: the
    // hands and, paired with them, the club.
    for (int a : {13, 14}) {
        const auto& hands = l.skeletons[size_t(l.data[l.anims[size_t(a)].data].skeleton)];
        ASSERT_EQ(hands.size(), 2u) << a;
        EXPECT_EQ(hands[0].name, "hands");
        EXPECT_EQ(hands[1].name, "club");
        EXPECT_EQ(hands[1].parent, 0);
    }
    // Golfer bones first, club and ball from 24 on; the look adds the camera roots.
    const auto& golfer = l.skeletons[size_t(l.data[0].skeleton)];
    ASSERT_EQ(golfer.size(), 26u);
    EXPECT_EQ(golfer[0].name, "root");
    EXPECT_EQ(golfer[24].name, "iron");
    EXPECT_EQ(golfer[25].name, "ball");
    // Bones 6 to 10 mirror to 11 to 15, and 20 to 23 to 16 to 19.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(golfer[size_t(6 + i)].mirror, 11 + i);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(golfer[size_t(20 + i)].mirror, 16 + i);
    const ReadAnimData& look = l.data[l.anims[6].data];
    const auto& lookBones = l.skeletons[size_t(look.skeleton)];
    ASSERT_EQ(lookBones.size(), 28u);
    EXPECT_EQ(lookBones[26].name, "Camera01");
    EXPECT_EQ(lookBones[26].parent, -1);
    EXPECT_EQ(lookBones[27].name, "Camera01.Target");
    V4 pair;
    EXPECT_TRUE(ReadAnimKey(look, 26, 14, 0, &pair));
    EXPECT_NEAR(pair[0], 61.115f, 0.001f);

    // Sync events 0-4 with their phases; the phase maps lead to the other take.
    for (int a : {2, 3, 4}) {
        const ReadAnimData& d = l.data[l.anims[size_t(a)].data];
        const AnimEventTrack* sync = nullptr;
        for (const auto& t : d.tracks)
            if (t.name == "Sync")
                sync = &t;
        ASSERT_NE(sync, nullptr) << a;
        ASSERT_EQ(sync->events.size(), 5u);
        const char* const names[] = {"address", "takeaway", "top", "impact", "finish"};
        for (size_t e = 0; e < 5; ++e) {
            EXPECT_EQ(sync->events[e].name, names[e]);
            // The event's data is its phase, the frame as a part of the clip's last frame. Staying
            // below 1 means that even "finish" comes before the clip ends.
            EXPECT_FLOAT_EQ(Bits(sync->events[e].data), sync->events[e].frame / float(d.frames - 1));
            EXPECT_LT(Bits(sync->events[e].data), 1.0f);
            if (e) {
                EXPECT_GT(sync->events[e].frame, sync->events[e - 1].frame);
            }
        }
    }
    const ReadAnimData& back = l.data[l.anims[2].data];
    const ReadAnimData& fore = l.data[l.anims[3].data];
    // Gives nullptr for a missing track. The pointer leads into l and is valid only as long as the
    // list is neither changed nor destroyed.
    auto find = [](const ReadAnimData& d, const char* name) -> const AnimEventTrack* {
        for (const auto& t : d.tracks)
            if (t.name == name)
                return &t;
        return nullptr;
    };
    const AnimEventTrack* toFore = find(back, "ForePhase");
    const AnimEventTrack* toBack = find(fore, "BackPhase");
    ASSERT_TRUE(toFore && toBack);
    // Each sync event's frame maps to the other take's event of the same number.
    for (size_t e = 0; e < 5; ++e) {
        // The Sync tracks of both takes were asserted to exist, with five events, in the loop
        // above, so they are used here without a check.
        const float b = find(back, "Sync")->events[e].frame, f = find(fore, "Sync")->events[e].frame;
        // Without this flag a map with no entry at a Sync frame would compare nothing and pass.
        bool seen = false;
        for (const auto& ev : toFore->events)
            if (ev.frame == b) {
                seen = true;
                EXPECT_FLOAT_EQ(ev.value, f);
            }
        for (const auto& ev : toBack->events)
            if (ev.frame == f) {
                EXPECT_FLOAT_EQ(ev.value, b);
            }
        EXPECT_TRUE(seen) << e;
    }
    const AnimEventTrack* ball = find(l.data[l.anims[7].data], "Ball");
    ASSERT_TRUE(ball);
    ASSERT_EQ(ball->events.size(), 1u);
    EXPECT_EQ(ball->events[0].name, "Ball");

    // The walk: cyclic, in place, one cycle of root records is the stride.
    const ReadAnimData& walk = l.data[l.anims[5].data];
    EXPECT_EQ(l.anims[5].flags & 0x8u, 0x8u);
    ASSERT_EQ(walk.roots.size(), walk.frames);
    // A step's length is the speed, over all three axes, times the frame time. The last frame
    // starts no step, so it is not counted.
    double stride = 0;
    for (uint32_t f = 0; f + 1 < walk.frames; ++f)
        stride += std::hypot(walk.roots[f][0], walk.roots[f][1], walk.roots[f][2]) / walk.rate;
    EXPECT_NEAR(stride, 140.0, 0.1);
    // c_loc gives the root records and must not turn up as a bone as well.
    for (const auto& b : l.skeletons[size_t(walk.skeleton)])
        EXPECT_NE(b.name, "c_loc");
}

// A clip's "rate" extras sets its frame rate: its frame count and its keys
// follow that rate (a 1 s clip at 60 gets 61 frames, its key 30 half way);
// a clip without one stays at 30; a rate outside 1-240 refuses the document.
TEST(AnimTool, AClipsRateSetsItsFramesAndKeys)
{
    Doc d;
    const int hip = d.Node("hip", -1, {0, 0.9, 0});
    const int fast = d.Animation("sixty", R"({"rate":60})");
    d.Channel(fast, hip, "translation", {0, 1}, {0, 0.9f, 0, 1, 0.9f, 0}, "LINEAR");
    const int plain = d.Animation("thirty");
    d.Channel(plain, hip, "translation", {0, 1}, {0, 0.9f, 0, 1, 0.9f, 0}, "LINEAR");
    const ReadAnimList l = Build(d.Write("rate.gltf"), "", "Rate");
    ASSERT_EQ(l.anims.size(), 2u);
    const ReadAnimData& sixty = l.data[l.anims[0].data];
    const ReadAnimData& thirty = l.data[l.anims[1].data];
    EXPECT_EQ(sixty.frames, 61u);
    EXPECT_FLOAT_EQ(sixty.rate, 60.0f);
    EXPECT_EQ(thirty.frames, 31u);
    EXPECT_FLOAT_EQ(thirty.rate, 30.0f);
    V4 key;
    ASSERT_TRUE(ReadAnimKey(sixty, 0, 0, 30, &key));
    EXPECT_NEAR(key[0], 50.0f, 0.01f) << "half a metre along x at frame 30 of 60";

    // The same clip as above with only the rate changed, so nothing else can be the cause of the
    // refusal.
    Doc bad;
    const int bone = bad.Node("hip", -1, {0, 0.9, 0});
    const int clip = bad.Animation("zero", R"({"rate":0})");
    bad.Channel(clip, bone, "translation", {0, 1}, {0, 0.9f, 0, 1, 0.9f, 0}, "LINEAR");
    EXPECT_NE(Tool("anim " + bad.Write("rate0.gltf").string() + " " + (Temp() / "rate0.ast").string()), 0);
}

TEST(AnimTool, BadDocumentsAreRefusedWithAMessageAndNoOutput)
{
    // Each case spoils one thing in a fresh fixture and names a piece of the message it expects.
    // Some sit just past a limit: frame 10 where the last is 9, and a name of 32 characters where
    // 31 are allowed.
    const struct {
        const char* what;
        std::function<void(Doc&)> spoil;
        const char* message;
    } kCases[] = {
        {"no animation", [](Doc& d) { d.m.animations.clear(); }, "no animation"},
        {"unknown interpolation", [](Doc& d) { d.m.animations[0].samplers[0].interpolation = "BEZIER"; },
         "interpolation"},
        {"times that fall", [](Doc& d) { d.m.animations[0].samplers[0].input = d.Accessor({0, 0.2f, 0.1f}, TINYGLTF_TYPE_SCALAR); },
         "do not rise"},
        {"values that do not match the times",
         [](Doc& d) { d.m.animations[0].samplers[0].output = d.Accessor({0, 0, 0, 1, 1, 1}, TINYGLTF_TYPE_VEC3); },
         "do not match"},
        {"a target that does not exist", [](Doc& d) { d.m.animations[0].channels[0].target_node = 99; },
         "does not exist"},
        {"an unknown property", [](Doc& d) { d.m.animations[0].channels[0].target_path = "colour"; }, "unknown property"},
        {"a mirror bone that is not there",
         [](Doc& d) { d.m.nodes[1].extras = Doc::Json(R"({"mirror":"tail"})"); }, "mirror bone"},
        {"an event after the last frame",
         [](Doc& d) { d.m.animations[0].extras = Doc::Json(R"({"tracks":[{"name":"x","events":[{"frame":10}]}]})"); },
         "outside"},
        {"an event track without a name",
         [](Doc& d) { d.m.animations[0].extras = Doc::Json(R"({"tracks":[{"events":[{"frame":0}]}]})"); }, "without a name"},
        {"a bone name too long", [](Doc& d) { d.m.nodes[1].name = std::string(32, 'x'); }, "longer than 31"},
        {"a group name too long", [](Doc& d) { d.m.animations[0].name = "run " + std::string(32, 'g'); },
         "longer than 31"},
        {"c_loc with a child", [](Doc& d) { d.m.nodes[4].children.push_back(2); }, ""},
        {"a bone placed by a matrix",
         [](Doc& d) { d.m.nodes[0].matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }, "matrix"},
        {"a node loop", [](Doc& d) { d.m.nodes[2].children.push_back(0); }, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Doc d = Fixture();
        c.spoil(d);
        const fs::path gltf = d.Write("bad.gltf");
        const fs::path out = Temp() / "bad.ast";
        // An asset left by an earlier case or run would make the check for no output fail wrongly.
        fs::remove(out);
        // The exact code 1 tells a refusal from a crash, which would also leave no output.
        EXPECT_EQ(Tool("anim " + gltf.string() + " " + out.string()), 1);
        EXPECT_FALSE(fs::exists(out));
        const std::string err = ReadText(Temp() / "err.txt");
        EXPECT_NE(err.find("modeltool: "), std::string::npos);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    // Compressed keys have a range: a bone 20 m away fits plain keys only.
    Doc far = Fixture();
    // The arm's 20 m are 2000 cm, beyond the 1536 that compressed vectors reach. Its translation
    // has no channel, so the range check must cover the rest pose too.
    far.m.nodes[2].translation = {20, 0, 0};
    const fs::path gltf = far.Write("far.gltf");
    EXPECT_EQ(Tool("anim " + gltf.string() + " " + (Temp() / "far.ast").string()), 0);
    EXPECT_EQ(Tool("anim " + gltf.string() + " " + (Temp() / "far2.ast").string() + " --compressed"), 1);
    EXPECT_NE(ReadText(Temp() / "err.txt").find("range of compressed keys"), std::string::npos);
}

TEST(AnimTool, DumpListsBonesAnimationsTracksAndGroups)
{
    Doc d = Fixture();
    const fs::path gltf = d.Write("fixture.gltf");
    const fs::path out = Temp() / "dump.ast";
    ASSERT_EQ(Tool("anim " + gltf.string() + " " + out.string() + " --name Fix"), 0);
    ASSERT_EQ(Tool("dump " + out.string()), 0) << ReadText(Temp() / "err.txt");
    const std::string text = ReadText(Temp() / "out.txt");
    // The pieces are searched for one by one, so neither their order nor the text between them is
    // fixed.
    for (const char* want : {"ALST \"Fix\"", "ATRE \"Fix\"", "skeleton 0, 4 bones", "1 leg parent 0 mirror 2",
                             "animation 0 id 7 flags 0x40008 cue 3 9: skeleton 0, 10 frames at 30",
                             "track \"Sync\": 0 \"address\"", "group \"run fast\": 0 2", "10 root records"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

TEST(AnimTool, DumpListsTheBlocksAppendedAfterTheAnimations)
{
    // graphtool appends a block of graph and node entries; other writers
    // append or refer to assets.
    Doc d = Fixture();
    const fs::path gltf = d.Write("fixture.gltf");
    const fs::path out = Temp() / "blocks.ast";
    ASSERT_EQ(Tool("anim " + gltf.string() + " " + out.string() + " --name Fix"), 0);
    // Builds a second block by hand with two entries and a reference, which together are the 3
    // entries the dump must count.
    ast::FileBuilder more;
    more.BeginBlock();
    // The version 0x0301 is 769 in the dump's decimal output, and the single 32-bit word is its 4
    // bytes of data.
    more.BeginEntry(ast::Code("NDAN"), "Idle", 0x0301);
    more.Data().U32(7);
    more.EndEntry();
    more.BeginEntry(ast::Code("AGPH"), "Moves", 3, true);
    more.Data().U32(1);
    more.Data().U32(2);
    more.EndEntry();
    more.Reference("Copy", ast::Code("AGPH"), "Moves", 5);
    more.EndBlock();
    {
        // Opened for appending, so the block follows what the tool wrote. The braces close the
        // stream, and so flush it, before the dump reads the file.
        std::ofstream f(out, std::ios::binary | std::ios::app);
        f.write(reinterpret_cast<const char*>(more.Bytes().data()), long(more.Bytes().size()));
    }
    ASSERT_EQ(Tool("dump " + out.string()), 0) << ReadText(Temp() / "err.txt");
    const std::string text = ReadText(Temp() / "out.txt");
    for (const char* want : {"ALST \"Fix\"", "block version 1, 3 entries", "NDAN \"Idle\" version 769",
                             "4 bytes of data", "AGPH \"Moves\" version 3", "8 bytes of data",
                             "reference \"Copy\" to AGPH \"Moves\", parameter 5"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;

    // A block cut short is still refused.
    std::vector<uint8_t> whole;
    // The whole file must be in memory first, because the next statement empties it on opening.
    ASSERT_TRUE(tools::ReadFile(out.string(), &whole));
    // Leaving off the last 6 bytes cuts into the appended block while the animation block before
    // it stays whole, so the refusal must come from the added part.
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(whole.data()), long(whole.size() - 6));
    EXPECT_EQ(Tool("dump " + out.string()), 1);
}
