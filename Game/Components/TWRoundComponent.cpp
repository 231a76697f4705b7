#include "Game/Components/TWRoundComponent.h"

#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWRoundGolfer.h"
#include "Game/Components/TWShotInstance.h"
#include "Game/DB/TWDBText.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Network/TWShotListComponent.h"
#include "Game/settings/TWGameSettings.h"
#include "Game/settings/TWGameSettingsComponent.h"
#include "Shared/Components/SHCourseInfoComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {
tTWGolferCardComponent* RoundCard(tTWRoundGolfer* g)
{
    return g ? g->GetCard() : nullptr;
}
int32_t RoundStrokesOn(tTWRoundGolfer* g, int32_t hole)
{
    tTWGolferCardComponent* card = RoundCard(g);
    return card ? card->GetStrokesOnHole(hole) : 0;
}
int32_t RoundHoleStrokes(tTWRoundGolfer* g)
{
    tTWGolferCardComponent* card = RoundCard(g);
    return card ? card->GetHoleStrokes() : 0;
}
bool RoundFinished(tTWRoundGolfer* g)
{
    tTWGolferCardComponent* card = RoundCard(g);
    return card && card->IsHoleFinished();
}
void RoundAddStroke(tTWRoundGolfer* g, bool penalty)
{
    if (tTWGolferCardComponent* card = RoundCard(g)) {
        card->AddStroke();
        if (penalty)
            card->AddStroke();
    }
}
// Whether the course has the hole; every hole counts while no course is
// loaded.
bool RoundCourseHasHole(int32_t hole)
{
    const tSHCourseEntity* course = tSHCourseEntity::Find();
    const tSHCourseInfoComponent* info = course ? course->GetInfo() : nullptr;
    return !info || info->HasHole(hole);
}
}  // namespace

void tTWRoundComponent::tSide::Clear()
{
    count = 0;
    toggle = 0;
    sharedBall = 0;
    golfers[0] = golfers[1] = nullptr;
    order[0] = order[1] = nullptr;
    std::fill(std::begin(perHole), std::end(perHole), 0);
    total = 0;
}

tTWRoundComponent::tTWRoundComponent(tCGEntity* owner, tTWRoundRoster* golfers, tTWShotListComponent* shots)
    : tCGComponentFamily<tTWRoundComponent>(owner), m_golfers(golfers), m_shots(shots)
{
    m_sideA.Clear();
    m_sideB.Clear();
    Setup();
}

int32_t tTWRoundComponent::GetGolferCount() const
{
    return m_golfers ? m_golfers->GetGolferCount() : 0;
}

tTWRoundGolfer* tTWRoundComponent::GetGolfer(int32_t i) const
{
    if (i == -1)
        return m_current;
    return m_golfers ? m_golfers->GetGolfer(i) : nullptr;
}

void tTWRoundComponent::ForEachGolfer(void (*fn)(tTWRoundGolfer*, void*), void* data)
{
    for (int32_t i = 0; i < GetGolferCount(); ++i)
        if (tTWRoundGolfer* g = GetGolfer(i))
            fn(g, data);
}

void tTWRoundComponent::Setup()
{
    tTWSettingsEntity* entity = tTWSettingsEntity::Get();
    tTWGameSettingsComponent* settings = entity ? entity->GetComponent<tTWGameSettingsComponent>() : nullptr;
    if (settings)
        Setup(settings->GetSettings());
    else
        Setup(tTWGameSettings());
}

