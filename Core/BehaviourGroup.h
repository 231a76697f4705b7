#pragma once
// Behaviour groups: how each kind of ground changes a shot played from it.
// Read from the BehaviourGroup elements of the club file.

#include <tinyxml.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class tSurface;

struct tRange {
    float low = 0;
    float high = 0;
    void Parse(const char* text);
    // "%d-%d" or "%d" of the truncated values.
    std::string Format() const;
    float& Min() { return low; }
    float& Max() { return high; }
};

class tBehaviour {
public:
    bool Load(const TiXmlElement* element);
    void Save(TiXmlElement* parent) const;

    int32_t kind = 0;
    float powerbarspeed = 0;
    int32_t powerbarzones = 0;
    tRange hookslice;
    tRange loft;
    tRange spin;
    tRange distance;
};

class tBehaviourGroup {
public:
    bool Load(const TiXmlElement* element);
    void Save(TiXmlElement* parent) const;
    void Clear();
    // Null for a kind the group does not have; the map is never changed.
    const tBehaviour* GetBehaviour(const tSurface* surface) const;
    const tBehaviour* GetBehaviourOfKind(int32_t kind) const;
    const char* GetName() const { return m_name; }
    int GetCount() const { return int(m_behaviours.size()); }

private:
    char m_name[128] = {};
    std::map<int32_t, std::unique_ptr<tBehaviour>> m_behaviours;
};

int32_t SurfaceKind_FromName(const char* text);
const char* SurfaceKind_GetName(int32_t kind);
int32_t SurfaceKind_OfSurface(const tSurface* surface);
