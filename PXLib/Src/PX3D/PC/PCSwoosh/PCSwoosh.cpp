#include "PCSwoosh.h"

bool tPCSwoosh::AddPoint(const pvector& position, float halfWidth, uint32_t colour, bool rebuild, bool faceEnable)
{
    (void)rebuild, (void)faceEnable;
    if (int32_t(m_points.size()) >= m_capacity)
        return false;
    m_points.push_back({position, halfWidth, colour});
    return true;
}

int32_t tPCSwoosh::Render(const pxcamera* camera, int32_t cullState)
{
    (void)camera;
    Update();
    if (!m_points.empty())
        PXBinSort_Add(4, this, nullptr, 100, 100);
    return cullState;
}

tPCSwoosh* PXSwoosh_Create(int32_t capacity) { return new tPCSwoosh(capacity); }
