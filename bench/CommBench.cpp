// Command round trips on the loopback transport (a 256-byte command out, its
// "done" answer back, both ends in this thread and driven by
// tPXComm::Update) against a plain TCP echo of the same bytes (72-byte
// header and payload out, header and answer back) on the same loopback in
// the same run. Goal: within 1.5x. And a frame's clock reads while a
// recording runs (8-byte events, their buffers sent to a host in this thread
// that acknowledges them) against the same reads live: each "frame" is
// kFrameReads reads and the command layer's update, as the game's frame
// makes them; the difference is what recording adds to a frame.

#include <benchmark/benchmark.h>

#include "BenchRatio.h"

#include "PXComm.h"
#include "PXCommTcp.h"
#include "PXConfig.h"
#include "PXDebugRemote.h"
#include "PXSysServices.h"
#include "PXThread.h"
#include "Platform/Net/PlatNet.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kCommBenchPayload = 256;
constexpr size_t kCommBenchHeader = 72;

int g_commListener = -1;
tPXComm::tConnection* g_commHostSide = nullptr;
bool g_commAnswered = false;

void CommBenchHook()
{
    if (!g_commHostSide) {
        const int s = plat::NetAccept(g_commListener, 0);
        if (s >= 0)
            g_commHostSide = PXCommTcp_Adopt(s);
    }
    PXCommTcp_Receive();
}

void CommBenchDone(tPXComm::tCommand* command, void*)
{
    command->AnswerText("done");
}

void CommBenchAnswer(tPXComm::tCommand*, void*)
{
    g_commAnswered = true;
}

// A listener on 127.0.0.1 whose accepted side joins the command layer, with
// the layer's update hook on it; ends every connection when it goes.
struct tCommBenchHost {
    tCommBenchHost()
    {
        plat::NetAddress any;
        if (plat::NetParseLoopback("127.0.0.1", 0, &any))
            g_commListener = plat::NetListen(any);
        port = g_commListener >= 0 ? plat::NetLocalPort(g_commListener) : 0;
        PXCommTcp_Register();
        tPXComm::SetUpdateHook(&CommBenchHook);
        address = "127.0.0.1:" + std::to_string(port);
    }
    ~tCommBenchHost()
    {
        tPXComm::CloseAllExcept(nullptr);
        tPXComm::SetUpdateHook(nullptr);
        plat::NetClose(g_commListener);
        g_commListener = -1;
        g_commHostSide = nullptr;
    }
    uint16_t port = 0;
    std::string address;
};

void BM_CommandRoundTrip(benchmark::State& state)
{
    tCommBenchHost host;
    tPXComm::tCommandHandler handler("!BenchDone", &CommBenchDone, nullptr);
    tPXComm::tConnection* client =
        host.port ? PXCommTcp_GetTransport()->Connect(host.address.c_str(), nullptr, nullptr, 9011) : nullptr;
    std::vector<uint8_t> payload(kCommBenchPayload, 0x5A);
    for (auto _ : state) {
        tPXComm::tCommand command("!BenchDone", payload.data(), int32_t(payload.size()), false, true, true);
        g_commAnswered = false;
        if (!client || !client->SendWithResponse(command, &CommBenchAnswer, nullptr, true, true, 0)) {
            state.SkipWithError("send failed");
            break;
        }
        while (!g_commAnswered)
            tPXComm::Update();
    }
}
BENCHMARK(BM_CommandRoundTrip)->UseRealTime();

// Reads exactly `size` bytes, polling like the transport does.
bool CommBenchRead(int socket, uint8_t* data, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const long n = plat::NetReceive(socket, data + got, size - got, 0);
        if (n < 0)
            return false;
        got += size_t(n);
    }
    return true;
}

void BM_PlainTcpEcho(benchmark::State& state)
{
    tCommBenchHost host;
    plat::NetAddress where;
    plat::NetParseLoopback("127.0.0.1", host.port, &where);
    const int client = plat::NetConnect(where);
    int server = -1;
    while (client >= 0 && host.port && server < 0)
        server = plat::NetAccept(g_commListener, 100);
    std::vector<uint8_t> out(kCommBenchHeader + kCommBenchPayload, 0x5A), in(out.size());
    std::vector<uint8_t> answer(kCommBenchHeader + 5, 0x21), back(answer.size());
    for (auto _ : state) {
        if (!plat::NetSendAll(client, out.data(), out.size()) || !CommBenchRead(server, in.data(), in.size()) ||
            !plat::NetSendAll(server, answer.data(), answer.size()) || !CommBenchRead(client, back.data(), back.size())) {
            state.SkipWithError("echo failed");
            break;
        }
    }
    plat::NetClose(client);
    plat::NetClose(server);
}
BENCHMARK(BM_PlainTcpEcho)->UseRealTime();

void HostMode(tPXComm::tCommand* command, void*)
{
    static uint32_t record = 0;
    command->SetPayload(&record, 4, false);
    command->Answer();
}

void HostAcknowledge(tPXComm::tCommand* command, void*)
{
    command->SetPayload(nullptr, 0, false);
    command->Answer();
}

constexpr int kFrameReads = 20;

void FrameOfReads()
{
    for (int i = 0; i < kFrameReads; ++i)
        benchmark::DoNotOptimize(PXSys_GetTime());
    tPXComm::Update();
}

void BM_ClockReadLive(benchmark::State& state)
{
    for (auto _ : state)
        FrameOfReads();
}
BENCHMARK(BM_ClockReadLive);

void BM_ClockReadRecorded(benchmark::State& state)
{
    tCommBenchHost host;
    tPXComm::tCommandHandler mode("!PClientQueryState", &HostMode, nullptr);
    tPXComm::tCommandHandler ack("!PClientRecordReceive", &HostAcknowledge, nullptr);
    tPXConfigEntry keys[1] = {{"remoteclient", reinterpret_cast<const uint8_t*>(host.address.c_str()),
                               int32_t(host.address.size() + 1)}};
    PXConfig_SetTable(keys, 1);
    if (!PXDebugRemote_Init() || !PXDebugRemote_IsRecording())
        state.SkipWithError("no recording");
    else
        for (auto _ : state)
            FrameOfReads();
    PXDebugRemote_Reset();
    PXConfig_SetTable(nullptr, 0);
}
BENCHMARK(BM_ClockReadRecorded);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    PXThread_RecordMainThread();
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "commands", "loopback round trip against a plain TCP echo of the same bytes",
               "BM_CommandRoundTrip/real_time", "BM_PlainTcpEcho/real_time", "1.5");
    const auto live = reporter.times.find("BM_ClockReadLive"), recorded = reporter.times.find("BM_ClockReadRecorded");
    if (live != reporter.times.end() && recorded != reporter.times.end())
        std::printf("recording: %.1f ns more per frame of %d clock reads (%.1f ns a read)\n",
                    recorded->second - live->second, kFrameReads, (recorded->second - live->second) / kFrameReads);
    benchmark::Shutdown();
    return 0;
}
