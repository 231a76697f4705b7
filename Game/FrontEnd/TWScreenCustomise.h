#pragma once
// The customise screen: the current profile's golfer, dressed option by
// option and colour by colour on player 0's character (shown live as a 3D
// image), its handedness and the profile's name. Confirming keeps the look
// in the profile; leaving otherwise puts the character back as it was.

#include "Game/DB/TWAppearanceDB.h"

#include <cstdint>

class tMLBaseControl;
class tMLDS;
class tMLScreen;
class tPXBitmap;

class tScreenCustomiseMenu {
public:
    class tCustomiseDS;
    static constexpr int32_t kCategories = 6;
    // The display name: the name with "{" and "[" doubled, at most 46
    // characters.
    static constexpr int32_t kDisplaySize = 47;

    static void Init();
    static void BindScreen();
    static void Enter();
    static void RefreshDS();
    static void ChangeOption(int32_t category, int32_t delta);
    static bool SelectFlat(int32_t category, int32_t index);
    static void RefreshCategory(int32_t category);
    static void ApplyAppearance();
    static void Confirm();
    static void ToggleNameEntry();
    // The text control the name is typed into ("player_name2").
    static void SetNameControl(tMLBaseControl* control);
    static void RenameDialogCallbackFunc(tMLBaseControl* control);
    // The rename question's answer: 2 "answer_yes", anything else keeps the name.
    static void OnRenameAnswer(int32_t answer);
    static void ToggleHand();
    static void ToggleColours();

    // Screen events.
    static void OnOpen();
    static void OnClose();
    static void OnGainFocus(tMLScreen* screen);
    static void OnLoseFocus(tMLScreen* screen);
    static void OnPostScreenReady();
    static void OnPostReadInput();

    // The name buffers: the plain name and its display form.
    static void SetNames(const char* plain);
    static const char* GetPlainName();
    static const char* GetDisplayName();
    static tMLDS* GetDS();
    static const tTWAppearance& GetEdited();
    static int32_t GetFlatIndex(int32_t category);
    static int32_t GetOptionIndex(int32_t category);
    static void SetSelectedCategory(int32_t category);
    static bool IsChanged();
    static bool IsModelUpdatePending();
    static bool IsEditingName();
};

// "{" and "[" written twice; copying stops once `limit` characters are
// written (a doubled character may end one past it).
void Customise_DoubleMarkup(char* out, int32_t outSize, const char* text, int32_t limit);
