#include "SettingsRow.h"

#include "look/Palette.h"
#include "look/PanelLabel.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// The trailing mark of a button row is smaller than its leading symbol, like a link's arrow.
constexpr int trailingSymbolSize = 12;
// Room for the focus ring between the row's edge and what it draws.
constexpr int trailingInset = 3;

// A row title on one line: shortened with an ellipsis when the row is too narrow, the whole text
// then in its tool tip. text() stays the whole title.
class RowTitle final : public QLabel {
public:
    explicit RowTitle(QWidget* parent)
        : QLabel(parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    QSize minimumSizeHint() const override
    {
        const QSize hint = QLabel::minimumSizeHint();
        return {std::min(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("Vostrelo…"))),
                hint.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect box = contentsRect();
        painter.drawText(box, int(alignment()) | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        const bool cut = fontMetrics().horizontalAdvance(text()) > contentsRect().width();
        setToolTip(cut ? text() : QString());
    }
};

bool isEnter(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

SettingsRow::SettingsRow(Symbol::Kind symbol, const QString& title, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , m_trailing(trailing)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A grid, so the symbol stays level with the title when a note adds lines under it, and the
    // control stays centred on the whole row.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(spacing);
    grid->setVerticalSpacing(1);
    grid->setColumnStretch(1, 1);
    // Without a note the title line takes the whole height, level with the control.
    grid->setRowStretch(0, 1);

    auto* icon = new SymbolView(symbol, Palette::plum(), symbolSize, this);
    icon->setObjectName(QStringLiteral("rowSymbol"));
    // The symbol is centred in its column, so symbols of different widths line up in the list.
    icon->setFixedWidth(symbolColumn);
    grid->addWidget(icon, 0, 0, Qt::AlignVCenter);

    m_title = new RowTitle(this);
    m_title->setObjectName(QStringLiteral("rowTitle"));
    QFont f = m_title->font();
    setPanelTypeSize(f, typeSize);
    m_title->setFont(f);
    QPalette ink = m_title->palette();
    ink.setColor(QPalette::WindowText, Palette::ink());
    m_title->setPalette(ink);
    m_title->setForegroundRole(QPalette::WindowText);
    m_title->setText(title);
    grid->addWidget(m_title, 0, 1);

    m_note = panelLabel(this, "rowNote", noteTypeSize, Palette::muted());
    m_note->setWordWrap(true);
    m_note->setTextInteractionFlags(Qt::NoTextInteraction);
    m_note->hide();
    grid->addWidget(m_note, 1, 1);

    if (m_trailing) {
        m_trailing->setParent(this);
        grid->addWidget(m_trailing, 0, 2, 2, 1, Qt::AlignVCenter);
    }
    setMinimumHeight(minimumHeight);
}

QString SettingsRow::title() const
{
    return m_title->text();
}

void SettingsRow::setTitle(const QString& title)
{
    m_title->setText(title);
}

QString SettingsRow::note() const
{
    return m_note->text();
}

void SettingsRow::setNote(const QString& note)
{
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
}

SettingsButtonRow::SettingsButtonRow(Symbol::Kind symbol, const QString& title, Symbol::Kind trailing,
                                     QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_trailing(trailing)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = font();
    setPanelTypeSize(f, SettingsRow::typeSize);
    setFont(f);
}

QSize SettingsButtonRow::sizeHint() const
{
    const int parts =
        SettingsRow::symbolColumn + 2 * SettingsRow::spacing + trailingSymbolSize + trailingInset;
    return {parts + fontMetrics().horizontalAdvance(text()), SettingsRow::minimumHeight};
}

QSize SettingsButtonRow::minimumSizeHint() const
{
    const int parts =
        SettingsRow::symbolColumn + 2 * SettingsRow::spacing + trailingSymbolSize + trailingInset;
    return {parts + fontMetrics().horizontalAdvance(QStringLiteral("Vostrelo…")), SettingsRow::minimumHeight};
}

void SettingsButtonRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focusRing = hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    if (isDown() || underMouse() || focusRing) {
        QPainterPath shape;
        shape.addRoundedRect(box, 7, 7);
        if (isDown())
            painter.fillPath(shape, Palette::hairline());
        else if (underMouse() && isEnabled()) {
            QColor hover = Palette::hairline();
            hover.setAlphaF(0.55f);
            painter.fillPath(shape, hover);
        }
        if (focusRing) {
            painter.setPen(QPen(Palette::plum(), 1.5));
            painter.drawPath(shape);
        }
    }

    const double middle = height() / 2.0;
    const double symbolSide = SettingsRow::symbolSize;
    Symbol::paint(
        painter,
        QRectF((SettingsRow::symbolColumn - symbolSide) / 2, middle - symbolSide / 2, symbolSide, symbolSide),
        m_symbol, isEnabled() ? Palette::plum() : Palette::muted());

    const double arrowLeft = width() - trailingInset - trailingSymbolSize;
    Symbol::paint(
        painter, QRectF(arrowLeft, middle - trailingSymbolSize / 2.0, trailingSymbolSize, trailingSymbolSize),
        m_trailing, Palette::muted());

    const double titleLeft = SettingsRow::symbolColumn + SettingsRow::spacing;
    const QRectF titleBox(titleLeft, 0, arrowLeft - SettingsRow::spacing - titleLeft, height());
    painter.setFont(font());
    painter.setPen(isEnabled() ? Palette::ink() : Palette::muted());
    painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, int(titleBox.width())));
}

void SettingsButtonRow::keyPressEvent(QKeyEvent* event)
{
    // Outside a dialog Enter means nothing to a button; in the panel it presses the focused row.
    if (isEnter(event)) {
        if (!event->isAutoRepeat())
            setDown(true);
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SettingsButtonRow::keyReleaseEvent(QKeyEvent* event)
{
    if (isEnter(event)) {
        event->accept();
        if (!event->isAutoRepeat() && isDown()) {
            setDown(false);
            click();
        }
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}
