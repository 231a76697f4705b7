// Remote record and playback over the command layer.

#include "PXDebugRemote.h"

#include <algorithm>
#include <new>
#include <cstring>

#include "PXCallBack.h"
#include "PXConfig.h"
#include "PXSys.h"
#include "PXRandom.h"
#include "PXSysServices.h"
#include "PXThread.h"

namespace {

// Records the clock reads, device checks and cross-thread results that the main thread sees and
// sends them to a remote host, or plays such a recording back in place of the live values. Init
// connects and asks the host for a mode: 0 starts recording, 1 requests a first buffer, and
// playback begins once that buffer opens with a start event. From then on the filter and hand-off
// functions append an event or consume the next one, while a frame callback pumps the connection
// and moves full or used-up buffers. All of it shares this one state object, and Reset returns it
// to its starting point.
tPXDebugRemote g_remote;
// Non-zero while the remote side itself pumps or waits: the clock then
// reads live, so a read made while playback waits for data never re-enters
// the player and nothing the waits read is recorded.
int g_remoteBusy = 0;
bool g_remotePumpAdded = false;
// Slots 0 and 1 hold the two record handlers, slot 2 the playback handler. Reset deletes them.
tPXComm::tCommandHandler* g_remoteHandlers[3] = {};
// The payload of a playback request. It has static storage, so the pointer handed to the command
// stays valid after Request returns.
uint32_t g_remoteWanted = 0;
// Events playback has handed out, and whether it has said where the run
// first asked for another kind than the recording holds next.
uint32_t g_remotePlayed = 0;
bool g_remoteLeftSaid = false;

void PXDebugRemoteStartPump()
{
    // The flag keeps the callback from being added twice. The user data 1 is the tag
    // PXDebugRemote_Pump checks for, and the removal passes the same function and tag.
    if (!g_remotePumpAdded)
        g_remotePumpAdded = PXCallBack_Add(PXCallBack_FrameList, &PXDebugRemote_Pump, reinterpret_cast<void*>(1));
}

void PXDebugRemoteStopPump()
{
    if (g_remotePumpAdded)
        PXCallBack_Remove(PXCallBack_FrameList, &PXDebugRemote_Pump, reinterpret_cast<void*>(1));
    g_remotePumpAdded = false;
}

void PXDebugRemoteRunPump()
{
    if (!g_remote.connection)
        return;
    // A counter rather than a flag, because this also runs inside PXDebugRemoteWait, which has
    // raised it already; leaving the pump must not end the wait's live state.
    ++g_remoteBusy;
    tPXComm::Update();
    if (g_remote.record.active)
        g_remote.record.Flush();
    else if (g_remote.playback.active)
        g_remote.playback.Request();
    --g_remoteBusy;
}

// Pumps (or, with updateOnly, only updates the layer) until done holds; a
// wait of `limitMs` (kWaitMs for the host), or a connection that closes,
// ends it with false.
template <class F>
bool PXDebugRemoteWait(const char* what, bool updateOnly, F done, uint32_t limitMs = tPXDebugRemote::kWaitMs)
{
    // Raised before the first clock read below, so the wait measures live time and consumes or
    // records no event.
    ++g_remoteBusy;
    const uint32_t start = PXSys_GetTime();
    bool ok = true;
    while (!done()) {
        tPXComm::tConnection* c = g_remote.connection;
        if (!c || c->state != tPXComm::tConnection::kConnected) {
            PXSys_Print("Remote: the host closed the connection while waiting for %s\n", what);
            ok = false;
            break;
        }
        if (PXSys_TimeDiff(start, PXSys_GetTime()) >= limitMs) {
            PXSys_Print("Remote: no answer for %s after %u ms\n", what, limitMs);
            ok = false;
            break;
        }
        if (updateOnly)
            tPXComm::Update();
        else
            PXDebugRemoteRunPump();
        // done can run again after it has returned true, here and then in the loop condition, so a
        // predicate with side effects must remember its own success.
        if (!done())
            PXThread_Sleep(1);
    }
    --g_remoteBusy;
    return ok;
}

void PXDebugRemoteSend(const char* name, void* payload, int32_t size, tPXComm::tAnswerFn answer)
{
    // The transport reads the clock as it sends: that read is not an event.
    ++g_remoteBusy;
    // With an answer callback the connection is dereferenced directly, so callers test it for null
    // first, as Flush and Request do.
    tPXComm::tConnection* c = g_remote.connection;
    tPXComm::tCommand command(name, payload, size, false, true, true);
    if (answer)
        c->SendWithResponse(command, answer, &g_remote, true, true, 0);
    else
        tPXComm::tConnection::Send(c, command, true, true, 0);
    --g_remoteBusy;
}

void PXDebugRemote_OnRecordAck(tPXComm::tCommand* command, void* userData)
{
    (void)command;
    (void)userData;
    // Serves both as the answer to a sent buffer and as the handler of a host command. Clearing
    // inFlight is what lets a waiting Flush go on.
    g_remote.record.inFlight = -1;
}

void PXDebugRemote_OnRecordEnd(tPXComm::tCommand* command, void* userData)
{
    (void)command;
    (void)userData;
    tPXDebugRemote::tRecord& r = g_remote.record;
    // Shutdown calls this directly with null arguments, so neither is read, and a call after
    // recording has ended does nothing.
    if (!r.active)
        return;
    if (r.count > 0) {
        // Flush sends full buffers only, so the capacity is lowered to the fill level: with 40
        // events stored it becomes 40, and the partial buffer passes as full.
        r.capacity = r.count;
        r.Flush();
    }
    if (g_remote.connection)
        PXDebugRemoteSend("!PClientRecordEnd", nullptr, 0, nullptr);
    r.active = false;
    PXDebugRemoteStopPump();
}

void PXDebugRemote_OnPlaybackData(tPXComm::tCommand* command, void* userData)
{
    (void)userData;
    tPXDebugRemote::tPlayback& p = g_remote.playback;
    if (!command->payload || !p.buffers[p.current])
        return;
    // Whole events only, never more than the buffer holds; a short buffer
    // ends the stream where it ends instead of replaying what the buffer
    // held before.
    const uint32_t events = std::min(uint32_t(command->header.payloadSize) / 8, p.capacity);
    tPXRemoteEvent* buffer = p.buffers[p.current];
    std::memcpy(buffer, command->payload, events * 8);
    for (uint32_t i = events; i < p.capacity; ++i)
        buffer[i] = tPXRemoteEvent{kPXRemoteEnd, 0, {0, 0}, 0};
    p.readPos = 0;
    // The start event opens a recording and is not handed out, so reading begins at index 1.
    // Without it in the first buffer, playback never becomes active.
    if (events > 0 && buffer[0].kind == kPXRemoteStart) {
        p.active = true;
        p.readPos = 1;
        PXDebugRemoteStartPump();
    }
}

void PXDebugRemote_OnQueryState(tPXComm::tCommand* answer, void* userData)
{
    (void)userData;
    // A mode needs its whole 32-bit word.
    if (!answer->payload || answer->header.payloadSize < 4)
        return;
    const uint8_t* at = answer->payload;
    const uint32_t mode = tPXComm::Read32(&at);
    if (mode == 0 && !g_remote.record.active) {
        g_remoteHandlers[0] = new tPXComm::tCommandHandler("!RemoteRecordReceive", &PXDebugRemote_OnRecordAck, nullptr);
        g_remoteHandlers[1] = new tPXComm::tCommandHandler("!RemoteRecordEnd", &PXDebugRemote_OnRecordEnd, nullptr);
        // Init must come before Add, which refuses events while capacity is 0. The start event
        // therefore becomes the first one in the stream.
        g_remote.record.Init();
        g_remote.record.Add(kPXRemoteStart, 0);
        g_remote.record.active = true;
        PXDebugRemoteStartPump();
    } else if (mode == 1 && !g_remote.playback.active) {
        g_remoteHandlers[2] =
            new tPXComm::tCommandHandler("!RemotePlaybackReceive", &PXDebugRemote_OnPlaybackData, nullptr);
        g_remote.playback.Init();
        // Playback is not active yet at this point; PXDebugRemote_OnPlaybackData switches it on
        // when the requested data arrives.
        g_remote.playback.Request();
    }
}

void PXDebugRemote_OnConnected(tPXComm::tConnection* connection, void* userData)
{
    (void)userData;
    if (!connection || connection->state != tPXComm::tConnection::kConnected)
        return;
    // Stored before the send and the wait, since both take the connection from g_remote.
    g_remote.connection = connection;
    PXDebugRemoteSend("!PClientQueryState", nullptr, 0, &PXDebugRemote_OnQueryState);
    PXDebugRemoteWait("its mode", false, [] { return g_remote.record.active || g_remote.playback.active; });
}

}  // namespace

