// The menus' function registry: signature names, calls through plain,
// user-data and script functions, bindings by path and the library's
// built-in actions.

#include "MenuLib/MLFunc.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLNavigate.h"
#include "MenuLib/MLScreen.h"
#include "PXAssetGroup.h"
#include "PXVars.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Holds the functions that menu controls run and the code that calls them. A function object
// carries a plain function, a function with a user pointer or a script name, and the MLFunc_Call
// overloads try them in that order. MLFunc_BindBuiltIns ties the built-in actions to asset paths,
// after which MLFunc_GetBuiltIn can look some of them up and MLFunc_MakeTargetAction can copy one
// and give it a target. That target comes back to the built-in as its last argument. The script
// caller and the key sink are process-wide pointers, and while either is null the calls that need
// it do nothing.
tMLScriptCaller g_mlFuncScript = nullptr;

// Codes outside the listed ones read as "void", so an unknown nibble still gives a printable name.
const char* MLFuncTypeName(uint32_t code)
{
    switch (code) {
    case kMLFuncBool: return "bool";
    case kMLFuncUint32: return "uint32";
    case kMLFuncSint32: return "sint32";
    case kMLFuncPointer: return "ptr";
    case kMLFuncAction: return "tAction";
    case kMLFuncControl: return "tMLBaseControl*";
    default: return "void";
    }
}

// The bound variable's word for IncDS, DecDS and SetDSOnHighlight: integer
// and float variables only.
uint32_t* MLFuncBoundWord(tMLBaseControl* c, uint32_t* kind)
{
    tPXVars* vars = nullptr;
    // The lookup also hands back the variable set that owns the entry. Both are needed, because
    // the entry gives only an offset into that set's words.
    tPXVars::tEntry* e = c ? c->GetDataVariable(&vars) : nullptr;
    // The offset counts words, not bytes, and must lie in 0 to TotalWords() - 1. The set must also
    // have its values allocated before a pointer into them can be formed.
    if (!e || !vars || !vars->Values() || e->offset < 0 || e->offset >= vars->TotalWords())
        return nullptr;
    *kind = e->Type();
    // The kind is already written at this point, so a caller must go by the returned pointer and
    // not by the kind.
    if (*kind != tPXVars::kInt && *kind != tPXVars::kFrac)
        return nullptr;
    return vars->Values() + e->offset;
}

// The open screen holding the control, else the one being refreshed.
void MLFuncAskDataRefresh(tMLBaseControl* c)
{
    // Screens are matched by root control, so a control inside a pop-up, whose root is no screen's
    // root, falls through to the screen being refreshed.
    tMLBaseControl* root = c->GetRoot();
    tMLMenuManager* m = tMLMenuManager::Get();
    for (int32_t i = 0; i < m->GetScreenCount(); ++i)
        if (m->GetScreen(i)->GetRoot() == root) {
            m->GetScreen(i)->AddRefreshFlags(tMLScreen::kRefreshOnce);
            return;
        }
    if (tMLScreen* s = MLControl_GetRefreshingScreen())
        s->AddRefreshFlags(tMLScreen::kRefreshOnce);
}

// The bound variable stepped by one and kept within 0 and the control's id.
void MLFuncStep(tMLBaseControl* c, int32_t step)
{
    uint32_t kind = 0;
    uint32_t* word = MLFuncBoundWord(c, &kind);
    // A null control ends here too, since MLFuncBoundWord returns null for it. The lines below may
    // therefore use c freely.
    if (!word)
        return;
    // The control's id serves as the upper limit. With id 5, a value of 5 stepped up stays 5, and
    // a stray 9 stepped down comes back as 5. A negative id gives a limit of 0, so the variable
    // ends at 0.
    const int32_t top = std::max(c->m_selectFnParam, 0);
    if (kind == tPXVars::kInt) {
        // The sum is made in 64 bits, because stepping the largest or smallest 32-bit value would
        // overflow before the clamp could act.
        const int64_t v = int64_t(int32_t(*word)) + step;
        *word = uint32_t(int32_t(std::clamp<int64_t>(v, 0, top)));
    } else {
        float f = 0.0f;
        // The word holds the float's bits, so they are copied out and back. A plain conversion
        // would turn the bit pattern into a number.
        std::memcpy(&f, word, sizeof f);
        f = std::clamp(f + float(step), 0.0f, float(top));
        std::memcpy(word, &f, sizeof f);
    }
    // The refresh is asked for even when the clamp left the value as it was.
    MLFuncAskDataRefresh(c);
}

