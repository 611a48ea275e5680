/*
 * Shows the updater's state in a window of its own. The constructor places a mascot beside a
 * column holding the logo, title, body, release-notes link, progress bar, status line and two pill
 * buttons, then subscribes to Updates. Each changed signal rebuilds the content through refresh
 * and hides the window once the phase is Idle; windowRequested brings it forward through present.
 * refresh maps the phase to texts, a bar mode and the two callbacks the buttons and Return/Enter
 * run. Closing the window always calls later.
 */
#include "UpdateWindow.h"

#include "look/Assets.h"
#include "look/Brand.h"
#include "look/MenuPill.h"
#include "look/Palette.h"
#include "look/PanelLabel.h"
#include "platform/Browser.h"
#include "updates/UpdateState.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace {

using Phase = Updates::Phase;

QString dataSize(qint64 bytes)
{
    // Current locale, SI units, one decimal: 1500000 bytes shows as 1.5 MB.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace

UpdateWindow::UpdateWindow(Updates& updates, Browser& browser, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_updates(updates)
    , m_browser(browser)
{
    setObjectName(QStringLiteral("updateWindow"));
    setWindowTitle(QStringLiteral("Vostrelo Update"));
    // Closing only hides the window, so present can show the same instance again and the pointers
    // held here stay valid.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Width is fixed at 440; the height follows the content through adjustSize at the end of
    // refresh.
    setFixedWidth(width);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::paper());
    setPalette(pal);
    setAutoFillBackground(true);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(22, 20, 22, 18);
    outer->setSpacing(18);

    // Sunny Zibb keeps the user company while the update runs.
    auto* zibb = new QLabel(this);
    zibb->setObjectName(QStringLiteral("updateZibb"));
    zibb->setPixmap(Assets::pixmap(QStringLiteral("pet"), QSizeF(76, 74), devicePixelRatioF()));
    zibb->setFixedSize(76, 74);
    zibb->setAccessibleName(QStringLiteral("Zibb"));
    outer->addWidget(zibb, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    outer->addLayout(column, 1);

    column->addWidget(Brand::logo(false, 15, this), 0, Qt::AlignLeft);
    column->addSpacing(2);

    m_title = panelLabel(this, "updateTitle", 17, Palette::ink(), true);
    m_title->setWordWrap(true);
    // Plain text, so version strings and problem texts from the updater are never read as markup.
    m_title->setTextFormat(Qt::PlainText);
    column->addWidget(m_title);

    m_body = panelLabel(this, "updateBody", 13, Palette::muted());
    m_body->setWordWrap(true);
    m_body->setTextFormat(Qt::PlainText);
    column->addWidget(m_body);

    m_notes = panelLabel(this, "updateNotes", 13, Palette::plum());
    m_notes->setTextFormat(Qt::RichText);
    // The href is only a token: the handler below ignores it and opens the current release's notes
    // URL.
    m_notes->setText(
        QStringLiteral("<a href=\"notes\" style=\"color:%1; text-decoration:none;\">Release notes "
                       "\u2192</a>")
            .arg(Palette::plum().name()));
    m_notes->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_notes->setCursor(Qt::PointingHandCursor);
    m_notes->setAccessibleName(QStringLiteral("Release notes"));
    m_notes->setToolTip(QStringLiteral("Opens the release notes in your browser"));
    // Does nothing when no release is known, which is the case in every phase where the link is
    // hidden.
    connect(m_notes, &QLabel::linkActivated, this, [this] {
        if (const auto& release = m_updates.release())
            m_browser.open(release->notes);
    });
    column->addWidget(m_notes, 0, Qt::AlignLeft);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("updateProgress"));
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    m_progress->setStyleSheet(
        QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background: %2; border-radius: 3px; }")
            .arg(Palette::hairline().name(), Palette::plum().name()));
    column->addSpacing(4);
    column->addWidget(m_progress);

    m_status = panelLabel(this, "updateStatus", 11.5, Palette::muted());
    m_status->setTextFormat(Qt::PlainText);
    column->addWidget(m_status);

    column->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_secondary = new MenuPill(QStringLiteral("Later"), false, this);
    m_secondary->setObjectName(QStringLiteral("updateSecondary"));
    m_primary = new MenuPill(QStringLiteral("Install"), true, this);
    m_primary->setObjectName(QStringLiteral("updatePrimary"));
    buttons->addWidget(m_secondary);
    buttons->addWidget(m_primary);
    column->addLayout(buttons);
    // Keyboard order: notes link, then the light button, then the dark one.
    setTabOrder(m_notes, m_secondary);
    setTabOrder(m_secondary, m_primary);

    // Buttons run whatever refresh stored last; a phase with no action leaves an empty function,
    // and the click does nothing.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_primaryAction)
            m_primaryAction();
    });
    connect(m_secondary, &QPushButton::clicked, this, [this] {
        if (m_secondaryAction)
            m_secondaryAction();
    });

    // refresh runs before the Idle check, so the hidden window already holds current content the
    // next time present shows it.
    connect(&m_updates, &Updates::changed, this, [this] {
        refresh();
        if (m_updates.phase() == Phase::Idle)
            hide();
    });
    connect(&m_updates, &Updates::windowRequested, this, &UpdateWindow::present);
    // Fills the widgets for the current phase before anything is shown.
    refresh();
}

