// Stand-in bodies of the mesh operations the platform model calls (see the
// separated block in PCModelMesh.h). They go when the mesh buffers provide
// the real ones: prepare, restore, invalidate and draw do nothing here, and
// no stream slot has vertex data.

#include "PCModelMesh.h"

void tPCModel::tMesh::Prepare(tPCModel*) {}
void tPCModel::tMesh::Restore(tPCModel*) {}
void tPCModel::tMesh::Invalidate() {}
void tPCModel::tMesh::MarkDirty() {}
tPCModel::tData* tPCModel::tMesh::GetStreamData(int32_t) const { return nullptr; }
void tPCModel::tMesh::BindStreams() {}
void tPCModel::tMesh::DrawPasses(tPCModel*, tPXMaterial*, int32_t) {}
