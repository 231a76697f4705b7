#pragma once
// The menus' function registry: documents name functions by asset path
// ("//Menulib/FGoTo", a screen's "EventOpenScreen"), and code binds a
// function, or a script function's name, to the path. A function asset's
// type code is its signature, so a lookup finds only a function of the
// right shape.

#include "PXAsset.h"

#include <cstdint>
#include <string>

class tMLBaseControl;
class tMLScreen;

// Type codes of a signature's positions.
enum : uint32_t {
    kMLFuncVoid = 0,
    kMLFuncBool = 1,
    kMLFuncUint32 = 2,
    kMLFuncSint32 = 3,
    kMLFuncPointer = 0xA,
    kMLFuncAction = 0xB,
    kMLFuncControl = 0xC,
};
// 0x5A000000 plus the result type in bits 0-3 and parameters 1-4 above it.
constexpr uint32_t MLFunc_Signature(uint32_t result, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4)
{
    return 0x5A000000u | (result & 15u) | (p1 & 15u) << 4 | (p2 & 15u) << 8 | (p3 & 15u) << 12 | (p4 & 15u) << 16;
}
constexpr uint32_t kMLActionSignature =
    MLFunc_Signature(kMLFuncVoid, kMLFuncControl, kMLFuncControl, kMLFuncAction, kMLFuncSint32);
constexpr uint32_t kMLRenderSignature = MLFunc_Signature(kMLFuncBool, kMLFuncControl, kMLFuncUint32, 0, 0);
constexpr uint32_t kMLScreenEventSignature =
    MLFunc_Signature(kMLFuncPointer, kMLFuncPointer, kMLFuncSint32, kMLFuncPointer, kMLFuncPointer);
// A style's transition-delay function (control, scaled step, delay tick)
// and transition function (control, draw frame).
constexpr uint32_t kMLTransitionDelaySignature =
    MLFunc_Signature(kMLFuncVoid, kMLFuncControl, kMLFuncSint32, kMLFuncUint32, 0);
constexpr uint32_t kMLTransitionSignature = MLFunc_Signature(kMLFuncVoid, kMLFuncControl, kMLFuncPointer, 0, 0);
static_assert(kMLTransitionDelaySignature == 0x5A0023C0u);
static_assert(kMLTransitionSignature == 0x5A000AC0u);
static_assert(kMLActionSignature == 0x5A03BCC0u);
static_assert(kMLRenderSignature == 0x5A0002C1u);
static_assert(kMLScreenEventSignature == 0x5A0AA3AAu);

// The readable name of a signature: "MLFuncGeneric void (tMLBaseControl*,...)".
std::string MLFunc_SignatureName(uint32_t signature);

// Action codes the library passes.
enum : int32_t {
    kMLActionActivate = 0,
    kMLActionInfo = 1,
    kMLActionHover = 2,
    kMLActionToolTip = 3,
    kMLActionSelect = 5,
    kMLActionLostHighlight = 6,
    kMLActionMove = 9,
    kMLActionEnter = 11,
    kMLActionEachFrame = 16,
};

// A script function call: the function's name, then for an action the
// control, its action code and slot, for a screen event (`screenEvent`) its
// argument a; for a render function the control and its flags as the code.
// The game installs the script layer's caller; without one, script names
// call nothing.
using tMLScriptCaller = bool (*)(const char* name, tMLBaseControl* control, int32_t a, int32_t b, bool screenEvent);
void MLFunc_SetScriptCaller(tMLScriptCaller caller);
tMLScriptCaller MLFunc_GetScriptCaller();

// A function asset: a plain function, or one taking user data last, or a
// script function's name.
template <uint32_t Signature, class R, class... A>
class tMLFunc : public tPXAsset {
public:
    using tFn = R (*)(A...);
    using tUserFn = R (*)(A..., void*);
    class tType : public tPXAsset::tType {
    public:
        tType() : tPXAsset::tType(Signature, Name()) {}
        tPXAsset* Create(const char* name) override { return new tMLFunc(name); }
    };
    static const char* Name()
    {
        static const std::string name = MLFunc_SignatureName(Signature);
        return name.c_str();
    }
    static tType* Type()
    {
        static tType* type = [] {
            static tType t;
            PXAssetPool_RegisterType(&t);
            return &t;
        }();
        return type;
    }
    tPXAsset::tType* GetType() override { return Type(); }