QString UpdateWindow::title() const
{
    return m_title->text();
}

QString UpdateWindow::body() const
{
    return m_body->text();
}

void UpdateWindow::refresh()
{
    const Phase phase = m_updates.phase();
    // Empty when the updater has no release, so titles then read with a blank version.
    const QString newVersion = m_updates.release() ? m_updates.release()->version : QString();
    const QString ours = UpdateState::version();
    // One shared callback for every "Later", "Cancel" and "OK" that just dismisses.
    const auto later = [this] { m_updates.later(); };

    QString title;
    QString body;
    QString status;
    QString primary;
    QString secondary;
    // Cleared first so that a phase without a button cannot keep the previous phase's action.
    m_primaryAction = {};
    m_secondaryAction = {};
    bool notes = false;
    // -1: no bar; 0: busy without a measure; otherwise the maximum.
    qint64 bar = -1;

    switch (phase) {
    // Idle shares the checking content; the changed handler hides the window in Idle anyway.
    case Phase::Idle:
    case Phase::Checking:
        title = QStringLiteral("Checking for updates\u2026");
        bar = 0;
        secondary = QStringLiteral("Cancel");
        m_secondaryAction = later;
        break;
    case Phase::Found:
        title = QStringLiteral("Vostrelo ") + newVersion + QStringLiteral(" is available");
        body = QStringLiteral("You have ") + ours +
               QStringLiteral(". The update is checked against Vostrelo's signature before it is installed.");
        notes = true;
        primary = QStringLiteral("Install");
        m_primaryAction = [this] { m_updates.install(); };
        secondary = QStringLiteral("Later");
        m_secondaryAction = later;
        break;
    case Phase::UpToDate:
        title = QStringLiteral("You're up to date.");
        body = QStringLiteral("Vostrelo ") + ours + QStringLiteral(" is the newest version.");
        primary = QStringLiteral("OK");
        m_primaryAction = later;
        break;
    case Phase::Failed:
        // The check failed when nothing was found yet; otherwise the update itself stopped.
        title = m_updates.release() ? QStringLiteral("The update wasn't installed")
                                    : QStringLiteral("Vostrelo couldn't check for updates");
        // The updater's own problem sentence becomes the body, and it is hidden when empty.
        body = m_updates.problem();
        primary = QStringLiteral("OK");
        m_primaryAction = later;
        break;
    case Phase::Downloading: {
        // Zero when no release is known; status then reads the received size of a zero total.
        const qint64 total = m_updates.release() ? m_updates.release()->size : 0;
        title = QStringLiteral("Downloading Vostrelo ") + newVersion + QStringLiteral("\u2026");
        status = dataSize(m_updates.received()) + QStringLiteral(" of ") + dataSize(total);
        // The floor of 1 keeps the bar on the measured branch below even when the size is unknown.
        bar = std::max<qint64>(total, 1);
        secondary = QStringLiteral("Cancel");
        m_secondaryAction = later;
        break;
    }
    // Verifying and Installing show no buttons; only closing the window (which calls later) or
    // Escape leaves them.
    case Phase::Verifying:
        title = QStringLiteral("Checking the download\u2026");
        body = QStringLiteral("Its size, checksum and signature must match the release.");
        bar = 0;
        break;
    case Phase::Installing:
        title = QStringLiteral("Installing Vostrelo ") + newVersion + QStringLiteral("\u2026");
        body = QStringLiteral("Your package installer may ask for your password.");
        bar = 0;
        break;
    case Phase::Installed:
        title = QStringLiteral("Vostrelo ") + newVersion + QStringLiteral(" is installed.");
        body = QStringLiteral("Restart Vostrelo to use the new version.");
        primary = QStringLiteral("Restart");
        m_primaryAction = [this] { m_updates.restart(); };
        secondary = QStringLiteral("Later");
        m_secondaryAction = later;
        break;
    case Phase::Opened:
        title = QStringLiteral("Your software installer has the update.");
        body = QStringLiteral("Finish installing Vostrelo ") + newVersion +
               QStringLiteral(" there, then start Vostrelo again.");
        primary = QStringLiteral("OK");
        m_primaryAction = later;
        break;
    }

    m_title->setText(title);
    m_body->setText(body);
    // Each optional element shows only when its text is non-empty, so one switch decides the whole
    // layout.
    m_body->setVisible(!body.isEmpty());
    m_notes->setVisible(notes);
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    m_progress->setVisible(bar >= 0);
    if (bar == 0) {
        // A 0–0 range makes QProgressBar show its busy animation instead of a fill.
        m_progress->setRange(0, 0);
    } else if (bar > 0) {
        // Kilobytes keep the bar inside an int for any download we accept.
        m_progress->setRange(0, int(bar / 1024) + 1);
        // Example: a 25,000,000-byte release with 12,500,000 received gives a range of 0–24415 and
        // a value of 12207. The +1 keeps the maximum at least 1 and never below the value.
        m_progress->setValue(int(m_updates.received() / 1024));
    }
    m_primary->setText(primary);
    m_primary->setAccessibleName(primary);
    // Hidden when the phase gave no label, so an empty pill never shows.
    m_primary->setVisible(!primary.isEmpty());
    m_secondary->setText(secondary);
    m_secondary->setAccessibleName(secondary);
    m_secondary->setVisible(!secondary.isEmpty());
    if (m_primary->isVisible())
        m_primary->setDefault(true);
    // Each new step puts the keyboard on its dark button; within a step it stays where the user
    // moved it while that is still there.
    const QWidget* focused = focusWidget();
    const bool newStep = m_updates.phase() != m_focusedPhase;
    m_focusedPhase = m_updates.phase();
    // Focus moves on a phase change, when nothing has focus, or when the focused widget is hidden
    // or disabled. The primary button is tried first, then the secondary; if neither is visible,
    // focus stays where it is.
    if (newStep || !focused || !focused->isVisibleTo(this) || !focused->isEnabled()) {
        if (m_primary->isVisibleTo(this))
            m_primary->setFocus(Qt::OtherFocusReason);
        else if (m_secondary->isVisibleTo(this))
            m_secondary->setFocus(Qt::OtherFocusReason);
    }
    setAccessibleName(title);
    // Labels and the bar appear and vanish between phases, so the height is recomputed each time.
    adjustSize();
}

