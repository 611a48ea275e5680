#include "ShareWindow.h"

#include "look/Palette.h"
#include "platform/DesktopBrowser.h"
#include "platform/FreedMemory.h"
#include "share/ShareDesktop.h"
#include "share/view/ShareView.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDateTime>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Plain pointers on purpose: the window clears them when it goes (closed, or at the end).
QWidget* theWindow = nullptr;
ShareView* theView = nullptr;
ShareDesktop* chosenDesktop = nullptr;

ShareDesktop& desktop()
{
    if (chosenDesktop)
        return *chosenDesktop;
    static DesktopBrowser browser;
    static ShareDesktop* own = new ShareDesktop(browser, QDBusConnection::sessionBus(), {}, qApp);
    return *own;
}

QWidget* makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("shareWindow"));
    window->setWindowTitle(QStringLiteral("Share your day"));
    // Closed, it goes with its card and preview: the next share builds it again, and nothing of it
    // stays in memory while the program idles in the tray.
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    window->setFixedSize(ShareWindow::width, ShareWindow::height);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, Palette::paper());
    window->setPalette(pal);
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    QObject::connect(window, &QObject::destroyed, [] {
        theWindow = nullptr;
        theView = nullptr;
        // Its children and the card's pictures are freed after this signal: give the memory
        // back once they are.
        QMetaObject::invokeMethod(qApp, &FreedMemory::giveBack, Qt::QueuedConnection);
    });
    return window;
}

void centre(QWidget* window)
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace

void ShareWindow::show(const Activity& activity, const QString& stage)
{
    // 1. The moment: now.
    ShareMoment moment(activity, stage, QDateTime::currentDateTime());
    // 2. The one window.
    if (!theWindow)
        theWindow = makeWindow();
    // 3. A fresh view for the moment, centred, in front.
    if (theView) {
        theWindow->layout()->removeWidget(theView);
        theView->hide();
        theView->deleteLater();
    }
    theView = new ShareView(std::move(moment), desktop(), theWindow);
    theWindow->layout()->addWidget(theView);
    centre(theWindow);
    theWindow->show();
    theWindow->raise();
    theWindow->activateWindow();
}

QWidget* ShareWindow::window()
{
    return theWindow;
}

ShareView* ShareWindow::view()
{
    return theView;
}

void ShareWindow::setDesktop(ShareDesktop* desktop)
{
    chosenDesktop = desktop;
}
