/*
 * Computes camera frames, tree placements and the expected culling results from plain arithmetic.
 * CameraPath() gives the frames and SeededForest() the placements, while CullPeer takes
 * PeerInstance records through Build(), which must come before the first Evaluate(). Each
 * Evaluate() handles one frame, but instances it does not reach keep their earlier results, so the
 * order of frames affects the outcome. Distances go through PeerFastSqrt() and not the exact root,
 * which shifts values near the limits.
 */
#pragma once
// A seeded forest over the course-sized grid, a camera path over it with
// turns, climbs, changing aspects and fields of view, and a brute-force
// evaluation of the cull engine's formulas to hold the engine against. Used
// by the cull engine's tests and its benchmark.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace arbscene {

constexpr float kGridSide = 204800.0f;
// A cell is 204800 / 16 = 12800 units on a side.
constexpr int kGridCells = 16;
constexpr float kFar = 60000.0f;
constexpr float kNear = 10.0f;
constexpr float kLodStart = 8000.0f;
constexpr float kLodEnd = 20000.0f;

struct Frame {
    float position[3];
    // Both matrices are for row vectors, with the view's translation in elements 12 to 14.
    float view[16];
    float projection[16];
    float aspect, fieldOfView;
};

// Right-handed camera looking along `forward`, z up; the projection keeps
// the device's clip depth 0..1.
inline Frame MakeFrame(const float* position, float yaw, float pitch, float aspect, float fieldOfView)
{
    Frame f{};
    std::memcpy(f.position, position, sizeof(f.position));
    f.aspect = aspect;
    f.fieldOfView = fieldOfView;
    // With yaw and pitch 0, forward is (1, 0, 0), right is (0, -1, 0) and up comes out as (0, 0,
    // 1).
    const float forward[3] = {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), std::sin(pitch)};
    const float back[3] = {-forward[0], -forward[1], -forward[2]};
    const float right[3] = {std::sin(yaw), -std::cos(yaw), 0.0f};
    const float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                         back[0] * right[1] - back[1] * right[0]};
    const float* axes[3] = {right, up, back};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i)
            f.view[i * 4 + j] = axes[j][i];
        // The translation is minus the camera position measured along each axis, which takes the
        // camera itself to the origin.
        f.view[12 + j] = -(axes[j][0] * position[0] + axes[j][1] * position[1] + axes[j][2] * position[2]);
    }
    f.view[15] = 1.0f;
    // The field of view is vertical and in degrees; 90 degrees at aspect 2 gives ys = 1 and xs =
    // 0.5.
    const float ys = 1.0f / std::tan(fieldOfView / 57.29578f / 2), xs = ys / aspect;
    f.projection[0] = xs;
    f.projection[5] = ys;
    // A point at distance kNear gets depth 0, and one at kFar gets kFar / kFar = 1.
    f.projection[10] = kFar / (kNear - kFar);
    f.projection[11] = -1.0f;
    f.projection[14] = kNear * kFar / (kNear - kFar);
    return f;
}

inline std::vector<Frame> CameraPath(int frames)
{
    std::vector<Frame> path;
    for (int i = 0; i < frames; ++i) {
        // The division needs at least two frames; t then runs from 0 to 1 inclusive.
        const float t = float(i) / float(frames - 1), tau = 6.2831853f;
        // The height swings between 200 and 3200. The other ranges below are pitch -0.5 to -0.05
        // radians, aspect 0.75 to 2.4 and field of view 20 to 90 degrees.
        const float p[3] = {60000.0f * std::cos(tau * t * 1.3f), 60000.0f * std::sin(tau * t), 200.0f + 3000.0f * (0.5f - 0.5f * std::cos(2 * tau * t))};
        const float yaw = tau * t * 3.0f + 0.8f * std::sin(tau * t * 5.0f);
        const float pitch = -0.05f - 0.45f * (0.5f + 0.5f * std::sin(3 * tau * t));
        const float aspect = 0.75f + 1.65f * (0.5f + 0.5f * std::sin(tau * t * 2.7f));
        const float fov = 20.0f + 70.0f * (0.5f + 0.5f * std::cos(tau * t * 1.9f));
        path.push_back(MakeFrame(p, yaw, pitch, aspect, fov));
    }
    return path;
}

