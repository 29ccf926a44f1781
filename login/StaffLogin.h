#pragma once
// The administrator check of a login: the staff record found by its
// identifier, the password compared with HASLO (enciphered first when the
// record says it is stored so), bit 0 of UPRAWNIENIA. The login dialog asks
// it when "Zatwierdź" is pressed; the command line asks it with what it read.
// It only reads the table, and needs no window.

#include <string>

namespace db {
class TTable;
}

namespace login {

enum class LoginAnswer { Admitted, UnknownIdentifier, WrongPassword, NotAdministrator };

// identifier and password as the login boxes hold them (Windows-1250,
// upper-cased). personel is the open staff table; its current record is
// left on the identifier's record when there is one. An engine failure
// raises.
LoginAnswer CheckStaffLogin(db::TTable& personel, const std::string& identifier,
                            const std::string& password);

// The refusal's message, as the error box shows it (Windows-1250); empty
// for Admitted.
std::string RefusalText(LoginAnswer answer);

// What the person at the login dialog does after that refusal: the line the
// dialog's box shows under it (Windows-1250); empty for Admitted.
std::string RefusalNextStep(LoginAnswer answer);

// What the login boxes make of typed text: the code page's upper case.
std::string AsTyped(const std::string& text);

} // namespace login
