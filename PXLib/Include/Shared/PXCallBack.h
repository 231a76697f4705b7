#pragma once
// Engine callback lists: (function, user data) pairs fired newest first until
// one returns non-zero. One mutex, "CallbackMutex", guards every list; it is
// released around each call, so callbacks may add to or remove from any list,
// themselves and their neighbours included.

#include <cstdint>

using tPXCallBackFn = int32_t (*)(void* argument, void* userData);

struct tPXCallBackNode;

class tPXCallBackList {
public:
    tPXCallBackList();
    ~tPXCallBackList();
    tPXCallBackList(const tPXCallBackList&) = delete;
    tPXCallBackList& operator=(const tPXCallBackList&) = delete;

    // Number of live callbacks (for tests and debug views).
    int Count() const;

private:
    friend bool PXCallBack_Add(tPXCallBackList&, tPXCallBackFn, void*);
    friend void PXCallBack_Remove(tPXCallBackList&, tPXCallBackFn, void*);
    friend int32_t PXCallBack_Fire(tPXCallBackList&, void*);
    friend void PXCallBack_Clear(tPXCallBackList&);
    friend void PurgeRemoved(tPXCallBackList&);

    tPXCallBackNode* m_head = nullptr;
    tPXCallBackList* m_nextList = nullptr;
    int m_firing = 0;        // fires in progress on this list
    bool m_hasRemoved = false;
};

bool PXCallBack_Add(tPXCallBackList& list, tPXCallBackFn function, void* userData);
void PXCallBack_Remove(tPXCallBackList& list, tPXCallBackFn function, void* userData);
int32_t PXCallBack_Fire(tPXCallBackList& list, void* argument);
void PXCallBack_Clear(tPXCallBackList& list);
void PXCallBack_Lock();
void PXCallBack_Unlock();

// The engine's lists that are fired.
extern tPXCallBackList PXCallBack_MountList;     // file-system set-up, once
extern tPXCallBackList PXCallBack_KeyDownList;   // each key-down message
extern tPXCallBackList PXCallBack_QuitList;      // quit message / application teardown
extern tPXCallBackList PXCallBack_ActivateList;  // argument: int32_t*, 1 active, 0 inactive
extern tPXCallBackList PXCallBack_FrameList;     // end of each frame
extern tPXCallBackList PXCallBack_DeviceList;    // after a device reset
extern tPXCallBackList PXCallBack_DisplayChangeList;  // argument: int32_t*, after a size or mode change
extern tPXCallBackList PXCallBack_WindowList;    // window messages
extern tPXCallBackList PXCallBack_MenuList;      // menu screens
extern tPXCallBackList PXCallBack_MenuInputList; // menu players' pressed buttons changed
extern tPXCallBackList PXCallBack_MenuInputReleaseList; // released buttons changed
extern tPXCallBackList PXCallBack_SoundList;     // sound interface