// The control's id travels along as the second argument. MLFuncSubOpen queues the same request
// with a last argument of 1 where this one passes 0.
void MLFuncGoTo(tMLBaseControl* c, tMLBaseControl*, int32_t action, int32_t, void* target)
{
    // The target was stored as a tPXAsset pointer by MLFunc_MakeTargetAction, so it must be cast
    // back to exactly that type.
    if (action == kMLActionActivate && target)
        MenuLib_QueueGoTo(static_cast<tPXAsset*>(target), c ? c->m_selectFnParam : 0, 0);
}

void MLFuncSubOpen(tMLBaseControl* c, tMLBaseControl*, int32_t action, int32_t, void* target)
{
    if (action == kMLActionActivate && target)
        MenuLib_QueueGoTo(static_cast<tPXAsset*>(target), c ? c->m_selectFnParam : 0, 1);
}

void MLFuncNext(tMLBaseControl*, tMLBaseControl*, int32_t, int32_t, void*) {}

// Back one step; an id other than 0 also forgets the records ahead.
void MLFuncPrev(tMLBaseControl* c, tMLBaseControl*, int32_t action, int32_t, void*)
{
    if (action == kMLActionActivate)
        MLHistory_Back(!c || c->m_selectFnParam == 0, 1, false);
}

void MLFuncIncDS(tMLBaseControl* c, tMLBaseControl*, int32_t action, int32_t, void*)
{
    if (action == kMLActionActivate)
        MLFuncStep(c, 1);
}

void MLFuncDecDS(tMLBaseControl* c, tMLBaseControl*, int32_t action, int32_t, void*)
{
    if (action == kMLActionActivate)
        MLFuncStep(c, -1);
}

void MLFuncSetDSOnHighlight(tMLBaseControl* c, tMLBaseControl*, int32_t action, int32_t, void*)
{
    // This one answers selection, not activation, so the variable follows the highlight without a
    // button press.
    if (action != kMLActionSelect)
        return;
    uint32_t kind = 0;
    uint32_t* word = MLFuncBoundWord(c, &kind);
    if (!word)
        return;
    if (kind == tPXVars::kFrac) {
        // The id is stored as it is, with no clamp, unlike the stepping in MLFuncStep. A float
        // variable gets the converted number, so id 3 is stored as the bits of 3.0.
        const float f = float(c->m_selectFnParam);
        std::memcpy(word, &f, sizeof f);
    } else {
        *word = uint32_t(c->m_selectFnParam);
    }
    MLFuncAskDataRefresh(c);
}

// The menu control an action made from "//Menulib/FMenu" or "FOpen" targets.
tMLBaseControl* MLFuncTargetMenu(void* target)
{
    // The pointer goes back to tPXAsset first, and only a matching type code allows the cast down
    // to a control. An action whose target is another kind of asset yields null, and the menu
    // functions then do nothing.
    tPXAsset* a = static_cast<tPXAsset*>(target);
    return a && a->GetTypeCode() == kMLControlCode ? static_cast<tMLBaseControl*>(a) : nullptr;
}

// A menu with no children and no content is empty.
bool MLFuncMenuEmpty(tMLBaseControl* menu)
{
    // An id of -4 makes the text count for nothing, so such a menu is empty as soon as it has no
    // children.
    return !menu->GetChild() && (menu->m_selectFnParam == -4 || !*menu->GetText());
}

