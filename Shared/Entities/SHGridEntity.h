#pragma once
// The slope grid a player reads while aiming: lines laid over the ground
// between the ball and the aim point (or around the aim point on and near
// the green), each point coloured by its height against the ball (red
// below, blue above, green level), with short bright dashes flowing
// downhill at a speed that grows with the slope. One render item
// (tSHRenderItemOrlixLines) owned by the grid entity (tSHGridEntity,
// "GridDraw"); the aiming code reaches it through GetInstance and feeds it
// the ball and aim every frame. Its ground comes from the course entity's
// collision; without one it draws nothing.
//
// Main thread.

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "PX2D.h"
#include "pvector.h"

#include <cstdint>
#include <vector>

class tCollisionData;
class pxcamera;

class tSHRenderItemOrlixLines : public tCGRenderItem {
public:
    static constexpr float kYard = 91.44f;
    static constexpr float kFarReference = 3657.6f;  // 40 yards
    static constexpr float kSlopeReach = 3749.04f;   // 41 yards
    static constexpr float kFlowScale = 77.724f;
    static constexpr float kGravity = 980.0f;
    static constexpr int32_t kMaxRows = 37;
    static constexpr int32_t kMaxColumns = 10;
    static constexpr int32_t kQueriesPerFrame = 128;
    enum : int32_t { kBuildAllocate = 0, kBuildFilling = 1, kBuildDone = 2, kBuildNothing = 3 };

    struct tPoint {
        pvector position;
        uint32_t colour = 0;
        pvector towardColumn[3];
        pvector towardRow[3];
        float ground = 0.0f;
        float rowPhase = 0.0f;     // along the row (to the next column)
        float columnPhase = 0.0f;  // along the column (to the next row)
        bool columnValid = false;
        bool rowValid = false;
    };

    // One piece handed to the line drawing, before it is projected.
    struct tPiece {
        pvector from, to;
        uint32_t fromColour, toColour;
        uint32_t flags;
    };

    explicit tSHRenderItemOrlixLines(uint32_t passMask);
    ~tSHRenderItemOrlixLines() override;

    // The item of the grid entity; null before it exists.
    static tSHRenderItemOrlixLines* GetInstance();
    // The switch the game and the HUD set: no grid draws while it is off.
    static void SetLinesEnabled(bool on);
    static bool AreLinesEnabled();

    void SetLineMode(int32_t mode);
    void SetVisibilityOverride(int32_t value);
    // Every frame while aiming; returns the visibility decided.
    bool Update(const pvector& start, const pvector& aim, const pvector& reference, bool slopeCheck);
    // The shot target's lines from the ball through the target, read against
    // the pin; a putt reads the slope. Laid again only when they moved.
    void SetAimPoints(const pvector& ball, const pvector& target, const pvector& pin, bool putting)
    {
        Update(ball, target, pin, putting);
    }
    void SetColumns(int32_t n);
    void SetRows(int32_t n, bool automatic);
    void SetLineStyle(int32_t style) { m_lineStyle = uint8_t(style == 0 ? 0 : 1); }

    // One frame of drawing with the camera given (the batch uses the
    // current camera): rebuild and fill, then the segments; pieces go to
    // `sink` when given (tests), else to the 2D line drawing.
    void Draw(const pxcamera& camera, float dt, std::vector<tPiece>* sink = nullptr);
    // The batch render function.
    static void RenderBatch(tCGRenderItem** items, uint32_t count);

    bool IsShown() const { return m_visible; }
    int32_t GetLineMode() const { return m_mode; }
    int32_t GetVisibilityOverride() const { return m_override; }
    int32_t GetLineStyle() const { return m_lineStyle; }
    int32_t GetColumns() const { return m_columns; }
    int32_t GetRows() const { return m_rows; }
    float GetLift() const;
    int32_t GetBuildState() const { return m_buildState; }
    int32_t GetQueriesLastFrame() const { return m_queries; }
    int32_t GetPiecesLastFrame() const { return m_pieces; }
    const std::vector<tPoint>& GetPoints() const { return m_points; }
    std::vector<tPoint>& Points() { return m_points; }
    const pvector& GetStart() const { return m_start; }
    const pvector& GetAim() const { return m_aim; }

    // The colour of a point `height` above the ball (negative below).
    static uint32_t HeightColour(float height);
    // Per channel c1 + ((c2 - c1) x trunc(t x 256)) >> 8, alpha 255.
    static uint32_t Interpolate(uint32_t c1, uint32_t c2, float t);
    // Moves a flow phase along a segment rising dz over dt; returns the
    // fraction f of the flow scale and the dash length factor.
    static float Flow(float* phase, float dz, float dt, float* dash);

private:
    bool Decide();
    const tCollisionData* Ground() const;
    bool QueryGround(const tCollisionData& ground, pvector* point, int32_t* surface = nullptr);
    int32_t SurfaceAt(const pvector& point);
    void RebuildFrame(const tCollisionData* ground);
    void Fill(const tCollisionData& ground);
    void DrawSegment(const pxcamera& camera, float dt, tPoint& a, const tPoint& b, bool alongColumn,
                     std::vector<tPiece>* sink);
    // A point lifted, in view space and on the screen.
    struct tEnd {
        pvector world, screen;
        bool front = false;
    };
    tEnd ProjectEnd(const pxcamera& camera, const pvector& p) const;
    void EmitPiece(const tEnd& a, const tEnd& b, uint32_t c1, uint32_t c2, uint32_t flags, std::vector<tPiece>* sink);

    bool m_visible = false;
    uint8_t m_lineStyle = 1;
    bool m_firstDraw = true;
    bool m_slopeCheck = false;
    bool m_forceUpdate = false;
    bool m_rebuild = true;
    bool m_automaticRows = true;
    bool m_skipGround = false;
    bool m_decision = false;
    int32_t m_buildState = kBuildNothing;
    int32_t m_resumeColumn = 0, m_resumeRow = 0, m_resumeSub = 0;
    int32_t m_columns = 4, m_rows = 5;
    pvector m_start{-36578.5f, -10500.8f, 15309.0f};
    pvector m_aim{-1625.0f, 16825.0f, 13802.0f};
    pvector m_aimBuilt;
    bool m_built = false;
    bool m_coloured = false;
    pvector m_direction, m_across, m_columnStep, m_rowStep, m_origin, m_reference;
    std::vector<tPoint> m_points;
    int32_t m_mode = 0;
    int32_t m_override = 0;
    int32_t m_queries = 0;
    int32_t m_pieces = 0;
    tPX2DRect m_screen;
    float m_screenWidth = 0.0f, m_screenHeight = 0.0f, m_screenLeft = 0.0f, m_screenTop = 0.0f;
};

class tSHGridEntity : public tCGEntity {
public:
    // A render component holding the grid item (normal pass only); mode 0,
    // hidden by override, flowing dashes, 4 columns, 30 rows chosen
    // automatically.
    explicit tSHGridEntity(tCGHash name);
    ~tSHGridEntity() override;

    tSHRenderItemOrlixLines* GetItem() const { return m_item; }

private:
    tSHRenderItemOrlixLines* m_item = nullptr;
};
