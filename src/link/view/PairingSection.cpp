/*
 * Builds the collapsible iPhone pairing section of the panel and keeps it in step with a
 * MacSharing controller. A header button toggles the body; the body shows the sharing detail and
 * then one of three states: a start button while sharing is off, the code with copy and hide
 * buttons while a code is revealed, or a show button while it is hidden, plus the revoke button
 * while sharing is on. The action buttons call into MacSharing, and MacSharing's change signals,
 * like the local open and copied flags, all lead to refresh, which recomputes every text and
 * visibility from the current state. CodeView and PhoneGlyph are private widgets used only by this
 * section.
 */
#include "PairingSection.h"

#include "link/MacSharing.h"
#include "look/MenuPill.h"
#include "look/Palette.h"
#include "look/PanelLabel.h"
#include "look/PlatformWords.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The pairing code: one 84-character word that must wrap anywhere to fit the column, and that a
// user selects and copies as it stands. A label would either overflow or, broken into lines,
// put line breaks into what the user copies.
class CodeView final : public QTextEdit {
public:
    explicit CodeView(QWidget* parent)
        : QTextEdit(parent)
    {
        // Read-only but selectable and focusable, so the user can select the code with mouse or
        // keyboard; Tab moves focus on rather than being typed.
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFocusPolicy(Qt::StrongFocus);
        setTabChangesFocus(true);
        setFrameShape(QFrame::NoFrame);
        // No scroll bars: fitHeight makes the widget as tall as the whole wrapped text, and
        // wrapping anywhere leaves nothing to scroll sideways.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAnywhere);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAcceptRichText(false);
        // With no document margin and no frame, the fitted height is the text's own height.
        document()->setDocumentMargin(0);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; color: %1; "
                                     "selection-background-color: %2; selection-color: white; }")
                          .arg(Palette::ink().name(), Palette::plum().name()));
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        setPanelTypeSize(f, 12);
        setFont(f);
    }

    void display(const QString& code)
    {
        // Resetting identical text would drop the user's selection on every refresh, so it is set
        // only when the code differs.
        if (toPlainText() != code)
            setPlainText(code);
        // A new code may wrap to a different number of lines, so the height is fitted on every
        // display.
        fitHeight();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QTextEdit::resizeEvent(event);
        // A new width moves the wrap points, so the height is fitted again once the base class has
        // resized the viewport.
        fitHeight();
    }

private:
    // As tall as the wrapped code, so it never scrolls inside itself.
    void fitHeight()
    {
        // The document must wrap to the current viewport width before its height is read; e.g. a
        // wrapped height of 45.2 with frame width 0 gives h = 46.
        document()->setTextWidth(viewport()->width());
        const int h = int(std::ceil(document()->size().height())) + 2 * frameWidth();
        // Setting the height only on a change keeps the resize that setFixedHeight itself causes
        // from setting the same height again.
        if (h != height())
            setFixedHeight(h);
    }
};

// The header's symbol, a phone, drawn as vectors so it is crisp at every pixel ratio and on
// every screen the panel moves to.
class PhoneGlyph final : public QWidget {
public:
    explicit PhoneGlyph(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(20, 16);
        // Mouse events pass through to the header button that contains the glyph.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Palette::plum(), 1.5));
        p.setBrush(Qt::NoBrush);
        // The phone outline, centred in the 20-pixel width: 5.75 + 8.5 / 2 = 10.
        p.drawRoundedRect(QRectF(5.75, 1.25, 8.5, 13.5), 2.2, 2.2);
        p.setPen(QPen(Palette::plum(), 1.3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8.75, 12.2), QPointF(11.25, 12.2));
    }
};

