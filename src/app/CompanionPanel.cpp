#include "CompanionPanel.h"

#include "account/AccountSection.h"
#include "app/CompanionTexts.h"
#include "app/TimeBar.h"
#include "devices/view/DevicesSection.h"
#include "devices/view/MismatchCard.h"
#include "feed/Feed.h"
#include "feed/view/RemindersRow.h"
#include "link/view/PairingSection.h"
#include "look/Brand.h"
#include "look/Palette.h"
#include "look/PanelLabel.h"
#include "look/PlatformWords.h"
#include "look/SceneView.h"
#include "look/SettingsRow.h"
#include "look/Switch.h"
#include "mascot/DesktopZibb.h"
#include "platform/Defaults.h"
#include "share/view/ShareSymbol.h"
#include "updates/view/UpdateRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The mood's name on a soft white capsule in the scene's calm corner.
class MoodChip final : public QLabel {
public:
    explicit MoodChip(QWidget* parent)
        : QLabel(parent)
    {
        setObjectName(QStringLiteral("moodChip"));
        QFont f = font();
        setPanelTypeSize(f, 10.5);
        f.setBold(true);
        setFont(f);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, Palette::ink());
        setPalette(pal);
        setContentsMargins(8, 2, 8, 2);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 218));
        const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.end();
        QLabel::paintEvent(event);
    }
};

// "Share" with its symbol on the same soft capsule as the mood chip.
class ShareButton final : public QAbstractButton {
public:
    explicit ShareButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("share"));
        setText(QStringLiteral("Share"));
        setAccessibleName(QStringLiteral("Share"));
        setToolTip(QStringLiteral("Share your day"));
        setCursor(Qt::PointingHandCursor);
        QFont f = font();
        setPanelTypeSize(f, 10.5);
        f.setBold(true);
        setFont(f);
        const QFontMetrics metrics(f);
        setFixedSize(8 + 12 + 4 + metrics.horizontalAdvance(text()) + 10, metrics.height() + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(hasFocus() ? QPen(Palette::plum(), 1.5) : Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, isDown() ? 255 : 218));
        const QRectF capsule = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        ShareSymbol::paint(painter, QRectF(8, (height() - 12) / 2.0, 12, 12), ShareSymbol::Kind::ShareUp,
                           Palette::ink());
        painter.setPen(Palette::ink());
        painter.drawText(QRectF(24, 0, width() - 24, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

} // namespace

CompanionPanel::CompanionPanel(Feed& feed, Account* account, const QString& accountDomain, QWidget* parent)
    : QFrame(parent)
    , m_feed(feed)
{
    setObjectName(QStringLiteral("companion"));
    setFixedWidth(340);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::paper());
    pal.setColor(QPalette::WindowText, Palette::ink());
    setPalette(pal);

    auto* column = m_column = new QVBoxLayout(this);
    column->setSizeConstraint(QLayout::SetMinimumSize);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // Header: logo on the left, mood dot and connection on the right.
    auto* header = new QHBoxLayout;
    header->addWidget(Brand::logo(false, 17, this), 0, Qt::AlignVCenter);
    header->addStretch();
    m_dot = new QLabel(this);
    m_dot->setFixedSize(7, 7);
    header->addWidget(m_dot);
    m_connection = panelLabel(this, "connection", 11, Palette::muted());
    header->addWidget(m_connection);
    column->addLayout(header);

    // Hero: the scene with the mood chip in its corner.
    m_scene = new SceneView(this);
    m_chip = new MoodChip(m_scene);
    m_chip->move(12, 12);
    m_share = new ShareButton(m_scene);
    // Bottom right: the top right holds the sky's sun or moon.
    m_share->move(SceneView::sceneSize.width() - m_share->width() - 10,
                  SceneView::sceneSize.height() - m_share->height() - 10);
    connect(m_share, &QAbstractButton::clicked, this, &CompanionPanel::shareRequested);
    column->addWidget(m_scene, 0, Qt::AlignHCenter);

    m_headline = panelLabel(this, "headline", 20, Palette::ink(), true);
    m_headline->setWordWrap(true);
    column->addWidget(m_headline);

    // Summary: either why there is no day, or the time against the limit.
    m_summary = new QStackedWidget(this);
    m_error = panelLabel(m_summary, "error", 12.5, Palette::muted());
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_summary->addWidget(m_error);

    auto* time = new QWidget(m_summary);
    auto* timeColumn = new QVBoxLayout(time);
    timeColumn->setContentsMargins(0, 0, 0, 0);
    timeColumn->setSpacing(6);
    auto* timeRow = new QHBoxLayout;
    m_timeValue = panelLabel(time, "timeValue", 24, Palette::ink(), true);
    m_timeLimit = panelLabel(time, "timeLimit", 13, Palette::muted());
    m_reportsNote = panelLabel(time, "reportsNote", 11, Palette::muted());
    timeRow->addWidget(m_timeValue, 0, Qt::AlignBaseline);
    timeRow->addWidget(m_timeLimit, 0, Qt::AlignBaseline);
    timeRow->addStretch();
    timeRow->addWidget(m_reportsNote, 0, Qt::AlignBaseline);
    timeColumn->addLayout(timeRow);
    m_bar = new TimeBar(time);
    m_bar->setObjectName(QStringLiteral("timeBar"));
    timeColumn->addWidget(m_bar);
    m_summary->addWidget(time);
    column->addWidget(m_summary);

    // Settings.
    if (account) {
        column->addWidget(divider());
        m_account = new AccountSection(*account, accountDomain, false, this);
        connect(m_account, &AccountSection::openChanged, this, [this] { adjustSize(); });
        column->addWidget(m_account);
    }

    column->addStretch();

    // Footer: where the day comes from, and Quit.
    auto* footer = new QHBoxLayout;
    m_footer = panelLabel(this, "footer", 11.5, Palette::muted());
    m_footer->setWordWrap(true);
    footer->addWidget(m_footer, 1);
    auto* quit = new QPushButton(QStringLiteral("Quit"), this);
    quit->setObjectName(QStringLiteral("quit"));
    quit->setFlat(true);
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QPushButton::clicked, this, &CompanionPanel::quitRequested);
    footer->addWidget(quit);
    column->addLayout(footer);

    connect(&m_feed, &Feed::changed, this, &CompanionPanel::refresh);
    refresh();
}

