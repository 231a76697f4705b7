#pragma once
// tSHComponentRender: the course layer's render component. Its items draw
// with their own node matrices left as they are: the component does not
// write them into the drawn objects.

#include "CoreGame/Code/Components/CGComponentRender.h"

class tSHComponentRender : public tCGComponentRender {
public:
    explicit tSHComponentRender(tCGEntity* owner);

    static tCGHash GetTypeName()
    {
        static const tCGHash id("tSHComponentRender");
        return id;
    }

    bool IsFamily(tCGHash id) const override { return id == GetTypeName() || tCGComponentRender::IsFamily(id); }
    void GetFamilyId(tCGHash& out) const override { out = GetTypeName(); }
};
