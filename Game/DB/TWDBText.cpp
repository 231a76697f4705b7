/*
 * Text helpers for fixed-size fields, XML attributes, number parsing and table strings with one
 * placeholder. Copies into fields go through TWText_CopyField, which cuts only between UTF-8
 * characters. The two Format functions split a template around its first accepted conversion, so
 * that text from a table never acts as a printf format by itself. Numbers are read and written in
 * the "C" locale, whatever the process uses.
 */
#include "Game/DB/TWDBText.h"

#include "PXText.h"

#include <tinyxml.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace {
const tPXText* g_frontEnd = nullptr;

locale_t CLocale()
{
    // Created on the first call and kept for the life of the process, so callers must not free it.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}
}  // namespace

size_t TWText_FitLength(const char* text, size_t limit)
{
    if (!text)
        return 0;
    size_t n = 0;
    while (n < limit && text[n])
        ++n;
    // The text fitted whole. Otherwise the cut may fall inside a character: for bytes 61 C3 A9 and
    // limit 2, text[2] is a continuation byte, so n drops to 1 and only the 61 is kept.
    if (n < limit || !text[n])
        return n;
    // text[n] is the first byte left out: never leave part of its character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

size_t TWText_CopyField(char* out, size_t outSize, const char* text)
{
    if (!out || outSize == 0)
        return 0;
    const size_t n = TWText_FitLength(text, outSize - 1);
    if (n)
        std::memcpy(out, text, n);
    // Ends the string and clears the rest of the field, so no bytes of a longer earlier text
    // remain. Null text clears it all.
    std::memset(out + n, 0, outSize - n);
    return n;
}

void TWText_ReadAttribute(const TiXmlElement* element, const char* name, char* out, size_t outSize)
{
    // A missing attribute leaves out untouched, so the caller's default stands.
    const char* text = element ? element->Attribute(name) : nullptr;
    if (text)
        TWText_CopyField(out, outSize, text);
}

void TWText_ReadInt(const TiXmlElement* element, const char* name, int32_t* out)
{
    if (const char* text = element ? element->Attribute(name) : nullptr)
        *out = int32_t(std::strtol(text, nullptr, 10));
}

double TWText_ParseDouble(const char* text, const char** end)
{
    if (!text) {
        if (end)
            *end = text;
        return 0.0;
    }
    char* stop = nullptr;
    const double v = strtod_l(text, &stop, CLocale());
    // Points at the first character not used, or at text itself when no number was found.
    if (end)
        *end = stop;
    return v;
}

void TWText_SetFrontEndTable(const tPXText* table)
{
    g_frontEnd = table;
}

const char* TWText_Lookup(const char* key)
{
    if (!key)
        return "";
    return g_frontEnd ? g_frontEnd->Lookup(key) : key;
}

namespace {
// A text-table template with its one conversion: everything before it and
// after it copied as text ("%%" a percent, any other '%' as it stands), the
// conversion's own text (e.g. "%.1f") kept apart. False when the template
// holds no conversion `accept` takes; only the first one it takes counts.
struct tTextTemplate {
    std::string before, conversion, after;
};

bool TextTemplateSplit(const char* format, size_t (*accept)(const char*), tTextTemplate* out)
{
    std::string* text = &out->before;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            *text += *p;
            continue;
        }
        if (p[1] == '%') {
            *text += '%';
            ++p;
            continue;
        }
        // Once a conversion is taken, text points at after and accept is no longer asked: "%d of
        // %d" with 3 gives "3 of %d".
        const size_t length = text == &out->before ? accept(p) : 0;
        if (length == 0) {
            *text += '%';
            continue;
        }
        out->conversion.assign(p, length);
        p += length - 1;
        text = &out->after;
    }
    return !out->conversion.empty();
}

size_t TextTemplateAcceptInt(const char* p)
{
    return p[1] == 'd' ? 2 : 0;
}

// "%f" or "%.Nf" with one or two digits of precision.
size_t TextTemplateAcceptDouble(const char* p)
{
    if (p[1] == 'f')
        return 2;
    if (p[1] != '.')
        return 0;
    size_t n = 2;
    // At most two digits are taken: "%.2f" stops at n = 3 and returns 4, while "%.123f" finds '3'
    // where 'f' must be and is refused.
    while (n < 4 && p[n] >= '0' && p[n] <= '9')
        ++n;
    return n > 2 && p[n] == 'f' ? n + 1 : 0;
}

size_t TextTemplateAcceptString(const char* p)
{
    return p[1] == 's' ? 2 : 0;
}
}  // namespace

bool TWText_FormatNumber(char* out, size_t outSize, const char* format, char kind, double value)
{
    if (!out || outSize == 0)
        return false;
    out[0] = 0;
    tTextTemplate parts;
    if (!format || (kind != 'd' && kind != 'f') ||
        !TextTemplateSplit(format, kind == 'd' ? &TextTemplateAcceptInt : &TextTemplateAcceptDouble, &parts))
        return false;
    // Only the checked conversion goes through printf, with its own value.
    char number[64];
    // uselocale changes the calling thread only; the old locale must be restored before returning.
    // For 'd' the value is clamped before the cast, so 3e9 prints 2147483647, and NaN or infinity
    // prints 0.
    locale_t old = uselocale(CLocale());
    if (kind == 'd')
        std::snprintf(number, sizeof number, parts.conversion.c_str(),
                      int(std::isfinite(value) ? std::clamp(value, -2147483648.0, 2147483647.0) : 0.0));
    else
        std::snprintf(number, sizeof number, parts.conversion.c_str(), value);
    uselocale(old);
    TWText_CopyField(out, outSize, (parts.before + number + parts.after).c_str());
    return true;
}

bool TWText_FormatString(char* out, size_t outSize, const char* format, const char* text)
{
    if (!out || outSize == 0)
        return false;
    // A refused template leaves an empty string. It also means format and text must not start at
    // out.
    out[0] = 0;
    tTextTemplate parts;
    if (!format || !TextTemplateSplit(format, &TextTemplateAcceptString, &parts))
        return false;
    TWText_CopyField(out, outSize, (parts.before + (text ? text : "") + parts.after).c_str());
    return true;
}
