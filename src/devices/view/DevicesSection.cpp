/*
 * Builds the collapsible devices block: a header button that opens and closes a body holding one
 * ToolButton per entry of ToolSetup::clients, a restart hint, an updated-settings note, a
 * DeviceRow per account device and a problem line. Each DevicesModel change signal goes to
 * refresh, which reads the model and pushes state into every widget through their present methods.
 * Device rows are rebuilt only when their shown text changes, and the tab chain is redone after
 * each refresh. An event filter on the body asks the model to refresh each time the body is shown
 * and drops a pending removal when it hides. Removing a device takes two clicks, with m_confirming
 * holding the device between them.
 */
#include "DevicesSection.h"

#include "devices/DevicesModel.h"
#include "devices/view/StatusSymbol.h"
#include "feed/Format.h"
#include "look/Palette.h"
#include "look/PanelLabel.h"
#include "look/PlatformWords.h"
#include "platform/Clock.h"
#include "platform/Tasks.h"
#include "tools/ToolSetup.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The palette colour for the mood named here; the tool check mark and the restart hint share it.
QColor success()
{
    return Palette::mood(QStringLiteral("pet"));
}

// Outside a dialog Enter means nothing to a button; in the panel it presses the focused one.
bool clickOnEnter(QAbstractButton* button, QKeyEvent* event)
{
    // Only Return and Enter are handled here; any other key returns false, so the caller hands it
    // to its base class.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // The event is accepted even when it is an auto-repeat, so it does not travel on to a parent,
    // but only the first press clicks, so holding the key does not repeat the action.
    event->accept();
    if (!event->isAutoRepeat())
        button->click();
    return true;
}