void tTWRoundComponent::Setup(const tTWGameSettings& settings)
{
    const int32_t count = std::min(GetGolferCount(), int32_t(kMaxGolfers));
    m_current = GetGolfer(0);
    m_turnPolicy = settings.m_sessionKind == 2 ? 1 : 2;

    // The holes in their order; holes the course lacks leave the list.
    int32_t holes[kMaxHoles];
    const int n = tTWGameSettings::BuildHoleList(settings.m_holes, settings.m_seed, holes);
    m_holeCount = 0;
    for (int i = 0; i < n; ++i)
        if (RoundCourseHasHole(holes[i]))
            m_holes[m_holeCount++] = holes[i];
    if (m_holeCount == 0)
        m_holes[m_holeCount++] = 1;
    m_holeIndex = m_browseIndex = 0;
    m_currentHole = m_holes[0];
    m_roundOver = 0;
    m_dormie = 0;

    // Three golfers cannot play a match: they play singles.
    m_pairing = kSingles;
    if (settings.m_sessionKind != 0 && count > 1 && (settings.m_sessionKind == 1 || settings.m_sessionKind == 2)) {
        switch (settings.m_matchFormat) {
        case 1: m_pairing = count == 2 ? kMatch : count == 4 ? kFourBall : kSingles; break;
        case 2: m_pairing = kFourBall; break;
        case 3: m_pairing = kFoursome; break;
        default: m_pairing = kSingles; break;
        }
    }

    std::fill(std::begin(m_roundOrder), std::end(m_roundOrder), nullptr);
    std::fill(std::begin(m_playOrder), std::end(m_playOrder), nullptr);
    // Sides of an earlier set-up never outlive it.
    m_sideA.Clear();
    m_sideB.Clear();
    if (IsTeamPlay()) {
        if (count == 2) {
            m_sideA.count = m_sideB.count = 1;
            m_sideA.golfers[0] = m_sideA.order[0] = GetGolfer(0);
            m_sideB.golfers[0] = m_sideB.order[0] = GetGolfer(1);
            m_roundOrder[0] = m_sideA.order[0];
            m_roundOrder[1] = m_sideB.order[0];
        } else if (count == 4) {
            for (int32_t i = 0; i < 4; ++i) {
                tTWRoundGolfer* g = GetGolfer(i);
                if (!g || !g->HasSessionSlot())
                    continue;
                tSide& side = g->GetSideChoice() == 1 ? m_sideB : m_sideA;
                if (side.count >= 2)
                    continue;
                side.golfers[side.count] = side.order[side.count] = g;
                ++side.count;
            }
            if (IsSharedBall())
                m_sideA.sharedBall = m_sideB.sharedBall = 1;
            m_roundOrder[0] = m_sideA.order[0];
            m_roundOrder[1] = m_sideB.order[0];
            m_roundOrder[2] = m_sideA.order[1];
            m_roundOrder[3] = m_sideB.order[1];
        }
        std::snprintf(m_sideA.name, sizeof m_sideA.name, "%s", TWText_Lookup("team_a"));
        std::snprintf(m_sideB.name, sizeof m_sideB.name, "%s", TWText_Lookup("team_b"));
    }
    if (!IsTeamPlay() || (count != 2 && count != 4))
        for (int32_t i = 0; i < count; ++i)
            m_roundOrder[i] = GetGolfer(i);

    m_matchUp = settings.m_matchUp;
    m_playoff = 0;
    m_firstPlayoffStretch = 1;
    m_restartCards = 0;
    ForEachGolfer([](tTWRoundGolfer* g, void*) {
        if (tTWGolferCardComponent* card = g->GetCard())
            card->Reset();
    }, nullptr);
}

void tTWRoundComponent::StartHole()
{
    if (m_restartCards) {
        ForEachGolfer([](tTWRoundGolfer* g, void*) {
            if (tTWGolferCardComponent* card = g->GetCard())
                card->Reset();
        }, nullptr);
        m_holeIndex = 0;
        m_restartCards = 0;
    }
    ForEachGolfer([](tTWRoundGolfer* g, void* hole) {
        if (tTWGolferCardComponent* card = g->GetCard())
            card->StartHole(*static_cast<int32_t*>(hole));
        if (g->IsLocalHuman())
            g->OnProfileHoleStarted();
    }, &m_currentHole);

    // The computer golfers' workers plan the hole. With one ball a side,
    // partners of one kind plan their ball once, through the side's first
    // golfer; every other computer golfer plans its own.
    for (int32_t i = 0; i < GetGolferCount(); ++i) {
        tTWRoundGolfer* g = GetGolfer(i);
        if (!g || g->IsHuman())
            continue;
        tSide* side = IsSharedBall() ? GetSide(g) : nullptr;
        tTWRoundGolfer* partner = side && side->count == 2 ? GetPartner(g) : nullptr;
        if (partner && !partner->IsHuman()) {
            if (side->golfers[0] == g)
                g->QueueHole(m_currentHole, partner, side->order[side->toggle] == g);
            continue;
        }
        g->QueueHole(m_currentHole, nullptr, true);
    }
}

