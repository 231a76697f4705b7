/*
 * Reads and writes wait in one list, and Update drives the request at its front until StepWrite or
 * StepRead reports it over. The first step creates a board and starts an operation on it; later
 * steps poll that operation, then free both. The board and operation pointers are shared by all
 * requests, which works because one request at a time is in progress. Writes need the session
 * handle that arrives by event, while reads look up the signed-in player and answer through a
 * callback.
 */
#include "Game/Network/TWLiveLeaderboardComponent.h"

#include "Game/Network/TWSessionSlot.h"

tTWLiveLeaderboardComponent::~tTWLiveLeaderboardComponent()
{
    DropObjects();
}

bool tTWLiveLeaderboardComponent::HandleEvent(tCGHash id, void* data)
{
    if (id == tCGHash("MSG_LIVE_SESSION_CONNECTED")) {
        m_session = static_cast<tTWLiveSession*>(data);
    } else if (id == tCGHash("MSG_LIVE_SESSION_DISCONNECTED")) {
        // Waiting requests stay queued: a write that starts without a session ends at once, while
        // a read can still run.
        m_session = nullptr;
    } else if (id == tCGHash("MSG_LIVE_DISCONNECTED")) {
        CancelAll();
        m_session = nullptr;
    }
    return false;
}

int32_t tTWLiveLeaderboardComponent::Queue(const tRequest& request)
{
    m_queue.push_back(request);
    // The first id is 0, because m_lastId begins at -1; this keeps -1 free to mean a refused
    // request.
    m_queue.back().id = ++m_lastId;
    return m_lastId;
}

int32_t tTWLiveLeaderboardComponent::WriteEntry(tTWSessionSlot* slot, int32_t boardId,
                                                const tTWLeaderboardEntry& entry)
{
    if (!m_session || !slot || !slot->GetGamer())
        return -1;
    tRequest r;
    r.kind = 0;
    r.boardId = boardId;
    r.playerId = slot->GetGamer()->GetId();
    r.entry = entry;
    return Queue(r);
}

int32_t tTWLiveLeaderboardComponent::ReadRows(tTWGamer* player, int32_t boardId, int32_t view,
                                              tTWLeaderboardRowFn callback, int32_t rowCount, int32_t firstRank)
{
    if (!player || !player->IsSignedIn(1))
        return -1;
    tRequest r;
    r.kind = 1;
    r.boardId = boardId;
    r.playerId = player->GetId();
    r.view = view >= 0 && view <= 2 ? view : 0;
    r.callback = callback;
    r.rowCount = rowCount;
    r.firstRank = firstRank;
    return Queue(r);
}

int32_t tTWLiveLeaderboardComponent::GetRequestState(int32_t requestId)
{
    for (const tRequest& r : m_queue)
        if (r.id == requestId)
            return r.state;
    // A finished request has already left the list, so it gives the same answer as an id never
    // issued.
    return kNoRequest;
}

void tTWLiveLeaderboardComponent::CancelRequest(int32_t requestId)
{
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->id != requestId)
            continue;
        // A started request must stay, since its operation still occupies the shared pointers
        // until a later step frees them. A waiting one is erased and its callback is never called.
        if (it->state == kQueued)
            m_queue.erase(it);
        else
            it->cancelled = 1;
        return;
    }
}

void tTWLiveLeaderboardComponent::CancelAll()
{
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (it->state == kQueued) {
            it = m_queue.erase(it);
        } else {
            it->cancelled = 1;
            ++it;
        }
    }
}

void tTWLiveLeaderboardComponent::Update(float)
{
    if (m_queue.empty())
        return;
    // Read callbacks run inside this step while r is in use. Requests they add go to the back of
    // the list and leave the reference valid, and cancelling r then only sets its flag.
    tRequest& r = m_queue.front();
    if (r.kind == 0 ? StepWrite(r) : StepRead(r))
        m_queue.pop_front();
}

