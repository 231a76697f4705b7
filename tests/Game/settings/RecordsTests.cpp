// The three fixed records: default images, field-by-field round trips, short
// buffers, copies, and the check a received shot passes before listing.

#include "Game/GameFixture.h"

#include "Game/Components/TWShotInstance.h"
#include "Game/settings/TWControllerSlot.h"
#include "Game/settings/TWGameSettings.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Fills the rules, controller slot and shot records with distinct values, writes each to a byte
// image and checks that image at fixed offsets, then reads it back and compares. The small readers
// here decode little-endian values by hand, so the expected layout doesn't depend on the records'
// own Read. The Changed functions supply the non-default records that the round-trip, buffer and
// copy tests share. ChangedShot is also the base for the received-shot cases, so its hole, golfer
// and club must stay acceptable to IsValidReceived.
int32_t RecordI32At(const uint8_t* b, size_t o)
{
    return int32_t(uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24);
}
// The two bytes are joined as unsigned and only then turned signed, so FF FF comes out as -1,
// which the shot's default image relies on at offset 80.
int16_t I16At(const uint8_t* b, size_t o)
{
    return int16_t(uint16_t(b[o] | b[o + 1] << 8));
}
float RecordF32At(const uint8_t* b, size_t o)
{
    const uint32_t bits = uint32_t(RecordI32At(b, o));
    float f;
    // Copying the bits keeps the float exactly as stored; a cast from the integer would convert
    // its value instead.
    std::memcpy(&f, &bits, 4);
    return f;
}

// Every byte of the image is zero except those listed.
void ExpectOnlyNonZero(const uint8_t* image, size_t size, const std::vector<std::pair<size_t, size_t>>& spans)
{
    for (size_t i = 0; i < size; ++i) {
        bool listed = false;
        // Each span is an offset and a width, with the end left out: {16, 4} covers bytes 16 to
        // 19. Listed bytes are not checked here, so their values need an expectation of their own.
        for (const auto& [at, width] : spans)
            listed |= i >= at && i < at + width;
        if (!listed) {
            EXPECT_EQ(image[i], 0) << "byte " << i;
        }
    }
}

// The loop gives its sixteen fields 100 to 115 in list order, so m_courseId gets 114. Since no two
// fields share a value, two fields swapped between Write and the checked offsets would show. The
// seed has four different bytes, which also exposes a wrong byte order.
tTWGameSettings ChangedRules()
{
    tTWGameSettings s;
    int32_t v = 100;
    for (int32_t* f : {&s.m_gameMode, &s.m_matchFormat, &s.m_challengeKind, &s.m_statsGroup, &s.m_unused16,
                       &s.m_sessionKind, &s.m_holes, &s.m_unused28, &s.m_teePosition, &s.m_windStrength,
                       &s.m_weather, &s.m_skillLevel, &s.m_holePosition, &s.m_unused60, &s.m_courseId,
                       &s.m_unused72})
        *f = v++;
    s.m_mulligans = 201;
    s.m_courseOption2 = 202;
    s.m_numPlayers = 203;
    s.m_seed = 0xA1B2C3D4u;
    s.m_units = 204;
    s.m_matchUp = 205;
    return s;
}

// The thirteen listed fields take -7 to 5, which covers negative values and puts 2 in
// m_playerIndex; the appearance entries carry on from 6.
tTWControllerSlot ChangedSlot()
{
    tTWControllerSlot s;
    int32_t v = -7;
    for (int32_t* f : {&s.m_inputPort, &s.m_playerNumber, &s.m_listPosition, &s.m_deviceId, &s.m_controllerType,
                       &s.m_isComputer, &s.m_computerGolfer, &s.m_appearance.m_presetId, &s.m_appearance.m_reserved,
                       &s.m_playerIndex, &s.m_motionOptionA, &s.m_motionOptionB, &s.m_team})
        *f = v++;
    for (auto& e : s.m_appearance.m_entries)
        e = {v++, v++, v++};
    s.m_appearance.m_leftHanded = 1;
    s.SetName("Morgan Lindqvist");
    return s;
}