// True only for a key press of Return or keypad Enter; releases and all other keys give false.
bool isActivationKey(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

PairingSection::PairingSection(MacSharing& sharing, QWidget* parent)
    : QWidget(parent)
    , m_sharing(sharing)
{
    setObjectName(QStringLiteral("pairingSection"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Header: the whole row toggles the section.
    m_header = new QToolButton(this);
    m_header->setObjectName(QStringLiteral("pairingHeader"));
    m_header->setAutoRaise(true);
    m_header->setFocusPolicy(Qt::StrongFocus);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setMinimumHeight(26);
    // Lets eventFilter turn Return and Enter into a click.
    m_header->installEventFilter(this);
    // The row is laid out inside the button, so icon, title, status and chevron all sit on the
    // button's face.
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* icon = new PhoneGlyph(m_header);
    icon->setObjectName(QStringLiteral("pairingIcon"));
    row->addWidget(icon);
    auto* title = panelLabel(m_header, "pairingTitle", 13, Palette::ink());
    title->setText(QStringLiteral("iPhone"));
    row->addWidget(title);
    row->addStretch();
    m_status = panelLabel(m_header, "pairingStatus", 13, Palette::ink());
    row->addWidget(m_status);
    m_chevron = panelLabel(m_header, "pairingChevron", 10, Palette::muted());
    row->addWidget(m_chevron);
    connect(m_header, &QToolButton::clicked, this, [this] { setOpen(!m_open); });
    column->addWidget(m_header);

    // Body, top to bottom: the status sentence, then what can be done in this state, then the note.
    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    // The 28-pixel indent is the icon's 20 plus the row spacing of 8, so body text lines up under
    // the title.
    body->setContentsMargins(28, 0, 0, 0);
    body->setSpacing(8);

    m_detail = panelLabel(m_body, "pairingDetail", 12, Palette::muted());
    m_detail->setWordWrap(true);
    // Detail text comes from status and error descriptions and is always shown as plain text,
    // never as markup.
    m_detail->setTextFormat(Qt::PlainText);
    body->addWidget(m_detail);

    m_start = pill(QStringLiteral("Start pairing"), true, "startPairing", &PairingSection::startPairing);
    body->addWidget(m_start, 0, Qt::AlignLeft);

    m_codeBlock = new QWidget(m_body);
    auto* codeColumn = new QVBoxLayout(m_codeBlock);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(8);
    auto* codeFrame = new QFrame(m_codeBlock);
    codeFrame->setObjectName(QStringLiteral("pairingCodeFrame"));
    codeFrame->setStyleSheet(
        QStringLiteral(
            "QFrame#pairingCodeFrame { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(Palette::card().name(), Palette::hairline().name()));
    auto* codeInset = new QVBoxLayout(codeFrame);
    codeInset->setContentsMargins(10, 8, 10, 8);
    m_code = new CodeView(codeFrame);
    m_code->setObjectName(QStringLiteral("pairingCode"));
    m_code->setAccessibleName(QStringLiteral("Pairing code"));
    codeInset->addWidget(m_code);
    codeColumn->addWidget(codeFrame);
    auto* where = panelLabel(m_codeBlock, "pairingWhere", 11, Palette::muted());
    where->setWordWrap(true);
    where->setTextFormat(Qt::PlainText);
    where->setText(PlatformWords::say(
        QStringLiteral("Paste in Vostrelo on iPhone \u2192 Activity \u2192 Connect your Mac.")));
    codeColumn->addWidget(where);
    auto* codeButtons = new QHBoxLayout;
    codeButtons->setSpacing(8);
    m_copy = pill(QStringLiteral("Copy code"), true, "copyCode", &PairingSection::copyCode);
    codeButtons->addWidget(m_copy);
    m_hide = pill(QStringLiteral("Hide"), false, "hideCode", &PairingSection::hideCode);
    codeButtons->addWidget(m_hide);
    codeButtons->addStretch();
    codeColumn->addLayout(codeButtons);
    body->addWidget(m_codeBlock);

    m_show = pill(QStringLiteral("Show pairing code"), true, "showCode", &PairingSection::showCode);
    body->addWidget(m_show, 0, Qt::AlignLeft);

    m_revoke = new QPushButton(QStringLiteral("Stop sharing and revoke access"), m_body);
    m_revoke->setObjectName(QStringLiteral("revokeSharing"));
    m_revoke->setFlat(true);
    m_revoke->setCursor(Qt::PointingHandCursor);
    m_revoke->setFocusPolicy(Qt::StrongFocus);
    m_revoke->setAutoDefault(false);
    m_revoke->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A text button: flush with the column, in the colour of what cannot be undone, underlined
    // while it has the pointer or the keyboard.
    m_revoke->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 3px 0; color: %1; }")
            .arg(Palette::danger().name()));
    {
        QFont f = m_revoke->font();
        setPanelTypeSize(f, 12);
        m_revoke->setFont(f);
    }
    m_revoke->setAttribute(Qt::WA_Hover);
    m_revoke->installEventFilter(this);
    connect(m_revoke, &QPushButton::clicked, this, &PairingSection::stopSharing);
    body->addWidget(m_revoke, 0, Qt::AlignLeft);

    auto* note = panelLabel(m_body, "pairingNote", 11, Palette::muted());
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    note->setText(QStringLiteral("Same Wi-Fi, encrypted summaries only. Anyone with the code can read "
                                 "summaries until you revoke it."));
    body->addWidget(note);
    column->addWidget(m_body);

    // Top to bottom; whatever the state hides drops out of the chain by itself.
    QWidget* order[] = {m_header, m_start, m_code, m_copy, m_hide, m_show, m_revoke};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(&m_sharing, &MacSharing::enabledChanged, this, &PairingSection::refresh);
    connect(&m_sharing, &MacSharing::detailChanged, this, &PairingSection::refresh);
    connect(&m_sharing, &MacSharing::peersChanged, this, &PairingSection::refresh);
    // "Copied" speaks of the code on screen; once that code goes or changes, it no longer holds.
    connect(&m_sharing, &MacSharing::codeChanged, this, [this] {
        m_copied = false;
        refresh();
    });
    // The first refresh shows whatever state MacSharing already has, such as sharing restored at
    // launch.
    refresh();
}

// Off whenever sharing is off, whatever the peer count; otherwise Waiting at zero ready peers and
// Connected from one up.
QString PairingSection::status(const MacSharing& sharing)
{
    if (!sharing.enabled())
        return QStringLiteral("Off");
    return sharing.peers() < 1 ? QStringLiteral("Waiting") : QStringLiteral("Connected");
}

void PairingSection::setOpen(bool open)
{
    // An unchanged state emits nothing, so openChanged fires only on a real toggle.
    if (m_open == open)
        return;
    m_open = open;
    refresh();
    Q_EMIT openChanged(open);
}

MenuPill* PairingSection::pill(const QString& title, bool prominent, const char* name,
                               void (PairingSection::*action)())
{
    // Parented to the body, so every pill hides along with it.
    auto* button = new MenuPill(title, prominent, m_body);
    button->setObjectName(QLatin1String(name));
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

void PairingSection::startPairing()
{
    // Also reveals the code; the section updates through MacSharing's enabled and code signals,
    // not here.
    m_sharing.enable(true);
}

void PairingSection::copyCode()
{
    const std::optional<QString>& code = m_sharing.code();
    if (!code)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*code);
    // The Copy pill reads "Copied" until the code changes, is hidden or sharing stops.
    m_copied = true;
    refresh();
}

void PairingSection::hideCode()
{
    m_sharing.hideCode();
    // Reset here as well, because hiding a code that is already hidden emits no codeChanged.
    m_copied = false;
    refresh();
}

void PairingSection::showCode()
{
    // With no credential the code stays hidden, no signal follows and nothing on screen changes.
    m_sharing.showCode();
}

void PairingSection::stopSharing()
{
    m_sharing.revoke();
    m_copied = false;
    // Refreshing here also covers a revoke while enabled and code were already off, when
    // MacSharing emits none of their signals.
    refresh();
}

bool PairingSection::eventFilter(QObject* watched, QEvent* event)
{
    // A tool button and a flat push button outside a dialog ignore Enter; in the panel it
    // presses them, as it does the pills.
    if ((watched == m_header || watched == m_revoke) && isActivationKey(event)) {
        // The click runs the button's clicked handlers; returning true keeps the key from the
        // button itself.
        static_cast<QAbstractButton*>(watched)->click();
        return true;
    }
    if (watched == m_revoke) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::HoverEnter:
        case QEvent::HoverLeave: {
            QFont f = m_revoke->font();
            // On HoverEnter and HoverLeave the event type decides, since underMouse may not yet
            // reflect them; on focus events underMouse does, e.g. FocusOut with the pointer still
            // over the button keeps the underline.
            f.setUnderline(m_revoke->hasFocus() || event->type() == QEvent::HoverEnter ||
                           (m_revoke->underMouse() && event->type() != QEvent::HoverLeave));
            m_revoke->setFont(f);
            break;
        }
        default:
            break;
        }
    }
    // Every other event, and these ones after the underline is set, go on to the base class.
    return QWidget::eventFilter(watched, event);
}

void PairingSection::refresh()
{
    const bool enabled = m_sharing.enabled();
    const std::optional<QString>& code = m_sharing.code();
    const QString word = status(m_sharing);

    m_status->setText(word);
    m_chevron->setText(m_open ? QStringLiteral("\u2304") : QStringLiteral("\u203A"));
    m_header->setAccessibleName(QStringLiteral("iPhone pairing, ") + word);
    m_header->setAccessibleDescription(m_open ? QStringLiteral("Collapse") : QStringLiteral("Expand"));

    m_body->setVisible(m_open);
    m_detail->setText(PlatformWords::say(m_sharing.detail()));
    m_start->setVisible(!enabled);
    // Shown only while sharing is on and a code is revealed; otherwise the view is cleared so no
    // hidden widget keeps the code.
    m_codeBlock->setVisible(enabled && code);
    if (enabled && code)
        static_cast<CodeView*>(m_code)->display(*code);
    else
        m_code->clear();
    m_copy->setText(m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy code"));
    // "Copied" and "Copy code" differ in width, so the pill's size hint is renewed.
    m_copy->updateGeometry();
    // Together with the start and code block conditions, exactly one of start, code block and show
    // is visible in every state.
    m_show->setVisible(enabled && !code);
    m_revoke->setVisible(enabled);
    // Showing and hiding parts changes the section's fixed height, so the layout is told to
    // measure it again.
    updateGeometry();
}