void tTWRoundComponent::RecordStroke(tTWRoundGolfer* golfer)
{
    if (!golfer)
        return;
    const tTWShotInstance* shot = golfer->GetCurrentShot();
    const bool penalty = shot && shot->HasPenalty();
    tSide* side = GetSide(golfer);
    if (IsSharedBall() && side) {
        const pvector at = golfer->GetBallDisplayPosition();
        for (int i = 0; i < side->count; ++i) {
            RoundAddStroke(side->golfers[i], penalty);
            if (side->golfers[i] != golfer)
                side->golfers[i]->MoveBallTo(at);
        }
        side->toggle ^= 1;
    } else {
        RoundAddStroke(golfer, penalty);
    }
    if (golfer->IsBallInHole())
        FinishHoleFor(golfer);
}

void tTWRoundComponent::FinishHoleFor(tTWRoundGolfer* golfer)
{
    tSide* side = GetSide(golfer);
    if (IsSharedBall() && side) {
        for (int i = 0; i < side->count; ++i)
            if (tTWGolferCardComponent* card = RoundCard(side->golfers[i]))
                card->SetHoleFinished(true);
        return;
    }
    if (tTWGolferCardComponent* card = RoundCard(golfer))
        card->SetHoleFinished(true);
}

tTWRoundGolfer* tTWRoundComponent::Compare(tTWRoundGolfer* a, tTWRoundGolfer* b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    const bool aStarted = RoundHoleStrokes(a) > 0, bStarted = RoundHoleStrokes(b) > 0;
    if (aStarted != bStarted)
        return aStarted ? b : a;
    if (!aStarted)
        return a;
    const bool aDone = RoundFinished(a), bDone = RoundFinished(b);
    if (aDone != bDone)
        return aDone ? b : a;
    if (aDone)
        return a;
    const bool aGreen = a->IsBallOnGreen(), bGreen = b->IsBallOnGreen();
    if (aGreen != bGreen)
        return aGreen ? b : a;
    return b->GetDistanceToPin() > a->GetDistanceToPin() ? b : a;
}

void tTWRoundComponent::SortPlayOrder()
{
    if (IsSharedBall()) {
        const bool aLeads = Compare(m_sideA.golfers[0], m_sideB.golfers[0]) == m_sideA.golfers[0];
        tSide& lead = aLeads ? m_sideA : m_sideB;
        tSide& other = aLeads ? m_sideB : m_sideA;
        m_playOrder[0] = lead.order[lead.toggle];
        m_playOrder[1] = other.order[other.toggle];
        m_playOrder[2] = lead.order[lead.toggle ^ 1];
        m_playOrder[3] = other.order[other.toggle ^ 1];
        return;
    }
    std::copy(std::begin(m_roundOrder), std::end(m_roundOrder), std::begin(m_playOrder));
    for (int pass = 0; pass < kMaxGolfers; ++pass)
        for (int i = 0; i + 1 < kMaxGolfers; ++i) {
            tTWRoundGolfer* a = m_playOrder[i];
            tTWRoundGolfer* b = m_playOrder[i + 1];
            if (a && b && Compare(a, b) == b)
                std::swap(m_playOrder[i], m_playOrder[i + 1]);
        }
    if (IsPairs()) {
        for (tSide* side : {&m_sideA, &m_sideB}) {
            if (side->count < 2)
                continue;
            int i0 = -1, i1 = -1;
            for (int i = 0; i < kMaxGolfers; ++i) {
                if (m_playOrder[i] && (m_playOrder[i] == side->golfers[0] || m_playOrder[i] == side->golfers[1])) {
                    (i0 < 0 ? i0 : i1) = i;
                }
            }
            if (i0 < 0 || i1 < 0)
                continue;
            tTWRoundGolfer* later = m_playOrder[i1];
            if (RoundHoleStrokes(later) < RoundHoleStrokes(m_playOrder[i0]) && !RoundFinished(later))
                std::swap(m_playOrder[i0], m_playOrder[i1]);
        }
    }
}

