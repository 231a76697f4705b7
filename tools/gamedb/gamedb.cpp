// gamedb: writes one of the game's XML databases from a table of one record a
// line.
//
// Usage: gamedb <table.txt> <out.xml> [<known.txt>...]
//
// A line is a record kind and its columns, `name=value`, a value with spaces
// in double quotes; '#' starts a comment line. Child records name their
// parents by id (`stage=1`, `category=2 option=1`); columns that refer to
// another database's records (a course's `environmentid`, a stage's
// `courseid`) must find them in this table or in one of the known tables,
// which are checked the same way but not written. Duplicate ids, dangling
// references, unknown kinds or columns, texts over 63 bytes, values that are
// not numbers where numbers go, and over 12 options in a category or
// variations in an option are refused: a message naming the line, exit 1 and
// no output file.

#include "Core/CoreXml.h"
#include "tools/common/ToolWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Int and Ref take the same decimal 32-bit text; a Ref must also match a record of its kind in
// CheckTable. Text is held to the length limit alone.
enum class tType { Int, Float, Bool, Text, Ref };

struct tColumn {
    const char* name;
    tType type;
    const char* refKind = nullptr;  // kind a Ref column names, by its id
};

// One record kind. `parent` is the kind whose element holds this one;
// children name it through its `refName` column, or not at all where a
// parent has one of it (`refName` null). `container` groups top-level
// records under one element of the root.
struct tKind {
    const char* database;
    // Serves both as the first word of a line and as the XML element's name. FindKind takes the
    // first match and knows no database, so it must be unique across them all.
    const char* element;
    // Must itself be in Kinds(), as ParentIdentity dereferences what FindKind returns for it; null
    // puts the record at the top.
    const char* parent;
    // The column stands on the child's line, and on those of deeper descendants, to find the
    // parent; Build does not write it.
    const char* refName;
    const char* container;
    const char* key;  // column unique among the parent's records, or null
    // 0 means no limit.
    int maxPerParent;
    // Their order here is the order of the XML attributes, whatever order the line uses.
    std::vector<tColumn> columns;
};

// Counted in bytes, so a UTF-8 letter of two bytes counts twice; 63 passes and 64 is refused.
constexpr size_t kMaxText = 63;
constexpr int kMaxChoices = 12;

