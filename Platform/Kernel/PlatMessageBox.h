#pragma once
// Kernel stand-in: message boxes. The text always goes to stderr; when the
// window layer has a display up it installs a presenter that shows a real
// box. Tests install a recorder.

namespace plat {

using MessageBoxPresenter = void (*)(const char* text, const char* caption);

// Shows a box with one OK button and returns when it is dismissed.
void MessageBox(const char* text, const char* caption);

// Installs the presenter (null removes it); returns the previous one.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

}  // namespace plat
