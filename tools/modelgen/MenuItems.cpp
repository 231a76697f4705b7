/*
 * Fills a document with two root nodes and two looping animations of the first one: a held pose
 * and a full turn. Nodes come before the channels, which refer to them by index, and each
 * animation's extras are complete before the animation is added. Both animations build their keys
 * in the same two buffers.
 */
#include "tools/modelgen/MenuItems.h"

#include <cmath>
#include <string>
#include <vector>

namespace modelgen {

namespace {

using tinygltf::Value;

// A rotation about y (glTF's up) in quaternion x, y, z, w.
void AboutUp(std::vector<float>* out, float degrees)
{
    // Half the angle in radians, as a quaternion needs: 90 degrees gives h = 0.785 and the key (0,
    // 0.707, 0, 0.707).
    const float h = degrees * 3.14159265f / 360.0f;
    out->insert(out->end(), {0.0f, std::sin(h), 0.0f, std::cos(h)});
}

}  // namespace

bool BuildMenuItemAnims(GltfDocument& doc)
{
    const int world = doc.AddNode("world_node", -1);
    const int spark = doc.AddNode("demoitem_spark", -1, {0, 0.5f, 0});
    constexpr float kRate = 30.0f;

    Value::Object idleExtras;
    idleExtras["rate"] = Value(double(kRate));
    idleExtras["flags"] = Value(8.0);  // cyclic
    const int idle = doc.AddAnimation("world_node idle", Value(idleExtras));
    std::vector<float> times, values;
    // Two equal keys, at 0 and 1 second, give the held pose a length.
    for (int k = 0; k <= 1; ++k) {
        times.push_back(float(k) * 30.0f / kRate);
        AboutUp(&values, 0.0f);
    }
    doc.AddChannel(idle, world, "rotation", times, values);

    Value::Object start, stop;
    // Event frames count at kRate, so 5 and 40 fall at about 0.17 and 1.33 seconds.
    start["frame"] = Value(5.0);
    start["name"] = Value(std::string("EmitStart"));
    stop["frame"] = Value(40.0);
    stop["name"] = Value(std::string("EmitStop"));
    Value::Object track;
    track["name"] = Value(std::string("demoitem_spark"));
    track["events"] = Value(Value::Array{Value(start), Value(stop)});
    Value::Object turnExtras;
    turnExtras["rate"] = Value(double(kRate));
    turnExtras["flags"] = Value(8.0);
    turnExtras["tracks"] = Value(Value::Array{Value(track)});
    const int turn = doc.AddAnimation("world_node turn", Value(turnExtras));
    times.clear();
    // AboutUp appends, so leftover idle keys would shift the turn's.
    values.clear();
    // Keys every half second, 90 degrees apart, so that interpolation between neighbours has one
    // clear direction. The last key, 360 degrees, is the same orientation as the first, and the
    // loop closes without a jump.
    for (int k = 0; k <= 4; ++k) {
        times.push_back(float(k) * 15.0f / kRate);
        AboutUp(&values, float(k) * 90.0f);
    }
    doc.AddChannel(turn, world, "rotation", times, values);
    // The emitter's node stays put; its key gives it a track of its own.
    doc.AddChannel(turn, spark, "translation", {0.0f, 2.0f}, {0, 0.5f, 0, 0, 0.5f, 0});
    return true;
}

}  // namespace modelgen
