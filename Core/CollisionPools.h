#pragma once
// The course collision pools, made once at game start. The pools themselves
// arrive with the course collision data; until then the sizes are kept.

#include <cstdint>

void CollisionData_CreatePools(int32_t a, int32_t b, int32_t c);
bool CollisionData_PoolsCreated();
