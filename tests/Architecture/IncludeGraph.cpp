/*
 * Reads two Markdown tables and the #include lines of the source tree, then reports includes that
 * go up the tables and include loops that cross modules. ReadLayout must run first: ReadGraph
 * takes its library list to know which folders to scan, and FindUpward compares positions in both
 * tables. Table order carries the meaning, since a row's index is its height. Problems found on
 * the way are collected as text in the errors lists instead of being thrown, so a caller has to
 * look at them before relying on an empty result.
 */
#include "Architecture/IncludeGraph.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace arch {

namespace {

// Public headers whose module has no source of the same name.
const std::map<std::string, std::string> kHeaderModules = {
    {"pmatrix", "PXMath"},        {"pvector", "PXMath"},       {"pxmath", "PXMath"},
    {"pxfilesystems", "PXFile"},  {"pxchunkpayload", "PXFile"}, {"msinterface", "PX3D"},
    {"pxsys", "PXSys"},           {"pxworldprocessapi", "PXWorld"},
};

// Relative to the root and without a trailing slash; ReadGraph adds one for its prefix test so
// that a folder merely starting with "Shared" doesn't match.
const char kPublicHeaders[] = "PXLib/Include/Shared";

std::string Lower(std::string s)
{
    // tolower is undefined for negative values, so a char above 127 has to pass through unsigned
    // char.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s)
{
    // Stripping '\r' lets headings and cells match when a file with CRLF endings is read where
    // getline keeps the '\r'.
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<std::string> SplitCells(const std::string& row)
{
    std::vector<std::string> cells;
    std::string cell;
    // A cell is stored only when its closing bar is met: "| a | b |" gives "a" and "b", while "| a
    // | b" gives just "a".
    for (size_t i = 1; i < row.size(); ++i) {  // row[0] is the leading '|'
        if (row[i] == '|') {
            cells.push_back(Trim(cell));
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    return cells;
}

// The rows of the first table under the heading, header and rule left out.
std::vector<std::vector<std::string>> TableUnder(const std::vector<std::string>& lines,
                                                 const std::string& heading)
{
    std::vector<std::vector<std::string>> rows;
    bool in = false;
    int seen = 0;
    for (const std::string& line : lines) {
        if (!in) {
            in = Trim(line) == heading;
            continue;
        }
        // The next heading of whatever level ends the search, so a section without a table yields
        // no rows instead of borrowing the next section's.
        if (line.rfind("#", 0) == 0)
            break;
        // Prose between the heading and the table is skipped; once a row has been seen, the first
        // line not starting with a bar ends the table.
        if (line.rfind("|", 0) != 0) {
            if (seen > 0)
                break;
            continue;
        }
        if (seen++ < 2)
            continue;
        rows.push_back(SplitCells(line));
    }
    return rows;
}

std::vector<std::string> Backticked(const std::string& cell)
{
    std::vector<std::string> names;
    // The search resumes just past each closing backtick, so "`A`, `B`" gives A and B and not the
    // ", " between them. An unpaired last backtick is ignored.
    for (size_t b = cell.find('`'); b != std::string::npos; b = cell.find('`', b)) {
        size_t e = cell.find('`', b + 1);
        if (e == std::string::npos)
            break;
        names.push_back(cell.substr(b + 1, e - b - 1));
        b = e + 1;
    }
    return names;
}

bool IsSource(const fs::path& p)
{
    const std::string ext = p.extension().string();
    return ext == ".h" || ext == ".hpp" || ext == ".inl" || ext == ".cpp" || ext == ".c";
}

// The include's text and quote kind of a line, or false.
bool ParseInclude(const std::string& line, std::string& name, bool& quoted)
{
    // Purely textual, with no preprocessing: an include inside an inactive #if still counts, while
    // one behind "//" doesn't, as '#' must be the first non-blank character. Blanks around
    // "include" are allowed. name is written only on success.
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#')
        return false;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0)
        return false;
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || (line[i] != '"' && line[i] != '<'))
        return false;
    quoted = line[i] == '"';
    const size_t e = line.find(quoted ? '"' : '>', i + 1);
    if (e == std::string::npos)
        return false;
    name = line.substr(i + 1, e - i - 1);
    return true;
}

// Drops folder and extension and lowers the case, so "Src/Foo.cpp" and "foo.h" share the stem
// "foo".
std::string Stem(const std::string& path) { return Lower(fs::path(path).stem().string()); }

} // namespace

tLayout ReadLayout(const std::string& architectureMd)
{
    tLayout layout;
    std::ifstream in(architectureMd);
    if (!in) {
        layout.errors.push_back("cannot read " + architectureMd);
        return layout;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);

    for (const auto& row : TableUnder(lines, "## Libraries and their direction")) {
        std::string folder = row.empty() ? "" : row[0];
        // "PXLib/" becomes "PXLib", the form the later comparisons with the library name need.
        if (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        if (folder.empty())
            layout.errors.push_back("library row without a folder");
        else
            layout.libraries.push_back(folder);
    }
    for (const auto& row : TableUnder(lines, "## Layers inside PXLib")) {
        if (row.size() < 2) {
            layout.errors.push_back("layer row with fewer than two cells");
            continue;
        }
        // Taken before the push, so the first good row is layer 0. A rejected row uses up no
        // index.
        const int layer = int(layout.layerNames.size());
        layout.layerNames.push_back(row[0]);
        for (const std::string& module : Backticked(row[1])) {
            // emplace keeps the first layer of a repeated module; the repeat is only reported.
            if (!layout.moduleLayer.emplace(module, layer).second)
                layout.errors.push_back("module " + module + " in two layers");
        }
    }
    // Without this, a renamed heading would leave nothing to compare and the checks would pass
    // emptily.
    if (layout.libraries.empty())
        layout.errors.push_back("no library table");
    if (layout.layerNames.empty())
        layout.errors.push_back("no PXLib layer table");
    return layout;
}

tGraph ReadGraph(const std::string& root, const tLayout& layout)
{
    tGraph graph;
    const fs::path base(root);

    // Every file of the libraries, and which PXLib module owns each source stem.
    std::map<std::string, std::set<std::string>> stemModules;
    std::set<std::string> modules;
    for (const std::string& library : layout.libraries) {
        const fs::path dir = base / library;
        if (!fs::is_directory(dir))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file() || !IsSource(entry.path()))
                continue;
            tFile file;
            // Root-relative with forward slashes on every platform; the prefix tests below and the
            // lookup of include targets depend on this form.
            file.path = entry.path().lexically_relative(base).generic_string();
            file.library = library;
            graph.files.emplace(file.path, file);
        }
    }
    const std::string src = "PXLib/Src/";
    // Sources come before public headers, because the header pass needs the complete modules and
    // stemModules.
    for (auto& [path, file] : graph.files) {
        if (path.rfind(src, 0) != 0)
            continue;
        // "PXLib/Src/PXMath/a.cpp" gives "PXMath"; a file directly in Src keeps an empty module.
        const size_t slash = path.find('/', src.size());
        if (slash == std::string::npos)
            continue;
        file.module = path.substr(src.size(), slash - src.size());
        modules.insert(file.module);
        const std::string ext = fs::path(path).extension().string();
        if (ext == ".cpp" || ext == ".c")
            stemModules[Stem(path)].insert(file.module);
    }
    const std::string pub = std::string(kPublicHeaders) + "/";
    for (auto& [path, file] : graph.files) {
        if (path.rfind(pub, 0) != 0)
            continue;
        const std::string rest = path.substr(pub.size());
        const size_t slash = rest.find('/');
        const std::string stem = Stem(path);
        // A subfolder named after a module decides first, then the fixed table, then a source of
        // the same stem. A stem found in two modules is ambiguous and ends up as an error.
        if (slash != std::string::npos && modules.count(rest.substr(0, slash))) {
            file.module = rest.substr(0, slash);
        } else if (auto it = kHeaderModules.find(stem); it != kHeaderModules.end()) {
            file.module = it->second;
        } else if (auto st = stemModules.find(stem); st != stemModules.end() && st->second.size() == 1) {
            file.module = *st->second.begin();
        } else {
            graph.errors.push_back(path + ": no PXLib module implements this header; "
                                          "name it in the header table of IncludeGraph.cpp");
        }
    }
    for (const auto& [path, file] : graph.files) {
        if (file.library == "PXLib" && !file.module.empty() && !layout.moduleLayer.count(file.module))
            graph.errors.push_back(path + ": module " + file.module +
                                   " is in no layer of docs/ARCHITECTURE.md");
    }

    // Normalizing folds "PXLib/Src/A/../B/x.h" into "PXLib/Src/B/x.h", the key used in files. An
    // empty result means the path is not in the tree.
    auto known = [&](const fs::path& p) -> std::string {
        const std::string rel = p.lexically_normal().generic_string();
        return graph.files.count(rel) ? rel : std::string();
    };
    for (const auto& [path, file] : graph.files) {
        std::ifstream in(base / path);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            std::string name;
            bool quoted = false;
            if (!ParseInclude(line, name, quoted))
                continue;
            std::string to;
            if (quoted)
                to = known(fs::path(path).parent_path() / name);
            if (to.empty())
                to = known(fs::path(name));
            if (to.empty())
                to = known(fs::path(kPublicHeaders) / name);
            if (!to.empty())
                graph.includes.push_back({path, n, to});
        }
    }
    return graph;
}

