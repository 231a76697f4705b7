/*
 * Turns the mix XML into blocks of named levels and four bus levels, then answers lookups against
 * them. Both constructors pass a document that loaded or parsed without error to Read, and
 * otherwise leave the members at their defaults. Entry levels are scaled from percent to a
 * fraction, while bus levels are stored as written. GetLevel walks blocks and entries backwards,
 * so what stands later in the document overrides what stands before it.
 */
#include "Game/Sound/TWSoundMixLevels.h"

#include "Core/CoreXml.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

// Builds the value in double and narrows it at the end; "-12.5e1" becomes 12.5, then 125, and
// returns -125.
float TWSoundMix_ParseNumber(const char* text)
{
    if (!text)
        return 0.0f;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    double sign = 1.0;
    if (*p == '+' || *p == '-')
        sign = (*p++ == '-') ? -1.0 : 1.0;
    double value = 0.0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p, digits = true)
        value = value * 10.0 + (*p - '0');
    if (*p == '.') {
        double scale = 0.1;
        for (++p; *p >= '0' && *p <= '9'; ++p, digits = true, scale *= 0.1)
            value += (*p - '0') * scale;
    }
    if (!digits)
        return 0.0f;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        int esign = 1;
        if (*q == '+' || *q == '-')
            esign = (*q++ == '-') ? -1 : 1;
        // An 'e' with no digits after it is ignored, so "5e" stays 5.
        if (*q >= '0' && *q <= '9') {
            int exponent = 0;
            // The cap keeps the int from overflowing on a long digit run; "1e999" stops at 400,
            // becomes infinite and is clamped below to 3.0e38.
            for (; *q >= '0' && *q <= '9'; ++q)
                exponent = std::min(exponent * 10 + (*q - '0'), 400);
            value *= std::pow(10.0, esign * exponent);
        }
    }
    const double out = sign * value;
    if (!std::isfinite(out) || std::fabs(out) > 3.0e38)
        return out < 0 ? -3.0e38f : 3.0e38f;
    return float(out);
}

namespace {

// The value of the element's attribute at that position, null when absent.
const char* MixAttributeAt(const TiXmlElement* element, int index)
{
    // Attributes are found by position and their names are not checked, so their order in the XML
    // matters.
    const TiXmlAttribute* a = element->FirstAttribute();
    for (int i = 0; a && i < index; ++i)
        a = a->Next();
    return a ? a->Value() : nullptr;
}

// Length of the name without a trailing '#'.
size_t MixNameLength(const char* name)
{
    size_t n = std::strlen(name);
    return (n && name[n - 1] == '#') ? n - 1 : n;
}

}  // namespace

tTWSoundMixLevels::tTWSoundMixLevels()
{
    TiXmlDocument document;
    if (XmlUtil_LoadDocument(kFileName, &document))
        Read(document);
}

tTWSoundMixLevels::tTWSoundMixLevels(const char* text)
{
    if (!text)
        return;
    TiXmlDocument document;
    document.Parse(text, nullptr, TIXML_ENCODING_UTF8);
    if (!document.Error())
        Read(document);
}

void tTWSoundMixLevels::Read(const TiXmlDocument& document)
{
    const TiXmlElement* root = document.RootElement();
    if (!root)
        return;
    // The position here is the channel number GetBusLevel takes, so the order must stay as it is.
    static const char* const kChannels[4] = {"SNDCHANNEL_SFX", "SNDCHANNEL_AMBIENT", "SNDCHANNEL_MUSIC",
                                             "SNDCHANNEL_COMMENTARY"};
    for (const TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (strcasecmp(child->Value(), "BusMixLevels") == 0) {
            for (const TiXmlElement* e = child->FirstChildElement(); e; e = e->NextSiblingElement()) {
                const char* channel = MixAttributeAt(e, 0);
                const char* level = MixAttributeAt(e, 1);
                if (!channel || !level)
                    continue;
                for (int i = 0; i < 4; ++i)
                    if (std::strcmp(channel, kChannels[i]) == 0)
                        m_bus[i] = TWSoundMix_ParseNumber(level);
            }
        } else if (strcasecmp(child->Value(), "SoundBlock") == 0) {
            tBlock block;
            const char* prefix = MixAttributeAt(child, 0);
            // An empty prefix matches every cue name, since GetLevel then compares zero
            // characters.
            block.prefix = prefix ? prefix : "";
            for (const TiXmlElement* e = child->FirstChildElement(); e; e = e->NextSiblingElement()) {
                const char* name = MixAttributeAt(e, 0);
                const char* level = MixAttributeAt(e, 1);
                // The strings are copied, as the document dies with the constructor; a level of
                // "75" is stored as 0.75.
                if (name && level)
                    block.entries.push_back({name, TWSoundMix_ParseNumber(level) * 0.01f});
            }
            m_blocks.push_back(std::move(block));
        }
    }
}

float tTWSoundMixLevels::GetLevel(const char* name) const
{
    if (!name || !*name)
        return 0.0f;
    const size_t i = MixNameLength(name);
    // A block whose prefix fits but which has no matching entry does not end the search; earlier
    // blocks are still tried. Within a block, an entry "CLUB_SWING#" also matches "CLUB_SWING_1",
    // because only its 10 characters are compared, so a short entry written later hides longer
    // ones before it.
    for (auto b = m_blocks.rbegin(); b != m_blocks.rend(); ++b) {
        if (std::strncmp(name, b->prefix.c_str(), b->prefix.size()) != 0)
            continue;
        for (auto e = b->entries.rbegin(); e != b->entries.rend(); ++e) {
            const size_t j = MixNameLength(e->name.c_str());
            if (std::strncmp(name, e->name.c_str(), std::min(i, j)) == 0)
                return e->level;
        }
    }
    return 1.0f;
}

float tTWSoundMixLevels::GetBusLevel(int channel) const
{
    return (channel >= 0 && channel < 4) ? m_bus[channel] : 1.0f;
}
