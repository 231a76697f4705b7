#pragma once
// tSHFlagComponent: the flag in every cup of the course. Each hole gets a
// pole (tSHFlagPoleModel), a thin cylinder that sways with the wind, and a
// cloth (tSHFlagClothModel), a grid of particles joined by springs that is
// stepped with a four-stage Runge-Kutta scheme and flies in the wind. The
// component builds them on the main thread once the course is loaded,
// steps the near ones every frame and hides or fades the current hole's
// flag while the ball is near its pin or on its green.
//
// Main thread only.

#include "CoreGame/Code/CGComponent.h"
#include "Shared/Utilities/SHModelHolder.h"
#include "pvector.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class tPXMaterial;

// The state every pole shares: one sway phase for the whole program, which
// each pole update advances.
struct tSHFlagSway {
    float phase = 360.0f;  // degrees
    float target = 1.0f;
    float previous = 0.0f;
    float blend = 0.0f;
};

class tSHFlagPoleModel : public tSHModel {
public:
    static constexpr int32_t kSides = 8;
    static constexpr int32_t kRings = 8;
    static constexpr float kHeight = 200.0f;
    static constexpr float kSecondPoint = 169.52f;
    // One vertex per side and ring, and a ninth per ring where the side
    // wraps (its texture column is 1, not 0).
    static constexpr int32_t kVertexCount = (kSides + 1) * kRings;

    tSHFlagPoleModel(const char* materialName, int32_t holeIndex);
    ~tSHFlagPoleModel();

    // Builds the model (main thread); false when it cannot be made.
    bool Build(tPXMaterial* material);
    // One frame of the sway, with the wind direction read from the course
    // wind; `animate` false stands the pole straight.
    void Update(float dt, bool animate);
    // The same with the horizontal wind velocity given.
    void UpdateWith(float dt, bool animate, const pvector& wind);
    // The point t (0 top, 1 a foot below it) of the cloth's edge, in the
    // cloth's space (the pole's top at the origin).
    pvector GetAttachPoint(float t) const;

    void SetVisible(bool on);
    bool IsVisible() const { return m_visible; }
    void SetAlpha(float alpha);
    float GetAlpha() const { return m_alpha; }
    // The alpha byte the vertex colours carry.
    uint8_t GetAlphaByte() const { return m_alphaByte; }
    int32_t GetHoleIndex() const { return m_holeIndex; }
    int32_t GetIndexCount() const { return int32_t(m_indices.size()); }
    const pvector& GetTop() const { return m_top; }
    // The ring positions last written (kVertexCount of them, pole space).
    const std::vector<pvector>& GetPositions() const { return m_positions; }
    // Rewrites indices and vertices (after a device reset).
    void Rewrite();

    // The shared sway state (tests start it over).
    static tSHFlagSway& Sway();

private:
    void WriteVertices();

    const std::string m_materialName;
    const int32_t m_holeIndex;
    float m_alpha = 1.0f;
    uint8_t m_alphaByte = 255;
    bool m_visible = true;
    pvector m_top{0.0f, 0.0f, kHeight};
    pvector m_second{0.0f, 0.0f, kSecondPoint};
    std::vector<pvector> m_positions;
    std::vector<uint16_t> m_indices;
};

class tSHFlagClothModel : public tSHModel {
public:
    static constexpr float kGravity = 980.0f;
    static constexpr float kDamping = 0.7f;  // of the velocity per second
    static constexpr float kDrag = 0.1f;
    static constexpr float kParticleMass = 0.5f;
    static constexpr float kSpringConstant = 2500.0f;
    static constexpr int32_t kMaxTriangles = 6;

    struct tParticle {
        pvector position;
        pvector velocity;
        pvector force;
        bool pinned = false;
        pvector normal;
        int32_t triangleCount = 0;
        float inverseCount = 0.0f;
        int32_t triangles[kMaxTriangles] = {};
        float u = 0.0f, v = 0.0f;
    };
    struct tSpring {
        int32_t a = 0, b = 0;
        float stiffness = 1.0f;
        float rest = 0.0f;
    };
    struct tTriangle {
        pvector normal;
        int32_t first = 0;  // its three strip indices start here
        bool odd = false;
    };

    tSHFlagClothModel(const char* materialName, int32_t holeIndex);
    ~tSHFlagClothModel();

    // The particles, springs, strip and triangles of a grid of nx by ny
    // cells; with a material, also the model (main thread).
    void Build(float mass, int32_t nx, int32_t ny, float width, float height, tPXMaterial* material);
    // Pins particle (column `column`, row `row`) at a point of cloth space.
    void Pin(int32_t column, int32_t row, const pvector& at);
    // The sub-steps a frame of dt takes: trunc(dt x 150 + 1).
    static int32_t SubSteps(float dt);
    // Counts a step, then runs `limit` sub-steps of dt / n (all n when
    // `limit` is negative) and writes the mesh.
    void Step(const pvector& wind, float dt, int32_t n, int32_t limit);
    // The speed and heading the cloth feels for a wind (before the jitter):
    // calm or non-finite winds blow at 30 along x.
    static float EffectiveWindSpeed(const pvector& wind);
    void ComputeForces();
    void Integrate(float x, const pvector& wind);
    void UpdateMesh();

