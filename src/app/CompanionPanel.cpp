#include "CompanionPanel.h"

#include "account/AccountSection.h"
#include "app/CompanionTexts.h"
#include "app/PanelSummary.h"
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

#include "account/Account.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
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
        setAccessibleDescription(QStringLiteral("Share your day"));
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

// A slim bar over the column's right padding that follows the scroll area's own (hidden) bar, so
// the column keeps its full width whether or not it scrolls. It shows only when there is more to see.
class CompanionPanel::OverlayScrollBar final : public QScrollBar {
public:
    OverlayScrollBar(QScrollBar* source, QWidget* parent)
        : QScrollBar(Qt::Vertical, parent)
    {
        setObjectName(QStringLiteral("panelScrollBar"));
        setFocusPolicy(Qt::NoFocus);
        QColor handle = Palette::muted();
        handle.setAlphaF(0.45f);
        setStyleSheet(QStringLiteral("QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
                                     "QScrollBar::handle:vertical { background: %1; border-radius: 3px;"
                                     " min-height: 32px; }"
                                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                                     " { height: 0; border: none; background: none; }"
                                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                                     " { background: none; }")
                          .arg(handle.name(QColor::HexArgb)));
        const auto follow = [this, source] {
            setRange(source->minimum(), source->maximum());
            setPageStep(source->pageStep());
            setSingleStep(source->singleStep());
            setVisible(source->maximum() > source->minimum());
        };
        connect(source, &QScrollBar::rangeChanged, this, follow);
        connect(source, &QScrollBar::valueChanged, this, &QScrollBar::setValue);
        connect(this, &QScrollBar::valueChanged, source, &QScrollBar::setValue);
        follow();
    }
};

CompanionPanel::CompanionPanel(Feed& feed, Account* account, const QString& accountDomain, QWidget* parent)
    : QFrame(parent)
    , m_feed(feed)
    , m_accountModel(account)
{
    setObjectName(QStringLiteral("companion"));
    setFixedSize(panelSize);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::paper());
    pal.setColor(QPalette::WindowText, Palette::ink());
    setPalette(pal);

    // One column that grows as sections open; the panel keeps its size and scrolls.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("companionScroll"));
    m_scroll->setGeometry(rect());
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area's own bar would take its width from the column; a slim bar floats over the
    // right padding instead.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    auto* content = m_content = new QWidget;
    content->setObjectName(QStringLiteral("companionContent"));
    content->setAutoFillBackground(false);
    m_scroll->setWidget(content);
    m_scrollBar = new OverlayScrollBar(m_scroll->verticalScrollBar(), this);
    m_scrollBar->setGeometry(width() - 9, 4, 6, height() - 8);

    auto* column = m_column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // Header: logo on the left, mood dot and connection on the right.
    auto* header = new QHBoxLayout;
    header->addWidget(Brand::logo(false, 17, content), 0, Qt::AlignVCenter);
    header->addStretch();
    m_dot = new QLabel(content);
    m_dot->setFixedSize(7, 7);
    header->addWidget(m_dot);
    m_connection = panelLabel(content, "connection", 11, Palette::muted());
    header->addWidget(m_connection);
    column->addLayout(header);

    // Hero: the scene with the mood chip in its corner.
    m_scene = new SceneView(content);
    m_chip = new MoodChip(m_scene);
    m_chip->move(12, 12);
    m_share = new ShareButton(m_scene);
    // Bottom right: the top right holds the sky's sun or moon.
    m_share->move(SceneView::sceneSize.width() - m_share->width() - 10,
                  SceneView::sceneSize.height() - m_share->height() - 10);
    connect(m_share, &QAbstractButton::clicked, this, &CompanionPanel::shareRequested);
    column->addWidget(m_scene, 0, Qt::AlignHCenter);

    // Summary: the headline, then either why there is no day, or the day in figures.
    m_summary = new PanelSummary(feed, content);
    column->addWidget(m_summary);

    // Settings.
    if (account) {
        column->addWidget(divider());
        m_account = new AccountSection(*account, accountDomain, false, content);
        followOpening(m_account, &AccountSection::openChanged);
        column->addWidget(m_account);
        connect(account, &Account::emailChanged, this, &CompanionPanel::refreshSignedIn);
    }

    column->addStretch();

    // Footer: where the day comes from, and Quit.
    auto* footer = new QHBoxLayout;
    m_footer = panelLabel(content, "footer", 11.5, Palette::muted());
    m_footer->setWordWrap(true);
    footer->addWidget(m_footer, 1);
    auto* quit = new QPushButton(QStringLiteral("Quit"), content);
    quit->setObjectName(QStringLiteral("quit"));
    quit->setFlat(true);
    // Qt reads Ctrl as Command on a Mac: Command-Q there, Ctrl+Q here.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setToolTip(PlatformWords::say(QStringLiteral("Quit Vostrelo (\u2318Q)")));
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
        m_column->insertWidget(at++, new MismatchCard(*devices, m_content));
    if (m_account)
        at = m_column->indexOf(m_account) + 1;
    if (devices) {
        m_devicesDivider = divider();
        m_column->insertWidget(at++, m_devicesDivider);
        auto* section = new DevicesSection(*devices, clock, false, m_content);
        followOpening(section, &DevicesSection::openChanged);
        m_column->insertWidget(at++, section);
        m_devicesSection = section;
    }
    if (sharing) {
        m_column->insertWidget(at++, divider());
        auto* section = new PairingSection(*sharing, m_content);
        followOpening(section, &PairingSection::openChanged);
        m_column->insertWidget(at++, section);
        m_pairingSection = section;
    }
    refreshSignedIn();
}

