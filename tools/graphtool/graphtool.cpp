// graphtool: state graphs, animation graphs and their nodes from a text
// description into a block of graph and node entries after the animations
// of an asset file, and back to text.
//   graphtool build <graphs.txt> <anims.ast> [-o <out.ast>]
//   graphtool dump <file.ast>
// build reads the animation list that the text's 'animlist' names from
// anims.ast, resolves animation and bone names against it and writes
// anims.ast's bytes plus the new block to out.ast (anims.ast itself by
// default). A refused description gives "file:line: reason", exit code 1 and
// no output.
#include "tools/graphtool/GraphText.h"

#include "tools/common/ToolWriter.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

int Build(const std::string& textPath, const std::string& astPath, const std::string& outPath)
{
    std::ifstream f(textPath, std::ios::binary);
    if (!f)
        return std::fprintf(stderr, "graphtool: cannot read %s\n", textPath.c_str()), 1;
    std::stringstream text;
    text << f.rdbuf();
    graphtool::GraphDoc doc;
    std::string error;
    if (!graphtool::ParseGraphText(text.str(), textPath, &doc, &error))
        return std::fprintf(stderr, "graphtool: %s\n", error.c_str()), 1;
    std::vector<uint8_t> bytes;
    if (!tools::ReadFile(astPath, &bytes))
        return 1;
    graphtool::AnimSource anims;
    if (!graphtool::LoadAnimSource(bytes, doc.list, &anims, &error))
        return std::fprintf(stderr, "graphtool: %s: %s\n", astPath.c_str(), error.c_str()), 1;
    ast::FileBuilder block;
    block.BeginBlock();
    if (!graphtool::CompileGraphs(doc, anims, &block, &error))
        return std::fprintf(stderr, "graphtool: %s\n", error.c_str()), 1;
    block.EndBlock();
    if (graphtool::HasGraphEntries(bytes))
        return std::fprintf(stderr, "graphtool: %s already holds graph entries\n", astPath.c_str()), 1;
    bytes.insert(bytes.end(), block.Bytes().begin(), block.Bytes().end());
    return tools::WriteFile(outPath, bytes) ? 0 : 1;
}

int Dump(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!tools::ReadFile(path, &bytes))
        return 1;
    graphtool::GraphDoc doc;
    std::string error;
    if (!graphtool::ReadGraphEntries(bytes, &doc, &error))
        return std::fprintf(stderr, "graphtool: %s: %s\n", path.c_str(), error.c_str()), 1;
    graphtool::AnimSource anims;
    const bool named = !doc.list.empty() && graphtool::LoadAnimSource(bytes, doc.list, &anims, &error);
    std::fputs(graphtool::PrintGraphText(doc, named ? &anims : nullptr).c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "build") == 0)
        return Build(argv[2], argv[3], argv[3]);
    if (argc == 6 && std::strcmp(argv[1], "build") == 0 && std::strcmp(argv[4], "-o") == 0)
        return Build(argv[2], argv[3], argv[5]);
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0)
        return Dump(argv[2]);
    std::fprintf(stderr, "usage: graphtool build <graphs.txt> <anims.ast> [-o <out.ast>]\n"
                         "       graphtool dump <file.ast>\n");
    return 2;
}
