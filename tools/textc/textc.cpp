// textc: compiles a ".txt" record file into a ".dat" text table, or lists one.
//
//   textc build <records.txt> <out.dat>
//   textc utf16 <text.txt> <out.txt>   (UTF-8 to 16-bit little-endian text)
//   textc dump <table.dat>
//
// Records are separated by NUL bytes; "key:text", '#' starts a comment. With
// --lines, line ends separate the records instead (for hand-written sources).

#include "PXText.h"
#include "tools/common/ToolWriter.h"
#include "tools/textc/TextCompile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    bool lines = false;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lines") == 0)
            lines = true;
        else
            args.push_back(argv[i]);
    }
    if (args.size() == 3 && std::strcmp(args[0], "build") == 0) {
        std::vector<uint8_t> in;
        if (!tools::ReadFile(args[1], &in))
            return 1;
        std::string records(in.begin(), in.end());
        if (lines) {
            std::string out;
            for (char c : records)
                if (c != '\r')
                    out.push_back(c == '\n' ? '\0' : c);
            // Blank lines at the end would read as empty records, which mark
            // the text as already converted.
            while (!out.empty() && out.back() == '\0')
                out.pop_back();
            records = out;
        }
        std::vector<uint8_t> dat;
        std::string error;
        if (!textc::Compile(records, &dat, &error)) {
            std::fprintf(stderr, "%s: %s\n", args[1], error.c_str());
            return 1;
        }
        return tools::WriteFile(args[2], dat) ? 0 : 1;
    }
    if (args.size() == 3 && std::strcmp(args[0], "utf16") == 0) {
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
        std::string error;
        if (!tools::ReadFile(args[1], &in))
            return 1;
        if (!textc::Utf8ToUtf16(in, &out, &error)) {
            std::fprintf(stderr, "%s: %s\n", args[1], error.c_str());
            return 1;
        }
        return tools::WriteFile(args[2], out) ? 0 : 1;
    }
    if (args.size() == 2 && std::strcmp(args[0], "dump") == 0) {
        std::vector<uint8_t> in;
        if (!tools::ReadFile(args[1], &in))
            return 1;
        tPXTextTable table;
        if (!table.LoadFromMemory(in.data(), in.size())) {
            std::fprintf(stderr, "%s: not a valid text table\n", args[1]);
            return 1;
        }
        std::printf("%d entries, %d keys\n", table.EntryCount(), table.KeyCount());
        for (int32_t k = 0; k < table.KeyCount(); ++k) {
            int32_t id = -1;
            const char* key = table.GetKey(k, &id);
            std::printf("%s\t%d", key, id);
            for (int32_t v = 0; v < table.VariantCount(id); ++v)
                std::printf("\t%s", table.Get(id, v));
            std::printf("\n");
        }
        return 0;
    }
    std::fprintf(stderr, "usage: textc [--lines] build <records.txt> <out.dat> | textc utf16 <text.txt> <out.txt> | "
                         "textc dump <table.dat>\n");
    return 2;
}