bool tTWRoundComponent::MayShootLocally(tTWRoundGolfer* golfer)
{
    if (!golfer || RoundFinished(golfer) || !golfer->IsLocalHuman())
        return false;
    if (IsSharedBall()) {
        tTWRoundGolfer* partner = GetPartner(golfer);
        for (tTWRoundGolfer* g : m_playOrder) {
            if (g == golfer)
                break;
            if (g == partner && partner != golfer)
                return false;
        }
    }
    return true;
}

tTWRoundComponent::tDecision tTWRoundComponent::DecideNextTurn()
{
    if (m_golfers && m_golfers->IsOnlineGameOver())
        return kOnlineGameOver;
    if (m_golfers && m_golfers->GetRemovalCount() > 0)
        return kRemoveGolfers;
    SortPlayOrder();
    m_current = m_playOrder[0];
    if (!m_current)
        return kNothingToDo;
    if (RoundFinished(m_current))
        return kHoleOver;
    if (m_current->IsLocalHuman())
        return kTakeLocalShot;
    if (m_turnPolicy == 2)
        return kAwaitShot;
    if (m_turnPolicy == 1) {
        for (tTWRoundGolfer* g : m_playOrder) {
            if (!g)
                continue;
            if (TakeReceivedShot(g, m_currentHole))
                return kWatchReceivedShot;
            if (MayShootLocally(g)) {
                m_current = g;
                return kTakeLocalShot;
            }
        }
    }
    for (tTWRoundGolfer* g : m_playOrder)
        if (g && TakeReceivedShot(g, m_currentHole))
            return kWatchReceivedShot;
    for (tTWRoundGolfer* g : m_playOrder)
        if (g && !RoundFinished(g) && !g->IsLocalHuman()) {
            m_current = g;
            return kAwaitShot;
        }
    return kNothingToDo;
}

tTWShotInstance* tTWRoundComponent::TakeReceivedShot(tTWRoundGolfer* golfer, int32_t hole)
{
    if (!golfer || !m_shots || golfer->IsLocalHuman() || RoundFinished(golfer))
        return nullptr;
    tTWShotInstance* listed = m_shots->FindReceivedShot(golfer->GetGolferIndex(), hole);
    if (!listed)
        return nullptr;
    m_current = golfer;
    tTWShotInstance* shot = golfer->GetCurrentShot();
    if (shot)
        *shot = *listed;
    listed->SetFlag(tTWShotInstance::kFlagLocalCopy);
    return shot ? shot : listed;
}

int32_t tTWRoundComponent::SideResult(const tSide& side, int32_t hole) const
{
    if (side.count == 1 || side.sharedBall)
        return RoundStrokesOn(side.golfers[0], hole);
    if (side.count == 0)
        return 0;
    return std::min(RoundStrokesOn(side.golfers[0], hole), RoundStrokesOn(side.golfers[1], hole));
}

bool tTWRoundComponent::SideFinished(const tSide& side, int32_t hole) const
{
    auto finished = [hole](tTWRoundGolfer* g) {
        tTWGolferCardComponent* card = RoundCard(g);
        // A recorded hole is finished; the hole being played by its flag.
        return card && (card->IsHoleRecorded(hole) ? card->IsHoleFinished() || card->GetCurrentHole() != hole
                                                   : card->IsHoleFinished());
    };
    if (finished(side.golfers[0]))
        return true;
    return side.count == 2 && !side.sharedBall && finished(side.golfers[1]);
}