struct Placement {
    float position[3];
    float angle;
    float scale;
    int tree;
};

inline std::vector<Placement> SeededForest(int count, int trees, uint32_t seed)
{
    // Draws are taken in the order x, y, angle, scale, tree, and a change of order gives another
    // forest. The standard fixes the generator's numbers but not the distributions', so another
    // library may also give another forest for the same seed.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> across(-kGridSide / 2, kGridSide / 2), turn(0.0f, 6.2831853f), size(0.7f, 1.6f);
    std::vector<Placement> out;
    for (int i = 0; i < count; ++i) {
        Placement p{};
        p.position[0] = across(rng);
        p.position[1] = across(rng);
        p.position[2] = 300.0f * std::sin(p.position[0] / 9000.0f) * std::cos(p.position[1] / 7000.0f);
        p.angle = turn(rng);
        p.scale = size(rng);
        // The remainder needs at least one tree type.
        p.tree = int(rng() % uint32_t(trees));
        out.push_back(p);
    }
    return out;
}

// What the brute force knows of each instance: placement and its tree's box
// and culling radius.
struct PeerInstance {
    float position[3];
    // A world height, used as it stands; the radius and box below are multiplied by scale when
    // used.
    float boxCentreHeight;
    float scale;
    int tree;
    float cullingRadius;
    // Smallest x, y, z and then largest x, y, z, relative to the position.
    float box[6];
};

inline float PeerFastSqrt(float x)
{
    int32_t bits;
    std::memcpy(&bits, &x, 4);
    // Shifting the float's bits halves its exponent, and the constant restores half of the bias.
    // 4.0 is 0x40800000 and gives 0x40000000, exactly 2.0; 2.0 gives 1.5 where the true root is
    // 1.414, about 6 percent high. Zero gives a tiny positive number.
    bits = (bits >> 1) + 0x1FC00000;
    float r;
    std::memcpy(&r, &bits, 4);
    return r;
}

// Every formula evaluated from scratch each frame for every cell and instance.
struct CullPeer {
    float lodStart = kLodStart, lodEnd = kLodEnd;
    std::vector<PeerInstance> instances;
    std::vector<int> cellOf;
    std::vector<int> visible;       // cell indices in visiting order
    std::vector<int> nearCell;      // per cell
    std::vector<uint8_t> culled;    // per instance, kept from frame to frame
    std::vector<float> lod;         // per instance, kept from frame to frame
    std::vector<float> cellCentre;  // 3 per cell
    std::vector<float> cellRadius;
    // The furthest footprint edges of all instances: smallest x and y, then largest x and y.
    float reach[4];
    // The first frame's jump is measured from the origin.
    float lastPosition[3] = {0, 0, 0};

    static int Cell(float x, float y)
    {
        // The negated test also sends a NaN to 0, so the integer conversions below always get a
        // value in range.
        auto unit = [](float u) { return !(u > 0.0f) ? 0.0f : (u >= 1.0f ? 1.0f : u); };
        // Positions off the grid land in an edge cell. x = 0 gives u = 0.5 and column 8.
        const float u = unit((x + kGridSide / 2) / kGridSide), v = unit((y + kGridSide / 2) / kGridSide);
        const int c = u >= 1.0f ? kGridCells - 1 : std::min(int(u * kGridCells), kGridCells - 1);
        const int r = v >= 1.0f ? kGridCells - 1 : std::min(int(v * kGridCells), kGridCells - 1);
        return c + r * kGridCells;
    }
    static void Footprint(const PeerInstance& in, float* b)
    {
        for (int i = 0; i < 6; ++i)
            b[i] = in.box[i] * in.scale;
        // Both sides of x and y take the larger magnitude and keep their own sign: -2 to 3 at
        // scale 2 becomes -4 to 6 and then -6 to 6. The height is only scaled.
        for (int a = 0; a < 2; ++a) {
            const float m = std::max(std::fabs(b[a]), std::fabs(b[a + 3]));
            b[a] = b[a] < 0 ? -m : m;
            b[a + 3] = b[a + 3] < 0 ? -m : m;
        }
    }

