#pragma once
// The MSInterface words of an effect technique, as the effect-file parser
// reads them and the shader generator uses them.

#include <cstdint>

enum : uint32_t {
    kMSInterface_PPL = 0x01,
    kMSInterface_PSIZE = 0x02,
    kMSInterface_NOLIGHTING = 0x04,
    kMSInterface_NOFOG = 0x08,
    kMSInterface_AUTORGB = 0x10,
    kMSInterface_AUTOUV = 0x20,
};
