#pragma once
// The credits screen: a two-column list read from "credits.txt" (16-bit
// little-endian text with its byte-order mark) that scrolls by itself and
// goes back once it has reached its end.
//
// A line "hN." (N from 1 to 8) is a heading of style N; a line ":key:" shows
// the credits table's text of the key; consecutive lines of one style pair
// into the two columns of a row.

#include <cstddef>
#include <cstdint>
#include <vector>

class tMLDS;
class tMLScreen;
class tMLStyle;

class tCreditsList {
public:
    struct tRow {
        int32_t first = -1;   // entry offsets in the store
        int32_t second = -1;  // -1: a row of one column
    };

    // Reads a whole file; false (with a debug line, the list left empty)
    // when it lacks the byte-order mark or has an odd length. `lookup`
    // gives the text of a ":key:" line (null or a missing key: the key).
    bool Read(const uint8_t* data, size_t size, const char* (*lookup)(const char* key));
    void Clear();

    int32_t GetRowCount() const { return int32_t(m_rows.size()); }
    const tRow& GetRow(int32_t i) const { return m_rows[size_t(i)]; }
    // An entry's style (0..8) and text.
    int32_t GetStyle(int32_t entry) const;
    const char* GetText(int32_t entry) const;
    size_t GetStoreSize() const { return m_store.size(); }

private:
    void Add(uint8_t style, size_t length);

    std::vector<char> m_store;
    size_t m_used = 0;
    std::vector<tRow> m_rows;
    int32_t m_waiting = -1;
};

class tScreenCreditsMenu {
public:
    class tScreenCreditsMenuDS;
    static constexpr int32_t kStyles = 10;

    static void Init();
    static void BindScreen();
    static void LoadCredits();
    static void SetScrolling(bool start);
    static void OnGainFocus(tMLScreen* screen);
    static void OnPostReadInput();
    // The lookup of ":key:" lines (the game main installs the credits table's).
    static void SetKeyLookup(const char* (*lookup)(const char* key));
    static const tCreditsList& GetList();
    static tMLDS* GetDS();
};
