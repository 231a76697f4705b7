#pragma once
// Float values kept by name id: animation state-graph variables, HUD add-on
// values. A name never set reads 0.

#include "CoreGame/Code/CGHash.h"

#include <cstdint>
#include <map>

class tTWNamedValues {
public:
    void Set(const char* name, float value) { m_values[tCGHash(name).GetValue()] = value; }
    float Get(const char* name) const
    {
        const auto it = m_values.find(tCGHash(name).GetValue());
        return it == m_values.end() ? 0.0f : it->second;
    }

private:
    std::map<uint32_t, float> m_values;
};
