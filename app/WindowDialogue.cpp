#include "app/WindowDialogue.h"

#include "login/Logowanie.h"
#include "platform/events/MessageWindow.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/QtText.h"
#include "waitmessage/Waitmessage.h"

#include <QLineEdit>

namespace app {

WindowDialogue::WindowDialogue(TWaitMessage* komunikat)
    : FKomunikat(komunikat), FProgress(komunikat) {}

std::optional<std::string> WindowDialogue::Login(db::TTable&) {
    // The dialog reads the staff table it was made with, the main window's.
    if (!FLogowanie->Execute())
        return std::nullopt;
    return platform::FromQString(FLogowanie->Edit1->text());
}

bool WindowDialogue::Ask(RunQuestion, const std::string& text, const std::string& caption,
                         int flags) {
    return platform::MessageBox(text, caption, flags) == platform::IDYES;
}

void WindowDialogue::Box(const std::string& text, const std::string& caption, int flags) {
    platform::MessageBox(text, caption, flags);
}

void WindowDialogue::Wait(const std::string& text) {
    FKomunikat->setMessage(text);
    // Shown once; a later text only replaces the one shown.
    if (!FKomunikat->getVisible())
        FKomunikat->setVisible(true);
    platform::ProcessMessages();
}

void WindowDialogue::StopWaiting() {
    FKomunikat->setVisible(false);
}

} // namespace app
