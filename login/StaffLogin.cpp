/*
 * Checks whether a typed identifier and password belong to a staff member with the administrator
 * right, by reading the staff table's current record. CheckStaffLogin runs its checks in a fixed
 * order, and the first one that fails decides the answer: the identifier, then the password, then
 * the right. RefusalText and RefusalNextStep turn each refusal into the two lines the dialog
 * shows, and both give empty text for Admitted. AsTyped is the upper-casing that the login
 * dialog's edit boxes apply to everything typed into them.
 */
#include "login/StaffLogin.h"

#include "db/TField.h"
#include "db/TTable.h"
#include "login/Logowanie.h"
#include "login/Szyfrowaniepc1.h"
#include "platform/base/Win1250.h"

#include <memory>

namespace login {

LoginAnswer CheckStaffLogin(db::TTable& personel, const std::string& identifier,
                            const std::string& password) {
    // FindKey moves the table's current record, and the FieldByName reads below read from that
    // record; an unknown identifier returns before any field is read.
    if (!personel.FindKey(db::Value(identifier)))
        return LoginAnswer::UnknownIdentifier;

    // A cipher object lives only while the comparison text is formed.
    std::string comparison;
    {
        const auto cipher = std::make_unique<SzyfrowaniePC1>();
        // A table without KODOWANIE gives a null field, and the typed password is then compared as
        // it is. Only the value 1 means enciphered: 0 or 2 also compare the plain text.
        const db::TField* coding = personel.FindField("KODOWANIE");
        comparison = coding && coding->getAsInteger() == 1
                         ? cipher->Encrypt(TFLogowanie::kPasswordKey, password)
                         : password;
    }
    // Exact: same length, same bytes, no trimming.
    if (personel.FieldByName("HASLO")->getAsString() != comparison)
        return LoginAnswer::WrongPassword;
    // Only bit 0 counts: UPRAWNIENIA 3 admits, while 2 refuses.
    if ((personel.FieldByName("UPRAWNIENIA")->getAsInteger() & 1) == 0)
        return LoginAnswer::NotAdministrator;
    return LoginAnswer::Admitted;
}

std::string RefusalText(LoginAnswer answer) {
    switch (answer) {
    case LoginAnswer::UnknownIdentifier:
        return "Niepoprawny identyfikator";
    case LoginAnswer::WrongPassword:
        return platform::Pl("Niepoprawne hasło");
    case LoginAnswer::NotAdministrator:
        return platform::Pl("Wybrana osoba musi mieć prawa administraotra");
    case LoginAnswer::Admitted:
        break;
    }
    // Reached for Admitted, and for any value outside the four enumerators, since the switch has
    // no default.
    return {};
}

std::string RefusalNextStep(LoginAnswer answer) {
    switch (answer) {
    case LoginAnswer::UnknownIdentifier:
        return platform::Pl("Wpisz identyfikator jeszcze raz, taki jak w programie warsztatowym.");
    case LoginAnswer::WrongPassword:
        return platform::Pl("Wpisz hasło jeszcze raz. Jeśli go nie pamiętasz, naciśnij Anuluj i "
                            "poproś o pomoc osobę, która zarządza kontami w programie "
                            "warsztatowym.");
    case LoginAnswer::NotAdministrator:
        return platform::Pl("Naciśnij Anuluj: aktualizację musi przeprowadzić osoba z prawami "
                            "administratora.");
    case LoginAnswer::Admitted:
        break;
    }
    return {};
}

std::string AsTyped(const std::string& text) {
    return platform::AnsiUpperCase(text);
}

} // namespace login
