/*
 * Holds an entity's place and orientation separately and joins them into one matrix when asked.
 * SetWorldTransform does the reverse, splitting a full matrix into the two parts.
 */
#include "CoreGame/Code/Components/CGComponentPosition.h"

#include <cstdio>

tCGComponentPosition::tCGComponentPosition(tCGEntity* owner)
    : tCGComponentFamily<tCGComponentPosition>(owner), m_orientation(*PXMatrix_GetIdentity())
{
}

void tCGComponentPosition::GetWorldMatrix(msmatrix& out) const
{
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            out.m[row][col] = m_orientation.m[row][col];
        // The w column is written as constants, so whatever the stored orientation has there never
        // reaches the world matrix.
        out.m[row][3] = 0.0f;
    }
    out.m[3][0] = m_position.x;
    out.m[3][1] = m_position.y;
    out.m[3][2] = m_position.z;
    out.m[3][3] = 1.0f;
}

void tCGComponentPosition::GetWorldPosition(pvector& out) const
{
    out.Set(m_position.x, m_position.y, m_position.z);
}

void tCGComponentPosition::SetWorldTransform(const msmatrix& m)
{
    m_position.Set(m.m[3][0], m.m[3][1], m.m[3][2]);
    m_orientation = m;
    // The place now lives in m_position alone; left in row 3, it would come back out of
    // GetWorldOrientation as well.
    m_orientation.m[3][0] = m_orientation.m[3][1] = m_orientation.m[3][2] = 0.0f;
}

void tCGComponentPosition::DebugText(unsigned line, char* buffer, size_t size) const
{
    pvector p;
    GetWorldPosition(p);
    // Line numbers above 3 write nothing, and the buffer keeps its contents.
    switch (line) {
    case 0:
        std::snprintf(buffer, size, "Parent: %s", "No");
        break;
    case 1:
        std::snprintf(buffer, size, "World X: %4.2f", double(p.x));
        break;
    case 2:
        std::snprintf(buffer, size, "World Y: %4.2f", double(p.y));
        break;
    case 3:
        std::snprintf(buffer, size, "World Z: %4.2f", double(p.z));
        break;
    default:
        break;
    }
}