std::vector<tUpward> FindUpward(const tGraph& graph, const tLayout& layout)
{
    std::map<std::string, int> libraryIndex;
    for (size_t i = 0; i < layout.libraries.size(); ++i)
        libraryIndex[layout.libraries[i]] = int(i);

    std::vector<tUpward> upward;
    for (const tInclude& inc : graph.includes) {
        // at() throws on an unknown path; ReadGraph records only includes whose two ends are in
        // files.
        const tFile& a = graph.files.at(inc.from);
        const tFile& b = graph.files.at(inc.to);
        // Use the layout the graph was read with: operator[] would give an unknown library index
        // 0, the lowest.
        if (libraryIndex[b.library] > libraryIndex[a.library]) {
            upward.push_back({inc, a.library + " -> " + b.library});
            continue;
        }
        if (a.library != "PXLib" || b.library != "PXLib" || a.module == b.module)
            continue;
        auto la = layout.moduleLayer.find(a.module);
        auto lb = layout.moduleLayer.find(b.module);
        if (la == layout.moduleLayer.end() || lb == layout.moduleLayer.end())
            continue;  // reported by ReadGraph
        // Strictly greater, so modules of one layer may include each other.
        if (lb->second > la->second)
            upward.push_back({inc, a.module + " (" + layout.layerNames[size_t(la->second)] + ") -> " +
                                       b.module + " (" + layout.layerNames[size_t(lb->second)] + ")"});
    }
    return upward;
}