void tTWRoundComponent::ComputeSideScores()
{
    m_sideA.total = m_sideB.total = 0;
    for (int32_t i = 0; i < m_holeIndex && i < m_holeCount; ++i) {
        const int32_t h = m_holes[i];
        const int32_t a = SideResult(m_sideA, h), b = SideResult(m_sideB, h);
        if (IsStrokeTeam()) {
            m_sideA.perHole[h] = a;
            m_sideB.perHole[h] = b;
            m_sideA.total += a;
            m_sideB.total += b;
            continue;
        }
        const bool aDone = SideFinished(m_sideA, h), bDone = SideFinished(m_sideB, h);
        if (a < b || (a == b && aDone && !bDone)) {
            ++m_sideA.total;
            --m_sideB.total;
        } else if (b < a || (a == b && bDone && !aDone)) {
            ++m_sideB.total;
            --m_sideA.total;
        }
        m_sideA.perHole[h] = m_sideA.total;
        m_sideB.perHole[h] = m_sideB.total;
    }
    if (IsMatchPlay()) {
        const int32_t left = GetHolesLeft();
        m_dormie = 0;
        if (left < m_sideA.total || (left != m_sideA.total && left < m_sideB.total))
            m_roundOver = 1;
        else if (left == m_sideA.total || left == m_sideB.total)
            m_dormie = 1;
    }
}

void tTWRoundComponent::OrderForNextHole(int32_t hole)
{
    if (IsTeamPlay() && GetGolferCount() == 4 && m_sideA.count == 2 && m_sideB.count == 2) {
        const bool aLedBefore = m_roundOrder[0] == m_sideA.golfers[0] || m_roundOrder[0] == m_sideA.golfers[1];
        const int32_t a = m_sideA.perHole[hole], b = m_sideB.perHole[hole];
        const bool aLeads = a < b || (a == b && aLedBefore);
        for (tSide* side : {&m_sideA, &m_sideB}) {
            if (IsSharedBall())
                std::swap(side->order[0], side->order[1]);
            else if (RoundStrokesOn(side->order[1], hole) < RoundStrokesOn(side->order[0], hole))
                std::swap(side->order[0], side->order[1]);
            side->toggle = 0;
        }
        tSide& lead = aLeads ? m_sideA : m_sideB;
        tSide& other = aLeads ? m_sideB : m_sideA;
        m_roundOrder[0] = lead.order[0];
        m_roundOrder[1] = other.order[0];
        m_roundOrder[2] = lead.order[1];
        m_roundOrder[3] = other.order[1];
        return;
    }
    for (int pass = 0; pass < kMaxGolfers; ++pass)
        for (int i = 0; i + 1 < kMaxGolfers; ++i)
            if (m_roundOrder[i] && m_roundOrder[i + 1] &&
                RoundStrokesOn(m_roundOrder[i + 1], hole) < RoundStrokesOn(m_roundOrder[i], hole))
                std::swap(m_roundOrder[i], m_roundOrder[i + 1]);
}

void tTWRoundComponent::FinishHole()
{
    const int32_t hole = m_currentHole;
    ForEachGolfer([](tTWRoundGolfer* g, void* h) {
        const int32_t played = *static_cast<int32_t*>(h);
        tTWGolferCardComponent* card = g->GetCard();
        if (!card)
            return;
        card->RecordHole(played);
        if (g->IsLocalHuman())
            g->OnProfileHoleFinished(card->GetStrokesOnHole(played), tTWGolferCardComponent::GetHolePar(played));
    }, const_cast<int32_t*>(&hole));
    ++m_holeIndex;
    if (IsTeamPlay()) {
        ComputeSideScores();
        if (m_playoff && (!m_firstPlayoffStretch || m_holeIndex == 3)) {
            if (m_sideA.total != m_sideB.total)
                m_roundOver = 1;
            m_firstPlayoffStretch = 0;
        }
    }
    OrderForNextHole(hole);
    if (m_holeIndex < m_holeCount) {
        m_currentHole = m_holes[m_holeIndex];
    } else if (!m_roundOver) {
        if (m_playoff || (IsTeamPlay() && m_matchUp && m_sideA.total == m_sideB.total)) {
            m_playoff = 1;
            m_currentHole = m_holes[0];
            m_restartCards = 1;
        } else {
            m_roundOver = 1;
        }
    }
    if (m_roundOver)
        ForEachGolfer([](tTWRoundGolfer* g, void*) {
            if (g->IsLocalHuman())
                if (tTWGolferCardComponent* card = g->GetCard())
                    g->OnProfileRoundFinished(card->GetTotalStrokes(true));
        }, nullptr);
}

