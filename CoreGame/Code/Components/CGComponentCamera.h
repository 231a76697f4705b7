#pragma once
// A camera that follows its entity, and the framework's one current camera.
// Making a camera current tells the old and the new camera's entities; the
// world render applies the current camera before it draws a view.

#include "CoreGame/Code/CGEntity.h"

#include "PXCamera.h"
#include "pvector.h"

class tCGComponentPosition;

class tCGComponentCamera : public tCGComponentFamily<tCGComponentCamera> {
public:
    // Screen defaults, the screen's aspect, 40 degrees, near 1, far 1000,
    // following the entity's position component (looked up here, once).
    explicit tCGComponentCamera(tCGEntity* owner);
    // Stops being current without telling anyone.
    ~tCGComponentCamera() override;

    static tCGHash GetTypeName()
    {
        static const tCGHash id("tCGComponentCamera");
        return id;
    }

    // Following: the camera sits at the entity, looks along its -z with its
    // y up. Without a position component it stays where it is.
    virtual void UpdateFromEntity();
    // Whether the two cameras show the same view: switching between them
    // sends no messages.
    virtual bool IsSameView(const tCGComponentCamera* other) const { return other == this; }

    void SetNearPlane(float distance) { m_camera.nearPlane = distance; }
    void SetFarPlane(float distance) { m_camera.farPlane = distance; }
    void SetFollowEntity(bool follow) { m_followEntity = follow; }
    bool GetFollowEntity() const { return m_followEntity; }
    pxcamera* GetCamera() { return &m_camera; }

    // Sends "MSG_CAMERA_DEACTIVATED" to the old camera's entity (data: the
    // new camera) and "MSG_CAMERA_ACTIVATED" to the new one's (data: the old
    // camera, null for the first); the current camera's entity holds one
    // reference. Null is ignored.
    static void SetCurrentCamera(tCGComponentCamera* camera);
    static tCGComponentCamera* GetCurrent();
    static tCGEntity* GetCurrentEntity();
    // Updates the current camera, mirrors it about the plane (normal x, y,
    // z, distance w) when one is given, and makes it the screen's camera.
    // Null, with the screen's camera untouched, when none is current.
    static pxcamera* ApplyCurrentCamera(const pvector* reflectionPlane);

private:
    pxcamera m_camera;
    tCGComponentPosition* const m_position;
    bool m_followEntity = true;
};