    void Build(std::vector<PeerInstance> all)
    {
        instances = std::move(all);
        const int cells = kGridCells * kGridCells;
        cellOf.assign(instances.size(), 0);
        // Until an evaluation reaches it, an instance counts as not culled and at full detail.
        culled.assign(instances.size(), 0);
        lod.assign(instances.size(), 1.0f);
        nearCell.assign(size_t(cells), 1);
        cellCentre.assign(size_t(cells) * 3, 0.0f);
        cellRadius.assign(size_t(cells), 0.0f);
        std::vector<float> bounds(size_t(cells) * 6);
        std::vector<int> population(size_t(cells), 0);
        const float side = kGridSide / kGridCells;
        for (int c = 0; c < cells; ++c) {
            float* b = &bounds[size_t(c) * 6];
            b[0] = float(c % kGridCells) * side - kGridSide / 2;
            b[3] = b[0] + side;
            b[1] = float(c / kGridCells) * side - kGridSide / 2;
            b[4] = b[1] + side;
            // Height starts flat at 0, so the box of a populated cell always includes that level.
            b[2] = b[5] = 0.0f;
        }
        reach[0] = reach[1] = 3.4028235e38f;
        reach[2] = reach[3] = -3.4028235e38f;
        for (size_t i = 0; i < instances.size(); ++i) {
            const PeerInstance& in = instances[i];
            const int c = Cell(in.position[0], in.position[1]);
            cellOf[i] = c;
            ++population[size_t(c)];
            float f[6];
            Footprint(in, f);
            float* b = &bounds[size_t(c) * 6];
            for (int a = 0; a < 3; ++a) {
                // The box grows by whole footprints, so it can reach past the cell's own square.
                b[a] = std::min(b[a], in.position[a] + f[a]);
                b[a + 3] = std::max(b[a + 3], in.position[a] + f[a + 3]);
            }
            reach[0] = std::min(reach[0], f[0]);
            reach[1] = std::min(reach[1], f[1]);
            reach[2] = std::max(reach[2], f[3]);
            reach[3] = std::max(reach[3], f[4]);
        }
        for (int c = 0; c < cells; ++c) {
            float* b = &bounds[size_t(c) * 6];
            float* m = &cellCentre[size_t(c) * 3];
            m[0] = (b[0] + b[3]) / 2;
            m[1] = (b[1] + b[4]) / 2;
            // An empty cell has no tree to give it a height, so it gets -1 to 100 and a centre at
            // 49.5.
            if (population[size_t(c)] == 0) {
                b[2] = -1.0f;
                b[5] = 100.0f;
            }
            m[2] = (b[2] + b[5]) / 2;
            const float dx = b[3] - m[0], dy = b[4] - m[1], dz = b[5] - m[2];
            // Half the box's diagonal by the approximate root, plus a tenth.
            cellRadius[size_t(c)] = PeerFastSqrt(dx * dx + dy * dy + dz * dz) * 1.1f;
        }
    }

    // Set when the camera moved lodStart or more since the last Evaluate(); nothing else in the
    // evaluation depends on it.
    bool jumped = false;

