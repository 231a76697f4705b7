/*
 * Sets a flag once pool creation is called for and reports it.
 */
#include "Core/CollisionPools.h"

namespace {
bool g_created = false;
}

void CollisionData_CreatePools(int32_t, int32_t, int32_t)
{
    g_created = true;
}

bool CollisionData_PoolsCreated()
{
    return g_created;
}
