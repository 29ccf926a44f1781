#include "app/WaitWindowProgress.h"

#include "platform/base/Win1250.h"
#include "platform/events/MessageWindow.h"
#include "platform/widgets/Application.h"
#include "waitmessage/Waitmessage.h"

namespace app {

void WaitWindowProgress::Progress(const std::string& text) {
    if (FKomunikat)
        FKomunikat->setMessage(text);
}

void WaitWindowProgress::Pump() {
    if (FKomunikat)
        platform::ProcessMessages();
}

void WaitWindowProgress::Failed(const std::string& message) {
    platform::MessageBox(platform::Pl("Wystąpił błąd podczas pobierania danych z serwera\n") +
                             message + "\n",
                         "Uwaga", platform::MB_OK | platform::MB_ICONWARNING);
}

} // namespace app
