/*
 * Keeps the installed engine in one atomic pointer, so one thread may replace it while others read
 * it.
 */
#include "Platform/Advert/PlatAdvert.h"

#include <atomic>

namespace plat::advert {

namespace {
std::atomic<Engine*> g_engine{nullptr};
}  // namespace

Engine* GetDFEngine()
{
    return g_engine.load();
}

void SetDFEngine(Engine* engine)
{
    g_engine.store(engine);
}

}  // namespace plat::advert