    explicit tMLFunc(const char* name) : tPXAsset(name) {}
    // The function at a path (relative to the current group), created when
    // asked; null when the path holds another signature.
    static tMLFunc* Find(const char* path, bool create)
    {
        Type();
        return static_cast<tMLFunc*>(PXAssetPool_GetAsset(path, Signature, create));
    }

    // Setting a function always forgets the script name.
    void SetFunction(tFn fn)
    {
        m_script.clear();
        m_fn = fn;
        m_userFn = nullptr;
    }
    void SetUserFunction(tUserFn fn)
    {
        m_script.clear();
        m_userFn = fn;
        m_fn = nullptr;
    }
    void SetScript(const char* name)
    {
        m_script = name ? name : "";
        m_fn = nullptr;
        m_userFn = nullptr;
    }
    // The plain function when set, else the user-data one, else the script
    // name; and the user data.
    void CopyFrom(const tMLFunc& other)
    {
        m_fn = other.m_fn;
        m_userFn = other.m_fn ? nullptr : other.m_userFn;
        m_script = other.m_fn || other.m_userFn ? std::string() : other.m_script;
        m_user = other.m_user;
    }
    const std::string& GetScript() const { return m_script; }
    tFn GetFunction() const { return m_fn; }
    tUserFn GetUserFunction() const { return m_userFn; }

    void* m_user = nullptr;

    tFn m_fn = nullptr;
    tUserFn m_userFn = nullptr;
    std::string m_script;
};

using tMLActionFunc = tMLFunc<kMLActionSignature, void, tMLBaseControl*, tMLBaseControl*, int32_t, int32_t>;
using tMLRenderFunc = tMLFunc<kMLRenderSignature, bool, tMLBaseControl*, uint32_t>;
using tMLScreenEventFunc = tMLFunc<kMLScreenEventSignature, void*, tMLScreen*, int32_t, void*, void*>;
using tMLTransitionDelayFunc = tMLFunc<kMLTransitionDelaySignature, void, tMLBaseControl*, int32_t, uint32_t>;
using tMLTransitionFunc = tMLFunc<kMLTransitionSignature, void, tMLBaseControl*, struct tMLDrawFrame*>;

// Calls: the plain function, else the user-data one, else the script
// function of that name; nothing (null, false) without any.
void MLFunc_Call(tMLActionFunc* f, tMLBaseControl* control, tMLBaseControl* other, int32_t action, int32_t slot);
bool MLFunc_Call(tMLRenderFunc* f, tMLBaseControl* control, uint32_t flags);
void* MLFunc_Call(tMLScreenEventFunc* f, tMLScreen* screen, int32_t a, void* p, void* q);
// A script transition-delay function gets (control, step, delay tick); a
// script transition function the control alone (no frame).
void MLFunc_Call(tMLTransitionDelayFunc* f, tMLBaseControl* control, int32_t step, uint32_t delayTick);
void MLFunc_Call(tMLTransitionFunc* f, tMLBaseControl* control, struct tMLDrawFrame* frame);

// Bindings by path: the action keeps the function as its user-data form,
// the render function as its plain form. Both return the asset.
tMLActionFunc* MenuLib_BindAction(const char* path, tMLActionFunc::tUserFn fn);
tMLRenderFunc* MenuLib_BindRenderFunction(const char* path, tMLRenderFunc::tFn fn);
// The function types, registered with the asset pool (render, screen
// event, action).
void MLFunc_RegisterTypes();
// Binds the library's built-in actions ("//Menulib/FGoTo"...).
void MLFunc_BindBuiltIns();
