/*
 * Builds the settings row for updates: a SettingsRow with a version title and a MenuPill whose
 * click calls UpdateState::check. The constructor connects UpdateState::changed to refresh and
 * calls refresh once. From then on, the title, pill text, emphasis, enabled state and accessible
 * description follow the state without further calls.
 */
#include "UpdateRow.h"

#include "look/MenuPill.h"
#include "look/SettingsRow.h"
#include "updates/UpdateState.h"

#include <QVBoxLayout>

const QString UpdateRow::checkText = QStringLiteral("Check for updates");
const QString UpdateRow::updateText = QStringLiteral("Update");

UpdateRow::UpdateRow(UpdateState& updates, QWidget* parent)
    : QWidget(parent)
    , m_updates(updates)
{
    setObjectName(QStringLiteral("updateRow"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_check = new MenuPill(checkText);
    m_check->setObjectName(QStringLiteral("updateCheck"));
    connect(m_check, &MenuPill::clicked, this, [this] { m_updates.check(); });
    m_row = new SettingsRow(Symbol::Kind::ArrowDownCircle, titleFor(updates), m_check, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
    connect(&updates, &UpdateState::changed, this, &UpdateRow::refresh);
    // Runs before any change signal arrives, so the pill starts with the right text and enabled
    // state rather than the constructor defaults.
    refresh();
}

QString UpdateRow::titleFor(const UpdateState& updates)
{
    // ready() holds the version of a waiting update: with 1.3.0 the title is "Vostrelo 1.3.0 is
    // ready"; without one it shows the running version.
    if (const auto& ready = updates.ready())
        return QStringLiteral("Vostrelo ") + *ready + QStringLiteral(" is ready");
    return QStringLiteral("Vostrelo ") + UpdateState::version();
}

void UpdateRow::refresh()
{
    const bool ready = m_updates.ready().has_value();
    const QString title = titleFor(m_updates);
    m_row->setTitle(title);
    m_check->setText(ready ? updateText : checkText);
    // A waiting update is the one thing in the list that asks for the user; it stands out.
    m_check->setProminent(ready);
    // Enabling depends only on canCheck, whether or not an update is waiting.
    m_check->setEnabled(m_updates.canCheck());
    m_check->setAccessibleDescription(title);
}
