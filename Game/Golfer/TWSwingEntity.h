#pragma once
// tTWSwingEntity: the common base of the swing methods. A swing entity
// belongs to one human golfer and turns that golfer's input into a stroke:
// the input tests every method shares, club selection, the stance display,
// the practice-ball mover, and the power-bar speed table loaded once (by the
// game entity) from "Data/Powerbar_speeds.xml".
//
// A swing reaches its golfer through tTWSwingGolfer: the golfer entity
// implements it (input, bag, aim and pose, shot component, animation), and
// the optional operations have quiet defaults for what is not there yet.

#include "CoreGame/Code/CGEntity.h"
#include "pvector.h"

#include <cstddef>
#include <cstdint>

class tClub;
class tSurface;
class tTWGolfBagComponent;
class tTWInput;

// What a swing reads and drives of its golfer, its shot and the game around
// it.
class tTWSwingGolfer {
public:
    virtual ~tTWSwingGolfer() = default;

    // The golfer's input; null for a computer golfer.
    virtual tTWInput* GetInput() = 0;
    virtual tTWGolfBagComponent* GetGolfBag() = 0;
    virtual bool IsLeftHanded() const = 0;

    // Aim and pose.
    virtual float GetAimAngle() = 0;
    virtual void FaceAim() {}
    virtual void UpdatePose(bool addressing) { (void)addressing; }
    virtual void ResetAim() {}
    // The stroke is away: the golfer watches the shot.
    virtual void WatchShot() {}
    // Surface record under the ball; null when the lie has none.
    virtual const tSurface* GetLieSurface() = 0;

    // The shot component.
    virtual int32_t GetShotType() = 0;
    virtual void NextShotType() {}
    virtual float GetBallOffset() { return 0.0f; }
    virtual void SetBallOffset(float value) { (void)value; }
    virtual float GetPathInput() { return 0.0f; }
    virtual void SetPathInput(float value) { (void)value; }
    virtual void SetShotAimAngle(float angle) = 0;
    virtual void SetShotPower(float power) = 0;
    virtual void SetShotShapeInput(float shape) = 0;
    virtual void Strike() = 0;

    // The golfer's state graph: play a state by name with a start value,
    // whether the current state has that name, the current state's hold
    // (pause) flag, and whether its time has reached its key time `index`.
    virtual void PlayAnimation(const char* name, float startValue) = 0;
    virtual bool IsAnimationPlaying(const char* name) = 0;
    virtual void SetAnimationHeld(bool held) = 0;
    virtual bool HasAnimationReachedKey(int32_t index) = 0;
    // Key time `index` of the current animation in milliseconds (0 to 3:
    // address, start and top of the back swing, impact); negative when the
    // animation has none. Its time and playback rate (animation
    // milliseconds per real millisecond).
    virtual float GetAnimationKey(int32_t index) { (void)index; return -1.0f; }
    virtual float GetAnimationTime() { return 0.0f; }
    // The current animation's table `table` ("BackPhase", "ForePhase") maps
    // a time of it to the matching time of the other swing animation: the
    // entry nearest to ms. False (out untouched) without the table.
    virtual bool MapAnimationTime(const char* table, float ms, float* out)
    {
        (void)table, (void)ms, (void)out;
        return false;
    }
    virtual void SetAnimationTime(float ms) { (void)ms; }
    virtual float GetAnimationRate() { return 1.0f; }
    // The current animation's second flag (a rewinding swing).
    virtual void SetAnimationSecondFlag(bool on) { (void)on; }
    // The shot component's face and loft inputs.
    virtual float GetFaceInput() { return 0.0f; }
    virtual void SetFaceInput(float value) { (void)value; }
    virtual float GetLoftInput() { return 0.0f; }
    virtual void SetLoftInput(float value) { (void)value; }
    virtual float GetShotTypeScale() { return 1.0f; }
    // The first-person hands view (the Velstra swing's).
    virtual void ShowHandsOnly() {}
    // The putt in play: the ball has stopped and the shot is not finished
    // yet: finish, rate and list it. Whether it is finished (evaluated).
    virtual void FinishRestedShot() {}
    virtual bool IsShotFinished() { return false; }
    virtual void RequestShotReplay() {}
    // The current camera has done its job; the game's replay key.
    virtual bool IsCameraFinished() { return true; }
    virtual bool IsReplayPressed() { return false; }
    // The golfer's shot is over: it goes on to its next shot.
    virtual void ShotFinished() {}
    // The shot type: set one, or choose the next (by the distance when
    // asked).
    virtual void SetShotType(int32_t type) { (void)type; }
    virtual void ChooseShotType(bool byDistance) { (void)byDistance; }
    // The target no further than the pin.
    virtual void KeepTargetShortOfPin() {}
    // The golfer's other swing becomes current and starts.
    virtual void SwapSwing() {}
    // The pad swings' stick aim of the shot target.
    virtual void AimTargetWithStick() {}
    // The animation component's stance lock (the swing flag).
    virtual void SetStanceLocked(bool locked) { (void)locked; }
    virtual void SetAudioTriggersEnabled(bool enabled) { (void)enabled; }