// A label inside a button would take the button's text colour; keep the one the label was given.
QLabel* inButton(QLabel* label)
{
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

// True only when the widget has focus and its window has seen focus move by keyboard
// (WA_KeyboardFocusChange), so a button focused by a mouse click draws no ring.
bool showsFocus(const QWidget* w)
{
    return w->hasFocus() && w->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

// A word that acts: "Remove", "Keep". Text only, so a row of devices stays quiet; a plum ring shows
// keyboard focus.
class TextButton final : public QPushButton {
public:
    TextButton(const QString& text, const char* name, const QColor& colour, QWidget* parent)
        : QPushButton(text, parent)
        , m_colour(colour)
    {
        setObjectName(QLatin1String(name));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Not auto-default, so Enter reaches keyPressEvent below instead of making this a default
        // button.
        setAutoDefault(false);
        QFont f = font();
        setPanelTypeSize(f, 12);
        f.setWeight(QFont::Medium);
        setFont(f);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setColour(const QColor& colour)
    {
        // Repaint, since the colour is only read in paintEvent.
        m_colour = colour;
        update();
    }

    // The width is the text's advance plus 8 px and the height a fixed 22 px; a word advancing 40
    // px gives 48×22. The minimum equals it, so a layout never squeezes the word.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 8, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A background is drawn only while pressed or keyboard-focused: pressing fills with the
        // hairline colour, focus strokes a 1.5 px plum outline, and both can apply at once.
        if (isDown() || showsFocus(this)) {
            p.setPen(showsFocus(this) ? QPen(Palette::plum(), 1.5) : Qt::NoPen);
            p.setBrush(isDown() ? Palette::hairline() : QColor(Qt::transparent));
            // Inset by 0.75, half the 1.5 px focus pen, so the stroke stays inside the widget.
            const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
            p.drawRoundedRect(r, 6, 6);
        }
        QColor c = m_colour;
        // Disabled wins over hover: a disabled word is drawn at 45% alpha, and an enabled one
        // under the mouse is darkened by a factor of 1.3.
        if (!isEnabled())
            c.setAlphaF(0.45f);
        else if (underMouse())
            c = c.darker(130);
        p.setPen(c);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!clickOnEnter(this, event))
            QPushButton::keyPressEvent(event);
    }

private:
    QColor m_colour;
};

// One connectable tool: its name on the left, what it can do or is doing on the right, on a paper
// card with a hairline edge.
class ToolButton final : public QAbstractButton {
public:
    ToolButton(const QString& client, QWidget* parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("tool_") + client);
        setFixedHeight(32);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::StrongFocus);
        // WA_Hover gives a repaint when the mouse enters or leaves, which the hover fill in
        // paintEvent needs.
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(6);
        m_name = inButton(panelLabel(this, "toolName", 12.5, Palette::ink()));
        m_name->setText(Format::client(client));
        row->addWidget(m_name);
        row->addStretch();
        // Both symbols are always created; present decides which one shows.
        m_progress = new StatusSymbol(StatusSymbol::Kind::Progress, Palette::muted(), 12, this);
        row->addWidget(m_progress);
        m_check = new StatusSymbol(StatusSymbol::Kind::Check, success(), 12, this);
        row->addWidget(m_check);
        m_status = inButton(panelLabel(this, "toolStatus", 12, Palette::muted()));
        row->addWidget(m_status);
    }

    // `active`: this state has an action; `idle`: no operation runs, so the action may start.
    void present(const QString& status, bool active, bool idle, bool connecting, bool connected)
    {
        const QString name = m_name->text();
        m_status->setText(status);
        QFont f = m_status->font();
        // Bold and plum only for a state with an action that is not already connecting; everything
        // else is normal weight and muted.
        f.setWeight(active && !connecting ? QFont::DemiBold : QFont::Normal);
        m_status->setFont(f);
        QPalette pal = m_status->palette();
        QColor colour = active && !connecting ? Palette::plum() : Palette::muted();
        // An action waiting on another operation dims to 55%. Example: Ready while another client
        // is busy gives active true, idle false, connecting false, so the status is plum, bold,
        // dimmed, and the button is disabled below.
        if (active && !idle && !connecting)
            colour.setAlphaF(0.55f);
        pal.setColor(QPalette::WindowText, colour);
        m_status->setPalette(pal);
        // The spinner shows while connecting; the check shows only for a connected tool that is
        // not connecting.
        m_progress->setVisible(connecting);
        m_check->setVisible(connected && !connecting);
        // Clickable only when the state has an action and nothing is busy; the cursor follows.
        setEnabled(active && idle);
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // Screen readers hear the tool and its status together, such as the name followed by ",
        // Connect".
        setAccessibleName(name + QStringLiteral(", ") + status);
        setAccessibleDescription(active
                                     ? PlatformWords::say(QStringLiteral("Writes Vostrelo's settings into ") +
                                                          name + QStringLiteral(" on this Mac"))
                                     : QString());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half the 1 px edge pen so the hairline is not clipped.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = Palette::paper();
        // Pressed wins over hover; hovering an enabled card darkens the paper by 3%.
        if (isDown())
            fill = Palette::hairline();
        else if (isEnabled() && underMouse())
            fill = fill.darker(103);
        p.setBrush(fill);
        p.setPen(QPen(showsFocus(this) ? Palette::plum() : Palette::hairline(), showsFocus(this) ? 1.5 : 1));
        p.drawRoundedRect(r, 8, 8);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!clickOnEnter(this, event))
            QAbstractButton::keyPressEvent(event);
    }

private:
    QLabel* m_name;
    StatusSymbol* m_progress;
    StatusSymbol* m_check;
    QLabel* m_status;
};

