/*
 * Lays out the day's summary and keeps it in step with Feed. Refresh, run at construction and on
 * Feed::changed, sets the headline and shows either the error label or the day widget, filling its
 * figures and tiles from CompanionTexts. Height follows width through the layout's
 * height-for-width. sizeHint and minimumSizeHint ask for it at the current width, or at
 * contentWidth before the widget has been given a size, and a width change calls updateGeometry so
 * the parent asks again. The night-pass row sits inside the day widget and refreshes itself from
 * the same feed.
 */
#include "PanelSummary.h"

#include "app/CompanionTexts.h"
#include "app/NightPassRow.h"
#include "app/StatTile.h"
#include "app/TimeBar.h"
#include "feed/Feed.h"
#include "look/Palette.h"
#include "look/PanelLabel.h"
#include "look/PlatformWords.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

PanelSummary::PanelSummary(Feed& feed, QWidget* parent)
    : QWidget(parent)
    , m_feed(feed)
{
    setObjectName(QStringLiteral("summary"));
    // As tall as its text needs at its width, never stretched: spare room belongs to the panel.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_headline = panelLabel(this, "headline", 20, Palette::ink(), true);
    m_headline->setWordWrap(true);
    m_headline->setTextFormat(Qt::PlainText);
    m_headline->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_headline);

    // Without a day: why not.
    m_error = panelLabel(this, "error", 12.5, Palette::muted());
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_error);

    // With a day: the time against the limit, the tiles, the night pass.
    m_day = new QWidget(this);
    auto* day = new QVBoxLayout(m_day);
    day->setContentsMargins(0, 0, 0, 0);
    day->setSpacing(14);

    auto* time = new QVBoxLayout;
    time->setSpacing(7);
    auto* timeRow = new QHBoxLayout;
    timeRow->setSpacing(6);
    m_timeValue = panelLabel(m_day, "timeValue", 24, Palette::ink(), true);
    m_timeLimit = panelLabel(m_day, "timeLimit", 13, Palette::muted());
    m_reportsNote = panelLabel(m_day, "reportsNote", 11, Palette::muted());
    // Baseline alignment sets the 24-point time and the 13-point limit on one text line despite
    // their sizes.
    timeRow->addWidget(m_timeValue, 0, Qt::AlignBaseline);
    timeRow->addWidget(m_timeLimit, 0, Qt::AlignBaseline);
    // The stretch pushes the reports note to the right end of the row.
    timeRow->addStretch();
    timeRow->addWidget(m_reportsNote, 0, Qt::AlignBaseline);
    time->addLayout(timeRow);
    m_bar = new TimeBar(m_day);
    m_bar->setObjectName(QStringLiteral("timeBar"));
    time->addWidget(m_bar);
    day->addLayout(time);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    m_tokens = new StatTile(QStringLiteral("Tokens today"), QStringLiteral("token"), m_day);
    m_clients = new StatTile(QStringLiteral("Reporting"), QStringLiteral("clients"), m_day);
    // Equal stretch factors of 1 give the two tiles half of the row each.
    tiles->addWidget(m_tokens, 1);
    tiles->addWidget(m_clients, 1);
    day->addLayout(tiles);

    m_nightPass = new NightPassRow(feed, m_day);
    day->addWidget(m_nightPass);
    column->addWidget(m_day);

    // After the night-pass row's own refresh, so the height asked for includes it.
    connect(&m_feed, &Feed::changed, this, &PanelSummary::refresh);
    refresh();
}

void PanelSummary::refresh()
{
    const auto& activity = m_feed.activity();
    m_headline->setText(CompanionTexts::headline(m_feed));
    m_error->setVisible(!activity);
    // Exactly one of the error label and the day widget is visible at a time.
    m_day->setVisible(activity.has_value());

    if (!activity) {
        // The feed's error is turned into words by PlatformWords::say.
        m_error->setText(PlatformWords::say(m_feed.error()));
    } else {
        m_timeValue->setText(CompanionTexts::timeValue(m_feed));
        m_timeLimit->setText(CompanionTexts::timeLimit(m_feed));
        const QString reports = CompanionTexts::reportsNote(m_feed);
        m_reportsNote->setText(reports);
        // An empty note is hidden, so it takes no room at the end of the row.
        m_reportsNote->setVisible(!reports.isEmpty());
        // The bar's colour follows the mood from the feed's zibb().
        m_bar->setFraction(CompanionTexts::progress(m_feed), Palette::mood(m_feed.zibb()));
        m_bar->setAccessibleName(CompanionTexts::percentLabel(*activity));
        m_tokens->setStat(CompanionTexts::tokenValue(*activity),
                          CompanionTexts::tokenNote(*activity, m_feed.hosted()));
        m_clients->setStat(CompanionTexts::clientsValue(*activity), CompanionTexts::clientsNote(*activity));
    }
    // New text can need a different height at the same width; updateGeometry makes the parent ask
    // for the hints again.
    updateGeometry();
}

int PanelSummary::laidOutWidth() const
{
    // WA_Resized is set once the widget has been given a size; before that width() means nothing
    // yet, so the layout is measured at contentWidth, 308.
    return testAttribute(Qt::WA_Resized) ? width() : contentWidth;
}

QSize PanelSummary::sizeHint() const
{
    const int w = laidOutWidth();
    // The height is what the layout needs at that width, so a headline that wraps onto a second
    // line at 308 makes the hint taller by that line.
    return {w, heightForWidth(w)};
}

QSize PanelSummary::minimumSizeHint() const
{
    // Never less tall than the text needs at the width we have: a parent that does not ask for
    // height-for-width still cannot squash a two-line headline into the tiles.
    return {layout()->minimumSize().width(), heightForWidth(laidOutWidth())};
}

void PanelSummary::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only a width change can change the height needed; resizes that change only the height, such
    // as the one the new height itself brings, do not call updateGeometry again.
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}
