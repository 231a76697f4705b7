// particletool's text descriptions: entries of every kind and version are
// described from their bytes and compile back to them; a written description
// gives the entries its fields say; and what the text or the file cannot
// carry is refused with the line or the entry named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/particletool/ParticleText.h"

namespace {

// Builds a whole asset file in memory: one block holding whatever the callback writes. The tests
// use the bytes both as input to describe and as the result a compile should give. The callback is
// a plain function pointer, so the lambdas passed in cannot capture anything.
std::vector<uint8_t> Entries(void (*write)(ast::FileBuilder&))
{
    ast::FileBuilder f;
    f.BeginBlock();
    write(f);
    f.EndBlock();
    return f.Bytes();
}

TEST(ParticleText, EveryKindAndVersionDescribesAndCompilesBack)
{
    // The cases cover each kind of entry and each emitter version, with the fields that only some
    // of them have. Values that equal the defaults would not show a field being lost, so each case
    // changes several.
    const struct {
        const char* what;
        void (*write)(ast::FileBuilder&);
    } cases[] = {
        {"radial force with turbulence",
         [](ast::FileBuilder& f) {
             particles::ForceData d;
             d.type = 1, d.location = {1.5f, -2, 3}, d.turbulence = 0.25f, d.decay = 0.01f;
             d.WriteEntry(f, "pull");
         }},
        {"plane with edges",
         [](ast::FileBuilder& f) {
             particles::PlaneData d;
             d.edges = {{{0, 0, 0}, {1, 0, 0}}, {{5, 5, 0}, {0, -1, 0}}};
             d.WriteEntry(f, "floor");
         }},
        {"polygon list",
         [](ast::FileBuilder& f) {
             particles::PolygonData d;
             // 0.1 and 0.3 have no exact binary form, so the text must carry enough digits to give
             // back the very same float.
             d.polys = {{3, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {4, {2, 2, 2}, {0.1f, 0, 0}, {0, 0.3f, 0}}};
             d.WriteEntry(f, "area");
         }},
        {"point emitter, version 1",
         [](ast::FileBuilder& f) {
             particles::EmitterData d;
             // Version 1 places the emitter by position; a matrix is a field of later versions and
             // is refused in the text of this one.
             d.sprite = false, d.version = 1, d.position = {1, 2, 3}, d.forces = {"a", "b"};
             d.WriteEntry(f, "dots");
         }},
        {"sprite emitter, version 2, from a polygon list",
         [](ast::FileBuilder& f) {
             particles::EmitterData d;
             // The polygon name counts only together with its mode, so both are set.
             d.version = 2, d.polygonMode = 1, d.polygon = "area", d.wobble[0] = 2, d.wobble[2] = 0.5f;
             d.material = "//CourseObjects/Particles/water", d.colourInterpolate = 3, d.colours[1][2] = 7;
             d.WriteEntry(f, "drops");
         }},
        {"sprite emitter, version 3, spawning",
         [](ast::FileBuilder& f) {
             particles::EmitterData d;
             d.matrix[12] = 100, d.spawnEmitter = "drops", d.spawnGenerations = 2, d.spawnAlongPath = 1;
             // One third and 0.785398163 test the digits again, this time in an emitter's fields.
             d.spawnInterval = 0.1f, d.planes = {"floor"}, d.startAngle = 0.785398163f, d.emitRate = 1.0f / 3.0f;
             d.WriteEntry(f, "trail");
         }},
        {"model emitter, version 3, tumbling clods",
         [](ast::FileBuilder& f) {
             particles::EmitterData d;
             d.model = true, d.material = "//CourseObjects/Divot/clod_01", d.size = 0.45f, d.growTime = 0.05f;
             // The fixed axis goes with the random axis switched off, and 0.6 and 0.8 give it
             // length 1.
             d.spinSpeed = 9, d.startAngle = 3.14159265f, d.randomAxis = 0, d.spinAxis = {0, 0.6f, 0.8f};
             d.reserved = 2.5f, d.forces = {"gravity"};
             d.WriteEntry(f, "clods");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = Entries(c.write);
        std::string text, error;
        ASSERT_TRUE(particles::DescribeFile(bytes, &text, &error)) << error;
        ast::FileBuilder again;
        // The builder is handed over empty, so compiling has to write the surrounding block as
        // well as the entries for the bytes to match.
        ASSERT_TRUE(particles::CompileText(text, again, &error)) << error << "\n" << text;
        // Equal bytes mean that nothing was dropped, rounded or reordered on the way through the
        // text, including fields the case never set.
        EXPECT_EQ(again.Bytes(), bytes) << text;
    }
}

TEST(ParticleText, FieldsNotGivenKeepTheirDefaults)
{
    // The text also holds what a reader must skip: a comment line, a comment after a value, and a
    // blank line between entries.
    const std::string text =
        "# the splash\n"
        "force gravity\n  strength 980   # downward\nend\n"
        "\n"
        "sprite water_land 3\n  count 64\n  lifespan 1\n  rate 3840\n  force gravity\n"
        "  colours 235 245 255 230 235 245 255 230 200 220 240 0\nend\n";
    ast::FileBuilder compiled;
    std::string error;
    ASSERT_TRUE(particles::CompileText(text, compiled, &error)) << error;
    // The expected file starts from the same structures with only the named fields changed, so a
    // field absent from the text must come out at the structure's own default.
    const std::vector<uint8_t> expected = Entries([](ast::FileBuilder& f) {
        particles::ForceData g;
        g.strength = 980;
        g.WriteEntry(f, "gravity");
        particles::EmitterData e;
        e.maxParticles = 64, e.lifespan = 1, e.emitRate = 3840, e.forces = {"gravity"};
        // The twelve numbers of the text line are three colours of four bytes, in the order start,
        // middle, end.
        const uint8_t colours[3][4] = {{235, 245, 255, 230}, {235, 245, 255, 230}, {200, 220, 240, 0}};
        std::memcpy(e.colours, colours, sizeof colours);
        e.WriteEntry(f, "water_land");
    });
    EXPECT_EQ(compiled.Bytes(), expected);
}

TEST(ParticleText, RefusesWhatItCannotCarry)
{
    // Each text has one thing wrong, and its message names the line where that shows. A missing
    // end is only noticed when the text runs out, so it is reported at the last line.
    const struct {
        const char* what;
        // A std::string is needed because one text holds a NUL, at which a plain C string would
        // stop.
        std::string text, message;
    } texts[] = {
        {"unknown entry", "cloud puff\nend\n", "line 1: expected"},
        {"no end", "force f\n  strength 2\n", "line 2: the last entry has no end"},
        {"unknown field", "force f\n  colour 2\nend\n", "line 2: no field 'colour'"},
        {"a field of another version", "point p 1\n  matrix 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\nend\n", "line 2: no field"},
        {"a version out of range", "sprite s 4\nend\n", "line 1: emitter versions"},
        {"too few values", "plane p\n  normal 0 1\nend\n", "line 2: bad values for 'normal'"},
        {"a value too many", "force f\n  strength 2 3\nend\n", "line 2: bad values"},
        {"not a number", "force f\n  strength lots\nend\n", "line 2: bad values"},
        {"not finite", "force f\n  strength inf\nend\n", "line 2: bad values"},
        {"a byte past 255", "sprite s 3\n  colours 256 0 0 0 0 0 0 0 0 0 0 0\nend\n", "line 2: bad values"},
        {"a spawn field before the spawn", "sprite s 3\n  spawn_count 2\nend\n", "line 2: no field"},
        {"a polygon without its mode", "sprite s 3\n  polygon area\nend\n", "line 2: no field"},
        {"an entry without a name", "force\nend\n", "line 1: an entry takes a name"},
        {"words after end", "force f\nend now\n", "line 2: end takes nothing"},
        {"a control character in a name", "sprite s 3\n  material a\x10" "b\nend\n", "line 2: a control character"},
        {"a NUL in a name", std::string("force f\0g\nend\n", 12), "line 1: a control character"},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.what);
        ast::FileBuilder f;
        std::string error;
        EXPECT_FALSE(particles::CompileText(c.text, f, &error));
        // Finding the message at position 0 means the error starts with it; the rest of the
        // wording is free to change.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }

    // One valid force entry, which the first two cases damage by cutting bytes from the end or the
    // front.
    const std::vector<uint8_t> good = Entries([](ast::FileBuilder& f) { particles::ForceData().WriteEntry(f, "f"); });
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } files[] = {
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 4)},
        {"no asset block", std::vector<uint8_t>(good.begin() + 4, good.end())},
        {"another entry type", Entries([](ast::FileBuilder& f) {
             // The entry is well formed, but its type is not one that the text can describe.
             f.BeginEntry(ast::Code("MTRL"), "m", 4);
             f.Data().U32(0);
             f.EndEntry();
         })},
        {"an entry with a chunk", Entries([](ast::FileBuilder& f) {
             f.BeginEntry(ast::Code("FRCE"), "f", 1);
             // Eleven values are a force's full set of fields, so the chunk that follows is the
             // only thing wrong.
             for (int i = 0; i < 11; ++i)
                 f.Data().U32(0);
             f.BeginChunk(ast::Code("XTRA"), 0);
             f.EndChunk();
             f.EndEntry();
         })},
        {"a name with a blank", Entries([](ast::FileBuilder& f) { particles::ForceData().WriteEntry(f, "two words"); })},
        {"a value that is not a number", Entries([](ast::FileBuilder& f) {
             particles::ForceData d;
             // The text accepts finite numbers only, so a NaN written out could not be compiled
             // back.
             d.strength = std::nanf("");
             d.WriteEntry(f, "f");
         })},
        {"data past the fields", Entries([](ast::FileBuilder& f) {
             f.BeginEntry(ast::Code("FRCE"), "f", 1);
             // Twelve values are one more than a force has. Ignoring the extra one would give a
             // description that compiles to a shorter file.
             for (int i = 0; i < 12; ++i)
                 f.Data().U32(0);
             f.EndEntry();
         })},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(c.what);
        std::string text, error;
        EXPECT_FALSE(particles::DescribeFile(c.bytes, &text, &error));
        // Only the presence of a message is checked here, so that a refused file is not turned
        // away in silence.
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