// "This computer" (or "This Mac") in a small plum capsule.
class Capsule final : public QLabel {
public:
    Capsule(const QString& text, QWidget* parent)
        : QLabel(text, parent)
    {
        setObjectName(QStringLiteral("thisMac"));
        QFont f = font();
        setPanelTypeSize(f, 9.5);
        f.setWeight(QFont::DemiBold);
        setFont(f);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, Palette::plum());
        setPalette(pal);
        setContentsMargins(5, 1, 5, 1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The minimum width is fixed at the size hint at construction, so a tight row cannot clip
        // the capsule's text.
        setMinimumWidth(sizeHint().width());
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = Palette::plum();
        fill.setAlphaF(0.14f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A corner radius of half the height turns the ends into half circles.
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        // The painter is ended before the base class paints its text, because only one painter may
        // be active on a widget at a time.
        p.end();
        QLabel::paintEvent(event);
    }
};

// One device of the account: its tool, whether it is this computer, and its removal.
class DeviceRow final : public QWidget {
public:
    DeviceRow(const HostedDevice& device, bool thisMac, const QString& detail, QWidget* parent)
        : QWidget(parent)
        , id(device.id)
    {
        setObjectName(QStringLiteral("device_") + device.id);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        auto* name = panelLabel(this, "deviceName", 12.5, Palette::ink());
        // Plain text, so a device name is shown as written and never read as markup.
        name->setTextFormat(Qt::PlainText);
        name->setText(Format::client(device.client));
        name->setMinimumWidth(name->sizeHint().width());
        line->addWidget(name);
        line->addSpacing(2);
        if (thisMac)
            line->addWidget(new Capsule(PlatformWords::say(QStringLiteral("This Mac")), this));
        line->addStretch();
        progress = new StatusSymbol(StatusSymbol::Kind::Progress, Palette::muted(), 12, this);
        line->addWidget(progress);
        remove = new TextButton(QStringLiteral("Remove"), "remove", Palette::muted(), this);
        line->addWidget(remove);
        keep = new TextButton(QStringLiteral("Keep"), "keep", Palette::muted(), this);
        line->addWidget(keep);
        column->addLayout(line);

        m_detail = panelLabel(this, "deviceDetail", 11, Palette::muted());
        m_detail->setTextFormat(Qt::PlainText);
        // The ignored horizontal policy keeps a long detail from widening the row; resizeEvent
        // elides it to fit.
        m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The full text is kept for re-eliding at each width, and the tooltip shows it whole.
        m_detailText = detail;
        m_detail->setToolTip(detail);
        column->addWidget(m_detail);
        const QString who =
            Format::client(device.client) +
            (thisMac ? QStringLiteral(", ") + PlatformWords::say(QStringLiteral("This Mac")) : QString());
        remove->setAccessibleName(QStringLiteral("Remove ") + who);
        keep->setAccessibleName(QStringLiteral("Keep ") + who);
    }

    void present(bool removing, bool confirming, bool idle)
    {
        // While removing, the spinner replaces both buttons. While confirming, Keep appears and
        // Remove turns to the danger colour with a warning description.
        progress->setVisible(removing);
        remove->setVisible(!removing);
        keep->setVisible(!removing && confirming);
        remove->setColour(confirming ? Palette::danger() : Palette::muted());
        remove->setAccessibleDescription(confirming ? QStringLiteral("Its key stops working right away")
                                                    : QString());
        // Only Remove follows idle; Keep stays enabled so a pending removal can always be
        // cancelled.
        remove->setEnabled(idle);
    }

    const QString id;
    StatusSymbol* progress;
    TextButton* remove;
    TextButton* keep;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // One line, losing its middle: the label and the time both stay readable.
        m_detail->setText(m_detail->fontMetrics().elidedText(m_detailText, Qt::ElideMiddle, width()));
        // The detail label gets its text only here, so it stays empty until the row's first
        // resize.
        QWidget::resizeEvent(event);
    }

private:
    QLabel* m_detail;
    QString m_detailText;
};

} // namespace

