#pragma once
// tTWShotTargetEntity: where the golfer aims, on the ground ahead of the
// ball: an aim direction and a ground distance, turned into a world point on
// the course. The player moves it with a stick, the aim keys or the mouse;
// moving it far enough changes the golfer's club.
//
// On the course it shows as a card standing at the target, turned half-way
// towards the camera and sized to stay readable: the label on it (drawn into
// the shared 128 x 128 texture "//CourseObjects/target_rt") gives the
// distance, the power the distance asks of the club and the height
// difference. The label is drawn again only when its text or colour changes.

#include "CoreGame/Code/CGEntity.h"
#include "pvector.h"

class tCGRenderItem;
class tPXBitmap;
class tPXMaterial;
class tTWGolferEntity;

class tTWShotTargetEntity : public tCGEntity {
public:
    static constexpr float kMinDistance = 10.0f;
    static constexpr float kMaxDistance = 32003.998f;

    static constexpr int32_t kLabelSize = 128;
    static constexpr uint32_t kLabelRed = 0xFFC5260Au;
    static constexpr uint32_t kLabelWhite = 0xFFFFFFFFu;
    static constexpr uint32_t kLabelHeightColour = 0xFF404040u;

    tTWShotTargetEntity(tCGHash name, tTWGolferEntity* golfer);
    ~tTWShotTargetEntity() override;

    // Aims at a world point (its ground distance from the ball, its
    // direction in the ground plane), then Refresh.
    void SetTargetPosition(const pvector& point);
    void SetDistance(float distance);
    // Distance = min(max(distance, ball to pin), the shot's reach).
    void FitDistanceToClub();
    // The distance becomes the shot type's distance.
    void Reset();
    // Turns the aim about the vertical by value radians per second of the
    // frame (the three-click swing's aim keys).
    void AimWithInput(float value);
    // The pad swings' aim: the direction keys' analogue values turn (left,
    // right) and push (up, down) the target.
    void AimWithStick();
    // The HUD's mouse drag: turn by angle radians, then move the target
    // change cm further out (changing club on the way).
    void TurnAndMove(float angle, float change);
    // One step of the shared aim movement: the input's angle (0 turns right,
    // pi/2 pushes out) and amount 0..1, against a distance (negative: the
    // current one). Speeds build up towards the stick's limits and brake
    // beyond them. True when the step counts as a move.
    bool MoveTarget(float inputAngle, float inputAmount, float distance, bool keepDistance);
    // The end of the HUD's pointer drag: the aim movement stops and the
    // target is placed on the ground again.
    void EndPointerDrag();
    void Refresh();

    pvector GetPosition() const;
    pvector GetBallPosition() const;
    float GetDistance() const { return m_distance; }
    // Normalised, in the ground plane.
    pvector GetAimDirection() const;
    // Shows or hides the card; hiding also clears pointer-over. A shown
    // target hands its aim to the slope grid.
    void SetVisible(bool on);
    bool IsVisible() const { return m_visible != 0; }
    // The mouse pointer lies over the label (tested at every Refresh while
    // shown).
    bool IsPointerOver() const { return m_pointerOver != 0; }
    // The HUD's drag of the target: the label shows its highlighted card
    // while one runs.
    static void SetDragInProgress(bool on);

    // What the label shows: the distance and height difference in display
    // units, the power percentage, and the colours of the distance and
    // power lines. Compared as numbers; formatted only when drawn.
    struct tLabel {
        int32_t distance = 0;
        const char* distanceUnit = "";
        int32_t power = 0;
        int32_t height = 0;
        const char* heightUnit = "";
        uint8_t below = 0;  // the target lies below the ball
        uint32_t colour = 0;
        uint32_t powerColour = 0;
        uint8_t highlighted = 0;
        bool operator==(const tLabel& o) const;
        // The three lines as drawn: "%d %s", "%d%%" and "+%d %s" (a
        // negative height without the plus).
        void Format(char (&distanceText)[24], char (&powerText)[16], char (&heightText)[24]) const;
    };
    // What the label shows now for the target at its position.
    tLabel MakeLabel() const;
    // The shared label texture (null until a shown target first draws it) and
    // how many times it has been drawn.
    static tPXBitmap* GetLabelTexture();
    static int32_t GetLabelDrawCount();
    tCGRenderItem* GetIndicatorItem() const { return m_indicatorItem; }
    tCGRenderItem* GetLabelItem() const { return m_labelItem; }
    // x: turning speed (rad/s), y: distance speed (cm/s).
    const pvector& GetMoveVelocity() const { return m_velocity; }
    void SetMoveVelocity(const pvector& velocity) { m_velocity = velocity; }
    // The world length 250 pixels span at the target from the current
    // camera (0 without one): the unit of the aim speeds.
    float GetMoveScale() const;
    // The aim kept within 45 degrees of the line to a driving challenge's
    // shot position (the ground plane only).
    static pvector ClampChallengeAim(const pvector& toShot, const pvector& aim);

private:
    // The card's pose at p: position, rotation and a scale that keeps it
    // 128 to 32 virtual pixels tall from the current camera.
    void OrientModels(const pvector& p);
    void TestPointer();
    // ball and at: the ball's and the target's positions, taken once a Refresh.
    void DrawLabel(const pvector& ball, const pvector& at);
    tLabel MakeLabel(const pvector& ball, const pvector& at) const;
    // The label's material and pictures, looked up until found.
    void FindLabelAssets();
    // The slope grid's aim: from the ball through the target, against the
    // pin, for a putt when the club is the putter.
    void FeedAimLines(const pvector& ball, const pvector& at);

    tTWGolferEntity* m_golfer;
    tCGRenderItem* m_indicatorItem = nullptr;
    tCGRenderItem* m_labelItem = nullptr;
    tPXMaterial* m_labelMaterial = nullptr;
    tPXBitmap* m_picture = nullptr;
    tPXBitmap* m_pictureOver = nullptr;
    uint8_t m_pointerOver = 0;
    // The course zone of the position (1 out of bounds, 2 a hazard zone),
    // found at each Refresh.
    int32_t m_zone = 0;
    // What the card was last posed for.
    struct tPose {
        pvector at, eye;
        float fov = 0.0f;
        float aim = 0.0f;
        bool hasCamera = false;
        bool operator==(const tPose& o) const;
    };
    tPose m_pose;
    uint8_t m_poseKnown = 0;
    float m_distance = 10000.0f;
    pvector m_aim{1.0f, 0.0f, 0.0f};
    pvector m_velocity{0.0f, 0.0f, 0.0f};
    uint8_t m_visible = 0;
};
