/*
 * Keeps lists of function and user data pairs and calls a list's entries in turn until one returns
 * non-zero. One mutex guards the lists, and a fire lets go of it around each call, so other code
 * can add or remove entries meanwhile. Removal therefore only marks a node while m_firing is above
 * zero, and the nodes are freed once the last fire on that list ends. Each list also links itself
 * into a chain that starts at g_firstList.
 */
#include "PXCallBack.h"

#include "PXThread.h"

#include <new>

struct tPXCallBackNode {
    tPXCallBackNode* next;
    void* userData;
    tPXCallBackFn function;
    bool removed;  // unlinked once no fire walks the list
};

namespace {

// Created on first use and never destroyed, so lists torn down during static
// destruction can still take it.
tPXMutex& CallbackMutex()
{
    static tPXMutex* mutex = new tPXMutex("CallbackMutex");
    return *mutex;
}

// Changed only by the thread that holds the mutex: raised after locking, lowered before unlocking.
int g_lockDepth = 0;
tPXCallBackList* g_firstList = nullptr;

}  // namespace

void PXCallBack_Lock()
{
    CallbackMutex().Lock(1);
    ++g_lockDepth;
}

void PXCallBack_Unlock()
{
    --g_lockDepth;
    CallbackMutex().Unlock();
}

tPXCallBackList::tPXCallBackList()
{
    PXCallBack_Lock();
    m_nextList = g_firstList;
    g_firstList = this;
    PXCallBack_Unlock();
}

tPXCallBackList::~tPXCallBackList()
{
    PXCallBack_Clear(*this);
    PXCallBack_Lock();
    // Walks the links rather than the lists, so taking out the first list and a later one is the
    // same assignment.
    for (tPXCallBackList** p = &g_firstList; *p; p = &(*p)->m_nextList) {
        if (*p == this) {
            *p = m_nextList;
            break;
        }
    }
    PXCallBack_Unlock();
}

int tPXCallBackList::Count() const
{
    PXCallBack_Lock();
    int n = 0;
    for (const tPXCallBackNode* node = m_head; node; node = node->next)
        if (!node->removed)
            ++n;
    PXCallBack_Unlock();
    return n;
}

// Unlinks and frees the nodes marked during fires; caller holds the lock.
void PurgeRemoved(tPXCallBackList& list)
{
    // Fires can be nested or run on several threads, and each may stand on a node, so nothing is
    // freed until the count is back to zero.
    if (list.m_firing != 0 || !list.m_hasRemoved)
        return;
    tPXCallBackNode** link = &list.m_head;
    while (*link) {
        tPXCallBackNode* node = *link;
        if (node->removed) {
            *link = node->next;
            delete node;
        } else {
            // The link moves on only past a node that stays; after a delete it already leads to
            // the next candidate.
            link = &node->next;
        }
    }
    list.m_hasRemoved = false;
}

bool PXCallBack_Add(tPXCallBackList& list, tPXCallBackFn function, void* userData)
{
    tPXCallBackNode* node = new (std::nothrow) tPXCallBackNode{nullptr, userData, function, false};
    if (!node)
        return false;
    PXCallBack_Lock();
    // Nodes go in at the head, so adding A then B fires B first. A node added during a fire is not
    // reached by that fire, whose walk has already left the head. Duplicates are accepted, and
    // each Remove takes out one of them, the latest added.
    node->next = list.m_head;
    list.m_head = node;
    PXCallBack_Unlock();
    return true;
}

void PXCallBack_Remove(tPXCallBackList& list, tPXCallBackFn function, void* userData)
{
    PXCallBack_Lock();
    for (tPXCallBackNode* node = list.m_head; node; node = node->next) {
        if (!node->removed && node->function == function && node->userData == userData) {
            // Nodes are only marked while a fire walks the list; the walk
            // skips them and the last fire to finish frees them.
            node->removed = true;
            list.m_hasRemoved = true;
            break;
        }
    }
    PurgeRemoved(list);
    PXCallBack_Unlock();
}

int32_t PXCallBack_Fire(tPXCallBackList& list, void* argument)
{
    PXCallBack_Lock();
    ++list.m_firing;
    int32_t result = 0;
    for (tPXCallBackNode* node = list.m_head; node; node = node->next) {
        if (node->removed)
            continue;
        const tPXCallBackFn function = node->function;
        void* const userData = node->userData;
        PXCallBack_Unlock();
        result = function ? function(argument, userData) : 0;
        // The lock is taken again before node->next is read, since another thread may be changing
        // the list.
        PXCallBack_Lock();
        // `node` is still allocated: removals during a fire only mark it.
        if (result != 0)
            break;
    }
    --list.m_firing;
    PurgeRemoved(list);
    PXCallBack_Unlock();
    return result;
}

void PXCallBack_Clear(tPXCallBackList& list)
{
    PXCallBack_Lock();
    for (tPXCallBackNode* node = list.m_head; node; node = node->next) {
        node->removed = true;
        list.m_hasRemoved = true;
    }
    PurgeRemoved(list);
    PXCallBack_Unlock();
}

// The constructors of these lists only need g_firstList and the mutex; the first is set before any
// constructor runs and the second is made on demand, so the order of static construction across
// files does not matter.
tPXCallBackList PXCallBack_MountList;
tPXCallBackList PXCallBack_KeyDownList;
tPXCallBackList PXCallBack_QuitList;
tPXCallBackList PXCallBack_ActivateList;
tPXCallBackList PXCallBack_FrameList;
tPXCallBackList PXCallBack_DeviceList;
tPXCallBackList PXCallBack_DisplayChangeList;
tPXCallBackList PXCallBack_WindowList;
tPXCallBackList PXCallBack_MenuList;
tPXCallBackList PXCallBack_MenuInputList;
tPXCallBackList PXCallBack_MenuInputReleaseList;
tPXCallBackList PXCallBack_SoundList;
