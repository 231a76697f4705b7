// treetool: compiles a tree source (one token per line with its values) into
// an .atr tree file, and dumps an .atr file back into that text form.
//   treetool build <source.txt> <out.atr>
//   treetool dump <file.atr>
// Source lines: a token number, then its values. Value types come from the
// token table below; a value may also carry an explicit type prefix
// (i: f: b: y: l: s:) for tokens whose payload depends on context. Strings
// are double-quoted. '#' starts a comment.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/ToolWriter.h"

namespace {

// Payload of each token: i int, f float, b bool, y byte, v vector, s string,
// l long, F13 thirteen floats, F8 eight floats, F2 two floats, N8 count + 8n floats.
const std::map<int, std::string>& Table()
{
    // Built once, on the first call, and shared by Line and Dump, so a token added here is known
    // to both directions. Each token has one type; if it were set twice, the later set would win.
    static const std::map<int, std::string> t = [] {
        std::map<int, std::string> m;
        auto set = [&](std::initializer_list<int> toks, const char* type) {
            for (int k : toks) m[k] = type;
        };
        set({1000}, "s");
        set({2000, 4003, 10005, 13005, 14002, 18005, 19002, 20002, 60006, 71003}, "s");
        set({6000, 6001, 6002, 6003, 6004, 6005, 6006, 6007, 6017, 26013, 26014, 26018, 26019, 26020, 26022}, "s");
        set({2001, 2003, 2006, 2007, 6010, 6011, 6012, 6013, 6014, 3000, 3002, 3004, 3005, 3007, 3010, 4002, 4007,
             5005, 9003, 9004, 9009, 9008, 9010, 9012, 9013, 9014, 13010, 13011, 13012, 13013, 14003, 14004, 14005,
             14006, 15003, 16002, 16004, 16005, 16006, 16007, 16008, 16009, 16010, 16011, 16012, 16014, 21000, 21001,
             23002, 23003, 24002, 25002, 26004, 26005, 26006, 26007, 26010, 26011, 26015, 26016, 26017, 26021, 27003,
             27005, 27006, 28003, 30002, 30003, 30004, 30005, 30006, 30007, 30008, 30009, 40003, 40004, 40005, 50004,
             50005, 50008, 50010, 50013, 50014, 50015, 50016, 50017, 72005, 72006, 73004, 73005, 73006, 74002, 75002,
             75003, 75005, 7016},
            "f");
        set({2004, 2005, 1014, 6008, 6009, 3001, 3008, 1006, 8002, 8004, 8007, 8008, 9002, 9007, 9011, 11002, 13002,
             13003, 13004, 13006, 13008, 13009, 14007, 14008, 16003, 16013, 24003, 25003, 25004, 25005, 25006, 26008,
             26012, 27004, 28004, 29002, 40002, 60007, 60008, 71001, 71004, 71012, 71013, 72002, 72003, 7013},
            "i");
        set({2002, 3003, 3006, 3009, 4000, 5006, 6015, 6016, 10006, 10007, 13007, 15002, 20003, 20004, 22000, 25007,
             26009, 26023, 27002, 28002, 50006, 50007, 50009, 50011, 50012, 50018, 72001, 75004},
            "b");
        set({4001, 4004, 4005, 4006, 5000, 5001, 5002, 5003, 5004, 18002, 18003, 18004, 71006, 71007, 71008, 71009,
             7010, 7015},
            "v");
        set({7007, 7008, 7011, 7012}, "y");
        set({7006}, "l");
        set({8003, 8005, 8009}, "F13");
        set({20005}, "F8");
        set({71010}, "F2");
        set({10002, 10003, 10004}, "N8");
        // Strings in map collections: 70002-70008.
        for (int k = 70002; k <= 70008; ++k) m[k] = "s";
        return m;
    }();
    return t;
}

// Turns source lines into bytes in w as they are read. Bytes of a line that fails half way stay in
// w, so the caller must drop the whole buffer on failure, as Build does.
struct Parser {
    tools::ByteWriter w;
    std::string err;
    int line = 0;

