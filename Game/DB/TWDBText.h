#pragma once
// Text helpers shared by the game databases and the profile records: fixed
// text fields filled without splitting a UTF-8 character, numbers read in the
// C locale whatever the process locale, and the front-end text table the
// databases and profiles localise their keys with.

#include <cstddef>
#include <cstdint>
#include <iterator>

class tPXText;
class TiXmlElement;

// Copies text into a field of outSize bytes (at most outSize - 1 bytes and a
// terminator), cutting before a character that does not fit whole. Returns
// the bytes copied.
size_t TWText_CopyField(char* out, size_t outSize, const char* text);
// Byte length of text's first `limit` bytes cut back to a character start.
size_t TWText_FitLength(const char* text, size_t limit);

// A text attribute into a fixed field (cut as above); unchanged when absent.
void TWText_ReadAttribute(const TiXmlElement* element, const char* name, char* out, size_t outSize);

// A decimal attribute (the C library's conversion, 0 without digits);
// unchanged when absent.
void TWText_ReadInt(const TiXmlElement* element, const char* name, int32_t* out);

// The record at a position of an id-ordered map of record pointers; null
// outside the map.
template <class Map>
typename Map::mapped_type TWDB_ByIndex(const Map& map, int32_t index)
{
    if (index < 0 || index >= int32_t(map.size()))
        return nullptr;
    return std::next(map.begin(), index)->second;
}

// strtod in the C locale; *end (when given) past the number. 0 when none.
double TWText_ParseDouble(const char* text, const char** end);

// The front-end text table used for localised keys; null (the default) makes
// every lookup give the key itself.
void TWText_SetFrontEndTable(const tPXText* table);
const char* TWText_Lookup(const char* key);

// Formats a number into out through a text-table template whose first
// conversion of the expected kind takes it: 'd' (an int, "%d") or 'f' (a
// double, "%f" with an optional ".N" precision of one or two digits). "%%" is
// a percent; any other '%' (another conversion, a second one of the kind)
// stands in the text as written. The result is cut to outSize on a
// character boundary. False (out empty) when the template holds no such
// conversion.
bool TWText_FormatNumber(char* out, size_t outSize, const char* format, char kind, double value);

// Puts a text into a text-table template in place of its first "%s", the
// rest as TWText_FormatNumber keeps it. False (out empty) when the template
// holds no "%s".
bool TWText_FormatString(char* out, size_t outSize, const char* format, const char* text);
