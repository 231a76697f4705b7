#include "tools/modelgen/Wipe.h"

#include <string>
#include <vector>

namespace modelgen {

namespace {

using tinygltf::Value;

constexpr int kPanels = 4;
constexpr float kPanelWidth = 1.3f;
constexpr float kPanelHalfHeight = 3.0f;
constexpr float kPanelDistance = 3.0f;
// Far enough above or below the view that no part of a panel shows.
constexpr float kPanelTravel = 8.0f;
constexpr int kCoveredFrame = 8;
constexpr int kLastFrame = 16;
constexpr float kRate = 32.0f;

// Where panel i rests when the view is covered: side by side across it,
// each a little further back than the last so that their overlaps never
// fight for depth.
Vec3 PanelRest(int i)
{
    return {(float(i) - (kPanels - 1) * 0.5f) * kPanelWidth, 0.0f, -kPanelDistance - 0.02f * float(i)};
}

// The panel's height offset at a frame: panels with an even index come down
// from above and go on below, the others rise; easing in to the covered
// frame and out of it.
float PanelOffset(int i, int frame)
{
    const float sign = (i % 2 == 0) ? 1.0f : -1.0f;
    if (frame <= kCoveredFrame) {
        const float t = 1.0f - float(frame) / kCoveredFrame;  // 1 .. 0
        return sign * kPanelTravel * t * t;
    }
    const float t = float(frame - kCoveredFrame) / (kLastFrame - kCoveredFrame);  // 0 .. 1
    return -sign * kPanelTravel * t * t;
}

}  // namespace

bool BuildWipePanel(GltfDocument& doc)
{
    constexpr Rgba kWhite{1, 1, 1, 1};
    Part part;
    part.material = doc.Material("wipe_panel", kWhite);
    doc.SetMaterialTexture(part.material, "//Wipes/wipe_panel");
    part.AddBlock({0, 0, 0}, {kPanelWidth * 0.5f, 0, 0}, {0, kPanelHalfHeight, 0}, {0, 0, 0.025f}, kWhite);
    const int mesh = doc.AddMesh("wipe_panel", {part});
    return mesh >= 0 && doc.AddNode("wipe_panel", -1, {}, mesh) >= 0;
}

bool BuildWipeAnims(GltfDocument& doc)
{
    std::vector<int> panels;
    for (int i = 0; i < kPanels; ++i)
        panels.push_back(doc.AddNode("wipe_panel_" + std::to_string(i + 1), -1, PanelRest(i)));
    const int camera = doc.AddNode("Camera01", -1);
    doc.Node(camera).camera = doc.AddCamera("Camera01", 0.8f);
    const int target = doc.AddNode("Camera01.Target", -1, {0, 0, -1});

    Value::Object start, covered, end;
    start["frame"] = Value(0.0);
    start["name"] = Value(std::string("Start"));
    covered["frame"] = Value(double(kCoveredFrame));
    covered["name"] = Value(std::string("Covered"));
    end["frame"] = Value(double(kLastFrame));
    end["name"] = Value(std::string("End"));
    Value::Object track;
    track["name"] = Value(std::string("wipe"));
    track["events"] = Value(Value::Array{Value(start), Value(covered), Value(end)});
    Value::Object extras;
    extras["rate"] = Value(double(kRate));
    extras["tracks"] = Value(Value::Array{Value(track)});
    const int anim = doc.AddAnimation("Hole_1 General", Value(extras));

    std::vector<float> times;
    for (int f = 0; f <= kLastFrame; ++f)
        times.push_back(float(f) / kRate);
    for (int i = 0; i < kPanels; ++i) {
        const Vec3 rest = PanelRest(i);
        std::vector<float> values;
        for (int f = 0; f <= kLastFrame; ++f)
            values.insert(values.end(), {rest.x, rest.y + PanelOffset(i, f), rest.z});
        doc.AddChannel(anim, panels[size_t(i)], "translation", times, values);
    }
    // The camera holds still, looking down -z at the panels.
    const float last = float(kLastFrame) / kRate;
    doc.AddChannel(anim, camera, "translation", {0.0f, last}, {0, 0, 0, 0, 0, 0});
    doc.AddChannel(anim, target, "translation", {0.0f, last}, {0, 0, -1, 0, 0, -1});
    return true;
}

}  // namespace modelgen