// Vectors start at 1.5, 2.5 and so on up to 7.5, with y and z a quarter and a half above x; the
// five single floats then run from 8.625 to 9.125. All of these are exact in binary, so they can
// be compared without a tolerance. The w of 9 is there to show that writing and copying drop it.
tTWShotInstance ChangedShot()
{
    tTWShotInstance s;
    float f = 1.5f;
    for (pvector* p : {&s.m_start, &s.m_rest, &s.m_playOn, &s.m_launchVelocity, &s.m_spin, &s.m_target, &s.m_wind}) {
        p->SetXYZW(f, f + 0.25f, f + 0.5f, 9.0f);
        f += 1.0f;
    }
    for (float* g : {&s.m_aimAngle, &s.m_wantedDistance, &s.m_effectivePower, &s.m_swingPower, &s.m_shotTypeScale})
        *g = (f += 0.125f);
    s.m_startLie = 5;
    s.m_teed = 1;
    s.m_restLie = 7;
    s.m_golfer = 2;
    s.m_stroke = 3;
    s.m_hole = 17;
    s.m_clubItemId = 1017;
    s.m_flags = 0x2F5D;
    s.m_ratingBand = 3;
    s.m_rating = 42;
    s.m_shotType = 2;
    s.m_shapeClass = 9;
    s.m_seed = -123456;
    return s;
}

TEST(RecordsTest, DefaultImages)
{
    uint8_t rules[tTWGameSettings::kSize];
    tTWGameSettings().Write(rules);
    EXPECT_EQ(RecordI32At(rules, 12), 1);
    EXPECT_EQ(RecordI32At(rules, 36), 1);
    EXPECT_EQ(rules[54], 1);
    // A stored 1 has only its low byte set, so a width of 1 also requires the three upper bytes of
    // the values at 12 and 36 to be zero.
    ExpectOnlyNonZero(rules, sizeof rules, {{12, 1}, {36, 1}, {54, 1}});

    uint8_t shot[tTWShotInstance::kSize];
    tTWShotInstance().Write(shot);
    EXPECT_EQ(RecordI32At(shot, 16), -1);
    EXPECT_EQ(RecordI32At(shot, 48), -1);
    EXPECT_EQ(I16At(shot, 80), -1);
    EXPECT_EQ(I16At(shot, 90), 100);
    EXPECT_EQ(RecordF32At(shot, 128), 1.0f);
    EXPECT_EQ(RecordF32At(shot, 148), -1.0f);
    ExpectOnlyNonZero(shot, sizeof shot, {{16, 4}, {48, 4}, {80, 2}, {90, 2}, {128, 4}, {148, 4}});

    uint8_t slot[tTWControllerSlot::kSize];
    tTWControllerSlot().Write(slot);
    EXPECT_EQ(RecordI32At(slot, 12), -1);
    EXPECT_EQ(RecordI32At(slot, 24), -1);
    EXPECT_EQ(RecordI32At(slot, 28), 2);
    std::vector<std::pair<size_t, size_t>> spans = {{12, 4}, {24, 4}, {28, 4}};
    for (int i = 0; i < 7; ++i) {
        // Seven entries of three 32-bit values follow one another from offset 32: entry 0 is at
        // 32, entry 6 at 104, and the last byte is 115.
        const size_t at = 32 + 12 * size_t(i);
        EXPECT_EQ(RecordI32At(slot, at), i + 1);
        EXPECT_EQ(RecordI32At(slot, at + 4), 1);
        EXPECT_EQ(RecordI32At(slot, at + 8), 1);
        spans.push_back({at, 12});
    }
    ExpectOnlyNonZero(slot, sizeof slot, spans);
}