tPXDebugRemote::tCmdBase::~tCmdBase()
{
    delete[] buffers[0];
    delete[] buffers[1];
}

void tPXDebugRemote::tCmdBase::Init()
{
    // A non-zero capacity marks the buffers as allocated, so a second call leaves them and their
    // contents alone.
    if (capacity != 0)
        return;
    count = 0;
    current = 0;
    capacity = kEventsPerBuffer;
    inFlight = -1;
    buffers[0] = new tPXRemoteEvent[kEventsPerBuffer]();
    buffers[1] = new tPXRemoteEvent[kEventsPerBuffer]();
}

// Appends one event and returns whether room is left. False can therefore also follow a stored
// event: with a capacity of 4, the fourth call stores its event and returns false, and the fifth
// has to flush first.
bool tPXDebugRemote::tRecord::Add(uint8_t kind, uint32_t value)
{
    if (capacity == 0)
        return false;
    if (count == capacity)
        Flush();
    if (count == capacity)
        return false;  // the host took no more: the event is lost, the buffer is not overrun
    tPXRemoteEvent& e = buffers[current][count];
    e.kind = kind;
    e.random = uint8_t(PXRandom_Int(255) % 255);
    e.value = value;
    ++count;
    return count < capacity;
}

void tPXDebugRemote::tRecord::Flush()
{
    if (capacity == 0 || count != capacity || !g_remote.connection)
        return;
    // Only updates the layer while waiting: the full pump would call Flush again from inside this
    // wait. On failure count stays at capacity, so Add drops later events instead of writing past
    // the end.
    if (!PXDebugRemoteWait("a buffer's acknowledgement", true, [this] { return inFlight < 0; })) {
        active = false;
        PXDebugRemoteStopPump();
        return;
    }
    PXDebugRemoteSend("!PClientRecordReceive", buffers[current], int32_t(count * sizeof(tPXRemoteEvent)),
                      &PXDebugRemote_OnRecordAck);
    inFlight = current;
    // Swaps 0 and 1, so new events go to the other buffer. The sent one is not written again
    // before its acknowledgement, because the next Flush waits for that before it swaps back.
    current = int8_t(current ^ 1);
    count = 0;
}

