#include "platform/widgets/Forms.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace platform {
namespace {

// The frame the window system has drawn around a top-level window; null
// while it has not told it (or draws none).
QMargins FrameMargins(const QWidget* form) {
    const QWindow* window = form->windowHandle();
    return window && window->handle() ? window->frameMargins() : QMargins();
}

// Whether the window system is asked to frame the window at all.
bool Framed(const QWidget* form) {
    const Qt::WindowType type = form->windowType();
    return !form->windowFlags().testFlag(Qt::FramelessWindowHint) && type != Qt::Popup &&
           type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop;
}

// The frame a window is likely to get before it has its own: that of
// another visible window of the program that has one, the window manager
// drawing the same frame around the program's windows.
QMargins LikelyFrame(const QWidget* form) {
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != form && other->isVisible() && Framed(other))
            if (const QMargins frame = FrameMargins(other); !frame.isNull())
                return frame;
    return {};
}

// Moves a top-level window so that its client area's top-left corner is at
// client. QWidget::move places the frame, as far as Qt knows it yet.
void MoveClientTo(QWidget* form, const QPoint& client) {
    form->move(client - (form->geometry().topLeft() - form->frameGeometry().topLeft()));
}

constexpr const char* kFrameWatchName = "platform::FrameWatch";

// Centres a window on area once more, with its own frame, as soon as the
// window system has told that frame; then goes. It goes unused when the
// window is hidden first, and with the window.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget* form, const QRect& area) : QObject(form), FForm(form), FArea(area) {
        setObjectName(QLatin1String(kFrameWatchName));
        form->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != FForm)
            return false;
        switch (event->type()) {
        case QEvent::Hide:
            deleteLater();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Paint:
        case QEvent::WindowActivate:
            // The frame arrives when the window is mapped; the first of
            // these after it brings the window to its place.
            if (const QMargins frame = FrameMargins(FForm); !frame.isNull()) {
                FForm->removeEventFilter(this);
                MoveClientTo(FForm, CentredClientPosition(FArea, FForm->size(), frame));
                deleteLater();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget* FForm;
    QRect FArea;
};

} // namespace

QColor ToQColor(TColor color) {
    const auto value = static_cast<unsigned int>(color);
    if ((value & 0xFF000000u) == 0x80000000u) {
        const QPalette palette = QApplication::palette();
        switch (value & 0xFF) {
        case 0x05:
            return palette.color(QPalette::Base);
        case 0x08:
            return palette.color(QPalette::WindowText);
        default:
            return palette.color(QPalette::Button);
        }
    }
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

Qt::CursorShape ToQtCursor(TCursor cursor) {
    switch (cursor) {
    case crNone:
        return Qt::BlankCursor;
    case crCross:
        return Qt::CrossCursor;
    case crIBeam:
        return Qt::IBeamCursor;
    case crSizeNESW:
        return Qt::SizeBDiagCursor;
    case crSizeNS:
        return Qt::SizeVerCursor;
    case crSizeNWSE:
        return Qt::SizeFDiagCursor;
    case crSizeWE:
        return Qt::SizeHorCursor;
    case crUpArrow:
        return Qt::UpArrowCursor;
    case crHourGlass:
    case crSQLWait:
        return Qt::WaitCursor;
    case crDrag:
    case crMultiDrag:
        return Qt::DragCopyCursor;
    case crNoDrop:
    case crNo:
        return Qt::ForbiddenCursor;
    case crHSplit:
        return Qt::SplitHCursor;
    case crVSplit:
        return Qt::SplitVCursor;
    case crAppStart:
        return Qt::BusyCursor;
    case crHelp:
        return Qt::WhatsThisCursor;
    case crHandPoint:
        return Qt::PointingHandCursor;
    case crSizeAll:
        return Qt::SizeAllCursor;
    default:
        return Qt::ArrowCursor;
    }
}

QPoint CentredClientPosition(const QRect& area, const QSize& clientSize, const QMargins& frame) {
    QRect outer(QPoint(), clientSize.grownBy(frame));
    outer.moveCenter(area.center());
    return outer.topLeft() + QPoint(frame.left(), frame.top());
}

void ApplyPosition(QWidget* form, TPosition position) {
    if (!form)
        return;
    QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect area;
    switch (position) {
    case poScreenCenter:
        area = screen->geometry();
        break;
    case poDesktopCenter:
        area = screen->virtualGeometry();
        break;
    case poMainFormCenter:
    case poOwnerFormCenter:
        area = form->parentWidget() ? form->parentWidget()->window()->frameGeometry()
                                    : screen->geometry();
        break;
    default:
        return;
    }
    const QMargins frame = FrameMargins(form);
    const bool frameKnown = !frame.isNull() || !Framed(form);
    MoveClientTo(form,
                 CentredClientPosition(area, form->size(), frameKnown ? frame : LikelyFrame(form)));
    // The watch of an earlier showing, if it still waits, is replaced.
    delete form->findChild<QObject*>(QLatin1String(kFrameWatchName), Qt::FindDirectChildrenOnly);
    if (!frameKnown)
        new FrameWatch(form, area);
}

QFont SansSerif(int pixelHeight) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}

void ApplyFormDefaults(QWidget* form) {
    QPalette pal = form->palette();
    pal.setColor(QPalette::Window, ToQColor(clBtnFace));
    pal.setColor(QPalette::WindowText, ToQColor(clWindowText));
    form->setPalette(pal);
    form->setAutoFillBackground(true);
    form->setFont(SansSerif(13));
}

} // namespace platform