// Built on the first call and not changed after, so the tKind pointers kept in records stay valid
// for the whole run. A kind that others name as parent must satisfy Unique, because CheckTable
// looks parents up among unique records only.
const std::vector<tKind>& Kinds()
{
    using T = tType;
    static const std::vector<tColumn> header = {
        {"id", T::Int}, {"name", T::Text}, {"description", T::Text}, {"unlocked", T::Bool}};
    auto with = [](std::vector<tColumn> a, const std::vector<tColumn>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    static const std::vector<tKind> kinds = {
        {"CourseDB", "Environment", nullptr, nullptr, nullptr, "id", 0,
         {{"id", T::Int}, {"name", T::Text}, {"description", T::Text}, {"description2", T::Text}, {"path", T::Text}}},
        {"CourseDB", "Course", nullptr, nullptr, nullptr, "id", 0,
         {{"id", T::Int}, {"name", T::Text}, {"path", T::Text}, {"description", T::Text}, {"description2", T::Text},
          {"asset1", T::Text}, {"asset2", T::Text}, {"logo", T::Text}, {"locked", T::Bool},
          {"environmentid", T::Ref, "Environment"}}},
        {"GolferDB", "Golfer", nullptr, nullptr, nullptr, "id", 0,
         {{"id", T::Int}, {"name", T::Text}, {"description", T::Text}, {"Distance", T::Int}, {"Accuracy", T::Int},
          {"Perception", T::Int}, {"Putting", T::Int}, {"Aggression", T::Int}, {"Control", T::Int},
          {"unlocked", T::Bool}, {"isPro", T::Bool}}},
        {"ChallengeDB", "Stage", nullptr, "stage", nullptr, "id", 0,
         with(header, {{"courseid", T::Ref, "Course"}})},
        {"ChallengeDB", "PracticeMode", "Stage", nullptr, nullptr, nullptr, 0, header},
        {"ChallengeDB", "ExhibitionMode", "Stage", nullptr, nullptr, nullptr, 0, header},
        {"ChallengeDB", "Tournament", "Stage", nullptr, nullptr, nullptr, 0,
         with(header, {{"MatchType", T::Text}, {"Tee", T::Text}, {"difficulty", T::Text}})},
        {"ChallengeDB", "Day", "Tournament", nullptr, nullptr, nullptr, 0,
         {{"competitors", T::Int}, {"holes", T::Int}, {"wind", T::Int}, {"weather", T::Int}}},
        {"ChallengeDB", "Objective", "Tournament", nullptr, nullptr, nullptr, 0,
         {{"condition", T::Text}, {"value", T::Int}}},
        {"ChallengeDB", "ChallengeMode", "Stage", nullptr, nullptr, nullptr, 0, header},
        {"ChallengeDB", "Challenge", "ChallengeMode", "challenge", nullptr, "id", 0,
         with(header, {{"type", T::Text}, {"holes", T::Text}, {"wind", T::Text}, {"weather", T::Text},
                       {"Tee", T::Text}, {"aidifficulty", T::Text}, {"aidrivedist", T::Float}})},
        {"ChallengeDB", "Hole", "Challenge", nullptr, nullptr, nullptr, 0, {{"holenum", T::Int}}},
        {"ChallengeDB", "AIDifficulty", nullptr, nullptr, "AIDifficultyPresets", nullptr, 0,
         {{"aidifficulty", T::Text}, {"aidrivedist", T::Float}}},
        {"AppearanceDB", "Category", nullptr, "category", "Categories", "id", 0,
         {{"id", T::Int}, {"name", T::Text}, {"description", T::Text}, {"path", T::Text}, {"unlocked", T::Bool},
          {"colorize", T::Text}}},
        {"AppearanceDB", "Option", "Category", "option", nullptr, "id", kMaxChoices,
         {{"id", T::Int}, {"name", T::Text}, {"path", T::Text}, {"model", T::Text}, {"logo", T::Text}}},
        {"AppearanceDB", "Variation", "Option", nullptr, nullptr, "id", kMaxChoices,
         {{"id", T::Int}, {"name", T::Text}, {"texture", T::Text}, {"isDefault", T::Bool}, {"unlocked", T::Bool}}},
        {"AppearanceDB", "Character", nullptr, nullptr, "PresetCharacters", "id", 0,
         {{"id", T::Int}, {"name", T::Text}, {"model", T::Text}, {"texture", T::Text}, {"group", T::Text},
          {"unlocked", T::Bool}}},
        {"AvailableDLC", "dlc", nullptr, "dlc", nullptr, "path", 0, {{"path", T::Text}, {"type", T::Text}}},
        {"AvailableDLC", "loadasset", "dlc", nullptr, nullptr, nullptr, 0, {{"group", T::Text}, {"path", T::Text}}},
    };
    return kinds;
}

// Records with an id, and those a parent holds one of, are unique.
bool Unique(const tKind& k)
{
    // These have no key, so two under one parent get the same identity, such as
    // "/Stage:1/Tournament:", and the second is refused. Day, Hole, loadasset and AIDifficulty
    // have no key either but may repeat, so they must stay off this list.
    static const char* const singles[] = {"PracticeMode", "ExhibitionMode", "Tournament", "ChallengeMode", "Objective"};
    for (const char* s : singles)
        if (std::strcmp(k.element, s) == 0)
            return true;
    return k.key != nullptr;
}

const tKind* FindKind(const std::string& name)
{
    for (const tKind& k : Kinds())
        if (name == k.element)
            return &k;
    return nullptr;
}

struct tRecord {
    const tKind* kind;
    std::string where;  // "file:line"
    std::vector<std::pair<std::string, std::string>> values;
    std::string parentId;  // identity of the parent record, "" at the top
    // For an Option line with category=2 id=1, parentId is "/Category:2" and this is
    // "/Category:2/Option:1".
    std::string id;        // identity of this record
};

struct tTable {
    std::string database;
    std::vector<tRecord> records;
};

bool Fail(const std::string& where, const std::string& message)
{
    std::fprintf(stderr, "gamedb: %s: %s\n", where.c_str(), message.c_str());
    return false;
}

bool ParseInt(const std::string& text)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old error would otherwise refuse
    // a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The whole text must be used up: "12a" leaves end at the a. The range test matters where long
    // has 64 bits, so that 2147483648 is refused there too.
    return *end == 0 && errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
}