QFrame* CompanionPanel::divider()
{
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::hairline().name()));
    return line;
}

void CompanionPanel::addSections(DevicesModel* devices, Clock& clock, MacSharing* sharing)
{
    // The card speaks of today's day, so it follows the summary; the sections are settings and
    // follow the account.
    int at = m_column->indexOf(m_summary) + 1;
    if (devices)
        m_column->insertWidget(at++, new MismatchCard(*devices, this));
    if (m_account)
        at = m_column->indexOf(m_account) + 1;
    if (devices) {
        m_column->insertWidget(at++, divider());
        auto* section = new DevicesSection(*devices, clock, false, this);
        connect(section, &DevicesSection::openChanged, this, [this] { adjustSize(); });
        m_column->insertWidget(at++, section);
        m_devicesSection = section;
    }
    if (sharing) {
        m_column->insertWidget(at++, divider());
        auto* section = new PairingSection(*sharing, this);
        connect(section, &PairingSection::openChanged, this, [this] { adjustSize(); });
        m_column->insertWidget(at++, section);
        m_pairingSection = section;
    }
    adjustSize();
}

void CompanionPanel::addSettingsRows(Defaults& defaults, Notifier& notifier, UpdateState& updates,
                                     std::function<void()> openDashboard)
{
    const auto after = [this](QWidget* widget) { return m_column->indexOf(widget) + 1; };

    // "Zibb peeks when you overdo it": the same setting the desktop mascot follows.
    defaults.registerDefaults({{DesktopZibb::enabledKey, true}});
    const QString peeksTitle = QStringLiteral("Zibb peeks when you overdo it");
    auto* toggle = new Switch(peeksTitle);
    toggle->setObjectName(QStringLiteral("peeksSwitch"));
    toggle->setChecked(defaults.boolean(DesktopZibb::enabledKey));
    connect(toggle, &Switch::toggled, &defaults,
            [&defaults](bool on) { defaults.setValue(DesktopZibb::enabledKey, on); });
    connect(&defaults, &Defaults::changed, toggle, [&defaults, toggle](const QString& key) {
        if (key == DesktopZibb::enabledKey)
            toggle->setChecked(defaults.boolean(key));
    });
    auto* peeks = new SettingsRow(Symbol::Kind::Sparkles, peeksTitle, toggle, this);
    peeks->setObjectName(QStringLiteral("peeksRow"));
    int at = after(m_devicesSection ? m_devicesSection
                   : m_account      ? static_cast<QWidget*>(m_account)
                                    : m_summary);
    m_column->insertWidget(at++, divider());
    m_column->insertWidget(at++, peeks);

    // "Gentle reminders", right after the mascot's switch: both are how Zibb nudges.
    auto* reminders = new RemindersRow(m_feed, notifier, this);
    m_column->insertWidget(at++, divider());
    m_column->insertWidget(at++, reminders);

    // "Open dashboard": the whole row is one button.
    auto* dashboard = new SettingsButtonRow(Symbol::Kind::AppWindow, QStringLiteral("Open dashboard"),
                                            Symbol::Kind::ArrowUpRight, this);
    dashboard->setObjectName(QStringLiteral("dashboardRow"));
    connect(dashboard, &SettingsButtonRow::clicked, this, [openDashboard = std::move(openDashboard)] {
        if (openDashboard)
            openDashboard();
    });
    at = after(m_pairingSection ? m_pairingSection : reminders);
    m_column->insertWidget(at++, divider());
    m_column->insertWidget(at++, dashboard);

    // The version and "Check for updates", last in the list.
    m_column->insertWidget(at++, divider());
    m_column->insertWidget(at++, new UpdateRow(updates, this));
    adjustSize();
}

