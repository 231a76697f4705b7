#pragma once
// Reads the fields of a particle asset entry against the entry's size: every
// read fails once the entry's bytes are spent, and values that are not
// finite are refused.

#include <cmath>
#include <cstdint>

#include "PXAsset.h"
#include "PXFile.h"
#include "PXStream.h"
#include "pvector.h"

class tPXParticleReader {
public:
    tPXParticleReader(tPXFileReader& reader, uint32_t& left) : m_reader(reader), m_left(left) {}

    bool Float(float* out)
    {
        if (m_left < 4 || !m_reader.ReadFloat(out) || !std::isfinite(*out))
            return false;
        m_left -= 4;
        return true;
    }
    bool Int(int32_t* out)
    {
        uint32_t v = 0;
        if (m_left < 4 || !m_reader.ReadU32(&v))
            return false;
        m_left -= 4;
        *out = int32_t(v);
        return true;
    }
    bool Flag(uint8_t* out)
    {
        int32_t v = 0;
        if (!Int(&v))
            return false;
        *out = v != 0;
        return true;
    }
    bool Vector(pvector* out)
    {
        float v[3];
        if (!Float(&v[0]) || !Float(&v[1]) || !Float(&v[2]))
            return false;
        out->Set(v[0], v[1], v[2]);
        return true;
    }
    // Radians in the file, 1/4096 turns kept (truncated toward zero).
    bool Angle(int32_t* out);
    bool Bytes(uint8_t* out, uint32_t n);
    bool String(char* buffer, uint32_t size);

private:
    tPXFileReader& m_reader;
    uint32_t& m_left;
};

// The asset type record of each particle class.
template <class T>
class tPXParticleType : public tPXAsset::tType {
public:
    tPXParticleType(uint32_t code, const char* name) : tPXAsset::tType(code, name) {}
    tPXAsset* Create(const char* name) override { return new T(name); }
};
