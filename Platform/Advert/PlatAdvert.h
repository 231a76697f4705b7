#pragma once
// The advertising library: an outside engine that serves advert pictures and
// videos for named slots and wants to hear where and how each is seen. The
// game reaches it only through GetDFEngine and the numbered operations of the
// two interfaces below (each operation's number is in its comment).
//
// No such library is installed on this platform: GetDFEngine answers with
// the engine a host installed (SetDFEngine), else null, and the game runs
// without adverts. Tests install a scripted engine.

#include <cstdint>

namespace plat::advert {

// The start-up record of Initialise. The library's own record carried 32-bit
// pointers and wide paths; here the fields are native and the paths UTF-8.
struct StartUp {
    const char* userRoot = nullptr;  // the user's data folder + "/DFUserRoot"
    const char* tempFolder = nullptr;
    void* (*allocate)(uint32_t size) = nullptr;
    void (*free)(void* pointer) = nullptr;
    const char* applicationId = nullptr;  // six decimal digits
    int32_t constant7 = 7;
    const char* version = "1.0";
};

// What an advert object is asked to be.
struct ObjectRequest {
    int32_t zero = 0;
    int32_t kind = 0;  // 0 picture, 1 video
    int32_t type = 0;  // the slot's type; 8 for a video
    int32_t width = 0;
    int32_t height = 0;
    int32_t zero2 = 0;
    int32_t zero3 = 0;
};
static_assert(sizeof(ObjectRequest) == 28);

struct PictureInfo {
    int32_t format = 0;  // 5: the engine's format 8, anything else its 9
    int32_t width = 0;
    int32_t height = 0;
};

// The data of an event report (object operation 3).
struct Event {
    float value = 0.0f;
    void* data = nullptr;
};

// Results of the operations: negative is a failure.
constexpr int32_t kOk = 0;
constexpr int32_t kNoPicture = -38;

class Object {
public:
    virtual ~Object() = default;
    virtual int32_t VideoFileName(char* buffer, int32_t size) = 0;                 // 1: 0 on success
    virtual int32_t Update(int32_t zero, const Event* event) = 0;                  // 3
    virtual int32_t CopyLevel(void* destination, int32_t level, int32_t width, int32_t height, int32_t pitch,
                              int32_t zero) = 0;                                    // 4
    virtual int32_t LevelCount(int32_t* count) = 0;                                // 5
    virtual int32_t GetPictureInfo(int32_t level, PictureInfo* info) = 0;          // 6
    virtual const char* Name() = 0;                                                // 11
    virtual int32_t VideoCheck() = 0;                                              // 14: non-zero, unplayable
    virtual int32_t SetBounds(const float min[4], const float max[4]) = 0;         // 19
    virtual int32_t SetNormal(const float normal[4]) = 0;                          // 20
    virtual int32_t SetPlacement(const float matrix[16]) = 0;                      // 21
    virtual int32_t VideoState() = 0;                                              // 22: 1 ready
};

class Engine {
public:
    virtual ~Engine() = default;
    virtual int32_t Initialise(uint32_t version, const StartUp& record) = 0;       // 1
    virtual void Shutdown() = 0;                                                   // 2
    virtual int32_t CreateObject(const char* name, int32_t zero, const ObjectRequest& request,
                                 Object** object) = 0;                             // 4
    virtual int32_t UnloadZone(const char* zone) = 0;                              // 6
    virtual int32_t Render() = 0;                                                  // 8
    virtual int32_t LoadZone(const char* zone) = 0;                                // 9
    virtual int32_t FreeZone(const char* zone) = 0;                                // 10
    virtual int32_t SetView(const float matrix[16]) = 0;                           // 14
    virtual int32_t SetProjection(const float matrix[16]) = 0;                     // 15
};

// The version Initialise is called with.
constexpr uint32_t kVersion = 0x4050000u;

// The library's engine, or null when there is none.
Engine* GetDFEngine();
// The engine GetDFEngine answers with from now on (null: none). The caller
// keeps it alive while the game may use it.
void SetDFEngine(Engine* engine);

}  // namespace plat::advert