QStringList CompanionPanel::sectionNames()
{
    return {QStringLiteral("account"), QStringLiteral("devices"), QStringLiteral("pairing")};
}

bool CompanionPanel::openSection(const QString& name)
{
    if (name == QLatin1String("account") && m_account) {
        m_account->setOpen(true);
        return true;
    }
    if (name == QLatin1String("devices") && m_devicesSection && !m_devicesSection->isHidden()) {
        static_cast<DevicesSection*>(m_devicesSection)->setOpen(true);
        return true;
    }
    if (name == QLatin1String("pairing") && m_pairingSection) {
        static_cast<PairingSection*>(m_pairingSection)->setOpen(true);
        return true;
    }
    return false;
}

void CompanionPanel::scrollToShow(QWidget* widget)
{
    // A section that just opened may still grow (a pairing code arrives, devices load): follow
    // its size until another section opens or the panel closes.
    stopFollowing();
    m_following = widget;
    widget->installEventFilter(this);
    // The section's new height reaches the scroll area with the layout's next pass; look after it.
    QMetaObject::invokeMethod(this, &CompanionPanel::keepFollowedInView, Qt::QueuedConnection);
}

void CompanionPanel::keepFollowedInView()
{
    if (!m_following || !m_following->isVisible())
        return;
    // Show all of it when it fits; otherwise its header at the top, so the body reads on downward
    // from there.
    const int margin = 16;
    const int top = m_following->mapTo(m_content, QPoint(0, 0)).y() - margin;
    const int bottom = top + m_following->height() + 2 * margin;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int view = m_scroll->viewport()->height();
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + view)
        bar->setValue(std::min(top, bottom - view));
}

bool CompanionPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_following && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &CompanionPanel::keepFollowedInView, Qt::QueuedConnection);
    return QFrame::eventFilter(watched, event);
}

void CompanionPanel::stopFollowing()
{
    if (m_following)
        m_following->removeEventFilter(this);
    m_following = nullptr;
}

void CompanionPanel::hideEvent(QHideEvent* event)
{
    stopFollowing();
    QFrame::hideEvent(event);
}

void CompanionPanel::refreshSignedIn()
{
    // The connected tools belong to the account: without one there is nothing to connect to.
    const bool signedIn = m_accountModel && m_accountModel->email().has_value();
    if (m_devicesSection) {
        m_devicesSection->setVisible(signedIn);
        m_devicesDivider->setVisible(signedIn);
    }
}

QList<QWidget*> CompanionPanel::focusChain() const
{
    QList<QWidget*> chain;
    collectFocusChain(m_content, chain);
    return chain;
}

bool CompanionPanel::focusNextPrevChild(bool next)
{
    // Tab goes top to bottom as the column reads, whatever order the rows were created in, and
    // reaches rows that sections create while open. The scroll area brings the new focus into view.
    const QList<QWidget*> chain = focusChain();
    if (chain.isEmpty())
        return QFrame::focusNextPrevChild(next);
    qsizetype at = -1;
    for (QWidget* w = focusWidget(); w && at < 0 && w != this; w = w->parentWidget())
        at = chain.indexOf(w);
    const qsizetype count = chain.size();
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void CompanionPanel::collectFocusChain(QLayout* layout, QList<QWidget*>& chain) const
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget())
            collectFocusChain(widget, chain);
        else if (QLayout* inner = item->layout())
            collectFocusChain(inner, chain);
    }
}

void CompanionPanel::collectFocusChain(QWidget* widget, QList<QWidget*>& chain) const
{
    if (!widget->isVisible() || !widget->isEnabled())
        return;
    if (widget != m_content && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
        chain.append(widget);
    if (QLayout* layout = widget->layout()) {
        collectFocusChain(layout, chain);
        return;
    }
    // Widgets placed by hand (the chip and Share on the scene) follow their creation order.
    const auto children = widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (!child->isWindow())
            collectFocusChain(child, chain);
    }
}

void CompanionPanel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (isWindow()) {
            close();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter presses the focused control, as Space does; buttons outside dialogs leave it to us.
        if (auto* button = qobject_cast<QAbstractButton*>(focusWidget()); button && button->isEnabled()) {
            button->animateClick();
            return;
        }
        break;
    default:
        break;
    }
    QFrame::keyPressEvent(event);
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
    m_footer->setText(PlatformWords::say(CompanionTexts::footer(m_feed)));
    // Wrapped labels don't tell the layout how tall they get at our fixed width; say it.
    m_footer->setMinimumHeight(m_footer->heightForWidth(columnWidth - 60));
}
