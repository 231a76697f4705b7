// The engine's own message texts, one text table per language.

#include "PXText.h"

#include "PXSysServices.h"

namespace {

// The engine texts stay an object even when no file was found, so every
// lookup answers with its key.
tPXText* g_engineTexts = nullptr;

const char* EngineTextFile(int32_t language)
{
    switch (language) {
    case 1: return "Orvane\\German.txt";
    case 2: return "Orvane\\French.txt";
    case 3: return "Orvane\\Spanish.txt";
    case 4: return "Orvane\\Italian.txt";
    default: return "Orvane\\English.txt";
    }
}

}  // namespace

void PXSys_LoadEngineTexts()
{
    delete g_engineTexts;
    g_engineTexts = new tPXText(2028, 20);
    g_engineTexts->Load(EngineTextFile(PXSys_GetLanguage()));
}

void PXSys_FreeEngineTexts()
{
    delete g_engineTexts;
    g_engineTexts = nullptr;
}

const tPXText* PXSys_GetEngineTexts()
{
    if (!g_engineTexts)
        g_engineTexts = new tPXText(2028, 20);
    return g_engineTexts;
}
