/*
 * Shows two things above the settings: a note after a connection, when the model has a restart
 * note, and one card per tool the model lists as mismatched, each with a reconnect pill. Five
 * DevicesModel signals drive refresh, which updates the note on every call. It rebuilds the cards
 * only when the ordered list of mismatched clients changes and sets each pill's enabled state from
 * the model's busy flag. The widget hides itself while it has neither a note nor a card.
 */
#include "MismatchCard.h"

#include "devices/DevicesModel.h"
#include "devices/view/StatusSymbol.h"
#include "feed/Format.h"
#include "look/MenuPill.h"
#include "look/Palette.h"
#include "look/PanelLabel.h"
#include "look/PlatformWords.h"
#include "platform/Tasks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A symbol beside a sentence that wraps; the symbol sits on the first line.
QWidget* note(QWidget* parent, StatusSymbol::Kind kind, const QColor& tint, QLabel* text)
{
    // The symbol goes in a column above a stretch, so it stays at the top while the text beside it
    // wraps to more lines.
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* symbol = new StatusSymbol(kind, tint, 14, box);
    auto* symbolColumn = new QVBoxLayout;
    symbolColumn->setContentsMargins(0, 1, 0, 0);
    symbolColumn->addWidget(symbol);
    symbolColumn->addStretch();
    row->addLayout(symbolColumn);
    // The label is adopted by the box; callers pass labels created without a parent.
    text->setParent(box);
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    row->addWidget(text, 1);
    return box;
}

// White, a hairline edge, rounded corners.
class Card final : public QWidget {
public:
    explicit Card(QWidget* parent)
        : QWidget(parent)
    {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Palette::hairline(), 1));
        p.setBrush(Palette::card());
        // Inset by half the 1 px edge so the hairline is not clipped, with 10 px corners.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

} // namespace

MismatchCard::MismatchCard(DevicesModel& devices, QWidget* parent)
    : QWidget(parent)
    , m_devices(devices)
{
    setObjectName(QStringLiteral("mismatchCard"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Made without a parent; note gives it one.
    m_connectedText = panelLabel(nullptr, "connectedNote", 12, Palette::ink());
    m_connected =
        note(this, StatusSymbol::Kind::CheckCircle, Palette::mood(QStringLiteral("pet")), m_connectedText);
    column->addWidget(m_connected);
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(10);
    column->addLayout(m_cards);

    for (auto signal : {&DevicesModel::listChanged, &DevicesModel::localChanged, &DevicesModel::loadedChanged,
                        &DevicesModel::busyChanged, &DevicesModel::restartChanged})
        connect(&m_devices, signal, this, &MismatchCard::refresh);
    refresh();
}

void MismatchCard::refresh()
{
    const std::optional<QString> hint = DevicesModel::restartNote(m_devices.restart());
    m_connected->setVisible(hint.has_value());
    // When a hint exists the text is "Connected. " followed by it; otherwise the note is hidden
    // and emptied.
    m_connectedText->setText(hint ? PlatformWords::say(QStringLiteral("Connected. ") + *hint) : QString());

    const QList<LocalTool> mismatched = m_devices.mismatched();
    QStringList clients;
    for (const LocalTool& tool : mismatched)
        clients << tool.client;
    // Cards are rebuilt only when the client ids or their order differ from those the cards were
    // built for.
    if (clients != m_clients) {
        m_clients = clients;
        // Later, not now: this may run inside a click of one of these cards.
        for (QWidget* w : m_cardWidgets) {
            w->hide();
            w->deleteLater();
        }
        m_cardWidgets.clear();
        for (const QString& client : clients) {
            const QString name = Format::client(client);
            auto* card = new Card(this);
            card->setObjectName(QStringLiteral("mismatch_") + client);
            auto* inside = new QVBoxLayout(card);
            inside->setContentsMargins(12, 12, 12, 12);
            inside->setSpacing(10);
            auto* text = panelLabel(nullptr, "mismatchText", 12, Palette::ink());
            text->setText(PlatformWords::say(
                name + QStringLiteral(
                           " on this Mac reports to a different Vostrelo account, so Zibb can't see it.")));
            inside->addWidget(
                note(card, StatusSymbol::Kind::Warning, Palette::mood(QStringLiteral("sleepy")), text));
            auto* reconnect = new MenuPill(QStringLiteral("Reconnect to this account"), false, card);
            reconnect->setObjectName(QStringLiteral("reconnect"));
            reconnect->setAccessibleDescription(QStringLiteral("Gives ") + name +
                                                QStringLiteral(" a new Vostrelo key for this account"));
            // At click time the handler re-reads the mismatched list and reconnects only if this
            // client is still in it.
            connect(reconnect, &QPushButton::clicked, this, [this, client] {
                const QList<LocalTool> current = m_devices.mismatched();
                const auto tool = std::find_if(current.begin(), current.end(),
                                               [&](const LocalTool& t) { return t.client == client; });
                if (tool != current.end())
                    detach(m_devices.reconnect(*tool));
            });
            inside->addWidget(reconnect, 0, Qt::AlignLeft);
            m_cards->addWidget(card);
            m_cardWidgets << card;
        }
    }
    const bool idle = !m_devices.busy();
    // Each card's pill is found by its object name, and all are disabled while the model is busy,
    // including cards that were just built.
    for (QWidget* card : m_cardWidgets)
        card->findChild<MenuPill*>(QStringLiteral("reconnect"))->setEnabled(idle);
    setVisible(hint.has_value() || !clients.isEmpty());
}
