/*
 * Brings an environment's objects, particles and divot pieces into the asset pool as the component
 * is built, then goes over the loaded group once to flag and list its models. Loading has to come
 * first, since the list is taken from what the group holds at that moment.
 */
#include "Shared/Components/SHCourseObjects.h"

#include "Core/CollisionGrid.h"
#include "CoreGame/Code/Components/CGComponentAssetHolder.h"

#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXModel.h"
#include "PXParticle.h"

#include <cstdio>

tSHCourseObjects::tSHCourseObjects(tCGEntity* owner, const char* environment)
    : tCGComponentFamily<tSHCourseObjects>(owner)
{
    // Without an owner or a holder nothing is loaded here, yet the group lookup below still runs.
    if (auto* holder = owner ? owner->GetComponent<tCGComponentAssetHolder>() : nullptr) {
        const char* env = environment ? environment : "";
        char path[320];
        std::snprintf(path, sizeof path, "environments/%s/objects_textures", env);
        holder->LoadAssetFile("//CourseObjects", path);
        // The object models carry their collision for the ball.
        std::snprintf(path, sizeof path, "environments/%s/objects_models", env);
        // Collision loading is switched on for this one file and off again before the particle and
        // divot models.
        PXModel_SetCollisionLoad(true);
        holder->LoadAssetFile("//CourseObjects", path);
        PXModel_SetCollisionLoad(false);
        holder->LoadAssetFile("//CourseObjects/Particles", "Particles/particles01_textures");
        holder->LoadAssetFile("//CourseObjects/Divot", "Particles/divot_01_textures");
        holder->LoadAssetFile("//CourseObjects/Divot", "Particles/divot_01_models");
        // The clods are drawn as instances of their model: it is laid out
        // for them as it loads, before the clod emitter looks it up.
        tPXModelLoadHook clods;
        clods.callback = PXModelEmitter_LayOutModel;
        // The hook lives on the stack, so the previous one must be back before this block ends.
        tPXModelLoadHook* previous = PXModel_GetLoadHook();
        PXModel_SetLoadHook(&clods);
        holder->LoadAssetFile("//CourseObjects/Divot", "Particles/clods_01_models");
        PXModel_SetLoadHook(previous);
        holder->LoadAssetFile("//CourseObjects/Particles", "Particles/particles01_models");
    }
    if (tPXAssetGroup* group = PXAssetPool_FindGroup("//CourseObjects")) {
        tPXAssetIterator models(group, tPXModel::TypeCode(), false);
        while (tPXAsset* asset = models.Next()) {
            auto* model = static_cast<tPXModel*>(asset);
            // OR-ing keeps the flags the model already has.
            model->SetFlags(model->GetFlags() | kShadowPassFlag);
            m_models.push_back(model);
        }
    }
}

tSHCourseObjects::~tSHCourseObjects()
{
    ObjectCollision_Get().FreeAll();
    m_models.clear();
}
