// Vertex data and wedge tables of the platform model.

#include "PCModelData.h"

bool tPCModel::tData::Load(tPXFileReader&, uint32_t, uint32_t) { return false; }

bool tPCModel::tPCWedge::Load(tPXFileReader&, uint32_t, uint32_t) { return false; }
