#pragma once
// Pad descriptions of "InputDevices.txt": one block per pad model, from a
// "::Name=<pad name>" line to "::END", each line "KEY control label" naming
// the pad control (BUTTONn or an axis with a sign) that drives a logical
// input. Fields are bounded: name 127 characters, labels 31, 128 axis lines.

#include <cstddef>
#include <cstdint>

struct tPXPadDescription {
    static constexpr int32_t kInputs = 38;
    static constexpr int32_t kMaxAxisLines = 128;
    struct tAxisLine {
        char axis[32] = {};
        int32_t input = 0;
    };
    char name[128] = {};
    char labels[kInputs][32] = {};
    int32_t controls[kInputs] = {};
    tAxisLine axisLines[kMaxAxisLines];
    int32_t axisLineCount = 0;
    uint8_t hasHats = 0;
    tPXPadDescription* next = nullptr;
};

// Reads the descriptions of a text; the list holds the newest first. Null
// for a null or empty text.
tPXPadDescription* PXPadDescription_Parse(const char* text, size_t size);
void PXPadDescription_Free(tPXPadDescription* list);
// The logical input of a key ("BUTTON1" 4, "HAT_UP" 2, "ANALOGX1+" 26...),
// -1 for keys not in the table. Case does not matter.
int32_t PXPadDescription_KeyInput(const char* key);
