#pragma once
// An entity's place and orientation in the world. Render, camera and light
// components read the entity's world matrix through tICGComponentPosition.

#include "CoreGame/Code/CGEntity.h"

#include "pmatrix.h"
#include "pvector.h"

class tICGComponentPosition {
public:
    virtual ~tICGComponentPosition() = default;
    // Rows 0-2 the orientation (w 0), row 3 the position (w 1).
    virtual void GetWorldMatrix(msmatrix& out) const = 0;
};

class tCGComponentPosition : public tCGComponentFamily<tCGComponentPosition>, public tICGComponentPosition {
public:
    explicit tCGComponentPosition(tCGEntity* owner);

    static tCGHash GetTypeName()
    {
        static const tCGHash id("tCGComponentPosition");
        return id;
    }

    // "Parent: No", then "World X/Y/Z: %4.2f".
    void DebugText(unsigned line, char* buffer, size_t size) const override;
    void GetWorldMatrix(msmatrix& out) const override;

    void GetWorldPosition(pvector& out) const;
    void SetWorldPosition(const pvector& position) { m_position = position; }
    void GetWorldOrientation(msmatrix& out) const { out = m_orientation; }
    // Only rows 0-2 count; row 3 and the w column are ignored.
    void SetWorldOrientation(const msmatrix& orientation) { m_orientation = orientation; }
    // Row 3's x, y, z become the position; the rest, with them zeroed, the
    // orientation.
    void SetWorldTransform(const msmatrix& m);

private:
    pvector m_position;
    msmatrix m_orientation;
};
