#pragma once
// Mix levels of the game's cues, read once from "Sound/MixConfig.xml": groups
// of cue names ("SoundBlock", a name prefix each) with a level in percent per
// name, and four bus levels ("BusMixLevels"). The last block and the last
// entry written are searched first.

#include <string>
#include <vector>

class TiXmlDocument;

class tTWSoundMixLevels {
public:
    static constexpr const char* kFileName = "Sound/MixConfig.xml";

    // Reads the file through the engine file system; a missing or unreadable
    // file leaves every level at 1.0.
    tTWSoundMixLevels();
    // Reads a document held in memory (a null or broken text reads nothing).
    explicit tTWSoundMixLevels(const char* text);

    // 0 for a null or empty name; the level of the first matching entry
    // (a trailing '#' ignored on both sides, the shorter name compared over
    // its length); 1.0 when none matches.
    float GetLevel(const char* name) const;
    // Bus levels of channels 0 to 3 (effects, ambience, music, commentary);
    // 1.0 when not given.
    float GetBusLevel(int channel) const;
    size_t GetBlockCount() const { return m_blocks.size(); }

private:
    struct tEntry {
        std::string name;
        float level;
    };
    struct tBlock {
        std::string prefix;
        std::vector<tEntry> entries;  // file order; searched from the back
    };
    void Read(const TiXmlDocument& document);

    std::vector<tBlock> m_blocks;  // file order; searched from the back
    float m_bus[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// A number as the mix file writes it, whatever the process locale: leading
// blanks, a sign, digits with an optional '.' fraction and exponent; what
// follows is ignored; no number gives 0.
float TWSoundMix_ParseNumber(const char* text);