void tPXDebugRemote::tPlayback::Request()
{
    // Passes for the very first request, when count is 0, and afterwards only when readPos stands
    // exactly at the end of the buffer.
    if (!g_remote.connection || (count != 0 && readPos != capacity))
        return;
    count = capacity;
    g_remoteWanted = count;
    PXDebugRemoteSend("!PClientPlaybackReceive", &g_remoteWanted, 4, &PXDebugRemote_OnPlaybackData);
    // Moves readPos off capacity so that later pumps do not repeat the request. With a capacity of
    // 4 it goes from 4 to 5, which Peek still treats as used up, until the data handler sets it
    // back.
    ++readPos;
}

// Returns the next event without consuming it, or null once playback is over. The pointer leads
// into the buffer that the next data overwrites, so it must not be kept past a refill.
const tPXRemoteEvent* tPXDebugRemote::tPlayback::Peek()
{
    if (!active)
        return nullptr;
    // The pump inside this wait sends the request for more data, and the handler's reset of
    // readPos ends it.
    if (readPos >= capacity &&
        !PXDebugRemoteWait("playback data", false, [this] { return readPos < capacity || !active; })) {
        active = false;
        PXDebugRemoteStopPump();
        return nullptr;
    }
    if (!active)
        return nullptr;
    const tPXRemoteEvent& e = buffers[current][readPos];
    // The end event comes from the recording or from the padding behind a short buffer; both stop
    // playback here.
    if (e.kind == kPXRemoteEnd) {
        active = false;
        PXDebugRemoteStopPump();
        return nullptr;
    }
    return &e;
}

// Consumes the next event if it is of the kind asked for. With kPXRemoteAnyInput any input kind
// will do, and *kind receives the one found. On a mismatch the event stays next and *value is left
// untouched.
bool tPXDebugRemote::tPlayback::GetNext(uint8_t* kind, uint32_t* value)
{
    const tPXRemoteEvent* e = Peek();
    if (!e)
        return false;
    if (*kind == kPXRemoteAnyInput) {
        if (e->kind < kPXRemoteAnyInput || e->kind > kPXRemoteInputLast)
            return false;
        *kind = e->kind;
    } else if (e->kind != *kind) {
        // The recording asked for this kind at this point only if the run
        // has kept step: say once where it left.
        if (!g_remoteLeftSaid) {
            g_remoteLeftSaid = true;
            PXSys_Print("Remote: playback left the recording at event %u: kind %u asked, kind %u (value %u) "
                        "recorded\n",
                        g_remotePlayed + 1, unsigned(*kind), unsigned(e->kind), unsigned(e->value));
        }
        return false;
    }
    // Add drew one random number when it stored this event, so one is drawn here too and the
    // generator advances for it as it did while recording.
    PXRandom_Int(255);
    *value = e->value;
    ++readPos;
    ++g_remotePlayed;
    return true;
}

