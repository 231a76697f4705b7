#pragma once
// Remote record and playback: a debug host on this machine captures a run as
// a stream of 8-byte events (clock reads, input updates) and later feeds the
// same stream back, so that the run repeats exactly. Off unless the start-up
// key "remoteclient" names the host. Main thread only: the clock and the
// input call in from there, and every wait pumps the command layer there.

#include <cstdint>
#include <type_traits>

#include "PXComm.h"

// Event kinds.
enum : uint8_t {
    kPXRemoteStart = 0,
    kPXRemoteTicks = 1,  // the tick count that seeds the generator at the start press
    kPXRemoteTime = 2,
    kPXRemoteInputUpdate = 3,
    kPXRemoteAnyInput = 4,  // query only: any kind from 4 to 43
    kPXRemoteInputFirst = 5,
    kPXRemoteInputLast = 43,
    kPXRemoteHandOff = 44,  // the main thread took a result of another thread (value: its kind)
    kPXRemoteAllDevices = 45,
    kPXRemoteEnd = 47,
};

// One event as it travels and is stored.
struct tPXRemoteEvent {
    uint8_t kind;
    uint8_t random;  // the generator's draw when it was recorded
    uint8_t unused[2];
    uint32_t value;
};
static_assert(sizeof(tPXRemoteEvent) == 8);

class tPXDebugRemote {
public:
    static constexpr uint32_t kEventsPerBuffer = 200;
    static constexpr uint16_t kPort = 9011;
    // A wait for the host ends after this long with a debug line.
    static constexpr uint32_t kWaitMs = 5000;
    // A wait for the game's own threads (a hand-off, a polled value) ends
    // after this long: a loader on a busy machine, or under the sanitizers,
    // takes far longer than the host to answer.
    static constexpr uint32_t kHandOffWaitMs = 60000;
    // A wait for a polled value that may have moved on past the recorded
    // one (a short sound played out and its handle free again) ends sooner.
    static constexpr uint32_t kPassingValueWaitMs = 200;

    class tCmdBase {
    public:
        virtual ~tCmdBase();
        virtual void Pump() = 0;
        // Two buffers of 200 events, once.
        void Init();

        bool active = false;
        uint32_t capacity = 0;
        uint32_t count = 0;
        int8_t current = 0;
        int8_t inFlight = -1;
        tPXRemoteEvent* buffers[2] = {};
    };

    class tRecord : public tCmdBase {
    public:
        void Pump() override { Flush(); }
        // Appends an event (a full buffer goes out first); true while the
        // buffer has room after it.
        bool Add(uint8_t kind, uint32_t value);
        // Sends a full buffer once the previous one is acknowledged.
        void Flush();
    };

    class tPlayback : public tCmdBase {
    public:
        void Pump() override { Request(); }
        // Asks the host for the next buffer once this one is used up.
        void Request();
        // kind: the kind wanted, or kPXRemoteAnyInput (then the kind found
        // comes back). True with the value when the next event matches;
        // false, consuming nothing, when it does not.
        bool GetNext(uint8_t* kind, uint32_t* value);
        // The next event, consuming nothing (waiting for the host's next
        // buffer when this one is used up); null once playback has ended.
        const tPXRemoteEvent* Peek();

        uint32_t readPos = 0;
    };

    tPXComm::tConnection* connection = nullptr;
    tRecord record;
    tPlayback playback;
};

tPXDebugRemote& PXDebugRemote_GetState();
// Connects to the host named by "remoteclient" and waits for its mode;
// whether a remote connection exists.
bool PXDebugRemote_Init();
// The per-frame hook (registered with user value 1 while a mode runs).
int32_t PXDebugRemote_Pump(void* argument, void* userData);
// Ends a recording still running (its last buffer and its end go out).
void PXDebugRemote_Shutdown();
// Drops the connection and every event (tests).
void PXDebugRemote_Reset();

// The services' side: each takes the live value and returns the value to use.
uint32_t PXDebugRemote_FilterTime(uint32_t live);
uint32_t PXDebugRemote_FilterTicks(uint32_t live);
bool PXDebugRemote_FilterAllDevices(bool live);
// Hand-offs: results another thread makes ready for the main thread, which
// takes each on whichever frame finds it ready. A frame that finds one a
// frame later reads the clock and input a different number of times, so
// recording notes every take (event kind 44) and playback takes exactly
// there: it waits until the result is ready and takes nothing the recording
// did not. `take` tries to take one and says whether it did; once ready, a
// result stays ready until the main thread takes it.
enum tPXHandOffKind : uint32_t {
    kPXHandOffLoaded = 0,      // a loading task's callbacks
    kPXHandOffLoaderCall = 1,  // a call the loading thread posted to the main thread
    kPXHandOffLoaderIdle = 2,  // the loading thread has nothing left to do
    kPXHandOffSave = 3,        // the save worker's result
    kPXHandOffGolferAI = 4,    // a computer golfer's planned shot
    kPXHandOffCommentary = 5,  // the commentator's putt reading
    kPXHandOffGolferAIFlushed = 6,  // the golfer AI's worker has dropped its work
    kPXHandOffAssetReady = 7,       // an asset the loading thread queued is made ready
    kPXHandOffSoundState = 8,       // a sound's state, which the sound threads move
    kPXHandOffStartupImage = 9,     // whether a start-up picture is still loading
};
bool PXDebugRemote_TakeHandOff(uint32_t kind, bool (*take)(void* context), void* context);
template <class F>
bool PXDebugRemote_HandOff(uint32_t kind, F&& take)
{
    return PXDebugRemote_TakeHandOff(
        kind, [](void* context) { return bool((*static_cast<std::remove_reference_t<F>*>(context))()); }, &take);
}

// A hand-off the main thread may ask for more than once with no other event
// between (whether the loading thread is idle, asked by the frame's pump and
// again by the loop that waits for it): a take alone would not tell those
// askings apart, and a played-back run would give the recorded yes to the
// first of them. Recording notes every answer, a no as the kind with
// kPXHandOffAnsweredNo set; playback gives each asking the recorded answer,
// waiting as for any hand-off where it was yes.
constexpr uint32_t kPXHandOffAnsweredNo = 0x100;
bool PXDebugRemote_AskHandOff(uint32_t kind, bool (*take)(void* context), void* context);
template <class F>
bool PXDebugRemote_Ask(uint32_t kind, F&& take)
{
    return PXDebugRemote_AskHandOff(
        kind, [](void* context) { return bool((*static_cast<std::remove_reference_t<F>*>(context))()); }, &take);
}

// A value another thread changes and the main thread polls (a sound's
// state): the main thread sees each change where the recording saw it.
// `seen` is the main thread's view of the value, `id` tells the polled
// objects of one kind apart; `read` reads the live value. Recording notes
// each change it sees as a hand-off whose value also carries the new value
// and the id (kind | value << 8 | id << 16: values and ids below 256 and
// 65,536); playback changes `seen` only there, to the recorded value, once
// the live value has left `seen` too, or is the recorded value, or `waitMs`
// have passed (a value can move on and come back between two polls: the
// main thread still sees the recorded value, and playback goes on). Live,
// the value is read as it is and `seen` is left alone (only the main thread
// writes it).
uint32_t PXDebugRemote_SeeValue(uint32_t kind, uint32_t id, uint32_t* seen, uint32_t (*read)(void* context),
                                void* context, uint32_t waitMs = tPXDebugRemote::kHandOffWaitMs);

// Whether the input should record or play back now (main thread, not inside
// the remote side's own waits).
bool PXDebugRemote_IsRecording();
bool PXDebugRemote_IsPlaying();
