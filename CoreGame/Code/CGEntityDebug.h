#pragma once
// "Entity Debug", a page of the engine's debug menu: every entity of the
// registry with its id, reference count and kill state; choosing one lists
// its components, and the highlighted component shows its debug lines.

class tCGComponent;
class tCGEntity;

// Adds the page to the debug menu; the shared render layer calls it once at
// start-up.
void CGEntityDebug_Register();
// The entity page, built from the registry as it is now; returns the list's
// result.
int CGEntityDebug_ShowEntities();
// The component page of one entity.
int CGEntityDebug_ShowComponents(tCGEntity* entity);
// The information panel of one component, in the current 2D viewport.
void CGEntityDebug_DrawComponent(tCGComponent* component);
