#pragma once
// tCGHash: the framework's 32-bit name id. Names are hashed once and only the
// value is kept; the text is gone, so GetName is always "".

#include <cstdint>

class tCGHash {
public:
    constexpr tCGHash() = default;
    constexpr explicit tCGHash(const char* name) : m_value(HashString(tCGHash(), name).m_value) {}
    constexpr tCGHash(const tCGHash&) = default;
    constexpr tCGHash& operator=(const tCGHash&) = default;

    // Continues the hash from seed over name: rotate left by 5, then XOR the
    // byte sign-extended; only ASCII a..z are folded to capitals.
    static constexpr tCGHash HashString(tCGHash seed, const char* name)
    {
        uint32_t h = seed.m_value;
        if (name) {
            for (const char* p = name; *p; ++p) {
                int32_t c = static_cast<int8_t>(static_cast<unsigned char>(*p));
                if (c >= 'a' && c <= 'z')
                    c -= 32;
                h = (h << 5) ^ (h >> 27) ^ static_cast<uint32_t>(c);
            }
        }
        return FromValue(h);
    }

    // An id from a value kept elsewhere (a saved id, a debug view).
    static constexpr tCGHash FromValue(uint32_t value)
    {
        tCGHash h;
        h.m_value = value;
        return h;
    }

    constexpr uint32_t GetValue() const { return m_value; }
    const char* GetName() const { return ""; }

    constexpr bool operator==(const tCGHash& other) const { return m_value == other.m_value; }
    constexpr bool operator!=(const tCGHash& other) const { return m_value != other.m_value; }
    constexpr bool operator<(const tCGHash& other) const { return m_value < other.m_value; }

private:
    uint32_t m_value = 0;
};

static_assert(sizeof(tCGHash) == 4);

// The null id. Constant-initialised, so no start-up step has to run first.
inline constexpr tCGHash CGHash_Null{};