    // The game around the golfer.
    // The world fade, 0 clear to 1 covered; presses wait while it is above 0.
    virtual float GetFadeAmount();
    // Control type of the game's current golfer; by default this golfer's.
    virtual int32_t GetCurrentControlType();
    virtual void SetGameSwingFlag(bool on) { (void)on; }
    virtual void ActivateCamera(const char* name) { (void)name; }
    // True once the target camera has arrived.
    virtual bool ZoomCameraToTarget() { return true; }
    virtual bool ZoomCameraFromTarget() { return true; }
    // The golfer camera, when current, looks up at the target or down at
    // the ball; true once it has arrived (at once with another camera).
    virtual bool GolferCameraLookUp() { return true; }
    virtual bool GolferCameraLookDown() { return true; }
    // The golfer camera, when current, turns its overhead view in towards
    // x (0 none, 1 all).
    virtual void GolferCameraSetOverheadBlend(float x) { (void)x; }
    // Heading of the current camera's view, radians.
    virtual float GetCameraHeading() { return 0.0f; }
    // The practice mover is about to move the ball: its position becomes
    // its previous position.
    virtual void KeepBallPosition() {}
    virtual void AimTargetWithInput() {}
    virtual void FitTargetToClub() {}
    virtual void SetTargetVisible(bool visible) { (void)visible; }
    virtual void PlaySoundCue(const char* cue) { (void)cue; }
};

// What the swing last gave the HUD's panels (the HUD entity shows them).
struct tTWSwingHudView {
    uint32_t visiblePanels = 0;
    float powerLevel = 0.0f;
    float powerIndicator = 0.0f;
    float accuracyIndicator = 0.0f;
    float innerZone = 1.0f;
    float outerZone = 10.0f;
    float stanceBallOffset = 0.0f;
    float stancePath = 0.0f;
    float generalPower = 0.0f;
    // The power bar's face readings, percent on either side.
    float faceLeft = 0.0f;
    float faceRight = 0.0f;
};

class tTWSwingEntity : public tCGEntity {
public:
    // Input bits of the player input's action mask.
    enum : uint32_t {
        kLeft = 0x1,
        kRight = 0x2,
        kUp = 0x4,
        kDown = 0x8,
        kButton1 = 0x10,
        kButton2 = 0x20,
        kButton3 = 0x40,
        kButton4 = 0x80,
        kButton6 = 0x200,
        kButtonLWing = 0x1000,
        kButtonRWing = 0x2000,
        kButtonLLWing = 0x4000,
    };
    enum : int32_t { kMethodThreeClick = 0, kMethodOrlix = 1, kMethodVelstra = 2, kMethodMotion = 3 };

    tTWSwingEntity(tCGHash name, tTWSwingGolfer* golfer);

    // "HUD_GO_FORWARD" and "HUD_GO_BACK" note a pending press and answer
    // true; anything else false.
    bool HandleMessage(tCGHash id, void* data) override;
    virtual void StartSwing() {}
    // Wing buttons step through the bag, then the target is refitted.
    virtual bool UpdateClubSelection();
    virtual bool IsVelstraSwing() { return false; }
    virtual bool IsConfirmPressed();
    virtual bool IsCancelPressed();
    virtual bool IsLLWingPressed();
    virtual bool IsButton1Pressed();
    virtual bool IsSkipPressed();
    virtual bool IsButton4Pressed();
    virtual bool IsBackPressed();
    virtual bool IsButton3Pressed();
    virtual void UpdateMotionA() {}
    virtual void UpdateMotionB() {}
    // Moves a practice-ball position with stick 0, turned by the camera,
    // at a speed that follows the stick within its rise and fall limits.
    virtual pvector MovePoint(const pvector& point, float dt);
    virtual bool IsNextRequested();
    virtual bool IsPreviousRequested();
    virtual float GetStickDeviation();
    virtual void ResetStanceDisplay();
    // 100 with the putter, else 110.
    virtual float GetMaxPower();
    virtual void OnHudUpdate(float value) { (void)value; }