bool ParseFloat(const std::string& text)
{
    char* end = nullptr;
    std::strtof(text.c_str(), &end);
    return !text.empty() && *end == 0;
}

// The reader's rule: "true" in any case, or a number not 0.
bool ParseBool(const std::string& text, bool* out)
{
    if (strcasecmp(text.c_str(), "true") == 0 || strcasecmp(text.c_str(), "false") == 0) {
        *out = strcasecmp(text.c_str(), "true") == 0;
        return true;
    }
    if (!ParseInt(text))
        return false;
    *out = std::strtol(text.c_str(), nullptr, 10) != 0;
    return true;
}

// Null means the column is not on the line, which differs from an empty value such as `name=`. The
// pointer reaches into the record, so it lasts only as long as r.values is unchanged.
const std::string* Value(const tRecord& r, const char* name)
{
    for (const auto& [n, v] : r.values)
        if (n == name)
            return &v;
    return nullptr;
}

// Splits a line into the kind and its name=value columns.
bool SplitLine(const std::string& line, const std::string& where, tRecord* r)
{
    size_t at = 0;
    // A '\r' counts as blank, so tables with Windows line ends read the same.
    auto skip = [&] {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
            ++at;
    };
    skip();
    // A kind alone on its line gives npos; substr clamps the huge count to the rest of the line,
    // and the cursor then goes to the line's end.
    const size_t kindEnd = line.find_first_of(" \t\r", at);
    const std::string kind = line.substr(at, kindEnd - at);
    r->kind = FindKind(kind);
    if (!r->kind)
        return Fail(where, "unknown record kind \"" + kind + "\"");
    at = kindEnd == std::string::npos ? line.size() : kindEnd;
    for (skip(); at < line.size(); skip()) {
        const size_t eq = line.find('=', at);
        const size_t space = line.find_first_of(" \t\r", at);
        // A blank before the next '=' means this word has none: in `foo id=1` the '=' found
        // belongs to id, and foo is reported.
        if (eq == std::string::npos || (space != std::string::npos && space < eq))
            return Fail(where, "expected name=value at \"" + line.substr(at, space - at) + "\"");
        std::string name = line.substr(at, eq - at), value;
        at = eq + 1;
        if (at < line.size() && line[at] == '"') {
            const size_t close = line.find('"', at + 1);
            if (close == std::string::npos)
                return Fail(where, "unterminated quote in column \"" + name + "\"");
            value = line.substr(at + 1, close - at - 1);
            at = close + 1;
        } else {
            // An unquoted value runs to the next blank and may hold '=' itself, so `path=a=b`
            // gives "a=b".
            const size_t end = line.find_first_of(" \t\r", at);
            value = line.substr(at, end - at);
            at = end == std::string::npos ? line.size() : end;
        }
        // Value returns the first match, so a second one would be lost without notice.
        if (Value(*r, name.c_str()))
            return Fail(where, "column \"" + name + "\" given twice");
        r->values.emplace_back(std::move(name), std::move(value));
    }
    return true;
}

// The identity of a record's parent, built from the line's parent columns.
bool ParentIdentity(const tRecord& r, const tKind& kind, std::string* out)
{
    if (!kind.parent) {
        out->clear();
        return true;
    }
    const tKind* parent = FindKind(kind.parent);
    std::string grand;
    // Works from the top down, with each level's key read from this one line. A Variation with
    // category=2 option=1 first gets "/Category:2" for its Option's parent, then
    // "/Category:2/Option:1".
    if (!ParentIdentity(r, *parent, &grand))
        return false;
    // A parent without refName leaves the key empty, which matches the identity ReadTable gives a
    // kind without a key.
    std::string key;
    if (parent->refName) {
        const std::string* v = Value(r, parent->refName);
        // kind may be an ancestor here: a Variation without category= is told that Option needs
        // its Category.
        if (!v)
            return Fail(r.where, std::string(kind.element) + " needs its " + parent->element + " in column \"" +
                                     parent->refName + "\"");
        // Keys are compared as text, so stage=01 does not find the Stage written id=1.
        key = *v;
    }
    *out = grand + "/" + parent->element + ":" + key;
    return true;
}

