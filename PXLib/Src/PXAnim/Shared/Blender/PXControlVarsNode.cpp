// The control-vars node: the editor's layout of the control values; both
// passes do nothing.

#include "PXChunkPayload.h"
#include "PXGraphNodeCommon.h"

bool tPXControlVarsNode::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    tPXChunkPayload in;
    if (!ReadPayload(reader, size, in) || !LoadBase(in, version))
        return false;
    return PXGraphNode_TypeVersion(version) >= 2 || Refuse("control-vars data below version 2 is not read");
}