DevicesSection::DevicesSection(DevicesModel& devices, Clock& clock, bool open, QWidget* parent)
    : QWidget(parent)
    , m_devices(devices)
    , m_clock(clock)
    , m_open(open)
{
    setObjectName(QStringLiteral("devicesSection"));
    // Fixed vertically, so the section's height follows its content and the open state.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Header: the whole row toggles the section.
    m_header = new QToolButton(this);
    m_header->setObjectName(QStringLiteral("devicesHeader"));
    // Auto-raise keeps the header flat; its labels are laid out inside the button, and inButton
    // keeps their own colours.
    m_header->setAutoRaise(true);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setMinimumHeight(26);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* icon = new StatusSymbol(StatusSymbol::Kind::Devices, Palette::plum(), 14, m_header);
    icon->setObjectName(QStringLiteral("devicesIcon"));
    auto* iconBox = new QHBoxLayout;
    iconBox->setContentsMargins(3, 0, 3, 0);
    iconBox->addWidget(icon);
    row->addLayout(iconBox);
    auto* title = inButton(panelLabel(m_header, "devicesTitle", 13, Palette::ink()));
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setText(QStringLiteral("Connected IDEs"));
    row->addWidget(title);
    row->addStretch();
    m_summary = inButton(panelLabel(m_header, "devicesSummary", 12, Palette::muted()));
    row->addWidget(m_summary);
    m_chevron = inButton(panelLabel(m_header, "devicesChevron", 10, Palette::muted()));
    row->addWidget(m_chevron);
    // Clicking anywhere on the header flips the open state through setOpen, which also emits
    // openChanged.
    connect(m_header, &QToolButton::clicked, this, [this] { setOpen(!m_open); });
    column->addWidget(m_header);

    // Body: what the section holds while open.
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("devicesBody"));
    auto* body = new QVBoxLayout(m_body);
    // The body is indented 28 px on the left.
    body->setContentsMargins(28, 0, 0, 0);
    body->setSpacing(10);

    auto* tools = new QVBoxLayout;
    tools->setSpacing(6);
    // m_tools is filled in the same order as ToolSetup::clients; refresh relies on this to pair
    // button i with client i.
    for (QLatin1String client : ToolSetup::clients) {
        auto* button = new ToolButton(client, m_body);
        connect(button, &QAbstractButton::clicked, this, [this, id = QString(client)] {
            // A click is ignored while any operation runs. For a tool in the Elsewhere state, the
            // matching LocalTool from local() is reconnected; when none matches, or in any other
            // state, the model connects by client id.
            if (m_devices.busy())
                return;
            if (m_devices.state(id) == DevicesModel::ToolState::Elsewhere) {
                const QList<LocalTool>& local = m_devices.local();
                const auto tool = std::find_if(local.begin(), local.end(),
                                               [&](const LocalTool& t) { return t.client == id; });
                if (tool != local.end()) {
                    detach(m_devices.reconnect(*tool));
                    return;
                }
            }
            detach(m_devices.connect(id));
        });
        tools->addWidget(button);
        m_tools << button;
    }
    body->addLayout(tools);

    m_restart = panelLabel(m_body, "restartHint", 11.5, success());
    m_restart->setWordWrap(true);
    m_restart->setTextFormat(Qt::PlainText);
    body->addWidget(m_restart);
    m_updated = panelLabel(m_body, "upgradeNote", 11.5, Palette::muted());
    m_updated->setWordWrap(true);
    m_updated->setTextFormat(Qt::PlainText);
    body->addWidget(m_updated);

    m_rowsBox = new QWidget(m_body);
    m_rowsBox->setObjectName(QStringLiteral("deviceList"));
    m_rows = new QVBoxLayout(m_rowsBox);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    // The heading lives inside the rows box, so it hides along with the list.
    m_heading = panelLabel(m_rowsBox, "devicesHeading", 11, Palette::muted());
    m_heading->setText(QStringLiteral("On this account"));
    m_rows->addWidget(m_heading);
    body->addWidget(m_rowsBox);

    m_problem = panelLabel(m_body, "devicesProblem", 11.5, Palette::danger());
    m_problem->setWordWrap(true);
    m_problem->setTextFormat(Qt::PlainText);
    body->addWidget(m_problem);
    column->addWidget(m_body);
    // The filter watches the body's Show and Hide; see eventFilter.
    m_body->installEventFilter(this);

    // All eight change signals go to the same refresh, which re-reads everything from the model.
    for (auto signal :
         {&DevicesModel::listChanged, &DevicesModel::localChanged, &DevicesModel::loadedChanged,
          &DevicesModel::busyChanged, &DevicesModel::problemChanged, &DevicesModel::restartChanged,
          &DevicesModel::installedChanged, &DevicesModel::updatedChanged})
        connect(&m_devices, signal, this, &DevicesSection::refresh);
    // The first refresh fills every widget and sets the body's visibility from the initial open
    // state.
    refresh();
}

