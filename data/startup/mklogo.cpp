// Writes the demo start-up pictures: 24-bit .bmp files drawn from simple
// shapes, so no binary picture lives in the repository.
//   mklogo <out.bmp> <style 0|1>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const int style = std::atoi(argv[2]);
    const int w = style == 0 ? 320 : 400, h = style == 0 ? 240 : 160;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            const float fx = float(x) / float(w), fy = float(y) / float(h);
            // Sky over a green with a flag on it.
            float r = 0.35f + 0.3f * fy, g = 0.6f + 0.2f * fy, b = 0.95f - 0.3f * fy;
            const float hill = 0.62f + 0.08f * std::sin(fx * 6.2831f * (style ? 2.0f : 1.0f));
            if (fy > hill) {
                r = 0.15f;
                g = 0.55f + 0.2f * (fy - hill);
                b = 0.2f;
            }
            const float dx = fx - 0.5f, dy = fy - (hill + 0.04f);
            if (dx * dx * 4.0f + dy * dy * 16.0f < 0.004f) {
                r = 0.9f;
                g = 0.95f;
                b = 0.9f;
            }
            if (std::fabs(fx - 0.55f) < 0.006f && fy > hill - 0.3f && fy < hill) {
                r = g = b = 0.95f;
            }
            if (fx > 0.556f && fx < 0.62f && fy > hill - 0.3f && fy < hill - 0.22f) {
                r = style ? 0.95f : 0.9f;
                g = style ? 0.8f : 0.1f;
                b = 0.1f;
            }
            p[0] = uint8_t(r * 255.0f);
            p[1] = uint8_t(g * 255.0f);
            p[2] = uint8_t(b * 255.0f);
        }
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (!f)
        return 1;
    const uint32_t row = uint32_t(w) * 3, padded = (row + 3) & ~3u, size = padded * uint32_t(h);
    uint8_t header[54] = {'B', 'M'};
    auto put = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = uint8_t(v >> (8 * i));
    };
    put(2, 54 + size);
    put(10, 54);
    put(14, 40);
    put(18, uint32_t(w));
    put(22, uint32_t(h));
    header[26] = 1;
    header[28] = 24;
    put(34, size);
    std::fwrite(header, 1, 54, f);
    std::vector<uint8_t> line(padded, 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            line[size_t(x) * 3 + 0] = p[2];
            line[size_t(x) * 3 + 1] = p[1];
            line[size_t(x) * 3 + 2] = p[0];
        }
        std::fwrite(line.data(), 1, padded, f);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