// Every column known, every value of its type and size.
bool CheckColumns(const tRecord& r)
{
    const tKind& kind = *r.kind;
    for (const auto& [name, value] : r.values) {
        const tColumn* column = nullptr;
        for (const tColumn& c : kind.columns)
            if (name == c.name)
                column = &c;
        bool parentColumn = false;
        // Columns of every ancestor count, not just the parent's: a Hole line carries both
        // challenge= and stage=.
        for (const tKind* k = kind.parent ? FindKind(kind.parent) : nullptr; k; k = k->parent ? FindKind(k->parent) : nullptr)
            parentColumn |= k->refName && name == k->refName;
        if (!column && !parentColumn)
            return Fail(r.where, std::string("unknown column \"") + name + "\" for " + kind.element);
        bool flag = false;
        // A parent column has no type of its own and is checked for length alone; a wrong one
        // shows up in CheckTable as a missing parent.
        const tType type = column ? column->type : tType::Text;
        if (value.size() > kMaxText)
            return Fail(r.where, "column \"" + name + "\" is " + std::to_string(value.size()) + " bytes, over " +
                                     std::to_string(kMaxText));
        if ((type == tType::Int || type == tType::Ref) && !ParseInt(value))
            return Fail(r.where, "column \"" + name + "\" is not a whole number: \"" + value + "\"");
        if (type == tType::Float && !ParseFloat(value))
            return Fail(r.where, "column \"" + name + "\" is not a number: \"" + value + "\"");
        if (type == tType::Bool && !ParseBool(value, &flag))
            return Fail(r.where, "column \"" + name + "\" is not true, false or a number: \"" + value + "\"");
    }
    // ReadTable dereferences the key's value without a test, relying on this.
    if (kind.key && !Value(r, kind.key))
        return Fail(r.where, std::string(kind.element) + " has no \"" + kind.key + "\"");
    return true;
}

bool ReadTable(const std::string& path, tTable* table)
{
    std::ifstream in(path);
    if (!in)
        return Fail(path, "cannot read");
    std::string line;
    // Blank and comment lines are counted too, so that the number in a message is the one an
    // editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        tRecord r;
        r.where = path + ":" + std::to_string(number);
        // The order matters: SplitLine sets r.kind, which the other two dereference.
        if (!SplitLine(line, r.where, &r) || !CheckColumns(r) || !ParentIdentity(r, *r.kind, &r.parentId))
            return false;
        if (table->database.empty())
            table->database = r.kind->database;
        else if (table->database != r.kind->database)
            return Fail(r.where, std::string(r.kind->element) + " does not belong in a " + table->database + " table");
        // Must be put together just as ParentIdentity does it, since children find their parents
        // by comparing these strings.
        r.id = r.parentId + "/" + r.kind->element + ":" + (r.kind->key ? *Value(r, r.kind->key) : "");
        table->records.push_back(std::move(r));
    }
    if (table->records.empty())
        return Fail(path, "no records");
    return true;
}

