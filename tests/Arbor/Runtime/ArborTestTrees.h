#pragma once
// Tree fixtures for the runtime tests: demo tree sources and files, and trees
// built on the fly from edited sources with the tree tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Arbor/Include/ArborRT.h"

namespace arbortest {

inline const std::string kBin = WF_TEST_BINARY_DIR;
inline const std::string kSrc = WF_TEST_SOURCE_DIR;
inline const std::string kTool = kBin + "/tools/treetool/treetool";

inline std::string ReadText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
inline void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

inline std::string TreeSource(const char* name) { return ReadText(kSrc + "/data/Trees/" + name + ".tree"); }
// A tree source with its map bank section (60000 ... 60001) taken out, for
// fixtures that add their own sections or rely on the default bank.
inline std::string WithoutMapBank(const std::string& text)
{
    std::istringstream in(text);
    std::string line, out;
    bool inBank = false;
    while (std::getline(in, line)) {
        if (line.rfind("60000", 0) == 0)
            inBank = true;
        if (!inBank)
            out += line + "\n";
        if (inBank && line.rfind("60001", 0) == 0)
            inBank = false;
    }
    return out;
}
// A demo tree file as the build made it.
inline std::string TreeFile(const char* name) { return ReadText(kBin + "/data/Arbor/Trees/" + name + ".atr"); }

// Builds a tree source with the tree tool; empty on failure.
inline std::string Build(const std::string& text, const std::string& tag)
{
    std::string src = kBin + "/arbor_fixture_" + tag + ".tree", out = kBin + "/arbor_fixture_" + tag + ".atr";
    WriteText(src, text);
    std::remove(out.c_str());
    if (std::system((kTool + " build " + src + " " + out).c_str()) != 0) return {};
    return ReadText(out);
}

// Puts `extra` on its own lines right after the first line that is exactly `line`.
inline std::string InsertAfter(std::string text, const std::string& line, const std::string& extra)
{
    size_t at = text.find("\n" + line + "\n");
    EXPECT_NE(at, std::string::npos) << line;
    return text.insert(at + line.size() + 2, extra);
}

// Replaces the first occurrence of `from`, which must be there.
inline std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// One triangle mesh assigned to leaf texture 0 (append it to the sapling).
inline const std::string kTriangleMeshSource =
    "71000\n71001 1\n71002\n71003 \"tri\"\n71004 3\n"
    "71005\n71006 1 0 0\n71007 0 0 1\n71008 1 0 0\n71009 0 1 0\n71010 1 0\n71011\n"
    "71005\n71006 0 1 0\n71007 0 0 1\n71008 1 0 0\n71009 0 1 0\n71010 0 1\n71011\n"
    "71005\n71006 0 0 0\n71007 0 0 1\n71008 1 0 0\n71009 0 1 0\n71010 0 0\n71011\n"
    "71012 3\n71013 0\n71013 1\n71013 2\n71014\n71015\n"
    "72000\n7000\n72001 true\n72003 0\n72005 0.5\n72006 0\n7001\n72004\n";

struct Computed {
    CArborRT tree;
    CArborRT::SGeometry g;
    bool ok = false;
    explicit Computed(const std::string& bytes, bool composite = true, int seed = 1)
    {
        ok = tree.LoadTree(bytes.data(), bytes.size()) && tree.Compute(nullptr, seed, composite);
        if (ok) tree.GetGeometry(g, CArborRT::kBranches | CArborRT::kFronds | CArborRT::kLeaves | CArborRT::kBillboard);
    }
};

}  // namespace arbortest