void MLFuncMenu(tMLBaseControl* c, tMLBaseControl*, int32_t action, int32_t slot, void* target)
{
    tMLBaseControl* menu = MLFuncTargetMenu(target);
    if (!menu || !c || (action != kMLActionSelect && action != kMLActionActivate))
        return;
    if (action == kMLActionSelect) {
        // Selection can come again while the menu is already open, and this test keeps a second
        // level of the same menu from being stacked.
        if (!MenuLib_IsInPopup(menu))
            MenuLib_OpenPopup(std::max(slot, 0), menu, c, -2, nullptr, 0);
        return;
    }
    if (MLFuncMenuEmpty(menu) || MenuLib_IsInPopup(menu))
        return;
    MenuLib_OpenPopup(std::max(slot, 0), menu, c, -2, nullptr, 0);
}

void MLFuncOpen(tMLBaseControl* c, tMLBaseControl*, int32_t action, int32_t slot, void* target)
{
    tMLBaseControl* menu = MLFuncTargetMenu(target);
    if (action != kMLActionActivate || !menu || MLFuncMenuEmpty(menu))
        return;
    // With a level open this action never opens another one. It works as a toggle on its own menu
    // and leaves a foreign one alone.
    if (MenuLib_GetPopupCount() > 0) {
        // Open levels: the menu's own button closes it, others do nothing.
        if (MenuLib_IsInPopup(menu))
            MenuLib_ClosePopups(true, false, 0, false);
        return;
    }
    tMLBaseControl* anchor = c;
    // A control named "CStop" is not used as the anchor itself. The pop-up is attached to whatever
    // the slot has highlighted on the current screen, or to the control if there is no current
    // screen. A negative slot counts as slot 0.
    if (c && std::strcmp(c->GetName(), "CStop") == 0)
        if (tMLScreen* s = MenuLib_GetCurrentScreen())
            anchor = s->GetHighlight(std::max(slot, 0));
    MenuLib_OpenPopup(std::max(slot, 0), menu, anchor, 5, nullptr, 0, false);
}

void MLFuncCloseMenu(tMLBaseControl*, tMLBaseControl*, int32_t action, int32_t, void* target)
{
    // The target is not used as an object here. Only its presence matters, as it decides the first
    // argument of the close call.
    if (action == kMLActionActivate)
        MenuLib_ClosePopups(target != nullptr, false, 0, false);
}

void MLFuncQuickNav(tMLBaseControl* c, tMLBaseControl*, int32_t action, int32_t slot, void*)
{
    if (action != kMLActionActivate || !c)
        return;
    if (tMLScreen* s = MenuLib_GetCurrentScreen()) {
        // Key 0 matches any key in tMLScreen::QuickNav, so the search goes by the control's id
        // alone.
        s->QuickNav(std::max(slot, 0), 0, c->m_selectFnParam);
        s->RequestHighlight(std::max(slot, 0), c);
    }
}

// Keys go to the text entry when one is open.
void MLFuncKey(tMLBaseControl* c, tMLBaseControl*, int32_t action, int32_t, void*)
{
    if (action == kMLActionActivate && c)
        MenuLib_KeyboardInsertKey(c->m_selectFnParam);
}

}  // namespace

std::string MLFunc_SignatureName(uint32_t signature)
{
    // The signature is read in groups of four bits. The lowest holds the return type and the next
    // four hold the arguments, so argument 2 sits in bits 8 to 11. Five arguments are printed, and
    // the fifth is always given code 0.
    std::string name = std::string("MLFuncGeneric ") + MLFuncTypeName(signature & 15u) + " (";
    for (int32_t i = 1; i <= 5; ++i) {
        name += MLFuncTypeName(i <= 4 ? (signature >> (4 * i)) & 15u : 0u);
        name += i < 5 ? "," : ")";
    }
    return name;
}