void tTWLiveLeaderboardComponent::MakeColumns(const tTWLeaderboardEntry& entry,
                                              tTWLiveBoardColumn (&columns)[tTWLiveBoard::kColumns])
{
    const int32_t* e = entry.e;
    columns[0] = {9, 64, int64_t(e[9])};
    for (int32_t i = 1; i <= 4; ++i)
        columns[i] = {i - 1, 32, e[i]};
    // Unsigned addition makes an overflowing sum wrap instead of being undefined. With e1 to e4 as
    // 10, 20, 30 and 40, column 5 holds 100.
    columns[5] = {4, 32, int64_t(int32_t(uint32_t(e[1]) + uint32_t(e[2]) + uint32_t(e[3]) + uint32_t(e[4])))};
    for (int32_t i = 6; i <= 9; ++i)
        columns[i] = {i - 1, 32, e[i - 1]};
}

void tTWLiveLeaderboardComponent::DropObjects()
{
    // The operation was started on the board, so it is deleted first.
    delete m_operation;
    m_operation = nullptr;
    delete m_board;
    m_board = nullptr;
}

bool tTWLiveLeaderboardComponent::StepWrite(tRequest& r)
{
    if (r.state == kQueued) {
        r.state = kInProgress;
        void* playerEntry = m_session ? m_session->GetPlayerEntry(r.playerId) : nullptr;
        if (!playerEntry)
            return true;
        m_board = TWLive_CreateBoard(r.boardId, tTWLiveBoard::kColumns);
        if (!m_board)
            return true;
        tTWLiveBoardColumn columns[tTWLiveBoard::kColumns];
        MakeColumns(r.entry, columns);
        int32_t result = -1;
        m_operation = m_board->StartWrite(m_session, playerEntry, r.playerId, columns, result);
        if (result != 0 || !m_operation) {
            DropObjects();
            return true;
        }
        return false;
    }
    if (!m_operation || !m_operation->IsDone())
        return false;
    DropObjects();
    return true;
}

bool tTWLiveLeaderboardComponent::StepRead(tRequest& r)
{
    if (r.state == kQueued) {
        r.state = kInProgress;
        tTWGamer* player = nullptr;
        for (int32_t i = 0; i < 4 && !player; ++i) {
            tTWGamer* g = TWLive_GetGamer(i);
            if (g && g->IsSignedIn(1) && g->GetId() == r.playerId)
                player = g;
        }
        tTWLiveBoardColumn columns[tTWLiveBoard::kColumns];
        MakeColumns(tTWLeaderboardEntry{}, columns);
        m_board = player ? TWLive_CreateBoard(r.boardId, tTWLiveBoard::kColumns) : nullptr;
        m_operation = m_board ? m_board->StartRead(r.firstRank, r.rowCount, player, r.view, columns) : nullptr;
        if (!m_operation) {
            DropObjects();
            // A read that cannot start still makes the closing call, with a null entry and a count
            // of 0, so its caller learns that it is over.
            if (r.callback && !r.cancelled)
                r.callback(r.id, 0, nullptr, nullptr);
            return true;
        }
        return false;
    }
    if (!m_operation || !m_operation->IsDone())
        return false;
    int32_t visited = 0;
    // A cancelled read finishes without reaching its caller again.
    if (r.callback && !r.cancelled) {
        const int32_t rows = m_operation->GetRowCount();
        for (; visited < rows; ++visited) {
            tTWLeaderboardEntry entry;
            for (int32_t c = 0; c < tTWLiveBoard::kColumns; ++c) {
                const int64_t v = m_operation->GetValue(visited, c);
                // Undoes the layout of MakeColumns: column 0 returns to e9, 1-4 to e1-e4, and 6-9
                // move down by one, so column 7 lands in e6. Column 5 is skipped because it is
                // only the sum.
                const int32_t slot = c == 0 ? 9 : (c <= 4 ? c : c - 1);
                if (c != 5)
                    entry.e[slot] = int32_t(v);
            }
            entry.e[0] = m_operation->GetRank(visited);
            if (!r.callback(r.id, visited, m_operation->GetPlayer(visited), &entry)) {
                // The row at which the callback stops still counts: stopping at the third row
                // makes the closing call report 3.
                ++visited;
                break;
            }
        }
        r.callback(r.id, visited, nullptr, nullptr);
    }
    DropObjects();
    return true;
}
