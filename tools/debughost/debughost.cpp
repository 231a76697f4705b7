// debughost: the host side of remote record and playback, on 127.0.0.1 only.
//
//   debughost record FILE [--port N] [--port-file PATH] [--events N] [--wait S]
//   debughost play FILE [--port N] [--port-file PATH] [--wait S]
//
// It waits for one game to connect (started with "remoteclient" naming this
// port), answers its state query with record or play back, and then either
// acknowledges and keeps the buffers the game sends, writing FILE when the
// recording ends (after N events with --events, on SIGINT or SIGTERM, or when
// the game goes), or feeds FILE's events back followed by the end event.
// Port 0 takes a free port; --port-file writes the port taken.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DebugHostRecording.h"
#include "PXCommTcp.h"
#include "PXSysServices.h"
#include "PXThread.h"
#include "Platform/Net/PlatNet.h"

namespace {

// Written by the signal handler and polled by the loops in main; this type is one a handler may
// set portably.
volatile std::sig_atomic_t g_hostStop = 0;

// State shared between main and the command handlers, which find it through g_host and not through
// their context argument. playAt is the next event to hand out. endSent and playedEnd make sure
// that the stop request and the end event go out once, and ended is set when the game reports the
// end of its recording.
struct tHost {
    bool recording = true;
    std::vector<tPXRemoteEvent> events;
    size_t playAt = 0;
    bool endSent = false;
    bool ended = false;
    bool playedEnd = false;
};
tHost g_host;

void HostOnStop(int)
{
    g_hostStop = 1;
}

// Answers with a heap copy, because callers pass buffers that are gone when they return. A null
// data pointer is fine with size 0, as memcpy is then skipped.
void HostAnswer(tPXComm::tCommand* command, const void* data, size_t size)
{
    auto* copy = new uint8_t[std::max<size_t>(size, 1)];
    if (size)
        std::memcpy(copy, data, size);
    command->SetPayload(copy, int32_t(size), true);
    command->Answer();
}

void HostQueryState(tPXComm::tCommand* command, void*)
{
    // 0 tells the game to record and 1 to play back.
    const uint32_t mode = g_host.recording ? 0 : 1;
    uint8_t word[4];
    uint8_t* at = word;
    tPXComm::Write32(&at, mode);
    HostAnswer(command, word, 4);
}

void HostRecordReceive(tPXComm::tCommand* command, void*)
{
    const uint8_t* at = command->payload;
    // Takes whole 8-byte events only: a payload of 20 bytes gives two events and its last 4 bytes
    // are ignored. A missing payload gives none, but is still acknowledged.
    for (int32_t i = 0; at && i + 8 <= command->header.payloadSize; i += 8) {
        tPXRemoteEvent e{};
        e.kind = tPXComm::Read8(&at);
        e.random = tPXComm::Read8(&at);
        tPXComm::Read16(&at);
        e.value = tPXComm::Read32(&at);
        g_host.events.push_back(e);
    }
    HostAnswer(command, nullptr, 0);
}

void HostRecordEnd(tPXComm::tCommand*, void*)
{
    // Lets the loop in main finish; the recording is saved there, not here.
    g_host.ended = true;
}

// Hands out the next events in order. The game may ask for fewer than a full buffer by sending a
// count, but a larger count is cut to kEventsPerBuffer.
void HostPlaybackReceive(tPXComm::tCommand* command, void*)
{
    uint32_t wanted = tPXDebugRemote::kEventsPerBuffer;
    if (command->payload && command->header.payloadSize >= 4) {
        const uint8_t* at = command->payload;
        wanted = std::min(tPXComm::Read32(&at), wanted);
    }
    std::vector<tPXRemoteEvent> chunk;
    while (chunk.size() < wanted && g_host.playAt < g_host.events.size())
        chunk.push_back(g_host.events[g_host.playAt++]);
    // A short chunk means the events have run out, so the end event fits behind them. With 10
    // events asked for 4 at a time the answers hold 4, 4 and 2 plus the end. With 8 events the end
    // goes alone in the third answer. Later answers are empty.
    if (chunk.size() < wanted && !g_host.playedEnd) {
        chunk.push_back(tPXRemoteEvent{kPXRemoteEnd, 0, {0, 0}, 0});
        g_host.playedEnd = true;
    }
    // Same 8 bytes per event as HostRecordReceive reads: kind, random, two zero bytes, value.
    std::vector<uint8_t> bytes(chunk.size() * 8);
    uint8_t* at = bytes.data();
    for (const tPXRemoteEvent& e : chunk) {
        tPXComm::Write8(&at, e.kind);
        tPXComm::Write8(&at, e.random);
        tPXComm::Write16(&at, 0);
        tPXComm::Write32(&at, e.value);
    }
    HostAnswer(command, bytes.data(), bytes.size());
}

int HostUsage()
{
    std::fprintf(stderr,
                 "usage: debughost record FILE [--port N] [--port-file PATH] [--events N] [--wait S]\n"
                 "       debughost play FILE [--port N] [--port-file PATH] [--wait S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return HostUsage();
    const std::string mode = argv[1], file = argv[2];
    if (mode != "record" && mode != "play")
        return HostUsage();
    g_host.recording = mode == "record";
    // An event count of 0 means no limit.
    unsigned long port = tPXDebugRemote::kPort, events = 0, waitSeconds = 120;
    std::string portFile;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        // Each option takes a value, so a last word standing alone is an error.
        if (i + 1 >= argc)
            return HostUsage();
        const char* v = argv[++i];
        if (a == "--port")
            port = std::strtoul(v, nullptr, 10);
        else if (a == "--port-file")
            portFile = v;
        else if (a == "--events")
            events = std::strtoul(v, nullptr, 10);
        else if (a == "--wait")
            waitSeconds = std::strtoul(v, nullptr, 10);
        else
            return HostUsage();
    }
    // Must come before the port is narrowed to 16 bits, where 65537 would become 1.
    if (port > 65535)
        return HostUsage();
    // Loaded before the port is opened, so a bad file ends the run before a game can connect.
    if (!g_host.recording && !DebugHost_LoadRecording(file, &g_host.events)) {
        std::fprintf(stderr, "debughost: %s is not a recording\n", file.c_str());
        return 1;
    }

    plat::NetAddress where;
    plat::NetParseLoopback("127.0.0.1", uint16_t(port), &where);
    where.port = uint16_t(port);
    const int listener = plat::NetListen(where);
    if (listener < 0) {
        std::fprintf(stderr, "debughost: cannot listen on 127.0.0.1:%lu\n", port);
        return 1;
    }
    // Written only once the listener is open, so whoever finds the file can connect at once. The
    // rename keeps a reader from seeing the file without its number.
    if (!portFile.empty()) {
        const std::string temporary = portFile + ".tmp";
        FILE* f = std::fopen(temporary.c_str(), "w");
        if (!f)
            return 1;
        std::fprintf(f, "%u\n", plat::NetLocalPort(listener));
        std::fclose(f);
        std::rename(temporary.c_str(), portFile.c_str());
    }
    std::signal(SIGINT, &HostOnStop);
    std::signal(SIGTERM, &HostOnStop);

    int socket = -1;
    // Ten tries for each second of waiting, each given 100 ms, so the default of 120 makes 1200
    // tries. A stop signal is noticed between tries.
    for (unsigned long waited = 0; socket < 0 && waited < waitSeconds * 10 && !g_hostStop; ++waited)
        socket = plat::NetAccept(listener, 100);
    // One game is served per run, so the listener is not needed any more.
    plat::NetClose(listener);
    if (socket < 0) {
        std::fprintf(stderr, "debughost: no game connected\n");
        return 1;
    }
    PXCommTcp_Register();
    tPXComm::tConnection* game = PXCommTcp_Adopt(socket);
    // The four handlers must exist before the first Update and outlive the loop, since commands
    // are dispatched to them from there.
    tPXComm::tCommandHandler query("!PClientQueryState", &HostQueryState, nullptr);
    tPXComm::tCommandHandler receive("!PClientRecordReceive", &HostRecordReceive, nullptr);
    tPXComm::tCommandHandler end("!PClientRecordEnd", &HostRecordEnd, nullptr);
    tPXComm::tCommandHandler playback("!PClientPlaybackReceive", &HostPlaybackReceive, nullptr);

    while (game->state == tPXComm::tConnection::kConnected && !g_host.ended) {
        tPXComm::Update();
        // Events arrive in buffers, so the count can pass the limit: with a limit of 100 and
        // buffers of 64, the request goes out at 128, and all of them are kept.
        const bool enough = events != 0 && g_host.events.size() >= events;
        // After this request the loop keeps running, so buffers still on their way are collected
        // until the game reports the end or disconnects.
        if (g_host.recording && !g_host.endSent && (enough || g_hostStop)) {
            tPXComm::tCommand request("!RemoteRecordEnd", nullptr, 0, false, true, true);
            tPXComm::tConnection::Send(game, request, true, true, 0);
            g_host.endSent = true;
        }
        // Playback has nothing to save, so a signal ends it at once.
        if (!g_host.recording && g_hostStop)
            break;
        PXThread_Sleep(1);
    }
    // Reached after a lost connection too, so the events received up to then are saved.
    if (g_host.recording) {
        if (!DebugHost_SaveRecording(file, g_host.events)) {
            std::fprintf(stderr, "debughost: cannot write %s\n", file.c_str());
            return 1;
        }
        std::printf("debughost: recorded %zu events to %s\n", g_host.events.size(), file.c_str());
    } else {
        // playAt counts events from the file; the added end event is not included.
        std::printf("debughost: played %zu of %zu events\n", g_host.playAt, g_host.events.size());
    }
    tPXComm::CloseAllExcept(nullptr);
    return 0;
}