void CompanionPanel::refresh()
{
    const auto& activity = m_feed.activity();
    const QColor mood = Palette::mood(m_feed.zibb());

    QColor dot = activity ? mood : Palette::muted();
    if (!activity)
        dot.setAlphaF(0.5f);
    m_dot->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 3px;").arg(dot.name(QColor::HexArgb)));
    m_connection->setText(CompanionTexts::connection(m_feed));
    m_scene->setScene(CompanionTexts::sceneName(m_feed));
    m_chip->setText(CompanionTexts::moodName(m_feed));
    m_share->setVisible(activity.has_value());
    m_chip->adjustSize();
    m_headline->setText(CompanionTexts::headline(m_feed));
    // Wrapped labels don't tell the layout how tall they get at our fixed width; say it, so a
    // two-line headline pushes the rest down instead of overlapping the scene.
    const int textWidth = width() - 32;
    m_headline->setMinimumHeight(m_headline->heightForWidth(textWidth));

    if (activity) {
        m_timeValue->setText(CompanionTexts::timeValue(m_feed));
        m_timeLimit->setText(CompanionTexts::timeLimit(m_feed));
        m_reportsNote->setText(CompanionTexts::reportsNote(m_feed));
        m_bar->setFraction(CompanionTexts::progress(m_feed), mood);
        m_summary->setCurrentIndex(1);
    } else {
        m_error->setText(PlatformWords::say(m_feed.error()));
        m_error->setMinimumHeight(m_error->heightForWidth(textWidth));
        m_summary->setCurrentIndex(0);
    }
    m_footer->setText(PlatformWords::say(CompanionTexts::footer(m_feed)));
    m_footer->setMinimumHeight(m_footer->heightForWidth(textWidth - 60));
    if (isWindow())
        adjustSize();
}