    // The frustum follows the frame's position, while detail and the near test measure from
    // lodPosition, which may differ.
    void Evaluate(const Frame& f, const float* lodPosition)
    {
        const float jx = f.position[0] - lastPosition[0], jy = f.position[1] - lastPosition[1], jz = f.position[2] - lastPosition[2];
        jumped = std::sqrt(jx * jx + jy * jy + jz * jz) >= lodStart;
        std::memcpy(lastPosition, f.position, 12);
        // The pyramid's x-y rectangle, never narrower than the true frustum.
        const float fov = f.fieldOfView / 57.29578f;
        const float hh = std::tan(fov / 2) * kFar;
        const float angle = f.aspect * fov / 2;
        // At aspect 2 and 60 degrees the first tangent is 1.73 against 1.15 and wins; at aspect
        // 0.75 it is 0.41 against 0.43 and loses. From 90 degrees on, the tangent is useless and 0
        // lets the second term win.
        const float hw = std::max(angle > 0.0f && angle < 1.5707963f ? std::tan(angle) : 0.0f, f.aspect * std::tan(fov / 2)) * kFar;
        float pts[5][3];
        std::memcpy(pts[0], f.position, 12);
        const float sgn[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        // Each corner is the centre of the far plane, reached by going against the view's back
        // axis, plus or minus the half width and half height.
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 3; ++i)
                pts[k + 1][i] = (f.position[i] - f.view[i * 4 + 2] * kFar) + f.view[i * 4] * hw * sgn[k][0] + f.view[i * 4 + 1] * hh * sgn[k][1];
        float box[4] = {pts[0][0], pts[0][1], pts[0][0], pts[0][1]};
        for (auto& p : pts) {
            box[0] = std::min(box[0], p[0]);
            box[1] = std::min(box[1], p[1]);
            box[2] = std::max(box[2], p[0]);
            box[3] = std::max(box[3], p[1]);
        }
        // Trees are filed by where they stand but hang over cell edges, so the rectangle grows by
        // the furthest overhang. A reach of -400 and 400 turns 1000 to 5000 into 600 to 5400.
        for (int i = 0; i < 4; ++i)
            box[i] += reach[i];
        float planes[6][4];
        float m[4][4];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                float s = 0.0f;
                for (int k = 0; k < 4; ++k)
                    s += f.view[i * 4 + k] * f.projection[k * 4 + j];
                m[i][j] = s;
            }
        const int col[6] = {2, 2, 0, 0, 1, 1};
        const float sg[6] = {1, -1, -1, 1, 1, -1};
        for (int p = 0; p < 6; ++p) {
            // Each plane is the fourth column of view times projection plus or minus another
            // column, positive on the inner side.
            for (int i = 0; i < 4; ++i)
                planes[p][i] = m[i][3] + sg[p] * m[i][col[p]];
            // Unit normals make the plane results distances in world units, which can be compared
            // with a radius.
            const float l = std::sqrt(planes[p][0] * planes[p][0] + planes[p][1] * planes[p][1] + planes[p][2] * planes[p][2]);
            for (float& v : planes[p])
                v /= l;
        }
        // A sphere is outside only when it lies wholly behind one plane, so one near a corner may
        // pass without touching the frustum.
        auto outside = [&](const float* c, float r) {
            for (auto& p : planes)
                if (p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3] < -r)
                    return true;
            return false;
        };
        auto dist = [](const float* a, const float* b) {
            const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
            return PeerFastSqrt(dx * dx + dy * dy + dz * dz);
        };
        // The two corner cells bound the rows and columns to visit; cell 35, for example, is row
        // 2, column 3.
        const int low = Cell(box[0], box[1]), high = Cell(box[2], box[3]);
        visible.clear();
        for (int c = 0; c < kGridCells * kGridCells; ++c) {
            const int r = c / kGridCells, k = c % kGridCells;
            if (r < low / kGridCells || r > high / kGridCells || k < low % kGridCells || k > high % kGridCells)
                continue;
            if (outside(&cellCentre[size_t(c) * 3], cellRadius[size_t(c)]))
                continue;
            visible.push_back(c);
            // Tests the nearest point of the cell's sphere. A centre 30000 away with radius 9000
            // leaves 21000, beyond a lodEnd of 20000, so the cell is not near.
            nearCell[size_t(c)] = dist(lodPosition, &cellCentre[size_t(c) * 3]) - cellRadius[size_t(c)] < lodEnd ? 1 : 0;
        }
        std::vector<uint8_t> handled(size_t(kGridCells * kGridCells), 0);
        for (int c : visible)
            handled[size_t(c)] = uint8_t(nearCell[size_t(c)]);
        for (size_t i = 0; i < instances.size(); ++i) {
            // Instances in cells that are hidden or not near keep the culled and lod values of an
            // earlier frame.
            if (!handled[size_t(cellOf[i])])
                continue;
            const PeerInstance& in = instances[i];
            const float centre[3] = {in.position[0], in.position[1], in.boxCentreHeight};
            culled[i] = outside(centre, in.cullingRadius * in.scale) ? 1 : 0;
            // With the default limits, a distance of 14000 gives 1 - 6000 / 12000 = 0.5; up to
            // 8000 gives 1, and from 20000 on gives 0.
            float l = 1.0f - (dist(lodPosition, in.position) - lodStart) / (lodEnd - lodStart);
            l = l <= 0.0f ? 0.0f : (l >= 1.0f ? 1.0f : l);
            lod[i] = l;
        }
    }
};

}  // namespace arbscene
