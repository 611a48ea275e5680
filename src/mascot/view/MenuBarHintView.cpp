/*
 * Builds the hint note as a frameless, always-on-top tool window that never takes focus. A moon
 * icon, the wrapped text and an OK pill sit in one row over a painted rounded card with a soft
 * shadow. OK only calls the callback it was given; hiding and deleting the note are up to that
 * caller.
 */
#include "MenuBarHintView.h"

#include "look/Assets.h"
#include "look/MenuPill.h"
#include "look/Palette.h"
#include "look/PanelLabel.h"
#include "look/PlatformWords.h"
#include "mascot/view/MenuBarHint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int shadowReach = 6;
constexpr double cornerRadius = 14;

} // namespace

MenuBarHintView::MenuBarHintView(const QString& text, std::function<void()> close)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
{
    setObjectName(QStringLiteral("menuBarHint"));
    setWindowTitle(QStringLiteral("Vostrelo"));
    // The translucent background lets only the painted card and its shadow show, giving the
    // rounded corners.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(MenuBarHint::noteSize);

    auto* row = new QHBoxLayout(this);
    // Margins are the shadow band plus padding: the top is 6 + 12 - 6 = 12 and the bottom is 6 +
    // 12 - 2 = 16. Against the card's y 4 to 88, that leaves 8 points inside it above and below.
    row->setContentsMargins(shadowReach + 16, shadowReach + 12 - 6, shadowReach + 16, shadowReach + 12 - 2);
    row->setSpacing(10);

    auto* moon = new QLabel(this);
    moon->setObjectName(QStringLiteral("hintMoon"));
    moon->setPixmap(Assets::pixmap(QStringLiteral("tray-moon-ink"), QSizeF(20, 20), devicePixelRatioF()));
    moon->setFixedSize(20, 20);
    row->addWidget(moon, 0, Qt::AlignVCenter);

    const QString shown = PlatformWords::say(text);
    m_text = panelLabel(this, "hintText", 13, Palette::ink());
    m_text->setText(shown);
    // Plain text, so markup characters in the message show literally.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_text, 1);

    m_ok = new MenuPill(QStringLiteral("OK"), true, this);
    m_ok->setObjectName(QStringLiteral("hintOk"));
    // The callback is moved into the slot; an empty one makes OK do nothing.
    connect(m_ok, &QPushButton::clicked, this, [close = std::move(close)] {
        if (close)
            close();
    });
    row->addWidget(m_ok, 0, Qt::AlignVCenter);
    setAccessibleName(shown);
}

QString MenuBarHintView::text() const
{
    return m_text->text();
}

void MenuBarHintView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The card is inset by the shadow reach and shifted 2 up, spanning x 6 to 314 and y 4 to 88 in
    // the 320 x 96 note.
    const QRectF card = QRectF(rect()).adjusted(shadowReach, shadowReach - 2, -shadowReach, -shadowReach - 2);
    // A light shadow, a little below the note.
    p.setPen(Qt::NoPen);
    for (int i = shadowReach; i >= 1; --i) {
        QColor shade = Palette::ink();
        // Inner rings get darker: i = 6 gives alpha 0.18 / 6 * 1 / 3 = 0.01 and i = 1 gives 0.06,
        // and the overlapping rings build up a soft edge.
        shade.setAlphaF(0.18f / shadowReach * (shadowReach - i + 1) / 3);
        p.setBrush(shade);
        p.drawRoundedRect(card.translated(0, 2).adjusted(-i, -i, i, i), cornerRadius + i, cornerRadius + i);
    }
    p.setBrush(Palette::card());
    QPen edge(Palette::hairline());
    edge.setWidthF(1);
    p.setPen(edge);
    p.drawRoundedRect(card, cornerRadius, cornerRadius);
}