void UpdateWindow::present()
{
    refresh();
    // Only a window that is not yet visible is centred; one already open keeps the place the user
    // left it.
    if (!isVisible()) {
        adjustSize();
        // The screen under the pointer, else the primary screen; if neither exists, the window
        // opens wherever the system puts it.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = frameGeometry();
            // The frame, not the client area, is centred on the screen's available area, which
            // excludes panels.
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    show();
    raise();
    activateWindow();
}

void UpdateWindow::keyPressEvent(QKeyEvent* event)
{
    // Any modifier except the keypad one goes to the base class, so keypad Enter is still handled
    // here.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        // The focused widget counts only if it is a visible push button; otherwise the dark button
        // is the target. The target is clicked only if it is visible and enabled.
        QPushButton* target = focused && focused->isVisible() ? focused : m_primary;
        if (target->isVisible() && target->isEnabled())
            target->click();
        return;
    }
    case Qt::Key_Escape:
        // close() runs closeEvent, which calls later.
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void UpdateWindow::closeEvent(QCloseEvent* event)
{
    // Closing is "Later"; a check of the download or an installation finishes on its own and
    // brings the window back with its outcome.
    m_updates.later();
    // Accepted, so the window hides; the attribute set in the constructor keeps it from being
    // deleted.
    event->accept();
}
