/*
 * Loads the loft template files through the owner's asset holder and lists the models then found
 * in "//Lofts". The list is taken once, so the component must be built before the course's own
 * lofts join the group.
 */
#include "Shared/Components/SHCourseLofts.h"

#include "CoreGame/Code/Components/CGComponentAssetHolder.h"

#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXModel.h"

#include <algorithm>

tSHCourseLofts::tSHCourseLofts(tCGEntity* owner, const char* environment) : tCGComponentFamily<tSHCourseLofts>(owner)
{
    (void)environment;
    if (auto* holder = owner ? owner->GetComponent<tCGComponentAssetHolder>() : nullptr) {
        holder->LoadAssetFile("//Lofts", "models/lofts_textures");
        holder->LoadAssetFile("//Lofts", "models/lofts_models");
    }
    if (tPXAssetGroup* group = PXAssetPool_FindGroup("//Lofts")) {
        tPXAssetIterator models(group, tPXModel::TypeCode(), false);
        while (tPXAsset* model = models.Next())
            m_templates.push_back(static_cast<tPXModel*>(model));
    }
}

// The list holds plain pointers without references of its own, so clearing it releases no model.
tSHCourseLofts::~tSHCourseLofts() { m_templates.clear(); }

bool tSHCourseLofts::IsLoftTemplate(const tPXModel* model) const
{
    return model && std::find(m_templates.begin(), m_templates.end(), model) != m_templates.end();
}