namespace {
bool PXDebugRemoteAssetReadyGate(bool (*take)(void* context), void* context)
{
    return PXDebugRemote_TakeHandOff(kPXHandOffAssetReady, take, context);
}
}  // namespace

tPXDebugRemote& PXDebugRemote_GetState()
{
    return g_remote;
}

bool PXDebugRemote_Init()
{
    // Installed even when no host is configured; the gate then simply calls take, as nothing is
    // being recorded or played.
    PXAsset_SetReadyGate(&PXDebugRemoteAssetReadyGate);
    const char* where = PXConfig_GetString("remoteclient", nullptr);
    if (!where || !*where)
        return g_remote.connection != nullptr;
    tPXComm::tTransport* transport = tPXComm::FindTransport(3);
    if (!transport || transport->kind != 3) {
        g_remote.connection = nullptr;
        return false;
    }
    // Set before connecting, which is harmless to the clock: until a mode is active the filter
    // returns the live value.
    PXSys_SetTimeFilter(&PXDebugRemote_FilterTime);
    g_remote.connection = transport->Connect(where, &PXDebugRemote_OnConnected, &g_remote, tPXDebugRemote::kPort);
    if (!g_remote.connection)
        return false;
    PXDebugRemoteWait("its mode", false, [] { return g_remote.record.active || g_remote.playback.active; });
    // Reports whether there is a connection, not whether the host chose a mode in time.
    return g_remote.connection != nullptr;
}

int32_t PXDebugRemote_Pump(void* argument, void* userData)
{
    (void)argument;
    if (g_remote.connection && userData == reinterpret_cast<void*>(1))
        PXDebugRemoteRunPump();
    return 0;
}

void PXDebugRemote_Shutdown()
{
    PXDebugRemote_OnRecordEnd(nullptr, nullptr);
}

void PXDebugRemote_Reset()
{
    PXDebugRemoteStopPump();
    for (tPXComm::tCommandHandler*& h : g_remoteHandlers) {
        delete h;
        h = nullptr;
    }
    // Destroying and rebuilding in place frees the buffers and puts each member back to its
    // initial value, so a later Init allocates again and the buffers are not freed twice.
    g_remote.record.~tRecord();
    new (&g_remote.record) tPXDebugRemote::tRecord();
    g_remote.playback.~tPlayback();
    new (&g_remote.playback) tPXDebugRemote::tPlayback();
    g_remote.connection = nullptr;
    g_remoteBusy = 0;
    g_remotePlayed = 0;
    g_remoteLeftSaid = false;
    PXSys_SetTimeFilter(nullptr);
    PXAsset_SetReadyGate(nullptr);
}

namespace {
// True when a value must bypass the recording: on any thread but the main one, while the remote
// code itself pumps or waits, and when neither mode is active.
bool PXDebugRemoteLive()
{
    return !PXThread_IsMainThread() || g_remoteBusy != 0 || (!g_remote.record.active && !g_remote.playback.active);
}

uint32_t PXDebugRemoteFilter(uint8_t kind, uint32_t live)
{
    if (PXDebugRemoteLive())
        return live;
    if (g_remote.playback.active) {
        uint32_t value = live;
        // If the next event is a time of 1016 and the clock says 1040, the caller gets 1016. If
        // another kind is next, it gets 1040 and the event stays.
        return g_remote.playback.GetNext(&kind, &value) ? value : live;
    }
    g_remote.record.Add(kind, live);
    return live;
}
}  // namespace

uint32_t PXDebugRemote_FilterTime(uint32_t live)
{
    return PXDebugRemoteFilter(kPXRemoteTime, live);
}

uint32_t PXDebugRemote_FilterTicks(uint32_t live)
{
    return PXDebugRemoteFilter(kPXRemoteTicks, live);
}

bool PXDebugRemote_FilterAllDevices(bool live)
{
    return PXDebugRemoteFilter(kPXRemoteAllDevices, live ? 1 : 0) == 1;
}