void tTWRoundComponent::NextHoleInList()
{
    if (m_holeCount <= 0)
        return;
    m_browseIndex = m_browseIndex + 1 >= m_holeCount ? 0 : m_browseIndex + 1;
    m_currentHole = m_holes[m_browseIndex];
    ForEachGolfer([](tTWRoundGolfer* g, void* h) {
        if (tTWGolferCardComponent* card = g->GetCard())
            card->StartHole(*static_cast<int32_t*>(h));
    }, &m_currentHole);
}

void tTWRoundComponent::PreviousHoleInList()
{
    if (m_holeCount <= 0)
        return;
    m_browseIndex = m_browseIndex <= 0 ? m_holeCount - 1 : m_browseIndex - 1;
    m_currentHole = m_holes[m_browseIndex];
    ForEachGolfer([](tTWRoundGolfer* g, void* h) {
        if (tTWGolferCardComponent* card = g->GetCard())
            card->StartHole(*static_cast<int32_t*>(h));
    }, &m_currentHole);
}

void tTWRoundComponent::RemoveGolfer(tTWRoundGolfer* golfer)
{
    if (!golfer)
        return;
    // The rest move up; the freed places at the end become none.
    auto* end = std::remove(std::begin(m_roundOrder), std::end(m_roundOrder), golfer);
    std::fill(end, std::end(m_roundOrder), nullptr);
    std::fill(std::begin(m_playOrder), std::end(m_playOrder), nullptr);
    if (m_current == golfer)
        m_current = nullptr;
    for (tSide* side : {&m_sideA, &m_sideB}) {
        if (side->golfers[0] == golfer) {
            side->golfers[0] = side->golfers[1];
            side->golfers[1] = nullptr;
            --side->count;
        } else if (side->golfers[1] == golfer) {
            side->golfers[1] = nullptr;
            --side->count;
        } else {
            continue;
        }
        if (side->order[0] == golfer) {
            side->order[0] = side->order[1];
            side->order[1] = nullptr;
        } else if (side->order[1] == golfer) {
            side->order[1] = nullptr;
        }
        side->count = std::max(side->count, 0);
        side->toggle = 0;
    }
}

tTWRoundComponent::tSide* tTWRoundComponent::GetSide(const tTWRoundGolfer* golfer)
{
    if (!golfer)
        return nullptr;
    for (tSide* side : {&m_sideA, &m_sideB})
        for (int i = 0; i < side->count && i < 2; ++i)
            if (side->golfers[i] == golfer)
                return side;
    return nullptr;
}

tTWRoundGolfer* tTWRoundComponent::GetPartner(tTWRoundGolfer* golfer)
{
    tSide* side = GetSide(golfer);
    if (!side || side->count < 2)
        return golfer;
    return side->golfers[0] == golfer ? side->golfers[1] : side->golfers[0];
}

int32_t tTWRoundComponent::GetCurrentSide()
{
    return GetSide(m_current) == &m_sideA ? 0 : 1;
}

tTWRoundGolfer* tTWRoundComponent::GetSideGolfer(int side, int index) const
{
    return index >= 0 && index < 2 ? GetSideRecord(side).golfers[index] : nullptr;
}

int32_t tTWRoundComponent::GetSideStrokeNumber(int side) const
{
    tTWGolferCardComponent* card = RoundCard(GetSideRecord(side).golfers[0]);
    return card ? card->GetStrokeNumber() : 0;
}

int32_t tTWRoundComponent::GetSideStrokes(int side) const
{
    return RoundHoleStrokes(GetSideRecord(side).golfers[0]);
}

bool tTWRoundComponent::HasFinishedRound(tTWRoundGolfer* golfer)
{
    tTWGolferCardComponent* card = RoundCard(golfer);
    if (!card)
        return false;
    if (card->GetRecordedCount() >= m_holeCount)
        return true;
    if (GetHolesLeft() != 1 || !m_shots)
        return false;
    if (m_shots->HasHoledShot(golfer->GetGolferIndex(), m_currentHole))
        return true;
    tTWRoundGolfer* partner = GetPartner(golfer);
    return IsTeamPlay() && partner && partner != golfer &&
           m_shots->HasHoledShot(partner->GetGolferIndex(), m_currentHole);
}
