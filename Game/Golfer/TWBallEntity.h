#pragma once
// tTWBallEntity: a golfer's ball in the world. It owns the simulated ball,
// shows the ball, a tee peg and a ball marker, and plays the recorded flight
// back at the frame rate (twice a frame while the player holds skip),
// sounding each recorded contact once. States: Inactive (the ball lies
// still), Active (it flies and rolls) and Pause.

#include "Core/Ball.h"
#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Control/CGComponentControl.h"

#include <cstdint>

class tCGRenderItem;
class tSHRenderItemSwoosh;
struct tTWShotInstance;
class tTWGolferEntity;

class tTWBallEntity : public tCGEntity {
public:
    static constexpr float kRadius = 2.055f;
    static constexpr float kTeeHeight = 4.15f;
    // Within this distance of the pin (three dimensions) the flagstick is out.
    static constexpr float kFlagstickOutDistance = 200.0f;
    // Launches slower than this raise no launch effect.
    static constexpr float kLaunchEffectSpeed = 500.0f;

    explicit tTWBallEntity(tCGHash name);
    ~tTWBallEntity() override;

    bool HandleMessage(tCGHash id, void* data) override;

    tBall& GetBall() { return m_ball; }
    // The flight trail's ribbon item.
    const tSHRenderItemSwoosh* GetTrail() const { return m_trail; }
    // The displayed position: the playback's until it has reached the last
    // recorded sample, the simulated one afterwards.
    pvector GetPosition() const;
    // Attaches the course's collision mesh when the ball has none yet.
    pvector GetSimulatedPosition();
    bool HasStopped() const;
    float GetHeightAboveGround() const;

    void PlaceBall(const pvector& position, bool onTee);
    void PlaceForShot(const tTWShotInstance& shot);
    void SetBallPosition(const pvector& position);
    void Launch(const pvector& velocity, const pvector& spin, bool isReplay);
    void SetVisible(bool ballVisible, bool markerVisible);
    void RefreshLie();
    float GetLieValue() const { return m_lieValue; }
    bool IsTeed() const { return m_teed != 0; }
    bool IsReady() const { return m_ready != 0; }
    void SetNodeMatrix(const msmatrix& m);
    // The ball's model item (null when the model did not load).
    tCGRenderItem* GetBallItem() const { return m_ballItem; }
    void SeekPlayback(float ms);
    void RewindPlayback(float ms);

    bool IsBallVisible() const { return m_ballVisible != 0; }
    bool IsMarkerVisible() const { return m_markerVisible != 0; }
    bool IsTeeVisible() const { return m_teeVisible != 0; }
    int32_t GetCurrentContact() const { return m_currentContact; }
    // Launch effects raised since construction (what the particle layer
    // would be asked for).
    int32_t GetLaunchEffectCount() const { return m_launchEffects; }
    const char* GetStateName() const;

    // The state machine's work, public for the states.
    void UpdateDisplay();
    void UpdateActive(float dt);
    void PlayBack();
    void HandleContacts();
    void EnterActive();

private:
    void EnsureCollisionWorld();
    // The particle effects of a launch from the lie, and of a bounce.
    void PlayLaunchEffects(const pvector& velocity, tTWGolferEntity* golfer);
    void PlayContactEffects(const pvector& position, float strength, int32_t surface);

    tBall m_ball;
    tCGRenderItem* m_ballItem = nullptr;
    tCGRenderItem* m_teeItem = nullptr;
    tCGRenderItem* m_markerItem = nullptr;
    tSHRenderItemSwoosh* m_trail = nullptr;
    tCGControlItemStateMachine<tTWBallEntity>* m_machine = nullptr;
    float m_lieValue = 1.0f;
    int32_t m_currentContact = -1;
    int32_t m_lastSoundedContact = 0;
    int32_t m_launchEffects = 0;
    uint8_t m_teed = 0;
    uint8_t m_ready = 0;
    uint8_t m_ownTransform = 0;
    uint8_t m_ballVisible = 1;
    uint8_t m_markerVisible = 0;
    uint8_t m_teeVisible = 0;
};