// Recording stores successful takes only. In playback a take is refused until its event comes up
// next, so it succeeds at the same place among the events as before.
bool PXDebugRemote_TakeHandOff(uint32_t kind, bool (*take)(void* context), void* context)
{
    if (PXDebugRemoteLive())
        return take(context);
    if (g_remote.record.active) {
        if (!take(context))
            return false;
        g_remote.record.Add(kPXRemoteHandOff, kind);
        return true;
    }
    tPXDebugRemote::tPlayback& p = g_remote.playback;
    const tPXRemoteEvent* next = p.Peek();
    if (!next)
        return p.active ? false : take(context);  // playback has ended: live again
    if (next->kind != kPXRemoteHandOff || next->value != kind)
        return false;
    bool taken = false;
    // The taken flag keeps take from running a second time after it succeeded, as the wait may
    // test its condition again.
    if (!PXDebugRemoteWait(
            "a hand-off", false, [&] { return taken || (taken = take(context)); }, tPXDebugRemote::kHandOffWaitMs)) {
        // The result the recording took never came: the run has left the
        // recording, and playback ends rather than wait at every take.
        PXSys_Print("Remote: playback ends at event %u, a hand-off of kind %u that never became ready\n",
                    g_remotePlayed + 1, kind);
        p.active = false;
        PXDebugRemoteStopPump();
        return taken;
    }
    uint8_t handOff = kPXRemoteHandOff;
    uint32_t value = 0;
    // The kind was checked through Peek, so this just consumes the event, with its random draw and
    // its count.
    p.GetNext(&handOff, &value);
    return true;
}

// Unlike PXDebugRemote_TakeHandOff, this records a refusal as well, as the kind's low byte with a
// flag added. Playback answers a recorded no without calling take.
bool PXDebugRemote_AskHandOff(uint32_t kind, bool (*take)(void* context), void* context)
{
    if (PXDebugRemoteLive())
        return take(context);
    const uint32_t no = (kind & 0xff) | kPXHandOffAnsweredNo;
    if (g_remote.record.active) {
        const bool taken = take(context);
        g_remote.record.Add(kPXRemoteHandOff, taken ? kind : no);
        return taken;
    }
    tPXDebugRemote::tPlayback& p = g_remote.playback;
    const tPXRemoteEvent* next = p.Peek();
    if (next && next->kind == kPXRemoteHandOff && next->value == no) {
        uint8_t handOff = kPXRemoteHandOff;
        uint32_t value = 0;
        p.GetNext(&handOff, &value);
        return false;
    }
    // A recorded yes (or playback has ended, or the run has left the
    // recording) is a take like any other.
    return PXDebugRemote_TakeHandOff(kind, take, context);
}

// Follows a value another thread changes, recording it only when it differs from *seen. Callers
// must start *seen at the same value in both runs, since playback returns it until the next
// recorded change.
uint32_t PXDebugRemote_SeeValue(uint32_t kind, uint32_t id, uint32_t* seen, uint32_t (*read)(void* context),
                                void* context, uint32_t waitMs)
{
    if (PXDebugRemoteLive())
        return read(context);
    if (g_remote.record.active) {
        const uint32_t live = read(context) & 0xff;
        if (live != *seen) {
            *seen = live;
            // Packs the kind into bits 0 to 7, the value into bits 8 to 15 and the id into the top
            // 16. Kind 5, value 3 and id 2 give 0x00020305. Wider values are cut to their low
            // byte.
            g_remote.record.Add(kPXRemoteHandOff, (kind & 0xff) | live << 8 | (id & 0xffff) << 16);
        }
        return *seen;
    }
    tPXDebugRemote::tPlayback& p = g_remote.playback;
    const tPXRemoteEvent* next = p.Peek();
    if (!next)
        return p.active ? *seen : (*seen = read(context));  // playback has ended: live again
    // The next event belongs to something else, so at this point of the recording the value had
    // not changed yet.
    if (next->kind != kPXRemoteHandOff || (next->value & 0xff) != (kind & 0xff) ||
        next->value >> 16 != (id & 0xffff))
        return *seen;
    const uint32_t wanted = (next->value >> 8) & 0xff;
    // The main thread sees the recorded value whatever the wait finds: the
    // wait only keeps the other thread from falling behind the recording.
    const auto moved = [&] {
        const uint32_t live = read(context) & 0xff;
        // Any change from *seen ends the wait, not just the recorded value, since the other thread
        // may already have moved past it.
        return live != *seen || live == wanted;
    };
    PXDebugRemoteWait("a changed value", false, moved, waitMs);
    uint8_t handOff = kPXRemoteHandOff;
    uint32_t value = 0;
    p.GetNext(&handOff, &value);
    return *seen = wanted;
}

bool PXDebugRemote_IsRecording()
{
    // Also false on other threads and while the remote code is pumping or waiting, even if a
    // recording is under way.
    return !PXDebugRemoteLive() && g_remote.record.active;
}

bool PXDebugRemote_IsPlaying()
{
    return !PXDebugRemoteLive() && g_remote.playback.active;
}