// Duplicate ids, missing parents, references and the limits on choices.
bool CheckTable(const tTable& table, const std::vector<tTable>& known)
{
    std::map<std::string, const tRecord*> seen;
    std::map<std::string, bool> knownIds;
    for (const tTable& t : known)
        for (const tRecord& r : t.records)
            knownIds[r.id] = true;
    // All unique records are indexed before any Ref is resolved, so a Course may name an
    // Environment further down.
    for (const tRecord& r : table.records) {
        if (!Unique(*r.kind))
            continue;
        auto [it, fresh] = seen.emplace(r.id, &r);
        if (!fresh)
            return Fail(r.where, std::string("duplicate ") + r.kind->element +
                                     (r.kind->key ? " " + std::string(r.kind->key) + " " + *Value(r, r.kind->key) : "") +
                                     " (first at " + it->second->where + ")");
    }
    // Counts by parent and element, under keys such as "/Category:2/Option": the 12th Option of a
    // Category passes and the 13th is refused.
    std::map<std::string, int> children;
    for (const tRecord& r : table.records) {
        if (!r.parentId.empty() && !seen.count(r.parentId))
            return Fail(r.where, std::string(r.kind->element) + " names a missing " + r.kind->parent + " (" +
                                     r.parentId + ")");
        if (r.kind->maxPerParent && ++children[r.parentId + "/" + r.kind->element] > r.kind->maxPerParent)
            return Fail(r.where, std::string("over ") + std::to_string(r.kind->maxPerParent) + " " + r.kind->element +
                                     " records in one " + r.kind->parent);
        for (const tColumn& c : r.kind->columns) {
            const std::string* v = Value(r, c.name);
            if (c.type != tType::Ref || !v)
                continue;
            // An id without a parent part, such as "/Course:3", so refKind must be a top-level
            // kind.
            const std::string target = std::string("/") + c.refKind + ":" + *v;
            if (!seen.count(target) && !knownIds.count(target))
                return Fail(r.where, std::string("column \"") + c.name + "\" names a missing " + c.refKind + " " + *v);
        }
    }
    return true;
}

// The document, elements in table order under their parents.
void Build(const tTable& table, TiXmlDocument* doc)
{
    // LinkEndChild takes over the node, so the document frees everything allocated here.
    doc->LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
    auto* root = new TiXmlElement(table.database.c_str());
    doc->LinkEndChild(root);
    std::map<std::string, TiXmlElement*> elements, containers;
    for (const tRecord& r : table.records) {
        TiXmlElement* parent = root;
        if (!r.parentId.empty())
            parent = elements.at(r.parentId);
        else if (r.kind->container) {
            // The reference is to the map's own slot: the first record of a container creates the
            // element and stores it, and later ones reuse it.
            TiXmlElement*& c = containers[r.kind->container];
            if (!c)
                c = static_cast<TiXmlElement*>(root->LinkEndChild(new TiXmlElement(r.kind->container)));
            parent = c;
        }
        auto* e = static_cast<TiXmlElement*>(parent->LinkEndChild(new TiXmlElement(r.kind->element)));
        // Records without a key, such as two Day lines, share an id and overwrite each other here.
        // That does no harm, since no kind names them as its parent.
        elements[r.id] = e;
        // Walking the kind's columns rather than the line's fixes the attribute order and leaves
        // out parent columns such as stage; a column not given gets no attribute.
        for (const tColumn& c : r.kind->columns) {
            const std::string* v = Value(r, c.name);
            if (!v)
                continue;
            bool flag = false;
            // CheckColumns has parsed these texts already, so the conversions here need no error
            // handling.
            switch (c.type) {
            case tType::Int:
            case tType::Ref: XmlUtil_WriteInt(e, c.name, int(std::strtol(v->c_str(), nullptr, 10))); break;
            case tType::Float: XmlUtil_WriteFloatExact(e, c.name, std::strtof(v->c_str(), nullptr)); break;
            case tType::Bool:
                ParseBool(*v, &flag);
                XmlUtil_WriteBool(e, c.name, flag);
                break;
            case tType::Text: e->SetAttribute(c.name, v->c_str()); break;
            }
        }
    }
}

}  // namespace

// Exit code 2 is for wrong usage and 1 for a refused table or a failed write. WriteFile is reached
// last, after the checks have passed.
int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: gamedb <table.txt> <out.xml> [<known.txt>...]\n");
        return 2;
    }
    tTable table;
    std::vector<tTable> known(size_t(argc - 3));
    if (!ReadTable(argv[1], &table))
        return 1;
    // A known table is checked by itself, with no others to look in, so its own references must be
    // met within it.
    for (int i = 3; i < argc; ++i)
        if (!ReadTable(argv[i], &known[size_t(i - 3)]) || !CheckTable(known[size_t(i - 3)], {}))
            return 1;
    if (!CheckTable(table, known))
        return 1;
    TiXmlDocument doc;
    Build(table, &doc);
    TiXmlPrinter printer;
    printer.SetIndent("  ");
    doc.Accept(&printer);
    const std::vector<uint8_t> bytes(printer.CStr(), printer.CStr() + printer.Size());
    return tools::WriteFile(argv[2], bytes) ? 0 : 1;
}
