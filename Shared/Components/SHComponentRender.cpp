#include "Shared/Components/SHComponentRender.h"

tSHComponentRender::tSHComponentRender(tCGEntity* owner) : tCGComponentRender(owner)
{
    SetTransformNodes(false);
}