TEST(RecordsTest, EachRecordWrittenReadAndEqual)
{
    {
        const tTWGameSettings a = ChangedRules();
        uint8_t image[tTWGameSettings::kSize], again[tTWGameSettings::kSize];
        a.Write(image);
        EXPECT_EQ(RecordI32At(image, 64), a.m_courseId);
        EXPECT_EQ(uint32_t(RecordI32At(image, 56)), a.m_seed);
        EXPECT_EQ(image[69], 205);
        EXPECT_EQ(image[55], 0);
        tTWGameSettings b;
        ASSERT_TRUE(b.Read(image, sizeof image));
        b.Write(again);
        EXPECT_EQ(std::memcmp(image, again, sizeof image), 0);
        // The images alone would still agree if Write left a field out both times. Comparing the
        // objects in memory catches a field that never made the trip.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    }
    {
        const tTWControllerSlot a = ChangedSlot();
        uint8_t image[tTWControllerSlot::kSize], again[tTWControllerSlot::kSize];
        a.Write(image);
        EXPECT_EQ(image[120], 1);
        // The comparison needs a zero byte after the text: sixteen characters from 124 put it at
        // 140.
        EXPECT_STREQ(reinterpret_cast<const char*>(image + 124), "Morgan Lindqvist");
        EXPECT_EQ(RecordI32At(image, 156), a.m_playerIndex);
        tTWControllerSlot b;
        ASSERT_TRUE(b.Read(image, sizeof image));
        b.Write(again);
        EXPECT_EQ(std::memcmp(image, again, sizeof image), 0);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    }
    {
        const tTWShotInstance a = ChangedShot();
        uint8_t image[tTWShotInstance::kSize], again[tTWShotInstance::kSize];
        a.Write(image);
        EXPECT_EQ(I16At(image, 88), 0x2F5D);
        EXPECT_EQ(RecordF32At(image, 12), 0.0f) << "w goes out as 0";
        tTWShotInstance b;
        ASSERT_TRUE(b.Read(image, sizeof image));
        b.Write(again);
        EXPECT_EQ(std::memcmp(image, again, sizeof image), 0);
        // Read leaves w at 0 while the source may still hold 9, so the source is copied first,
        // which clears its w, and the copy is compared.
        const tTWShotInstance aWithoutW(a);
        EXPECT_EQ(std::memcmp(&aWithoutW, &b, sizeof a), 0);
    }
}

// The writers store every byte themselves: whatever the buffer held before,
// the image comes out the same.
TEST(RecordsTest, ImagesDoNotDependOnTheBufferTheyAreWrittenInto)
{
    const tTWGameSettings rules = ChangedRules();
    const tTWControllerSlot slot = ChangedSlot();
    const tTWShotInstance shot = ChangedShot();
    // Plain function pointers let one loop drive three unrelated types. Each lambda casts the
    // pointer back, so its type must match the record given in the same row.
    struct tCase {
        const char* what;
        size_t size;
        void (*write)(const void* record, uint8_t* out);
        const void* record;
    } cases[] = {
        {"rules", tTWGameSettings::kSize,
         [](const void* r, uint8_t* out) { static_cast<const tTWGameSettings*>(r)->Write(out); }, &rules},
        {"slot", tTWControllerSlot::kSize,
         [](const void* r, uint8_t* out) { static_cast<const tTWControllerSlot*>(r)->Write(out); }, &slot},
        {"shot", tTWShotInstance::kSize,
         [](const void* r, uint8_t* out) { static_cast<const tTWShotInstance*>(r)->Write(out); }, &shot},
    };
    for (const tCase& c : cases) {
        // A byte that Write skipped would stay 0x00 in one buffer and 0xA5 in the other, making
        // the two differ.
        std::vector<uint8_t> zeros(c.size, 0x00), poison(c.size, 0xA5);
        c.write(c.record, zeros.data());
        c.write(c.record, poison.data());
        EXPECT_EQ(zeros, poison) << c.what;
    }
}

TEST(RecordsTest, CopiedShotKeepsFlagsAndClearsEveryW)
{
    tTWShotInstance a = ChangedShot();
    for (pvector* p : {&a.m_start, &a.m_rest, &a.m_playOn, &a.m_launchVelocity, &a.m_spin, &a.m_target, &a.m_wind})
        p->w = 9.0f;
    const tTWShotInstance b = a;
    tTWShotInstance c;
    // Construction and assignment are separate operations, so both are exercised.
    c = a;
    for (const tTWShotInstance* s : {&b, static_cast<const tTWShotInstance*>(&c)}) {
        EXPECT_EQ(s->m_flags, 0x2F5D);
        EXPECT_EQ(s->m_rating, 42);
        for (const pvector* p : {&s->m_start, &s->m_rest, &s->m_playOn, &s->m_launchVelocity, &s->m_spin,
                                 &s->m_target, &s->m_wind})
            EXPECT_EQ(p->w, 0.0f);
        EXPECT_EQ(s->m_wind.z, a.m_wind.z);
    }
}

TEST(RecordsTest, ShortBuffersAreRefusedWhole)
{
    std::vector<uint8_t> ones(tTWShotInstance::kSize, 0x11);
    tTWGameSettings rules;
    tTWControllerSlot slot;
    tTWShotInstance shot;
    // All three records share these buffers, so neither of the other two may be larger than the
    // shot's kSize.
    uint8_t before[tTWShotInstance::kSize], after[tTWShotInstance::kSize];
    rules.Write(before);
    // One byte short is the closest refusal. The 0x11 fill differs from the defaults, so a field
    // taken before the refusal would change the second image.
    EXPECT_FALSE(rules.Read(ones.data(), tTWGameSettings::kSize - 1));
    rules.Write(after);
    EXPECT_EQ(std::memcmp(before, after, tTWGameSettings::kSize), 0);
    slot.Write(before);
    EXPECT_FALSE(slot.Read(ones.data(), tTWControllerSlot::kSize - 1));
    slot.Write(after);
    EXPECT_EQ(std::memcmp(before, after, tTWControllerSlot::kSize), 0);
    shot.Write(before);
    EXPECT_FALSE(shot.Read(ones.data(), tTWShotInstance::kSize - 1));
    EXPECT_FALSE(shot.Read(nullptr, tTWShotInstance::kSize));
    shot.Write(after);
    EXPECT_EQ(std::memcmp(before, after, tTWShotInstance::kSize), 0);
}

TEST(RecordsTest, ReceivedPlayerNameEndsInsideItsField)
{
    // With every byte an 'A', the name arrives with no terminator; the length of kNameSize - 1
    // holds only if Read puts one in the last place.
    std::vector<uint8_t> image(tTWControllerSlot::kSize, 'A');
    tTWControllerSlot slot;
    ASSERT_TRUE(slot.Read(image.data(), image.size()));
    EXPECT_EQ(std::strlen(slot.m_name), tTWControllerSlot::kNameSize - 1);
    slot.SetName("A name much longer than the thirty-one characters of the field");
    EXPECT_EQ(std::strlen(slot.m_name), tTWControllerSlot::kNameSize - 1);
}

using ReceivedShotTest = GameDataTest;

TEST_F(ReceivedShotTest, OnlySoundRecordsPassTheCheck)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct tCase {
        const char* what;
        // Function pointers allow no captures, so NaN and infinity are passed in as arguments.
        void (*change)(tTWShotInstance&, float, float);
        bool valid;
    };
    // The first row shows that the unchanged shot passes, so a refusal in another row comes from
    // its single change. Holes 0 and 19 and golfers -1 and 4 lie just outside 1 to 18 and 0 to 3.
    const tCase cases[] = {
        {"sound", [](tTWShotInstance&, float, float) {}, true},
        {"NaN rest", [](tTWShotInstance& s, float n, float) { s.m_rest.y = n; }, false},
        {"infinite spin", [](tTWShotInstance& s, float, float i) { s.m_spin.z = i; }, false},
        {"infinite power", [](tTWShotInstance& s, float, float i) { s.m_effectivePower = -i; }, false},
        {"NaN aim", [](tTWShotInstance& s, float n, float) { s.m_aimAngle = n; }, false},
        {"hole 0", [](tTWShotInstance& s, float, float) { s.m_hole = 0; }, false},
        {"hole 19", [](tTWShotInstance& s, float, float) { s.m_hole = 19; }, false},
        {"golfer -1", [](tTWShotInstance& s, float, float) { s.m_golfer = -1; }, false},
        {"golfer 4", [](tTWShotInstance& s, float, float) { s.m_golfer = 4; }, false},
        {"unknown club", [](tTWShotInstance& s, float, float) { s.m_clubItemId = 999; }, false},
    };
    for (const tCase& c : cases) {
        // A new shot for each row keeps one row's damage out of the next.
        tTWShotInstance s = ChangedShot();
        c.change(s, nan, inf);
        EXPECT_EQ(s.IsValidReceived(), c.valid) << c.what;
    }
}

}  // namespace