    // Reads one value of a single-letter type from the stream and appends its binary form.
    // Composite types such as v, F13 or N8 are not known here; Line breaks them into repeated
    // calls with "f".
    bool Value(const std::string& type, std::istream& in)
    {
        std::string tok;
        if (type == "s") {
            in >> std::ws;
            // The quote is required because the value runs to the closing quote, not to the next
            // space, so names may contain blanks.
            if (in.peek() != '"') return Fail("expected a quoted string");
            in.get();
            std::string s;
            char c;
            while (in.get(c) && c != '"') {
                // A backslash is dropped and the character after it taken as it is, apart from n,
                // which becomes a newline. Reading that character here keeps an escaped quote from
                // reaching the loop condition and ending the string: "a\"b" yields the three
                // characters a, " and b.
                if (c == '\\' && in.get(c)) {
                    if (c == 'n') c = '\n';
                }
                s.push_back(c);
            }
            // A string is stored as a four-byte length and then its characters, with no
            // terminator. The length is counted after escapes are resolved.
            w.I32(int32_t(s.size()));
            w.Raw(s);
            return true;
        }
        if (!(in >> tok)) return Fail("missing value");
        // Base 0 lets values be written in hex or octal as well: 0x10 gives 16 and 010 gives 8.
        // Token numbers in Line are read as decimal.
        if (type == "i") w.I32(int32_t(std::strtol(tok.c_str(), nullptr, 0)));
        else if (type == "f") w.F32(std::strtof(tok.c_str(), nullptr));
        else if (type == "b") w.U8(tok == "true" || tok == "1" ? 1 : 0);
        else if (type == "y") w.U8(uint8_t(std::strtol(tok.c_str(), nullptr, 0)));
        else if (type == "l") w.I32(int32_t(std::strtol(tok.c_str(), nullptr, 0))), w.I32(0);
        else return Fail("unknown type");
        return true;
    }
    bool Fail(const std::string& m)
    {
        // Keeps the first message, which is the closest to the cause. Returning false lets callers
        // write return Fail(...).
        if (err.empty()) err = "line " + std::to_string(line) + ": " + m;
        return false;
    }
    // Encodes one source line: the token number, the payload its table type asks for, then any
    // prefixed extra values. False means err holds the reason.
    bool Line(const std::string& raw)
    {
        std::string text = raw;
        // A # inside quotes belongs to the string, so the quotes are tracked while looking for the
        // comment: 2000 "oak #2" # trunk is cut after the closing quote.
        bool inQuote = false;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '"') inQuote = !inQuote;
            if (text[i] == '#' && !inQuote) {
                text.resize(i);
                break;
            }
        }
        std::istringstream in(text);
        std::string first;
        // Blank lines and lines holding just a comment succeed and write nothing.
        if (!(in >> first)) return true;
        // A bare typed value (i:3) may stand on a line of its own.
        auto typed = [&](const std::string& tok) -> bool {
            // Splits i:3 into type i and text 3. Callers check that the token is longer than two
            // characters, so something follows the colon.
            std::string type = tok.substr(0, 1), rest = tok.substr(2);
            if (type == "s") {
                // Tokens are split at blanks, so s:"big oak" arrives as s:"big. The remainder of
                // the line is joined on again to give Value the whole quoted string.
                std::istringstream q(rest + text.substr(text.find(tok) + tok.size()));
                return Value("s", q);
            }
            std::istringstream q(rest);
            return Value(type, q);
        };
        if (first.size() > 2 && first[1] == ':') return typed(first);
        int token = int(std::strtol(first.c_str(), nullptr, 10));
        w.I32(token);
        auto it = Table().find(token);
        // A token missing from the table is not an error. It gets an empty type, writes its number
        // alone, and takes its payload from prefixed values.
        std::string type = it == Table().end() ? "" : it->second;
        if (type == "v") return Value("f", in) && Value("f", in) && Value("f", in);
        if (type == "F13" || type == "F8" || type == "F2") {
            // The count is the number after the letter: F13 gives 13.
            int n = std::atoi(type.c_str() + 1);
            for (int i = 0; i < n; ++i)
                if (!Value("f", in)) return false;
            return true;
        }
        if (type == "N8") {
            std::string cnt;
            if (!(in >> cnt)) return Fail("missing count");
            int n = std::atoi(cnt.c_str());
            // The count goes out before the floats, and Dump needs it there to know how many to
            // read. A count of 2 is followed by 16 floats.
            w.I32(n);
            for (int i = 0; i < 8 * n; ++i)
                if (!Value("f", in)) return false;
            return true;
        }
        if (!type.empty() && !Value(type, in)) return false;
        std::string extra;
        // What remains must carry prefixes. With 1016 absent from the table, 1016 i:3 f:0.5 writes
        // twelve bytes: the token, the integer and the float.
        while (in >> extra) {
            if (extra.size() > 2 && extra[1] == ':') {
                if (!typed(extra)) return false;
                // The string was read from a copy of the text, so this stream still stands inside
                // it. Going on would take the string's later words for further values.
                if (extra[0] == 's') break;
            } else {
                return Fail("unexpected value " + extra);
            }
        }
        return true;
    }
};

