#include "platform/widgets/Application.h"

#include "platform/base/Exception.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"
#include "platform/events/MessageWindow.h"
#include "platform/widgets/QtText.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <deque>
#include <exception>

namespace platform {
namespace {

std::deque<int> gAnswers;
std::vector<MessageBoxCall> gCalls;

struct ButtonKind {
    const char* text;
    int answer;
};

std::vector<ButtonKind> ButtonsFor(int flags) {
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
    case MB_YESNOCANCEL:
        return {{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}};
    case MB_YESNO:
        return {{"&Yes", IDYES}, {"&No", IDNO}};
    default:
        return {{"OK", IDOK}};
    }
}

// The texts are those of Qt's standard buttons, so an installed Qt
// translation gives them in its language ("&Tak", "&Nie").
QString Translated(const char* text) {
    return QCoreApplication::translate("QPlatformTheme", text);
}

QMessageBox::Icon IconFor(int flags) {
    switch (flags & 0xF0) {
    case MB_ICONSTOP:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

std::string ApplicationTitle() {
    return ShownPath(ExtractFileName(ExeName()));
}

int MessageBox(const std::string& text, const std::string& caption, int flags) {
    if (Terminated())
        return ButtonsFor(flags).back().answer;
    gCalls.push_back({text, caption, flags});
    if (!gAnswers.empty()) {
        const int answer = gAnswers.front();
        gAnswers.pop_front();
        return answer;
    }
    // A window of the program's kept above all others (the wait window of a
    // long step) would cover a box that belongs to any other window: the
    // window manager keeps a box with its owner, and the owner below that
    // layer. Such a window owns the box instead, and the box joins its layer:
    // a window manager stacks a box above its owner, whatever the timing of
    // the two windows' mapping.
    QWidget* owner = QApplication::activeWindow();
    bool onTop = false;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
            owner = window;
            onTop = true;
            break;
        }
    QMessageBox box(IconFor(flags), ToQString(caption), ToQString(text), QMessageBox::NoButton,
                    owner);
    box.setWindowModality(Qt::ApplicationModal);
    const auto kinds = ButtonsFor(flags);
    std::vector<QPushButton*> buttons;
    buttons.reserve(kinds.size());
    for (const auto& kind : kinds) {
        // Buttons are laid out in the order they are added, as on Windows.
        buttons.push_back(box.addButton(Translated(kind.text), QMessageBox::ActionRole));
    }
    box.setDefaultButton(buttons[(flags & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0]);
    if (onTop)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if ((flags & 0x0F) == MB_YESNO) {
        // A Yes/No question has no close button and ignores Escape: it stays
        // until Yes or No is chosen. With no escape button, QMessageBox
        // ignores Escape and a close request from the window system too.
        box.setWindowFlags((box.windowFlags() | Qt::CustomizeWindowHint) &
                           ~Qt::WindowCloseButtonHint);
    } else {
        // Escape answers Cancel where there is one, else the lone OK, as a
        // Windows box closed from its title bar does.
        box.setEscapeButton(buttons.back());
    }
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return kinds[i].answer;
    return kinds.back().answer;
}

QString MessageBoxButtonText(int answer) {
    for (const int flags : {MB_YESNOCANCEL, MB_OKCANCEL})
        for (const ButtonKind& kind : ButtonsFor(flags))
            if (kind.answer == answer)
                return Translated(kind.text);
    return {};
}

void PushMessageBoxAnswer(int answer) {
    gAnswers.push_back(answer);
}

void ClearMessageBoxAnswers() {
    gAnswers.clear();
}

std::vector<MessageBoxCall> TakeMessageBoxCalls() {
    std::vector<MessageBoxCall> calls;
    calls.swap(gCalls);
    return calls;
}

namespace {

std::string& ExceptionAdvice() {
    static std::string line;
    return line;
}

} // namespace

void SetExceptionAdvice(std::string line) {
    ExceptionAdvice() = std::move(line);
}

void ShowException(const std::string& message) {
    std::string text = message;
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text.push_back('.');
    if (!ExceptionAdvice().empty()) {
        text += '\n';
        text += ExceptionAdvice();
    }
    MessageBox(text, ApplicationTitle(), MB_OK | MB_ICONSTOP);
}

namespace {

// Every exception an event handler lets escape ends in the standard display,
// wherever the boxes are linked in.
[[maybe_unused]] const bool kDisplayInstalled = (SetExceptionDisplay(&ShowException), true);

} // namespace

} // namespace platform
