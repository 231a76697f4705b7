// The registered light type.
#include "PCLight.h"

#include "MSLight.h"

namespace {

class tPCLightType : public tPXAsset::tType {
public:
    tPCLightType() : tPXAsset::tType(kPXLight_Code, "Light") {}
    tPXAsset* Create(const char* name) override { return new tPCLight(name); }
};

}  // namespace

tPCLight::tPCLight(const char* name) : tPXLight(name)
{
    // Modes 3 and 2 get larger maps; any other value falls through to the single 512 map.
    const int32_t mode = PXRender_GetShadowMode();
    if (mode == 3)
        SetShadowMapParams(2, 2048, 0);
    else if (mode == 2)
        SetShadowMapParams(1, 1024, 0);
    else
        SetShadowMapParams(1, 512, 0);
}

tPXAsset::tType* PCLight_GetType()
{
    // Made on first use and not deleted, so the pointer stays valid until the process ends.
    static tPCLightType* type = new tPCLightType;
    return type;
}

tPXAsset::tType* tPCLight::GetType()
{
    return PCLight_GetType();
}

void PXLight_Startup()
{
    // The static's initialiser runs once, so a second call does not register the type again.
    static const bool registered = [] {
        PXAssetPool_RegisterType(PCLight_GetType());
        return true;
    }();
    (void)registered;
}