    void SetVisible(bool on);
    bool IsVisible() const { return m_visible; }
    int32_t GetColumns() const { return m_columns; }
    int32_t GetRows() const { return m_rows; }
    int32_t GetStepCount() const { return m_steps; }
    // Sub-steps run since the build.
    int32_t GetSubStepCount() const { return m_subSteps; }
    const std::vector<tParticle>& GetParticles() const { return m_particles; }
    std::vector<tParticle>& Particles() { return m_particles; }
    const std::vector<tSpring>& GetSprings() const { return m_springs; }
    int32_t GetStructuralCount() const { return m_structural; }
    int32_t GetShearCount() const { return m_shear; }
    const std::vector<uint16_t>& GetStrip() const { return m_strip; }
    const std::vector<tTriangle>& GetTriangles() const { return m_triangles; }
    const tParticle& At(int32_t column, int32_t row) const
    {
        return m_particles[size_t(row) * size_t(m_columns) + size_t(column)];
    }
    float GetDiagonal() const { return m_diagonal; }
    float KineticEnergy() const;
    // Rewrites indices and vertices (after a device reset).
    void Rewrite();

private:
    void WriteVertices(bool indices);

    const std::string m_materialName;
    const int32_t m_holeIndex;
    float m_diagonal = 0.0f;
    std::vector<tParticle> m_particles;
    std::vector<tSpring> m_springs;
    int32_t m_structural = 0, m_shear = 0;
    std::vector<uint16_t> m_strip;
    std::vector<tTriangle> m_triangles;
    int32_t m_columns = 0, m_rows = 0;
    float m_mass = kParticleMass;
    float m_width = 0.0f, m_height = 0.0f;
    int32_t m_steps = 0;
    int32_t m_subSteps = 0;
    bool m_visible = true;
};

class tSHFlagComponent : public tCGComponentFamily<tSHFlagComponent> {
public:
    static constexpr int32_t kHoles = 18;
    static constexpr float kNear = 10000.0f;
    static constexpr float kFar = 20000.0f;
    static constexpr int32_t kCulledSteps = 50;
    static constexpr float kPoleDrop = 15.0f;
    static constexpr float kClothRise = 185.0f;
    static constexpr float kClothWidth = 40.64f;
    static constexpr float kClothHeight = 30.48f;
    static constexpr int32_t kClothColumns = 9, kClothRows = 6;
    static constexpr float kFocusedAlpha = 0.3f;

    static tCGHash GetTypeName()
    {
        static const tCGHash id("tSHFlagComponent");
        return id;
    }

    // Builds a pole and a cloth for every hole the owner (the course
    // entity) describes, into its render component. Main thread.
    explicit tSHFlagComponent(tCGEntity* owner);
    ~tSHFlagComponent() override;

    // One frame: poles and cloths step by their distance from the current
    // camera and whether it sees them.
    void Update(float dt);
    // The same with the eye, the wind and the cull results given (null:
    // nothing culled).
    void UpdateWith(float dt, const pvector& eye, const pvector& wind, const bool* poleCulled,
                    const bool* clothCulled);

    void ShowAllFlags();
    void ShowOnlyHole(int32_t hole, bool keepPole);
    void HidePole(int32_t hole);
    void SetCurrentHole(int32_t hole) { m_currentHole = hole; }
    int32_t GetCurrentHole() const { return m_currentHole; }
    bool IsOnlyThisHole() const { return m_onlyThisHole; }

    // Hole 1-18: null for a hole the course lacks.
    tSHFlagPoleModel* GetPole(int32_t hole) const;
    tSHFlagClothModel* GetCloth(int32_t hole) const;
    tPXMaterial* GetPoleMaterial() const { return m_poleMaterial; }
    tPXMaterial* GetClothMaterial() const { return m_clothMaterial; }

    // The live component on "COURSE_ENTITY", or null.
    static tSHFlagComponent* Find();

private:
    static int32_t OnDeviceReset(void* argument, void* self);

    std::array<std::unique_ptr<tSHFlagPoleModel>, kHoles> m_poles;
    std::array<std::unique_ptr<tSHFlagClothModel>, kHoles> m_cloths;
    std::array<float, kHoles> m_unused{};
    tPXMaterial* m_poleMaterial = nullptr;
    tPXMaterial* m_clothMaterial = nullptr;
    bool m_ownsPoleMaterial = false;
    bool m_ownsClothMaterial = false;
    int32_t m_currentHole = 1;
    bool m_onlyThisHole = false;
};
