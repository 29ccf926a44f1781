#include "app/Main.h"

#include "app/NextStep.h"
#include "app/RunEngine.h"
#include "app/UpdateRun.h"
#include "app/WindowDialogue.h"
#include "db/TDatabase.h"
#include "db/TQuery.h"
#include "db/TSession.h"
#include "db/TTable.h"
#include "platform/base/FormatSettings.h"
#include "platform/events/MessageWindow.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/QtText.h"
#include "waitmessage/Waitmessage.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>

TFMain* FMain = nullptr;

namespace {

constexpr int kClientWidth = 544;
constexpr int kClientHeight = 142;
constexpr platform::TColor kWaitColor = 12442557; // 0xBDDBBD, a pale green
// Two blanks between "wczytanie" and "marek", as the window has always had.
constexpr const char* kCaption = "Pobranie i wczytanie  marek modeli i wersji";

// Button1 as designed. It is anchored to the left, right and bottom edges:
// these distances stay when the client area changes.
constexpr int kButtonLeft = 80;
constexpr int kButtonTop = 103;
constexpr int kButtonWidth = 385;
constexpr int kButtonHeight = 25;
constexpr int kButtonRight = kClientWidth - (kButtonLeft + kButtonWidth);
constexpr int kButtonBottom = kClientHeight - (kButtonTop + kButtonHeight);

} // namespace

TFMain::TFMain(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    // Window: a fixed dialog border (no resizing, no minimise or maximise
    // box), sizes in pixels, centred when shown.
    setWindowTitle(platform::ToQString(kCaption));
    setFixedSize(kClientWidth, kClientHeight);
    platform::ApplyFormDefaults(this);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(24, 16, 315, 20);
    Label1->setFont(platform::SansSerif(17));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setText(platform::ToQString(kCaption));
    // The label sizes itself to its text, as designed: where the design's
    // font is missing the substitute is wider, and the caption must not be
    // cut off.
    Label1->resize(std::max(Label1->width(), Label1->sizeHint().width()), Label1->height());

    Button1 = new QPushButton(this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(kButtonLeft, kButtonTop, kButtonWidth, kButtonHeight);
    Button1->setText(QStringLiteral("Rozpocznij"));
    // The focused button answers Enter as well as Space.
    Button1->setAutoDefault(true);
    Button1->setFocus();
    connect(Button1, &QPushButton::clicked, this,
            [this] { platform::Guard([this] { Button1Click(Button1); }); });

    Session1 = new db::TSession(this);
    Session1->setObjectName(QStringLiteral("Session1"));
    app::RunEngine::SetUp(*Session1);

    Database1 = new db::TDatabase(this);
    Database1->setObjectName(QStringLiteral("Database1"));
    app::RunEngine::SetUp(*Database1);

    komunikat = new TWaitMessage(this);
    komunikat->setObjectName(QStringLiteral("komunikat"));
    komunikat->setPosition(platform::poScreenCenter);
    komunikat->setColor(kWaitColor);
    komunikat->setMessage("Czekaj cierpliwie ...");
    komunikat->setCursor(platform::crHourGlass);

    Query1 = new db::TQuery(this);
    Query1->setObjectName(QStringLiteral("Query1"));
    app::RunEngine::SetUp(*Query1);

    TPersonel = new db::TTable(this);
    TPersonel->setObjectName(QStringLiteral("TPersonel"));
    app::RunEngine::SetUp(*TPersonel);

    platform::SetDecimalSeparator('.');
    // What escapes a handler is the engine's (an alias, a file, a right, a
    // server): the IT service mends it.
    platform::SetExceptionAdvice(app::NextStepLine(app::NextStep::CallTheItService));
}

TFMain::~TFMain() = default;

void TFMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        platform::ApplyPosition(this, platform::poScreenCenter);
        // The window is shown even when its OnShow handler fails.
        platform::Guard([this] { FormShow(this); });
    }
}

void TFMain::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    platform::Terminate();
}

void TFMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (Button1)
        Button1->setGeometry(kButtonLeft, height() - kButtonBottom - kButtonHeight,
                             width() - kButtonLeft - kButtonRight, kButtonHeight);
}

std::string TFMain::GetAliasPath(const std::string& aliasName) {
    return app::RunEngine::AliasPath(aliasName);
}

void TFMain::FormShow(QObject*) {
    app::RunEngine::PrepareDirectories(*Session1);
}

void TFMain::Button1Click(QObject*) {
    // The run pumps messages while it downloads and imports. A second press
    // in the meantime must not start a run inside the run: the button is
    // off until this one ends, however it ends, and a call that arrives
    // another way is turned back too.
    if (FRunning)
        return;
    FRunning = true;
    Button1->setEnabled(false);
    struct RunEnd {
        TFMain* form;
        ~RunEnd() {
            form->Button1->setEnabled(true);
            // Turning it off took the focus away; the next try starts from
            // the keyboard again.
            form->Button1->setFocus();
            form->FRunning = false;
        }
    } runEnd{this};

    app::WindowDialogue dialogue(komunikat);
    app::UpdateRun run(*Database1, *Query1, *TPersonel, dialogue);
    app::RunLogged(run);
}
