// Menu documents: the demo screens' documents read from memory by the menu
// loader's tokenizer with its attribute pass (goal: at most 0.5x of TinyXML
// parsing the same bytes in the same run), and read whole into their screens,
// styles and controls made or found again (goal: at most 3x of TinyXML).

#include "BenchData.h"
#include "BenchMenu.h"
#include "BenchRatio.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLXML.h"
#include "PXAsset.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXScreen.h"
#include "VRMem.h"

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct tMenuLoadDoc {
    std::string bytes;
    char memoryName[32] = {};
    tMLScreen* screen = nullptr;
};
std::vector<std::unique_ptr<tMenuLoadDoc>> g_menuLoadDocs;
size_t g_menuLoadBytes = 0;

bool ReadMenuLoadDocs()
{
    static const char* const kDocs[] = {"menudemo_controls", "menudemo_tables", "menudemo_sliders",
                                        "menudemo_anims", "menudemo_navigation"};
    PXAssetPool_CreateGroup("//menuloadbench/", true);
    tMLScreen::Type();
    for (const char* name : kDocs) {
        const std::string path = std::string("Screens/") + name + ".xml";
        void* data = nullptr;
        const uint64_t size = PXFile_Exists(path.c_str()) ? PXFile_Load(path.c_str(), VRMEM_TYPE_NORMAL, &data, 0) : 0;
        if (!data || size == 0) {
            std::printf("MenuLoadBench: %s is missing from %s\n", path.c_str(), BenchDataFolder().c_str());
            return false;
        }
        auto doc = std::make_unique<tMenuLoadDoc>();
        doc->bytes.assign(static_cast<const char*>(data), size_t(size));
        PXFile_Free(data);
        PXFile_MemoryName(doc->bytes.data(), doc->bytes.size(), doc->memoryName, sizeof doc->memoryName);
        doc->screen = new tMLScreen((std::string("//menuloadbench/") + name).c_str(), false, false);
        g_menuLoadBytes += doc->bytes.size();
        g_menuLoadDocs.push_back(std::move(doc));
    }
    return true;
}

void BM_MenuTokensAndAttributes(benchmark::State& state)
{
    for (auto _ : state) {
        for (const auto& doc : g_menuLoadDocs) {
            tMLXML xml;
            xml.Open(doc->memoryName);
            const char* name = nullptr;
            const char* attributes = nullptr;
            int32_t tokens = 0;
            for (tMLXML::tToken t; (t = xml.NextElement(&name, &attributes)) != tMLXML::kEndOfText;) {
                if (t == tMLXML::kStart && attributes)
                    xml.ParseAttributes(attributes);
                ++tokens;
            }
            benchmark::DoNotOptimize(tokens);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_menuLoadBytes));
}
BENCHMARK(BM_MenuTokensAndAttributes)->UseRealTime();

void BM_TinyXmlParse(benchmark::State& state)
{
    for (auto _ : state) {
        for (const auto& doc : g_menuLoadDocs) {
            TiXmlDocument xml;
            xml.Parse(doc->bytes.c_str());
            benchmark::DoNotOptimize(xml.RootElement());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_menuLoadBytes));
}
BENCHMARK(BM_TinyXmlParse)->UseRealTime();

void BM_MenuWholeLoad(benchmark::State& state)
{
    for (auto _ : state) {
        for (const auto& doc : g_menuLoadDocs) {
            tMLXML xml;
            xml.Load(doc->memoryName, true, nullptr, doc->screen);
        }
    }
}
BENCHMARK(BM_MenuWholeLoad)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchMenu_Open();
    auto data = std::make_unique<tPCNativeFileSystem>(BenchDataFolder().c_str());
    MenuLib_Init();
    if (!ReadMenuLoadDocs())
        return 1;
    // The documents are in memory now: without the data folder mounted,
    // opening one looks in no folder (TinyXML is handed its bytes directly).
    data.reset();
    // A first reading makes the screens' controls and styles; the timed ones
    // find them again, as a screen read anew does.
    for (const auto& doc : g_menuLoadDocs) {
        tMLXML xml;
        xml.Load(doc->memoryName, true, nullptr, doc->screen);
    }
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("menu documents: %zu bytes in %zu demo documents\n", g_menuLoadBytes, g_menuLoadDocs.size());
    PrintRatio(reporter, "menu documents", "tokenizer and attribute pass against TinyXML",
               "BM_MenuTokensAndAttributes/real_time", "BM_TinyXmlParse/real_time", "0.5");
    PrintRatio(reporter, "menu documents", "whole load against TinyXML", "BM_MenuWholeLoad/real_time",
               "BM_TinyXmlParse/real_time", "3");
    for (const auto& doc : g_menuLoadDocs)
        PXFile_ForgetMemory(doc->memoryName);
    PXScreen_Destroy();
    benchmark::Shutdown();
    return 0;
}
