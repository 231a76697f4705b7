#pragma once
// tSHCourseLofts: the loft templates of the course entity. A loft is a strip
// of geometry laid along a line of the course (a bunker's lip, a pond's
// bank); the course's lofts come ready-made in its loft-model file, loaded
// into "//Lofts" after the templates, the cross-section pieces they were
// made from, which are never drawn. This component loads the templates and
// remembers them, so that the course can tell a template from a course loft.

#include "CoreGame/Code/CGComponent.h"

#include <vector>

class tPXModel;

class tSHCourseLofts : public tCGComponentFamily<tSHCourseLofts> {
public:
    static tCGHash GetTypeName() { return tCGHash("tSHCourseLofts"); }

    // Loads "models/lofts_textures" and "models/lofts_models" into "//Lofts"
    // through the owner's asset holder (which must exist) and lists every
    // model then in the group. The environment does not enter the names.
    tSHCourseLofts(tCGEntity* owner, const char* environment);
    ~tSHCourseLofts() override;

    // True when the model is one of the listed templates (the same asset).
    bool IsLoftTemplate(const tPXModel* model) const;
    const std::vector<tPXModel*>& GetTemplates() const { return m_templates; }

private:
    std::vector<tPXModel*> m_templates;
};
