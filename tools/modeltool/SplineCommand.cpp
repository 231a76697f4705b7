/*
 * Turns a text list of spline knots into an asset file holding one spline model. SplineCommand
 * parses the arguments, reads the list and passes its text to BuildSplineFile, which parses line
 * by line into per-spline knot lists and fills a tHXSplineModel from them. The saved model entry
 * is then wrapped in a block and returned as bytes for the command to write. Failure travels back
 * as an empty byte vector with the reason in *error, so nothing is written unless the whole list
 * parsed.
 */
#include "tools/modeltool/SplineCommand.h"

#include "HXSplineModel.h"
#include "tools/asttool/AstWriter.h"
#include "tools/common/ToolWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace modeltool {

namespace {

// Stops at the first word that is not a number; the values before it are already stored in out, so
// callers must check the result.
bool Floats(std::istringstream& in, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        if (!(in >> out[i]))
            return false;
    return true;
}

}  // namespace

std::vector<uint8_t> BuildSplineFile(const std::string& knotText, const std::string& name, std::string* error)
{
    if (name.empty() || name.size() > 31) {
        *error = "the model name must have 1 to 31 characters";
        return {};
    }
    auto model = std::make_unique<tHXSplineModel>(name.c_str());
    // Starts with one open spline, so knots may come before the first "spline" line.
    std::vector<std::vector<tHXSplineModel::tKnot>> splines(1);
    std::istringstream lines(knotText);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Without a '#', find gives npos and the whole line is kept. Blank and comment-only lines
        // are skipped below but still counted, so reported numbers match the source.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string op;
        if (!(words >> op))
            continue;
        bool ok = true;
        float f[9] = {};
        if (op == "spline") {
            // Repeated "spline" lines open nothing new, so only the last spline can ever be empty.
            if (!splines.back().empty())
                splines.emplace_back();
        } else if (op == "knot") {
            tHXSplineModel::tKnot k{};
            ok = Floats(words, f, 9);
            std::copy(f, f + 3, k.position);
            std::copy(f + 3, f + 6, k.in);
            std::copy(f + 6, f + 9, k.out);
            std::string value;
            if (ok && (words >> value)) {
                char* end = nullptr;
                // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal: "16", "0x10" and
                // "020" all give 16. The end check rejects trailing characters, as in "16x".
                const unsigned long v = std::strtoul(value.c_str(), &end, 0);
                ok = *end == '\0' && v <= 0xFFFFFFFFul;
                k.value = uint32_t(v);
            }
            splines.back().push_back(k);
        } else if (op == "value") {
            std::string value;
            char* end = nullptr;
            ok = bool(words >> value);
            const unsigned long v = ok ? std::strtoul(value.c_str(), &end, 0) : 0;
            // When the word is missing, end is still null; testing ok first keeps it from being
            // dereferenced.
            ok = ok && *end == '\0' && v <= 0xFFFFFFFFul;
            model->m_value = uint32_t(v);
        } else if (op == "vectora" || op == "vectorb") {
            ok = Floats(words, f, 3);
            (op == "vectora" ? model->m_vectorA : model->m_vectorB).Set(f[0], f[1], f[2]);
        } else {
            ok = false;
        }
        std::string extra;
        // Leftover words fail the line too, such as a fourth number after "vectora".
        if (!ok || (words >> extra)) {
            *error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
            return {};
        }
    }
    if (splines.back().empty())
        splines.pop_back();
    if (splines.empty()) {
        *error = "no knots";
        return {};
    }
    model->SetSplineCount(int32_t(splines.size()));
    for (size_t i = 0; i < splines.size(); ++i) {
        // Chunk keys count from 1: splines[0] goes into chunk 1.
        auto* chunk = static_cast<tHXSplineModel::tSpline*>(model->CreateChunk(kHXSplineChunk_Code, uint32_t(i) + 1));
        chunk->m_knots = splines[i];
    }
    model->RecomputeBox();
    const std::vector<uint8_t> entry = model->Save();
    if (entry.empty()) {
        *error = "the model is too large";
        return {};
    }
    // One block holding the entry.
    ast::FileBuilder file;
    file.BeginBlock();
    // Save has already produced a complete entry, so its bytes are copied in raw, without the
    // BeginEntry call WriteModel uses.
    file.Data().Raw(entry.data(), entry.size());
    file.EndBlock(1);
    return file.Bytes();
}

// Returns 2 for wrong arguments, 1 when reading, building or writing fails, and 0 on success.
int SplineCommand(int argc, char** argv)
{
    std::vector<std::string> files;
    std::string name;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // A final "--name" without a value falls through to the unknown option error.
        if (a == "--name" && i + 1 < argc)
            name = argv[++i];
        else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "modeltool: unknown option %s\n", a.c_str());
            return 2;
        } else
            files.push_back(a);
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "modeltool: spline needs the knot list and the output file\n");
        return 2;
    }
    // For "out/track.bin" the name becomes "track"; the limit of 31 characters applies to it as
    // well.
    if (name.empty())
        name = std::filesystem::path(files[1]).stem().string();
    std::ifstream in(files[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "modeltool: cannot read %s\n", files[0].c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    const std::vector<uint8_t> bytes = BuildSplineFile(text.str(), name, &error);
    if (bytes.empty()) {
        std::fprintf(stderr, "modeltool: %s: %s\n", files[0].c_str(), error.c_str());
        return 1;
    }
    return tools::WriteFile(files[1], bytes) ? 0 : 1;
}

}  // namespace modeltool
