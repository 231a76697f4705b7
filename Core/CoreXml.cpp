/*
 * Reads and writes typed XML attributes through TinyXML, and moves whole documents between the
 * engine file system and a TinyXML tree. The readers treat a null element like a missing
 * attribute, while the writers need a real element. Numbers become text in local buffers before
 * they are stored on the element.
 */
#include "Core/CoreXml.h"

#include "PXFile.h"
#include "PXSys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

void XmlUtil_ReadFloat(const TiXmlElement* element, const char* name, float* out)
{
    const char* text = element ? element->Attribute(name) : nullptr;
    if (text)
        *out = std::strtof(text, nullptr);
}

int XmlUtil_ReadInt(const TiXmlElement* element, const char* name, int* out)
{
    // Unlike the other number readers this one overwrites the caller's value even when the
    // attribute is missing, so a default placed there beforehand is lost.
    const char* text = element ? element->Attribute(name) : nullptr;
    *out = text ? int(std::strtol(text, nullptr, 10)) : 0;
    return *out;
}

void XmlUtil_ReadHex(const TiXmlElement* element, const char* name, uint32_t* out)
{
    const char* text = element ? element->Attribute(name) : nullptr;
    if (text)
        *out = uint32_t(std::strtoul(text, nullptr, 16));
}

void XmlUtil_ReadBool(const TiXmlElement* element, const char* name, uint8_t* out)
{
    const char* text = element ? element->Attribute(name) : nullptr;
    if (!text)
        return;
    // The word is tested first because strtol turns it into 0; "TRUE" and "2" both give 1, "0" and
    // "yes" give 0.
    if (strcasecmp(text, "true") == 0)
        *out = 1;
    else
        *out = std::strtol(text, nullptr, 10) != 0 ? 1 : 0;
}

void XmlUtil_ReadText(const TiXmlElement* element, const char* name, char* out, size_t outSize)
{
    if (!outSize)
        return;
    const char* text = element ? element->Attribute(name) : nullptr;
    std::snprintf(out, outSize, "%s", text ? text : "");
}

void XmlUtil_WriteInt(TiXmlElement* element, const char* name, int value) { element->SetAttribute(name, value); }

void XmlUtil_WriteHex(TiXmlElement* element, const char* name, uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    element->SetAttribute(name, text);
}

void XmlUtil_WriteFloat(TiXmlElement* element, const char* name, float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%6.4f", double(value));
    element->SetAttribute(name, text);
}

void XmlUtil_WriteBool(TiXmlElement* element, const char* name, bool value)
{
    element->SetAttribute(name, value ? "true" : "false");
}

void XmlUtil_WriteFloatExact(TiXmlElement* element, const char* name, float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%6.4f", double(value));
    // Nine significant digits bring back any finite float. 0.5 stays "0.5000", but 0.00001 would
    // print as "0.0000" and so takes the longer form.
    if (std::strtof(text, nullptr) != value)
        std::snprintf(text, sizeof text, "%.9g", double(value));
    element->SetAttribute(name, text);
}

bool XmlUtil_LoadDocument(const char* path, TiXmlDocument* document)
{
    void* buffer = nullptr;
    // One zero byte past the text ends it for the parser.
    const uint64_t size = PXFile_Load(path, 0x80100000u, &buffer, 1);
    // An empty file counts as unreadable, and a buffer that came with it still has to be freed.
    if (!size || !buffer) {
        if (buffer)
            PXFile_Free(buffer);
        PXSys_Print("XML: cannot read \"%s\"\n", path);
        return false;
    }
    document->Clear();
    document->Parse(static_cast<const char*>(buffer), nullptr, TIXML_ENCODING_UTF8);
    // The tree holds its own copies of the text, so the buffer can go before the error check.
    PXFile_Free(buffer);
    if (document->Error()) {
        PXSys_Print("XML: \"%s\" line %d: %s\n", path, document->ErrorRow(), document->ErrorDesc());
        return false;
    }
    return true;
}

bool XmlUtil_SaveDocument(const char* path, const TiXmlDocument& document)
{
    TiXmlPrinter printer;
    printer.SetIndent("  ");
    document.Accept(&printer);
    tPXFile* file = PXFile_CreatePath(path, true);
    if (!file) {
        PXSys_Print("XML: cannot write \"%s\"\n", path);
        return false;
    }
    const uint64_t size = printer.Size();
    // A short write counts as failure, but the file is closed either way.
    const bool ok = PXFile_Write(file, printer.CStr(), size) == size;
    PXFile_Close(file);
    return ok;
}