void DevicesSection::setOpen(bool open)
{
    // Nothing happens when the state does not change, so openChanged fires only on a real change.
    if (m_open == open)
        return;
    m_open = open;
    refresh();
    Q_EMIT openChanged(open);
}

bool DevicesSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_body) {
        // Each time the content comes into view (the section opens, or the panel opens with the
        // section open) the model re-scans and re-fetches; a pending removal is forgotten when it
        // goes out of view.
        if (event->type() == QEvent::Show)
            detach(m_devices.refresh(true));
        else if (event->type() == QEvent::Hide)
            confirm(std::nullopt);
    }
    // Show and Hide are only observed here; the base class decides what happens to the event next.
    return QWidget::eventFilter(watched, event);
}

void DevicesSection::confirm(std::optional<QString> id)
{
    // Setting the same id again skips the refresh; nullopt clears any pending removal.
    if (m_confirming == id)
        return;
    m_confirming = std::move(id);
    refresh();
}

void DevicesSection::refresh()
{
    const bool loaded = m_devices.loaded();
    const QList<HostedDevice>& list = m_devices.list();
    const std::optional<QString>& busy = m_devices.busy();

    // The summary is empty until the model has loaded, "None" for an empty list, and otherwise the
    // count, so three devices read "3 connected".
    const QString summary = !loaded          ? QString()
                            : list.isEmpty() ? QStringLiteral("None")
                                             : QString::number(list.size()) + QStringLiteral(" connected");
    m_summary->setText(summary);
    m_chevron->setText(m_open ? QStringLiteral("\u2304") : QStringLiteral("\u203A"));
    // The header's accessible name carries the same summary, such as "Connected IDEs, 3
    // connected".
    m_header->setAccessibleName(QStringLiteral("Connected IDEs, ") + summary);
    m_header->setAccessibleDescription(m_open ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
    // Showing or hiding the body here is what sends Show and Hide to the event filter.
    m_body->setVisible(m_open);

    for (int i = 0; i < m_tools.size(); ++i) {
        const QString client = ToolSetup::clients[std::size_t(i)];
        auto* button = static_cast<ToolButton*>(m_tools[i]);
        // A tool is connecting when the model's busy id equals its client; while nothing is busy
        // the optional is empty and never equal.
        const bool connecting = busy == client;
        const DevicesModel::ToolState state = m_devices.state(client);
        QString status;
        switch (state) {
        case DevicesModel::ToolState::NotInstalled:
            status = PlatformWords::say(QStringLiteral("Not on this Mac"));
            break;
        case DevicesModel::ToolState::Ready:
            status = QStringLiteral("Connect");
            break;
        case DevicesModel::ToolState::Connected:
            status = QStringLiteral("Connected");
            break;
        case DevicesModel::ToolState::Elsewhere:
            status = QStringLiteral("Reconnect");
            break;
        }
        // Connecting replaces whatever label the state gave.
        if (connecting)
            status = QStringLiteral("Connecting\u2026");
        // Only Ready and Elsewhere have an action; NotInstalled and Connected leave the button
        // disabled.
        const bool active =
            state == DevicesModel::ToolState::Ready || state == DevicesModel::ToolState::Elsewhere;
        button->present(status, active, !busy, connecting, state == DevicesModel::ToolState::Connected);
    }

    const std::optional<QString> note = DevicesModel::restartNote(m_devices.restart());
    m_restart->setVisible(note.has_value());
    // With no note, the label is hidden and its text emptied.
    m_restart->setText(PlatformWords::say(note.value_or(QString())));

    const QStringList& updated = m_devices.updated();
    QStringList names;
    for (const QString& client : updated)
        names << Format::client(client);
    // Client names are joined with " and ", so two updated tools read "A and B" and three read "A
    // and B and C"; with none, the note is hidden.
    m_updated->setVisible(!updated.isEmpty());
    m_updated->setText(QStringLiteral("Updated Vostrelo's settings for ") +
                       names.join(QStringLiteral(" and ")) + QStringLiteral("."));

    // Rows are rebuilt before the loop below, so present reaches the current widgets.
    rebuildRows();
    m_rowsBox->setVisible(loaded && !list.isEmpty());
    // A confirmation for a device that has left the list is dropped, so the id does not linger for
    // later rows.
    if (m_confirming &&
        std::none_of(list.begin(), list.end(), [&](const HostedDevice& d) { return d.id == *m_confirming; }))
        m_confirming.reset();
    for (QWidget* w : m_deviceRows) {
        auto* row = static_cast<DeviceRow*>(w);
        // A row shows removal in progress when the model's busy id is its own; every row is
        // disabled while anything is busy.
        row->present(busy == row->id, m_confirming == row->id, !busy);
    }

    const std::optional<QString>& problem = m_devices.problem();
    // The problem line shows only when the model reports a non-empty problem.
    m_problem->setVisible(problem && !problem->isEmpty());
    m_problem->setText(PlatformWords::say(problem.value_or(QString())));
    // The tab chain is redone after every refresh, because rows may have been replaced.
    orderTabs();
}

void DevicesSection::rebuildRows()
{
    // Rows are rebuilt only when what they show changes, so a focused "Remove" keeps its focus
    // while the model's other properties move.
    const QList<HostedDevice>& list = m_devices.list();
    // One timestamp is taken for all rows, so their last-seen texts agree.
    const QDateTime now = m_clock.now();
    QStringList wanted;
    for (const HostedDevice& d : list) {
        // Each key holds everything a row shows: the id, the this-computer flag, the client, the
        // label and the formatted last-seen text. A change in any of them, including the formatted
        // time, rebuilds the rows.
        wanted << d.id + QLatin1Char('\n') + (m_devices.isThisMac(d) ? QLatin1Char('1') : QLatin1Char('0')) +
                      d.client + QLatin1Char('\n') + d.label + QLatin1Char('\n') +
                      Format::lastSeen(HostedDevice::date(d.lastSeenAt), now);
    }
    // Same keys mean the widgets stay, along with their focus and state.
    if (wanted == m_rowKeys)
        return;
    m_rowKeys = wanted;
    // Later, not now: this may run inside a click of one of these rows.
    for (QWidget* w : m_deviceRows) {
        // Hiding now removes the old rows from view at once, while deletion waits for the event
        // loop.
        w->hide();
        w->deleteLater();
    }
    m_deviceRows.clear();
    for (const HostedDevice& d : list) {
        const QString detail =
            d.label + QStringLiteral(" \u00B7 ") + Format::lastSeen(HostedDevice::date(d.lastSeenAt), now);
        auto* row = new DeviceRow(d, m_devices.isThisMac(d), detail, m_rowsBox);
        connect(row->remove, &QAbstractButton::clicked, this, [this, id = d.id] {
            // The first click on Remove only marks the device as pending. The second clears the
            // mark, looks the id up again in the model's current list, and removes that device; if
            // it is gone by then, nothing happens.
            if (m_confirming != id) {
                confirm(id);
                return;
            }
            confirm(std::nullopt);
            const QList<HostedDevice>& current = m_devices.list();
            const auto device = std::find_if(current.begin(), current.end(),
                                             [&](const HostedDevice& x) { return x.id == id; });
            if (device != current.end())
                detach(m_devices.remove(*device));
        });
        // Keep cancels any pending removal.
        connect(row->keep, &QAbstractButton::clicked, this, [this] { confirm(std::nullopt); });
        m_rows->addWidget(row);
        m_deviceRows << row;
    }
}

void DevicesSection::orderTabs()
{
    // The tab chain runs from the header through each tool in order, then through each row's
    // Remove and Keep.
    QWidget* previous = m_header;
    for (QWidget* tool : m_tools) {
        setTabOrder(previous, tool);
        previous = tool;
    }
    for (QWidget* w : m_deviceRows) {
        auto* row = static_cast<DeviceRow*>(w);
        setTabOrder(previous, row->remove);
        setTabOrder(row->remove, row->keep);
        previous = row->keep;
    }
}
