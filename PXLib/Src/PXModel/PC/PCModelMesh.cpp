// The platform mesh.

#include "PCModelMesh.h"

bool tPCModel::tMesh::Load(tPXFileReader&, uint32_t, uint32_t) { return false; }