void MLFunc_SetScriptCaller(tMLScriptCaller caller)
{
    g_mlFuncScript = caller;
}

tMLScriptCaller MLFunc_GetScriptCaller()
{
    return g_mlFuncScript;
}

void MLFunc_Call(tMLActionFunc* f, tMLBaseControl* control, tMLBaseControl* other, int32_t action, int32_t slot)
{
    if (!f)
        return;
    // Exactly one of the three forms runs. A plain function hides a user function, which in turn
    // hides a script, and a script name without a caller installed is passed over silently.
    if (f->m_fn)
        f->m_fn(control, other, action, slot);
    else if (f->m_userFn)
        f->m_userFn(control, other, action, slot, f->m_user);
    else if (!f->m_script.empty() && g_mlFuncScript)
        g_mlFuncScript(f->m_script.c_str(), control, action, slot, false);
}

bool MLFunc_Call(tMLRenderFunc* f, tMLBaseControl* control, uint32_t flags)
{
    if (!f)
        return false;
    if (f->m_fn)
        return f->m_fn(control, flags);
    if (f->m_userFn)
        return f->m_userFn(control, flags, f->m_user);
    // The script's own result becomes the render result. The flags go in the place where actions
    // pass their action code, and the slot is 0.
    if (!f->m_script.empty() && g_mlFuncScript)
        return g_mlFuncScript(f->m_script.c_str(), control, int32_t(flags), 0, false);
    return false;
}

void MLFunc_Call(tMLTransitionDelayFunc* f, tMLBaseControl* control, int32_t step, uint32_t delayTick)
{
    if (!f)
        return;
    if (f->m_fn)
        f->m_fn(control, step, delayTick);
    else if (f->m_userFn)
        f->m_userFn(control, step, delayTick, f->m_user);
    else if (!f->m_script.empty() && g_mlFuncScript)
        g_mlFuncScript(f->m_script.c_str(), control, step, int32_t(delayTick), false);
}

void MLFunc_Call(tMLTransitionFunc* f, tMLBaseControl* control, tMLDrawFrame* frame)
{
    if (!f)
        return;
    if (f->m_fn)
        f->m_fn(control, frame);
    else if (f->m_userFn)
        f->m_userFn(control, frame, f->m_user);
    else if (!f->m_script.empty() && g_mlFuncScript)
        g_mlFuncScript(f->m_script.c_str(), control, 0, 0, false);
}

void* MLFunc_Call(tMLScreenEventFunc* f, tMLScreen* screen, int32_t a, void* p, void* q)
{
    if (!f)
        return nullptr;
    if (f->m_fn)
        return f->m_fn(screen, a, p, q);
    if (f->m_userFn)
        return f->m_userFn(screen, a, p, q, f->m_user);
    // Scripts get neither p nor q, and their result is dropped, so an event handled by script
    // always returns null to whoever fired it. This is the one overload that passes true as the
    // caller's last argument.
    if (!f->m_script.empty() && g_mlFuncScript)
        g_mlFuncScript(f->m_script.c_str(), nullptr, a, 0, true);
    return nullptr;
}

tMLActionFunc* MenuLib_BindAction(const char* path, tMLActionFunc::tUserFn fn)
{
    // The function returns a borrowed pointer, because the lookup's reference is given back before
    // the return. Callers must not drop it again.
    tMLActionFunc* f = tMLActionFunc::Find(path, true);
    if (f) {
        f->SetUserFunction(fn);
        f->DropRef();  // the lookup's; the tree keeps the asset
    }
    return f;
}

tMLRenderFunc* MenuLib_BindRenderFunction(const char* path, tMLRenderFunc::tFn fn)
{
    tMLRenderFunc* f = tMLRenderFunc::Find(path, true);
    if (f) {
        f->SetFunction(fn);
        f->DropRef();
    }
    return f;
}

