// Session messages: a shot record sent to its handler through the comms
// component (7 registered messages, 200 live entities) against finding the
// owner and sending the event by hand, the framework's floor; and a record
// written into a buffer and read back against two plain copies.

#include "CoreGame/Code/CGEntity.h"
#include "Game/Components/TWShotInstance.h"
#include "Game/Network/TWCommsComponent.h"
#include "Game/Network/TWSessionEntity.h"
#include "Game/Network/TWShotListComponent.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Takes the shot and stops the dispatch, as the shot list does.
class tSink : public tCGComponentFamily<tSink> {
public:
    static tCGHash GetTypeName() { return tCGHash("tBenchSink"); }
    using tCGComponentFamily<tSink>::tCGComponentFamily;
    bool HandleEvent(tCGHash, void* data) override
    {
        benchmark::DoNotOptimize(data);
        return true;
    }
};

struct tWorld {
    tWorld()
    {
        // 198 fillers plus the session and game entities below make the 200 live ones.
        for (int i = 0; i < 198; ++i)
            entities.push_back(new tCGEntity(tCGHash("BENCH_FILLER")));
        session = new tTWSessionEntity(tCGHash("TWSessionEntity"));
        game = new tCGEntity(tCGHash("BENCH_GAME"));
        game->AddComponent(new tSink(game));
        // The message is registered with game as its entity, the same one the by-hand benchmark
        // looks up by name, so both paths aim at the one tSink.
        tTWCommsComponent::Get()->RegisterMessage(
            new tTWNetMessageGeneric<tTWShotInstance>("MSG_NETWORK_SHOT_INSTANCE", game, 2));
    }
    // The entities are killed, not deleted directly; the single CGEntity_DeleteDeadEntities call
    // comes after all of them. The library may call a benchmark function several times, and each
    // call builds a world of its own.
    ~tWorld()
    {
        for (tCGEntity* e : entities)
            e->Kill();
        session->Kill();
        game->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    }
    std::vector<tCGEntity*> entities;
    tCGEntity* session;
    tCGEntity* game;
};

void BM_CommsSend(benchmark::State& state)
{
    tWorld world;
    tTWCommsComponent* comms = tTWCommsComponent::Get();
    tTWShotInstance shot;
    // Hashed once outside the loop, so the timing leaves out hashing the string.
    const tCGHash id("MSG_NETWORK_SHOT_INSTANCE");
    for (auto _ : state)
        benchmark::DoNotOptimize(comms->Send(id, &shot, nullptr, nullptr));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommsSend);

void BM_FindAndSendEventByHand(benchmark::State& state)
{
    tWorld world;
    tTWShotInstance shot;
    const tCGHash owner("BENCH_GAME");
    const tCGHash id("MSG_NETWORK_SHOT_INSTANCE");
    // The lookup stays inside the loop because finding the owner is part of the cost being
    // compared.
    for (auto _ : state)
        if (tCGEntity* e = CGEntity_Find(owner))
            benchmark::DoNotOptimize(e->SendEvent(id, &shot));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindAndSendEventByHand);

void BM_WriteToReadFrom(benchmark::State& state)
{
    // No owner is given, since the message is only written and read here, not sent.
    tTWNetMessageGeneric<tTWShotInstance> message("MSG_NETWORK_SHOT_INSTANCE", nullptr, 2);
    tTWShotInstance shot;
    tTWNetBuffer buffer(message.GetPayloadSize());
    for (auto _ : state) {
        // Rewinds the buffer to empty, so each pass writes at its start and the space never runs
        // out.
        buffer.m_read = buffer.m_end = buffer.m_start;
        benchmark::DoNotOptimize(message.WriteTo(buffer, &shot));
        benchmark::DoNotOptimize(message.ReadFrom(buffer));
        benchmark::ClobberMemory();
    }
    // Counts 224 bytes per iteration, though they are copied twice. BM_TwoCopies counts the same
    // way, so the two rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * 224);
}
BENCHMARK(BM_WriteToReadFrom);

void BM_TwoCopies(benchmark::State& state)
{
    alignas(16) uint8_t a[224] = {}, b[224], c[224];
    for (auto _ : state) {
        // Makes the compiler assume the array may have changed, so it cannot fold the copy of
        // known zeros.
        benchmark::DoNotOptimize(a);
        std::memcpy(b, a, sizeof a);
        // Forces the first copy to really land in b; otherwise the two could merge into one from a
        // to c.
        benchmark::DoNotOptimize(b);
        std::memcpy(c, b, sizeof b);
        benchmark::DoNotOptimize(c);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 224);
}
BENCHMARK(BM_TwoCopies);

} // namespace

BENCHMARK_MAIN();