// Leaves out the line number, so the key survives edits that move the include, and repeated
// includes of one file share a key.
std::string UpwardKey(const tInclude& include) { return include.from + " -> " + include.to; }

std::vector<std::set<std::string>> FindModuleLoops(const tGraph& graph)
{
    // A header and its source are one node: inside PXLib by module and
    // name, elsewhere by folder and name.
    auto owner = [&](const tFile& f) { return f.module.empty() ? f.library : f.module; };
    auto nodeOf = [&](const tFile& f) {
        const std::string where =
            f.module.empty() ? fs::path(f.path).parent_path().generic_string() : f.module;
        return where + ":" + Stem(f.path);
    };
    std::map<std::string, int> index;
    std::vector<std::string> nodeOwner;
    for (const auto& [path, file] : graph.files) {
        // Only the first file of a node gets a new index, which keeps nodeOwner in step with the
        // numbering.
        if (index.emplace(nodeOf(file), int(nodeOwner.size())).second)
            nodeOwner.push_back(owner(file));
    }
    std::vector<std::set<int>> adj(nodeOwner.size());
    for (const tInclude& inc : graph.includes) {
        const int a = index.at(nodeOf(graph.files.at(inc.from)));
        const int b = index.at(nodeOf(graph.files.at(inc.to)));
        // A source including its own header would otherwise be an edge from a node to itself.
        if (a != b)
            adj[size_t(a)].insert(b);
    }

    // Tarjan's strongly connected components.
    const int n = int(nodeOwner.size());
    std::vector<int> order(size_t(n), -1), low(size_t(n), 0), stack;
    std::vector<bool> onStack(size_t(n), false);
    int counter = 0;
    std::vector<std::set<std::string>> loops;
    // A std::function because the lambda calls itself. Recursion goes as deep as the longest
    // include chain it follows.
    std::function<void(int)> visit = [&](int v) {
        // order is the visit number, -1 while unvisited; low is the smallest order found reachable
        // within the open component.
        order[size_t(v)] = low[size_t(v)] = counter++;
        stack.push_back(v);
        onStack[size_t(v)] = true;
        for (int w : adj[size_t(v)]) {
            if (order[size_t(w)] < 0) {
                visit(w);
                low[size_t(v)] = std::min(low[size_t(v)], low[size_t(w)]);
            } else if (onStack[size_t(w)]) {
                low[size_t(v)] = std::min(low[size_t(v)], order[size_t(w)]);
            }
        }
        // Not the component's root, so v stays on the stack for the root to pop. With A -> B -> A,
        // A gets order 0 and B order 1; B's low drops to 0 and it returns here, then A pops both.
        if (low[size_t(v)] != order[size_t(v)])
            return;
        std::set<std::string> owners;
        int members = 0;
        for (int w = -1; w != v; ++members) {
            w = stack.back();
            stack.pop_back();
            onStack[size_t(w)] = false;
            owners.insert(nodeOwner[size_t(w)]);
        }
        // Loops inside a single module are allowed and dropped here.
        if (members > 1 && owners.size() > 1)
            loops.push_back(owners);
    };
    for (int v = 0; v < n; ++v) {
        if (order[size_t(v)] < 0)
            visit(v);
    }
    // Makes the result independent of the visiting order. Two separate loops over the same modules
    // stay as two equal entries.
    std::sort(loops.begin(), loops.end());
    return loops;
}

std::string LoopKey(const std::set<std::string>& modules)
{
    std::string key;
    // The set is already sorted, so a loop through B and A always reads "A B".
    for (const std::string& m : modules)
        key += (key.empty() ? "" : " ") + m;
    return key;
}

std::vector<std::string> ReadListFile(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // Trimmed before the '#' test, so indented comments go too; a '#' later in a line stays
        // part of the entry. A file that can't be opened gives an empty list, just like an empty
        // one.
        line = Trim(line);
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    }
    return lines;
}

} // namespace arch