void MLFunc_RegisterTypes()
{
    // The returned types are ignored, as the calls are made for their effect. MLFunc_BindBuiltIns
    // runs this before its first lookup.
    tMLRenderFunc::Type();
    tMLScreenEventFunc::Type();
    tMLActionFunc::Type();
}

void MLFunc_BindBuiltIns()
{
    MLFunc_RegisterTypes();
    struct tBuiltIn {
        const char* path;
        tMLActionFunc::tUserFn fn;
    };
    static const tBuiltIn kBuiltIns[] = {
        {"//Menulib/FGoTo", MLFuncGoTo},
        {"//Menulib/FMenu", MLFuncMenu},
        {"//Menulib/FOpen", MLFuncOpen},
        {"//Menulib/FSOpen", MLFuncSubOpen},
        {"//MenuLib/FKey", MLFuncKey},
        {"//MenuLib/FPrev", MLFuncPrev},
        {"//MenuLib/FNext", MLFuncNext},
        {"//Menulib/FCloseMenu", MLFuncCloseMenu},
        {"//Menulib/IncDS", MLFuncIncDS},
        {"//Menulib/DecDS", MLFuncDecDS},
        {"//Menulib/QuickNav", MLFuncQuickNav},
        {"//Menulib/SetDSOnHighlight", MLFuncSetDSOnHighlight},
    };
    for (const tBuiltIn& b : kBuiltIns)
        MenuLib_BindAction(b.path, b.fn);
}

tMLActionFunc* MLFunc_GetBuiltIn(int32_t which)
{
    // The index passed by callers is the position in this list, starting with FGoTo at 0. Each
    // path must stay spelled as in the table of MLFunc_BindBuiltIns, or the lookup finds no
    // built-in.
    static const char* const kPaths[kMLBuiltInCount] = {"//Menulib/FGoTo", "//Menulib/FMenu", "//Menulib/FOpen",
                                                        "//Menulib/FSOpen", "//Menulib/SetDSOnHighlight"};
    if (which < 0 || which >= kMLBuiltInCount)
        return nullptr;
    // Passing false asks only for an existing asset, so this gives null until the built-ins are
    // bound. The result is borrowed.
    tMLActionFunc* f = tMLActionFunc::Find(kPaths[which], false);
    if (f)
        f->DropRef();
    return f;
}

tMLActionFunc* MLFunc_MakeTargetAction(int32_t which, tPXAsset* target)
{
    tMLActionFunc* builtIn = MLFunc_GetBuiltIn(which);
    if (!builtIn || !target)
        return nullptr;
    char name[160];
    // The name joins the built-in's index and the target's name, so built-in 0 with a target
    // called "Main" gives "F0Main". Asking again for the same pair in the same group leads to the
    // same action.
    std::snprintf(name, sizeof name, "F%d%s", which, target->GetName());
    tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
    // The lookup goes by the current group, so the target's group is made current for just this
    // one call. That puts the action beside its target.
    if (tPXAssetGroup* group = target->GetGroup())
        PXAssetPool_SetCurrentGroup(group);
    tMLActionFunc* f = tMLActionFunc::Find(name, true);
    // The earlier group is put back before the result is tested, so a failed lookup does not leave
    // the target's group current.
    if (saved)
        PXAssetPool_SetCurrentGroup(saved);
    if (!f)
        return nullptr;
    f->CopyFrom(*builtIn);
    // The target is written after the copy, so it stands whatever the built-in carried. No
    // reference to it is taken here.
    f->m_user = target;
    f->DropRef();
    return f;
}

namespace {
tMLKeySink g_mlFuncKeySink = nullptr;
}  // namespace

void MenuLib_SetKeySink(tMLKeySink sink)
{
    g_mlFuncKeySink = sink;
}

void MenuLib_KeyboardInsertKey(int32_t key)
{
    // Keys are dropped while no sink is set.
    if (g_mlFuncKeySink)
        g_mlFuncKeySink(key);
}