// Gathers the entire tree in memory and writes the output after the last line has parsed, so a
// source error leaves the output file untouched. The result is the process exit status.
int Build(const char* src, const char* out)
{
    std::ifstream f(src);
    if (!f) {
        std::fprintf(stderr, "treetool: cannot read %s\n", src);
        return 1;
    }
    Parser p;
    std::string l;
    while (std::getline(f, l)) {
        ++p.line;
        if (!p.Line(l)) {
            std::fprintf(stderr, "treetool: %s: %s\n", src, p.err.c_str());
            return 1;
        }
    }
    return tools::WriteFile(out, p.w.Bytes()) ? 0 : 1;
}

// Walks the bytes as a token followed by the payload its table type gives, printing one line per
// token in the syntax Line reads. A token without a table type prints as a bare number, and the
// walk goes on at the next four bytes.
int Dump(const char* path)
{
    std::vector<uint8_t> b;
    if (!tools::ReadFile(path, &b)) return 1;
    size_t pos = 0;
    auto i32 = [&](int32_t& v) {
        // The subtraction is unsigned and relies on pos never passing the end. Each reader
        // therefore checks what is left before it moves pos.
        if (b.size() - pos < 4) return false;
        // Assembled byte by byte as little-endian, whatever the host's order. The casts come
        // before the shifts so that a high top byte does not shift into a sign bit.
        uint32_t u = uint32_t(b[pos]) | uint32_t(b[pos + 1]) << 8 | uint32_t(b[pos + 2]) << 16 | uint32_t(b[pos + 3]) << 24;
        v = int32_t(u);
        pos += 4;
        return true;
    };
    auto f32 = [&](std::string& o) {
        int32_t v;
        if (!i32(v)) return false;
        float f;
        std::memcpy(&f, &v, 4);
        char buf[48];
        // Nine significant digits are enough for strtof to give back the same finite float, so
        // building a dump does not drift the values.
        std::snprintf(buf, sizeof buf, " %.9g", double(f));
        o += buf;
        return true;
    };
    while (pos < b.size()) {
        int32_t t;
        if (!i32(t)) {
            // One to three bytes are left, too few for a token. The note starts with # so that
            // Build would skip it as a comment.
            std::printf("# %zu trailing bytes\n", b.size() - pos);
            break;
        }
        std::string line = std::to_string(t);
        auto it = Table().find(t);
        std::string type = it == Table().end() ? "" : it->second;
        bool ok = true;
        if (type == "s") {
            int32_t n = 0;
            // The order matters: i32 moves pos past the length first, so the last test compares it
            // with the bytes that really follow.
            ok = i32(n) && n >= 0 && size_t(n) <= b.size() - pos;
            if (ok) {
                line += " \"";
                for (int32_t k = 0; k < n; ++k) {
                    char c = char(b[pos + size_t(k)]);
                    // The reverse of the escapes in Value. A newline has to be written as \n
                    // because the source is read one line at a time.
                    if (c == '"' || c == '\\') line += '\\';
                    line += c == '\n' ? std::string("\\n") : std::string(1, c);
                }
                line += "\"";
                pos += size_t(n);
            }
        } else if (type == "i") {
            int32_t v = 0;
            ok = i32(v);
            line += " " + std::to_string(v);
        } else if (type == "f") {
            ok = f32(line);
        } else if (type == "b" || type == "y") {
            ok = pos < b.size();
            if (ok) line += " " + std::to_string(int(b[pos++]));
        } else if (type == "l") {
            int32_t v = 0, hi = 0;
            ok = i32(v) && i32(hi);
            line += " " + std::to_string(v);
        } else if (type == "v" || type == "F13" || type == "F8" || type == "F2") {
            int n = type == "v" ? 3 : std::atoi(type.c_str() + 1);
            for (int k = 0; k < n && ok; ++k) ok = f32(line);
        } else if (type == "N8") {
            int32_t n = 0;
            // Each group is 8 floats of 4 bytes, 32 in all. Dividing what is left, instead of
            // multiplying n, cannot overflow: with 70 bytes left, n may be at most 2.
            ok = i32(n) && n >= 0 && size_t(n) <= (b.size() - pos) / 32;
            line += " " + std::to_string(n);
            for (int k = 0; k < 8 * n && ok; ++k) ok = f32(line);
        }
        // The half-built line is not printed; the lines before it already are.
        if (!ok) {
            std::printf("# truncated value after token %d\n", t);
            return 1;
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

}  // namespace

// Exit status is 0 on success, 1 when the work fails and 2 for a wrong command line.
int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
    std::fprintf(stderr, "usage: treetool build <source> <out.atr> | treetool dump <file.atr>\n");
    return 2;
}
