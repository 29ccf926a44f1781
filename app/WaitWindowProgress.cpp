/*
 * Sends the import's progress text to the wait window and shows its failure in a warning box. With
 * no window, Progress and Pump do nothing, but the failure box still shows.
 */
#include "app/WaitWindowProgress.h"

#include "app/NextStep.h"
#include "app/UpdateRun.h"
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
    // Messages are pumped only when a window exists; with none, Pump returns at once.
    if (FKomunikat)
        platform::ProcessMessages();
}

// The box text is the import's failure text, followed by the next step chosen from the failure
// itself.
void WaitWindowProgress::Failed(const std::exception& failure) {
    platform::MessageBox(
        WithNextStep(UpdateRun::ImportFailureText(failure.what()), NextStepAfterImport(failure)),
        "Uwaga", platform::MB_OK | platform::MB_ICONWARNING);
}

} // namespace app
