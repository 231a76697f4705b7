#pragma once
// The forest's handle on one device texture. Every texture is entered in one
// program-wide cache keyed by name with a reference count, so trees naming
// the same file share one texture, released when its last holder lets go.
// A texture that cannot be loaded is replaced by the shared 4 x 4 "white".

#include <cstdint>
#include <string>

#include "Platform/D3D9/D3D9Interfaces.h"

class CArbTexture {
public:
    CArbTexture() = default;
    ~CArbTexture();
    CArbTexture(const CArbTexture&) = delete;
    CArbTexture& operator=(const CArbTexture&) = delete;

    // The device of every texture; set before any load.
    static void SetDevice(plat::d3d::Device* device);
    static plat::d3d::Device* GetDevice();

    // An image file read through the engine's file systems, with a complete
    // mip chain. False (holding "white") for a missing or undecodable file.
    // An object that already holds a texture gives it back first.
    bool Load(const char* fileName, bool smoothMin, bool smoothMag);
    // A 4 x 4 texture of one colour, 0xRRGGBBAA.
    bool Load(const char* name, uint32_t colour);
    bool LoadWhite();
    void Unload();

    // Fixed-function binding: texture, min/mip and mag filters, and on
    // stages past 0 the MODULATE colour operation.
    void Bind(uint32_t stage) const;
    static void Unbind(uint32_t stage);

    plat::d3d::Texture* GetTexture() const { return m_pTexture; }
    const std::string& GetName() const { return m_name; }
    int GetMinFilter() const { return m_minFilter; }
    int GetMagFilter() const { return m_magFilter; }

    // Entries of the cache (0 when it is absent); for tests and reports.
    static int CacheSize();

private:
    std::string m_name;
    plat::d3d::Texture* m_pTexture = nullptr;
    int m_minFilter = 2;
    int m_magFilter = 2;
};
