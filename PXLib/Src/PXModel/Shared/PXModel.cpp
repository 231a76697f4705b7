// The shared part of model assets.

#include "PXModel.h"

tPXModel* tPXModel::Find(const char* path)
{
    return static_cast<tPXModel*>(PXAssetPool_GetAsset(path, kPXModel_Code, false));
}
