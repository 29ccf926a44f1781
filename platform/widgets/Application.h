#pragma once
// The application object: its title, the application-modal message box and
// the standard display of an exception that escapes an event handler. The
// message loop itself (ProcessMessages, Terminate) is platform/events.

#include <string>
#include <vector>

class QString;

namespace platform {

// Message box flags and answers, with their Windows values.
enum : int {
    MB_OK = 0x00,
    MB_OKCANCEL = 0x01,
    MB_YESNOCANCEL = 0x03,
    MB_YESNO = 0x04,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100, // the second button is the default, not the first
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// The executable's file name, as text to show: the caption of the standard
// exception display.
std::string ApplicationTitle();

// An application-modal box with a Windows-1250 text and caption; flags hold
// the Windows button set (low four bits) and icon (next four bits). The first
// button is the default, so Enter answers it (the second with
// MB_DEFBUTTON2). Escape and the close button answer Cancel, or OK for a box
// with only that; a Yes/No box has no close button and ignores Escape.
// While a window of the application that stays on top is shown, the box
// stays on top too, above it.
// Returns the Windows answer.
// In a terminated application nothing is shown (or recorded) and the answer
// is that of a box closed from its title bar.
int MessageBox(const std::string& text, const std::string& caption, int flags);

// The text of the button that gives an answer (IDOK, IDCANCEL, IDYES,
// IDNO), as the boxes show it: Qt's standard button text, in the language of
// an installed Qt translation. Empty for another answer.
QString MessageBoxButtonText(int answer);

// A box as it was asked for, recorded for tests.
struct MessageBoxCall {
    std::string text;
    std::string caption;
    int flags;
};

// Test support. While answers are queued, each box takes the next one instead
// of being shown. Every box, shown or answered, is recorded.
void PushMessageBoxAnswer(int answer);
void ClearMessageBoxAnswers();
std::vector<MessageBoxCall> TakeMessageBoxCalls();

// The standard exception display: the message, with "." added when its last
// character's code is above that of ".", the application title as caption,
// flags 16. Guard (platform/events) hands it every exception that escapes
// an event handler.
void ShowException(const std::string& message);

// A line the standard display shows under every message: what the person
// does next (Windows-1250). Empty, the default: none.
void SetExceptionAdvice(std::string line);

} // namespace platform
