// Feeds arbitrary text to graphtool's reader; every description that
// compiles against a small set of animations is read back from its entries,
// printed and compiled again, which must give the same bytes.
#include "tools/graphtool/GraphText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

graphtool::AnimSource Source()
{
    graphtool::AnimSource s;
    s.names = {"idle", "walk", "swing back", ""};
    s.bones.assign(4, {"root", "spine", "head", "arm", "leg"});
    s.parents.assign(4, {-1, 0, 1, 1, 0});
    return s;
}

bool Compile(const std::string& text, const graphtool::AnimSource& anims, std::vector<uint8_t>* out)
{
    graphtool::GraphDoc doc;
    std::string error;
    if (!graphtool::ParseGraphText(text, "fuzz", &doc, &error))
        return false;
    ast::FileBuilder fb;
    fb.BeginBlock();
    if (!graphtool::CompileGraphs(doc, anims, &fb, &error))
        return false;
    fb.EndBlock();
    *out = fb.Bytes();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const graphtool::AnimSource anims = Source();
    std::vector<uint8_t> bytes, again;
    if (!Compile(std::string(reinterpret_cast<const char*>(data), size), anims, &bytes))
        return 0;
    graphtool::GraphDoc doc;
    std::string error;
    if (!graphtool::ReadGraphEntries(bytes, &doc, &error))
        __builtin_trap();
    // Truncated entries are refused, never read past.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
    graphtool::GraphDoc partial;
    graphtool::ReadGraphEntries(cut, &partial, &error);
    if (!Compile(graphtool::PrintGraphText(doc, &anims), anims, &again) || again != bytes)
        __builtin_trap();
    return 0;
}
