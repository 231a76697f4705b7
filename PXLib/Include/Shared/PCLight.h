#pragma once
// The render layer's light: the type actually created for "LGHT" assets. Its
// shadow maps are made on first use by the shadow pass; construction picks
// their count and size from the shadow mode (mode 3: two of 2048, mode 2:
// one of 1024, otherwise one of 512).

#include "PXLight.h"

class tPCLight : public tPXLight {
public:
    explicit tPCLight(const char* name);
    tType* GetType() override;
};

tPXAsset::tType* PCLight_GetType();
