#pragma once
// The source tree's include graph, read as text, and the checks that keep it
// layered: every include runs down the library table of docs/ARCHITECTURE.md
// and, inside PXLib, down its layer table; no loop of files spans two modules.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace arch {

// The two tables of docs/ARCHITECTURE.md the checks obey.
struct tLayout {
    std::vector<std::string> libraries;               // top folders, lowest first
    std::vector<std::string> layerNames;              // PXLib layers, lowest first
    std::map<std::string, int> moduleLayer;           // PXLib module -> layer index
    std::vector<std::string> errors;                  // what could not be read
};

// Reads the "Libraries and their direction" and "Layers inside PXLib" tables.
tLayout ReadLayout(const std::string& architectureMd);

struct tInclude {
    std::string from;   // repository-relative path of the including file
    int line = 0;
    std::string to;     // repository-relative path of the included file
};

struct tFile {
    std::string path;   // repository-relative
    std::string library;
    std::string module; // PXLib module, else empty
};

struct tGraph {
    std::map<std::string, tFile> files;
    std::vector<tInclude> includes;     // only those that name a file of the tree
    std::vector<std::string> errors;    // files no module could be found for, ...
};

// Scans the library folders under root. Quoted includes resolve against the
// including file's folder, then the root, then PXLib/Include/Shared; angle
// includes against the last two. Includes that name no file of the tree
// (system and third-party headers) are left out.
tGraph ReadGraph(const std::string& root, const tLayout& layout);

// Includes that run from a library up to a later one, or from a PXLib
// module up to a higher layer.
struct tUpward {
    tInclude include;
    std::string why;    // "VRMem (base) -> PX2D (device and screen)"
};
std::vector<tUpward> FindUpward(const tGraph& graph, const tLayout& layout);

// "from -> to", the line format of the known-upward list.
std::string UpwardKey(const tInclude& include);

// Loops of files (a header and the source of the same name in one module
// count as one file) that span more than one module or library: each loop
// as the sorted set of modules it touches, one per loop.
std::vector<std::set<std::string>> FindModuleLoops(const tGraph& graph);
std::string LoopKey(const std::set<std::string>& modules);

// Lines of a list file, '#' comments and blank lines left out.
std::vector<std::string> ReadListFile(const std::string& path);

} // namespace arch
