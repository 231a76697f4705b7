#include "Game/DB/TWDBText.h"

#include "PXText.h"

#include <tinyxml.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace {
const tPXText* g_frontEnd = nullptr;

locale_t CLocale()
{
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
    std::memset(out + n, 0, outSize - n);
    return n;
}

void TWText_ReadAttribute(const TiXmlElement* element, const char* name, char* out, size_t outSize)
{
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

bool TWText_FormatNumber(char* out, size_t outSize, const char* format, char kind, double value)
{
    if (!out || outSize == 0)
        return false;
    out[0] = 0;
    if (!format)
        return false;
    // Rebuild the template with the one conversion checked; every other
    // character is copied, "%%" kept as it is.
    std::string safe;
    int conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            safe += *p;
            continue;
        }
        if (p[1] == '%') {
            safe += "%%";
            ++p;
            continue;
        }
        const char* q = p + 1;
        std::string conversion = "%";
        if (kind == 'f' && *q == '.') {
            conversion += *q++;
            int digits = 0;
            while (*q >= '0' && *q <= '9' && digits < 2) {
                conversion += *q++;
                ++digits;
            }
            if (!digits)
                return false;
        }
        if (*q != kind || ++conversions > 1)
            return false;
        conversion += kind;
        safe += conversion;
        p = q;
    }
    if (conversions != 1)
        return false;
    locale_t old = uselocale(CLocale());
    if (kind == 'd')
        std::snprintf(out, outSize, safe.c_str(), int(value));
    else
        std::snprintf(out, outSize, safe.c_str(), value);
    uselocale(old);
    return true;
}

bool TWText_FormatString(char* out, size_t outSize, const char* format, const char* text)
{
    if (!out || outSize == 0)
        return false;
    out[0] = 0;
    if (!format)
        return false;
    std::string result;
    int conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            result += *p;
        } else if (p[1] == '%') {
            result += '%';
            ++p;
        } else if (p[1] == 's' && ++conversions == 1) {
            result += text ? text : "";
            ++p;
        } else {
            return false;
        }
    }
    if (conversions != 1)
        return false;
    TWText_CopyField(out, outSize, result.c_str());
    return true;
}
