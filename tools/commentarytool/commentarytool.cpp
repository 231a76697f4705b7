// commentarytool: the commentary tables (data/Sound/CommentaryDB) as the game
// reads them.
//   commentarytool check TABLE...   refuses rows the game would drop without
//                                   a word: an unknown category or speaker
//                                   (the heading row excepted); exit 1 then
//   commentarytool lines TABLE...   one line per cue of the kept rows:
//                                   CUE <tab> SPEAKER <tab> TEXT, the cue
//                                   without its '#', the text unquoted and
//                                   kept to one line of words; a cue
//                                   named twice is listed once
#include "Game/Sound/TWCommentaryTable.h"

#include "PXCSVFile.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

struct tToolRows {
    const char* table = nullptr;
    uint32_t row = 0;
    uint32_t refused = 0;
    bool list = false;
    std::set<std::string> cues;
};

// A cell as the game keeps it, written for speech: the quotes of a quoted
// cell go and a doubled quote is one.
std::string ToolSpokenText(const char* cell)
{
    std::string text(cell);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            out += text[i];
            if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"')
                ++i;
        }
        text = out;
    }
    // One line of plain words: the list's separators and the build's list
    // marks are spoken alike as pauses or not at all.
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r' || c == '\\')
            c = ' ';
        else if (c == ';')
            c = ',';
        else if (c == '[' || c == ']')
            c = ' ';
    }
    return text;
}

void ToolVisitRow(void* context, const char* cells[6])
{
    auto* rows = static_cast<tToolRows*>(context);
    ++rows->row;
    const int32_t category = TWCommentary_CategoryId(cells[0]);
    const int32_t speaker = TWCommentary_SpeakerId(cells[1]);
    if (rows->list) {
        if (category == 0 || speaker < 0)
            return;
        // The cue as the game asks for it, less its '#': at most 62 characters.
        char cue[64];
        std::snprintf(cue, sizeof cue, "%s#", cells[5]);
        cue[std::strlen(cue) - 1] = '\0';
        if (!cue[0] || !rows->cues.insert(cue).second)
            return;
        std::printf("%s\t%d\t%s\n", cue, speaker, ToolSpokenText(cells[3]).c_str());
        return;
    }
    if (rows->row == 1 && std::strcmp(cells[0], "Category") == 0)
        return;
    if (category == 0) {
        std::fprintf(stderr, "%s:%u: unknown category '%s'\n", rows->table, rows->row, cells[0]);
        ++rows->refused;
    }
    if (speaker < 0) {
        std::fprintf(stderr, "%s:%u: unknown speaker '%s'\n", rows->table, rows->row, cells[1]);
        ++rows->refused;
    }
}

bool ToolReadTable(const char* path, tToolRows* rows)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "commentarytool: cannot read %s\n", path);
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    tCSVFile reader;
    if (!bytes.empty() && !reader.OpenMemory(bytes.data(), uint32_t(bytes.size()))) {
        std::fprintf(stderr, "commentarytool: %s is not a table\n", path);
        return false;
    }
    rows->table = path;
    rows->row = 0;
    if (!bytes.empty())
        TWCommentary_ReadRows(&reader, &ToolVisitRow, rows);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "check") != 0 && std::strcmp(argv[1], "lines") != 0)) {
        std::fprintf(stderr, "usage: commentarytool check|lines TABLE...\n");
        return 2;
    }
    tToolRows rows;
    rows.list = std::strcmp(argv[1], "lines") == 0;
    bool read = true;
    for (int i = 2; i < argc; ++i)
        read = ToolReadTable(argv[i], &rows) && read;
    if (!read)
        return 1;
    if (rows.refused) {
        std::fprintf(stderr, "commentarytool: %u refused\n", rows.refused);
        return 1;
    }
    return 0;
}
