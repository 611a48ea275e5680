/*
 * Shows the night-pass offer, or how long a running pass lasts, from the state Feed holds. The
 * constructor builds a symbol, a wrapping sentence, a pill and a problem line. Refresh runs once
 * there and again on each Feed::changed, and reads the hosted status, whether a pass request is
 * busy and its problem. Clicking the pill only asks the feed for a pass. The row hides itself
 * whenever CompanionTexts says no pass is offered.
 */
#include "NightPassRow.h"

#include "app/CompanionTexts.h"
#include "feed/Feed.h"
#include "look/MenuPill.h"
#include "look/Palette.h"
#include "look/PanelLabel.h"
#include "look/Symbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

NightPassRow::NightPassRow(Feed& feed, QWidget* parent)
    : QWidget(parent)
    , m_feed(feed)
{
    setObjectName(QStringLiteral("nightPassRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The same 20-point column the settings rows give their symbols, at their 13-point size.
    constexpr int symbolColumn = 20;
    m_symbol = new SymbolView(Symbol::Kind::MoonStars, Palette::plum(), 16, this);
    auto* symbolBox = new QHBoxLayout;
    // (20 − 16) / 2 = 2 on each side centres the 16-point symbol in the 20-wide column.
    symbolBox->setContentsMargins((symbolColumn - 16) / 2, 0, (symbolColumn - 16) / 2, 0);
    symbolBox->addWidget(m_symbol);
    row->addLayout(symbolBox);
    m_text = panelLabel(this, "nightPassText", 13, Palette::ink());
    m_text->setTextFormat(Qt::PlainText);
    // Large text settings would push the pill out of the panel; the sentence wraps instead.
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
    m_pill = new MenuPill(CompanionTexts::nightPassButton(false), false, this);
    m_pill->setObjectName(QStringLiteral("nightPass"));
    m_pill->setAccessibleDescription(QStringLiteral("Takes a 15-minute night pass"));
    // As wide as the wider of its two titles, so "Asking…" does not make the row jump.
    m_pill->setText(CompanionTexts::nightPassButton(true));
    const int askingWidth = m_pill->sizeHint().width();
    // Each title's sizeHint is measured in turn, and the idle title is put back before the width
    // is fixed.
    m_pill->setText(CompanionTexts::nightPassButton(false));
    m_pill->setFixedWidth(std::max(askingWidth, m_pill->sizeHint().width()));
    // The row shows the request's busy state and any refusal only when refresh runs on
    // Feed::changed.
    connect(m_pill, &QPushButton::clicked, this, [this] { m_feed.takeNightPass(); });
    row->addWidget(m_pill);
    column->addLayout(row);

    m_problem = panelLabel(this, "passProblem", 11, Palette::danger());
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    // Under the sentence, not under the symbol.
    m_problem->setContentsMargins(symbolColumn + row->spacing(), 0, 0, 0);
    column->addWidget(m_problem);

    connect(&m_feed, &Feed::changed, this, &NightPassRow::refresh);
    refresh();
}

void NightPassRow::refresh()
{
    const auto& hosted = m_feed.hosted();
    const bool offered = CompanionTexts::offersNightPass(hosted);
    setVisible(offered);
    // The early return keeps the dereferences of hosted below behind offersNightPass having
    // accepted it.
    if (!offered)
        return;

    m_text->setText(CompanionTexts::nightPassText(*hosted));
    const bool running = CompanionTexts::nightPassOn(*hosted);
    // While a pass runs, the sentence alone says how long it lasts and the pill is hidden.
    m_pill->setVisible(!running);
    m_pill->setText(CompanionTexts::nightPassButton(m_feed.passBusy()));
    // The pill cannot be clicked again while the feed reports the request busy.
    m_pill->setEnabled(!m_feed.passBusy());

    const auto& problem = m_feed.passProblem();
    m_problem->setText(problem.value_or(QString()));
    // An empty optional clears and hides the line; a present one shows even when its text is
    // empty.
    m_problem->setVisible(problem.has_value());
}
