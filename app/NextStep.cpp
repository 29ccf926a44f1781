#include "app/NextStep.h"

#include "app/CatalogueCheck.h"
#include "app/CatalogueDownload.h"
#include "db/api/EDBEngineError.h"
#include "net/SocketError.h"
#include "platform/base/Exception.h"
#include "platform/base/Win1250.h"

namespace app {

std::string NextStepLine(NextStep step) {
    using platform::Pl;
    switch (step) {
    case NextStep::WaitForTheOtherRun:
        return Pl("Poczekaj kilka minut, aż tamto stanowisko skończy, i naciśnij Rozpocznij "
                  "ponownie.");
    case NextStep::NothingLeftToDo:
        return Pl("Aktualizacja jest już zrobiona: nic więcej nie trzeba robić, zamknij program.");
    case NextStep::CheckTheNetwork:
        return Pl("Sprawdź połączenie z siecią i spróbuj ponownie. Jeśli błąd się powtarza, "
                  "skontaktuj się z serwisem IT.");
    case NextStep::SignInToTheNetwork:
        return Pl("Jeśli sieć wymaga zalogowania w przeglądarce, zaloguj się i spróbuj ponownie; "
                  "w innym wypadku skontaktuj się z serwisem IT.");
    case NextStep::CallTheItService:
        return Pl("Skontaktuj się z serwisem IT i podaj treść tego komunikatu.");
    case NextStep::PressStartAgain:
        return Pl("Naciśnij Rozpocznij ponownie — aktualizacja zostanie dokończona. Jeśli błąd "
                  "się powtarza, skontaktuj się z serwisem IT.");
    case NextStep::CatalogueDoesNotFit:
        return Pl("Skontaktuj się z serwisem IT: nazwa w katalogu jest dłuższa, niż mieści baza "
                  "danych, więc ponowne uruchomienie nie pomoże.");
    case NextStep::FreeDiskSpace:
        return Pl("Skontaktuj się z serwisem IT: na dysku zabrakło miejsca. Po zwolnieniu "
                  "miejsca naciśnij Rozpocznij ponownie — aktualizacja zostanie dokończona.");
    }
    return {};
}

std::string WithNextStep(const std::string& text, NextStep step) {
    std::string shown = text;
    if (!shown.empty() && shown.back() != '\n')
        shown += '\n';
    shown += NextStepLine(step);
    return shown;
}

NextStep NextStepAfterDownload(const std::exception& failure) {
    if (const auto* socket = dynamic_cast<const net::ESockError*>(&failure)) {
        switch (socket->Kind()) {
        case net::Failure::TlsSetupFailed:
        case net::Failure::TlsHandshakeFailed:
        case net::Failure::TunnelRefused:
            return NextStep::CallTheItService; // the trust or the proxy is the IT's
        default:
            return NextStep::CheckTheNetwork;
        }
    }
    if (dynamic_cast<const ENotTheCatalogue*>(&failure))
        return NextStep::SignInToTheNetwork;
    if (dynamic_cast<const EReplyRefused*>(&failure))
        return NextStep::CallTheItService;
    // The catalogue's folder cannot be written (its rights, a full disk).
    if (dynamic_cast<const platform::EFileError*>(&failure))
        return NextStep::CallTheItService;
    // A reply cut short, a server that sent no status line.
    return NextStep::CheckTheNetwork;
}

NextStep NextStepAfterImport(const std::exception& failure) {
    if (const auto* engine = dynamic_cast<const db::EDBEngineError*>(&failure)) {
        switch (engine->Kind()) {
        case db::EngineFailure::ValueTooLong:
            return NextStep::CatalogueDoesNotFit;
        case db::EngineFailure::DiskFull:
            return NextStep::FreeDiskSpace;
        case db::EngineFailure::ConnectionLost:
        case db::EngineFailure::Other:
            return NextStep::PressStartAgain;
        }
    }
    // The catalogue file cannot be read, a line of it (in a file put there
    // by hand) is no catalogue line, the keys have run out or a stored key
    // is no number: a new run meets the same.
    if (dynamic_cast<const platform::EFileError*>(&failure) ||
        dynamic_cast<const ENotTheCatalogue*>(&failure) ||
        dynamic_cast<const platform::ERangeError*>(&failure) ||
        dynamic_cast<const platform::EConvertError*>(&failure))
        return NextStep::CallTheItService;
    return NextStep::PressStartAgain;
}

} // namespace app
