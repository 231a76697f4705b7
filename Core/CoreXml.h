#pragma once
// Attribute helpers of the golf core's XML tables, and documents read and
// written through the engine file system.

#include <tinyxml.h>

#include <cstdint>

// Out unchanged when the attribute is absent.
void XmlUtil_ReadFloat(const TiXmlElement* element, const char* name, float* out);
// 0 when absent; returns *out.
int XmlUtil_ReadInt(const TiXmlElement* element, const char* name, int* out);
// Hexadecimal without prefix; out unchanged when absent.
void XmlUtil_ReadHex(const TiXmlElement* element, const char* name, uint32_t* out);
// "true" in any case, else a decimal value not 0; out unchanged when absent.
void XmlUtil_ReadBool(const TiXmlElement* element, const char* name, uint8_t* out);
// Copies a text attribute into a fixed field, truncated; empty when absent.
void XmlUtil_ReadText(const TiXmlElement* element, const char* name, char* out, size_t outSize);
void XmlUtil_WriteInt(TiXmlElement* element, const char* name, int value);
void XmlUtil_WriteHex(TiXmlElement* element, const char* name, uint32_t value);
void XmlUtil_WriteFloat(TiXmlElement* element, const char* name, float value);
// "true" or "false", which XmlUtil_ReadBool reads back.
void XmlUtil_WriteBool(TiXmlElement* element, const char* name, bool value);
// "%6.4f" when that reads back as the same float, else enough digits to.
void XmlUtil_WriteFloatExact(TiXmlElement* element, const char* name, float value);

// Reads and parses a whole document through the engine file system; false
// (with a debug message) when it cannot be read or parsed.
bool XmlUtil_LoadDocument(const char* path, TiXmlDocument* document);
// Prints the document and writes it through the engine file system.
bool XmlUtil_SaveDocument(const char* path, const TiXmlDocument& document);
