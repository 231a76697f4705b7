#include "VRMemInternal.h"

tVRMem_Heap* vrmem::CreateArenaHeap() { return CreateMallocHeap(); }
bool VRMem_IsInArena(const void*) { return false; }
