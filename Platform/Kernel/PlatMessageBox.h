#pragma once
// Kernel stand-in: message boxes. The text always goes to stderr; when the
// window layer has a display up it installs a presenter that shows a real
// box. Tests install a recorder.

namespace plat {

enum class MessageBoxIcon { None, Error, Warning, Information, Question };

using MessageBoxPresenter = void (*)(const char* text, const char* caption);
// Asks a yes/no question; true for yes.
using MessageBoxAsker = bool (*)(const char* text, const char* caption, MessageBoxIcon icon);

// Shows a box with one OK button and returns when it is dismissed.
void MessageBox(const char* text, const char* caption);

// Shows a box with Yes and No buttons and the icon; true when Yes was
// chosen. Without an asker (no display) the answer is `answerWithoutBox`.
bool MessageBoxYesNo(const char* text, const char* caption, MessageBoxIcon icon, bool answerWithoutBox);

// Installs the presenter (null removes it); returns the previous one.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);
MessageBoxAsker SetMessageBoxAsker(MessageBoxAsker asker);

}  // namespace plat
