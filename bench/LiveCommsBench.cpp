// A 224-byte shot record sent to three remote players over local
// connections through the live comms component (the send, then the update
// that puts each copy on its connection), against the local comms
// component's send of the same record to its owner in the same run.
// Goal: within 3x. The connections take each command's bytes as a
// transport's send would.

#include "BenchRatio.h"

#include "CoreGame/Code/CGEntity.h"
#include "Game/Components/TWShotInstance.h"
#include "Game/Network/TWLiveCommsComponent.h"
#include "Game/Network/TWSessionComponent.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

class tLiveBenchSink : public tCGComponentFamily<tLiveBenchSink> {
public:
    static tCGHash GetTypeName() { return tCGHash("tLiveBenchSink"); }
    using tCGComponentFamily<tLiveBenchSink>::tCGComponentFamily;
    bool HandleEvent(tCGHash, void* data) override
    {
        benchmark::DoNotOptimize(data);
        return true;
    }
};

// A connection that takes every byte it is given into its send buffer, as
// the loopback transport's send does: the encoded header, then the payload.
class tLiveBenchConnection : public tPXComm::tConnection {
public:
    tLiveBenchConnection() { state = kConnected; }
    bool Transmit(const tPXComm::tCommand& command, bool, bool, uint32_t) override
    {
        const size_t size = size_t(command.header.payloadSize);
        if (size > sizeof m_payload)
            return false;
        command.header.Encode(m_header);
        if (size)
            std::memcpy(m_payload, command.payload, size);
        benchmark::DoNotOptimize(m_header);
        benchmark::DoNotOptimize(m_payload);
        benchmark::ClobberMemory();
        return true;
    }

private:
    uint8_t m_header[tPXCommHeader::kSize];
    uint8_t m_payload[1024];
};

// A session entity with the given comms component and a game entity that
// takes the shots; with live comms, this machine hosts three remote players.
struct tLiveBenchWorld {
    explicit tLiveBenchWorld(bool live)
    {
        session = new tCGEntity(tCGHash("TWSessionEntity"));
        sessionComponent = session->GetOrCreateComponent<tTWSessionComponent>();
        if (live) {
            liveComms = new tTWLiveCommsComponent(session);
            session->AddComponent<tTWCommsComponent>(liveComms);
            comms = liveComms;
        } else {
            comms = session->GetOrCreateComponent<tTWCommsComponent>();
        }
        game = new tCGEntity(tCGHash("LIVE_BENCH_GAME"));
        game->AddComponent(new tLiveBenchSink(game));
        comms->RegisterMessage(new tTWNetMessageGeneric<tTWShotInstance>("MSG_NETWORK_SHOT_INSTANCE", game, 2));
        sessionComponent->JoinSlot(0, nullptr, &record, true);
        for (int i = 1; i < 4; ++i) {
            players[i].connection = &connections[i];
            sessionComponent->JoinSlot(i, &players[i], nullptr, false);
        }
    }
    ~tLiveBenchWorld()
    {
        sessionComponent->Reset();
        session->Kill();
        game->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    }
    tCGEntity* session;
    tCGEntity* game;
    tTWSessionComponent* sessionComponent;
    tTWCommsComponent* comms;
    tTWLiveCommsComponent* liveComms = nullptr;
    tTWControllerSlot record;
    tTWGamer players[4];
    tLiveBenchConnection connections[4];
};

void BM_LocalCommsSend(benchmark::State& state)
{
    tLiveBenchWorld world(false);
    tTWShotInstance shot;
    const tCGHash id("MSG_NETWORK_SHOT_INSTANCE");
    for (auto _ : state)
        benchmark::DoNotOptimize(world.comms->Send(id, &shot, nullptr, nullptr));
}
BENCHMARK(BM_LocalCommsSend)->UseRealTime();

void BM_LiveCommsSendToThree(benchmark::State& state)
{
    tLiveBenchWorld world(true);
    tTWShotInstance shot;
    const tCGHash id("MSG_NETWORK_SHOT_INSTANCE");
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.liveComms->Send(id, &shot, nullptr, nullptr));
        world.liveComms->Update(0.0f);
    }
}
BENCHMARK(BM_LiveCommsSendToThree)->UseRealTime();

// What the three connections alone take to put one command of the record
// on the wire each: the part of the live send no sender can leave out.
void BM_LiveConnectionsOnly(benchmark::State& state)
{
    tLiveBenchWorld world(false);
    uint8_t record[tTWShotInstance::kSize] = {};
    tPXComm::tCommand command("MSG_NETWORK_SHOT_INSTANCE", record, int32_t(sizeof record), false, true, true);
    for (auto _ : state)
        for (int i = 1; i < 4; ++i)
            benchmark::DoNotOptimize(tPXComm::tConnection::Send(&world.connections[i], command, true, true, 0));
}
BENCHMARK(BM_LiveConnectionsOnly)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "live comms", "send to three remote players against the local send",
               "BM_LiveCommsSendToThree/real_time", "BM_LocalCommsSend/real_time", "3");
    benchmark::Shutdown();
    return 0;
}