    // The HUD's skip action and next/previous-hole request (1 next, 2
    // previous, 0 none).
    void RequestSkip() { m_skipPending = 1; }
    void SetHoleRequest(int32_t request) { m_holeRequest = request; }
    void SetBackSwingStick(float value) { m_backSwingStick = value; }
    void SetForeSwingStick(float value) { m_foreSwingStick = value; }

    int32_t GetMethodId() const { return m_methodId; }
    tTWSwingGolfer* GetGolfer() const { return m_golfer; }
    bool IsAtTargetView() const { return m_atTargetView != 0; }
    bool IsAtGolferView() const { return m_atGolferView != 0; }
    void SetAtTargetView(bool on) { m_atTargetView = on ? 1 : 0; }
    void SetAtGolferView(bool on) { m_atGolferView = on ? 1 : 0; }
    bool HasGoForwardPending() const { return m_goForwardPending != 0; }
    bool HasGoBackPending() const { return m_goBackPending != 0; }
    const tTWSwingHudView& GetHudView() const { return m_hud; }
    // The HUD panels shown (a mask of the panels' bits), given to the HUD.
    void SetHudPanels(uint32_t mask);

    // The practice mover's speed (kept for the whole game) and the HUD's
    // pending drag, which the mover takes and clears.
    static void AddPracticeDrag(float x, float y);
    static void ResetPracticeMover();

protected:
    // Held now, not held last frame, on this golfer's input; false without.
    bool Pressed(uint32_t mask);
    bool Held(uint32_t mask);
    // Takes the HUD's pending go-forward or go-back press (true when there
    // was one).
    bool TakeGoForward();
    bool TakeGoBack();
    int32_t GetHoleRequest() const { return m_holeRequest; }
    bool IsFaded();
    const tClub* GetCurrentClub();

    int32_t m_methodId = kMethodThreeClick;
    tTWSwingHudView m_hud;

private:
    uint8_t m_goBackPending = 0;
    uint8_t m_goForwardPending = 0;
    uint8_t m_skipPending = 0;
    float m_backSwingStick = 0.0f;
    float m_foreSwingStick = 0.0f;
    tTWSwingGolfer* m_golfer;
    uint8_t m_atTargetView = 0;
    uint8_t m_atGolferView = 1;
    int32_t m_holeRequest = 0;
};

// Power-bar speeds: [club group][method][shot type] of a time in
// milliseconds for the meter or swing's full length and a speed factor of
// the swing animation. Club groups: 0 driver, wood and rescue wood; 1 iron;
// 2 wedges; 3 putter and anything else. Methods: 0 the Velstra and Orlix
// swings, 1 the three-click swing. Every cell starts at a positive default;
// a file's cell replaces it only with a finite positive number.
constexpr int kPowerbarClubGroups = 4;
constexpr int kPowerbarMethods = 2;
constexpr int kPowerbarShotTypes = 4;
constexpr float kPowerbarDefaultTime = 1000.0f;
constexpr float kPowerbarDefaultAnimSpeed = 1.0f;

// Reads "Data/Powerbar_speeds.xml" through the engine file system; the
// table is unchanged when it cannot be read or parsed. False then.
bool SwingEntity_LoadPowerbarSpeeds();
// The same from a document's text (size bytes, need not be terminated).
bool SwingEntity_LoadPowerbarSpeedsFromText(const char* text, size_t size);
void SwingEntity_ResetPowerbarSpeeds();
int SwingEntity_GetClubGroup(const tClub* club);
// Method 0 or 1 and shot type 0..3 (others are clamped); a null club is the
// putter group.
void SwingEntity_GetPowerbarSpeed(int32_t method, const tClub* club, int32_t shotType, float* time,
                                  float* animSpeed);

// The slope grid the swings steer: visibility 0 automatic, 2 forced hidden;
// line mode 0 along the shot, 1 around the target. A negative value leaves
// that setting alone; without the grid nothing happens.
void SwingEntity_SetTraceLines(int32_t visibility, int32_t mode);
