#pragma once
// Fixtures shared by the tests that press the update button as a person
// would: the program as start-up builds it, the administrator who logs in,
// and the boxes they see.

#include "app/ApplicationForms.h"
#include "app/Main.h"
#include "app/NextStep.h"
#include "platform/base/Win1250.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/QtText.h"
#include "walkthrough/UserDriver.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The boxes of a run as "caption|text|flags".
inline const QString kQuestion =
    QStringLiteral("Uwaga|Czy chcesz pobrać i wczytać aktualizację marek, modeli i wersji ?\n"
                   "(Przed wczytaniem należy wykonać kopie danych)|36");
inline const QString kSuccess =
    QStringLiteral("Informacja|Operacja została przeprowadzona pomyślnie|64");

// The line under a failure box: what the administrator does next.
inline QString NextStepText(app::NextStep step) {
    return platform::ToQString(app::NextStepLine(step));
}

// "caption|text|flags" of every box asked for since the last call, in the
// program's own text.
// The success box's added line (what was inserted, and the path of the
// run's copy) is left out: run_log_test checks it, and its counts and path
// are each test's own.
inline QStringList Boxes() {
    static const QRegularExpression addedLine(
        QStringLiteral("\nDodano: [^\n]*Kopia danych sprzed aktualizacji: [^\n]*$"));
    QStringList boxes;
    for (const auto& call : platform::TakeMessageBoxCalls())
        boxes << platform::ToQString(call.caption) + '|' +
                     platform::ToQString(call.text).remove(addedLine) + '|' +
                     QString::number(call.flags);
    return boxes;
}

// The demo administrator. answer: the buttons pressed on the Yes/No boxes
// in turn ("&Yes|&No"), the last for any after them.
inline walkthrough::Script Administrator(const QString& answer = QStringLiteral("&Yes")) {
    walkthrough::Script script;
    script.login = walkthrough::Script::Credentials{QStringLiteral("ad"), QStringLiteral("1234")};
    script.answers = answer.split(QLatin1Char('|'));
    script.answerQuestion = script.answers.last();
    return script;
}

// The program as start-up builds it, its main window shown, and the person
// at its keyboard.
struct Program {
    app::ApplicationForms forms;
    walkthrough::UserDriver person;

    explicit Program(walkthrough::Script script = Administrator())
        : person(forms.Main(), forms.Login(), std::move(script)) {
        forms.Main().show();
    }
    TFMain& main() const { return forms.Main(); }
};
