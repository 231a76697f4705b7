#pragma once
// The engine's PNG reader, with its own inflate. PXGenericPngDecoder reads the
// chunks and inflates the image data, handing every byte to PutByte (in runs
// through PutBytes); PXRawPngDecoder undoes the row filters and interlace and
// writes 32-bit RGBA pixels (red, green, blue, alpha in memory, rows from the
// top).

#include <cstddef>
#include <cstdint>
#include <vector>

// Results of every decoder operation.
enum : int32_t {
    kPXPng_Ok = 0,
    kPXPng_Requirements = 1,  // the image header does not meet the requirements
    kPXPng_NoMemory = 2,
    kPXPng_Bad = 3,           // malformed or unsupported data
};

// Images must hold fewer pixels than this (the pixel byte count stays in 32 bits).
constexpr int64_t kPXPng_MaxPixels = int64_t(1) << 26;

class PXGenericPngDecoder {
public:
    PXGenericPngDecoder();
    virtual ~PXGenericPngDecoder();
    PXGenericPngDecoder(const PXGenericPngDecoder&) = delete;
    PXGenericPngDecoder& operator=(const PXGenericPngDecoder&) = delete;

    virtual int32_t BeginImage();
    virtual int32_t PutByte(uint8_t byte);
    virtual int32_t EndImage();
    // A run of decompressed bytes; the base version hands them to PutByte one by one.
    virtual int32_t PutBytes(const uint8_t* bytes, size_t count);

    // Reads and decodes one file through the engine file system. A file that
    // cannot be opened is an error.
    int32_t Decode(const char* path);
    // The same for a file already in memory.
    int32_t DecodeMemory(const void* data, size_t size);

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_bitDepth = 0;
    int32_t m_colourType = 0;
    int32_t m_compressionMethod = 0;
    int32_t m_filterMethod = 0;
    int32_t m_interlaceMethod = 0;
    int32_t m_paletteCount = 0;
    uint8_t* m_palette = nullptr;  // entry count x {red, green, blue, alpha}
    int32_t m_key[3] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    int32_t m_gamma = 100000;

private:
    int32_t Inflate(const uint8_t* data, size_t size);
    void FreePalette();
};

class PXRawPngDecoder : public PXGenericPngDecoder {
public:
    PXRawPngDecoder() = default;
    ~PXRawPngDecoder() override;

    int32_t BeginImage() override;
    int32_t PutByte(uint8_t byte) override;
    int32_t PutBytes(const uint8_t* bytes, size_t count) override;

    // Hands the pixel buffer to the caller (free with VRMem_Free).
    uint8_t* TakePixels();

    int32_t m_imageWidth = 0;
    int32_t m_imageHeight = 0;
    uint8_t* m_pixels = nullptr;
    int32_t m_ownsPixels = 0;  // 0: the destructor leaves the pixel buffer alone

private:
    void StartPass();
    void FinishRow();

    int32_t m_filter = 0;
    int32_t m_column = -1;    // bytes gathered in the current row; -1 awaits the filter byte
    int32_t m_row = 0;        // within the image or the current pass
    int32_t m_pass = 1;       // 1 to 7 with interlace; 8 when every row is in
    int32_t m_passWidth = 0;
    int32_t m_passHeight = 0;
    int32_t m_rowBytes = 0;
    int32_t m_pixelBytes = 1; // bytes per pixel for the filters
    uint8_t* m_rows = nullptr;  // current and previous row, one allocation
    uint8_t* m_current = nullptr;
    uint8_t* m_previous = nullptr;
};

// Stores each requirement unless it is -2; -1 means none. A grey-or-palette
// switch other than -1 refuses colour types 2, 4 and 6.
void PXPng_SetRequirements(int32_t width, int32_t height, int32_t greyOrPalette);

// Decodes a PNG file in memory to texels 0xAARRGGBB (A8R8G8B8 in memory),
// rows from the top; false when the decoder gives anything but success.
bool PXPng_DecodeTexels(const void* data, size_t size, int32_t* width, int32_t* height, std::vector<uint32_t>* texels);

// Hands PXPng_DecodeTexels down to the platform's texture functions.
void PXPng_InstallImageDecoder();
