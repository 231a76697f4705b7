// Mix levels read from the mix file's text: blocks by name prefix, the later
// block and entry first, a trailing '#' ignored, numbers in any locale.

#include "Game/Sound/TWSoundMixLevels.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

const char* const kMixText = R"(<MixConfig>
  <BusMixLevels>
    <Bus channel="SNDCHANNEL_MUSIC" level="0.8"/>
    <Bus channel="SNDCHANNEL_UNKNOWN" level="0.1"/>
  </BusMixLevels>
  <SoundBlock prefix="UI_MUSIC">
    <Cue name="UI_MUSIC_" level="50"/>
  </SoundBlock>
  <SoundBlock prefix="BALL_">
    <Cue name="BALL_IMPACT_GREEN#" level="20"/>
    <Cue name="BALL_IMPACT_SAND" level="abc"/>
  </SoundBlock>
  <soundblock prefix="BALL_">
    <Cue name="BALL_IMPACT_GREEN" level="70"/>
    <Cue name="BALL_IMPACT_WATER#" level="12.5"/>
  </soundblock>
  <Other prefix="CROWD_"><Cue name="CROWD_" level="10"/></Other>
</MixConfig>)";

TEST(SoundMixLevels, LevelsByPrefixNewestFirstWithTrailingHashIgnored)
{
    const tTWSoundMixLevels mix(kMixText);
    EXPECT_EQ(mix.GetBlockCount(), 3u);
    struct {
        const char* name;
        float level;
    } cases[] = {
        {"UI_MUSIC_CREDITS#", 0.5f},      // an entry matches a longer name it begins
        {"UI_MUSIC", 0.5f},               // and a shorter name that begins it
        {"BALL_IMPACT_GREEN#", 0.7f},     // the block written later wins
        {"BALL_IMPACT_GREEN", 0.7f},
        {"BALL_IMPACT_WATER", 0.125f},    // '#' ignored on the entry's side
        {"BALL_IMPACT_SAND#", 0.0f},      // not a number: 0
        {"BALL_IMPACT_ROUGH#", 1.0f},     // no entry in the matching blocks
        {"CROWD_CHEER#", 1.0f},           // other elements are not blocks
        {"CLUB_SWING_1", 1.0f},           // no prefix matches
        {"", 0.0f},
        {nullptr, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(mix.GetLevel(c.name), c.level) << (c.name ? c.name : "(null)");
    EXPECT_FLOAT_EQ(mix.GetBusLevel(2), 0.8f);
    EXPECT_FLOAT_EQ(mix.GetBusLevel(0), 1.0f);
}

TEST(SoundMixLevels, MissingOrBrokenFileLeavesEveryLevelAtOneAndNumbersIgnoreTheLocale)
{
    for (const char* text : {static_cast<const char*>(nullptr), "", "<MixConfig><SoundBlock", "not xml"}) {
        const tTWSoundMixLevels mix(text);
        EXPECT_FLOAT_EQ(mix.GetLevel("UI_MUSIC_CREDITS#"), 1.0f);
        EXPECT_FLOAT_EQ(mix.GetLevel(""), 0.0f);
    }
    // A locale whose decimal mark is a comma reads "12.5" the same.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    const tTWSoundMixLevels mix(kMixText);
    EXPECT_FLOAT_EQ(mix.GetLevel("BALL_IMPACT_WATER"), 0.125f) << (switched ? "comma locale" : "C locale");
    std::setlocale(LC_NUMERIC, saved.c_str());
    struct {
        const char* text;
        float value;
    } numbers[] = {{" 50", 50.0f}, {"+7.5%", 7.5f}, {"-2", -2.0f}, {"1e2", 100.0f}, {".5", 0.5f}, {"x1", 0.0f},
                   {"", 0.0f},     {"1e99", 3.0e38f}};
    for (const auto& n : numbers)
        EXPECT_FLOAT_EQ(TWSoundMix_ParseNumber(n.text), n.value) << n.text;
}

}  // namespace
