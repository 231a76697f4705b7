#pragma once
// The shell object: language and locality, the three localised text tables
// the game reads through it, and the start-up screens shown while the
// loading manager works through the start-up stages.

#include <cstddef>
#include <cstdint>

class tPXText;
class tLMFile;

struct tKSStartupItem {
    char name[128];
    uint32_t skipMask;
    uint32_t duration;  // ms; 0: the name is a movie
    uint32_t fadeIn;    // ARGB
    uint32_t fadeOut;
    tLMFile* image;
};

// Parses a start-up list: the item count, then "name,duration,skip[,in[,out]]"
// tokens (colours RRGGBBAA in the file). Returns the items filled, at most
// `capacity`; names are cut to fit.
int32_t KSMain_ParseStartupList(const char* text, size_t size, tKSStartupItem* items, int32_t capacity,
                                int32_t* declared);
bool KSMain_IsInList(const char* list, const char* code);

class tKSStartupSequence;

// Drawn over the start-up picture on every frame an item holds the screen.
using tKSDrawCallback = void (*)(void* data);

class tKSMain {
public:
    static tKSMain* Get();
    // Forgets the instance (tests).
    static void Destroy();

    // Never null: an empty table answers every key with the key itself.
    tPXText* GetFrontEndTextTable() const { return m_frontEnd; }
    tPXText* GetTrcTextTable() const { return m_trc; }
    tPXText* GetCreditsTextTable() const { return m_credits; }
    const char* GetLanguageCode() const { return m_languageCode; }
    int32_t GetLanguage() const { return m_language; }
    int32_t GetLocality() const { return m_locality; }
    bool SkipLogos() const { return m_skipLogos != 0; }
    bool StartupDone() const { return m_startupDone != 0; }

    void LoadLocalSettings();
    void SelectLanguage();
    bool TryLanguage(int32_t language);
    void ShowStartupScreens();
    bool WaitStartupScreens();

    // The draw callback the next start-up sequence runs (null: none).
    void SetStartupDrawCallback(tKSDrawCallback callback, void* data);

    // Images shown and items stepped by the last sequence (tests).
    int32_t ShownItems() const { return m_shownItems; }
    // Movie items that started playing.
    int32_t ShownMovies() const { return m_shownMovies; }

private:
    tKSMain();
    ~tKSMain();
    friend class tKSStartupSequence;

// Drawn over the start-up picture on every frame an item holds the screen.
using tKSDrawCallback = void (*)(void* data);
    static int32_t StartupTask(struct tLMLoadRecord* record);
    static int32_t LoadingPump(void* argument, void* userData);
    static void WaitCallback(int32_t argument, void* sequence);

    tPXText* m_frontEnd;
    tPXText* m_trc;
    tPXText* m_credits;
    char m_languageCode[12] = {};
    int32_t m_language = -1;
    int32_t m_locality = -1;
    tKSStartupSequence* m_sequence = nullptr;
    uint8_t m_widescreen = 0;
    uint8_t m_skipLogos = 0;
    uint8_t m_settingsLoaded = 0;
    uint8_t m_languageSelected = 0;
    uint8_t m_startupDone = 0;
    int32_t m_shownItems = 0;
    int32_t m_shownMovies = 0;
    tKSDrawCallback m_drawCallback = nullptr;
    void* m_drawData = nullptr;
};
