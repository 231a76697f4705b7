#include "Game/Components/TWGolferCardComponent.h"

#include "Game/Entities/TWSettingsEntity.h"
#include "Game/settings/TWGameSettings.h"
#include "Shared/Components/SHCourseInfoComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

tTWGolferCardComponent::tTWGolferCardComponent(tCGEntity* owner)
    : tCGComponentFamily<tTWGolferCardComponent>(owner),
      m_teeChoice(TeeChoiceOf(tTWSettingsEntity::GetGameSettings().m_teePosition))
{
    Reset();
}

int32_t tTWGolferCardComponent::TeeChoiceOf(int32_t teePosition)
{
    switch (teePosition) {
    case 0: return 2;
    case 2: return 0;
    default: return 1;
    }
}

void tTWGolferCardComponent::Reset()
{
    for (int h = 0; h <= kHoles; ++h) {
        m_strokesPerHole[h] = 0;
        m_recorded[h] = 0;
    }
    m_totalStrokes = 0;
    m_totalPar = 0;
    m_strokes = 0;
    m_holeFinished = 0;
    m_recordedCount = 0;
}

void tTWGolferCardComponent::StartHole(int32_t hole)
{
    if (!IsHole(hole))
        return;
    m_currentHole = hole;
    m_strokesPerHole[hole] = 0;
    m_recorded[hole] = 0;
    m_strokes = 0;
    m_holeFinished = 0;
}

void tTWGolferCardComponent::RecordHole(int32_t hole)
{
    if (!IsHole(hole))
        return;
    if (!m_holeFinished)
        AddStroke();
    m_strokesPerHole[hole] = m_strokes;
    m_recorded[hole] = 1;
    m_totalStrokes += m_strokes;
    m_totalPar += GetCurrentHolePar();
    m_strokes = 0;
    // The order has room for 18 entries; totals go on beyond them.
    if (m_recordedCount < kHoles)
        m_recordedOrder[m_recordedCount++] = hole;
    m_holeFinished = 0;
}

int32_t tTWGolferCardComponent::GetStrokesOnHole(int32_t hole) const
{
    if (!IsHole(hole))
        return 0;
    if (hole == m_currentHole && !m_recorded[hole])
        return m_strokes;
    return m_strokesPerHole[hole];
}

bool tTWGolferCardComponent::IsHoleRecorded(int32_t hole) const
{
    return IsHole(hole) && m_recorded[hole] != 0;
}

int32_t tTWGolferCardComponent::GetTotalStrokes(bool includeCurrent) const
{
    return m_totalStrokes + (CountsCurrent(includeCurrent) ? m_strokes : 0);
}

int32_t tTWGolferCardComponent::GetTotalPar(bool includeCurrent) const
{
    return m_totalPar + (CountsCurrent(includeCurrent) ? GetCurrentHolePar() : 0);
}

int32_t tTWGolferCardComponent::GetScoreToPar(int32_t* strokes, int32_t* par, bool includeCurrent) const
{
    const int32_t s = GetTotalStrokes(includeCurrent), p = GetTotalPar(includeCurrent);
    if (strokes)
        *strokes = s;
    if (par)
        *par = p;
    return s - p;
}

int32_t tTWGolferCardComponent::GetHolePar(int32_t hole)
{
    const tSHCourseEntity* course = tSHCourseEntity::Find();
    const tSHCourseInfoComponent* info = course ? course->GetInfo() : nullptr;
    if (!info || !info->HasHole(hole))
        return kDefaultPar;
    return info->GetHolePar(hole);
}

int32_t tTWGolferCardComponent::GetRecordedHole(int32_t n) const
{
    return n >= 0 && n < m_recordedCount ? m_recordedOrder[n] : 0;
}
