/*
 * Builds the collapsible account section: a header button that shows who is signed in and toggles
 * the body, and a body with explanatory text, sign-in, cancel and sign-out buttons and a problem
 * line. refresh() sets everything the section shows from the email, busy and problem values it
 * re-reads from Account. It runs whenever one of Account's three change signals fires or the
 * section opens or closes. Button clicks only start Account operations, and their outcomes come
 * back through those same signals.
 */
#include "AccountSection.h"

#include "account/Account.h"
#include "look/MenuPill.h"
#include "look/Palette.h"
#include "look/PanelLabel.h"
#include "look/PlatformWords.h"
#include "look/SettingsRow.h"
#include "look/Symbol.h"
#include "platform/Tasks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

AccountSection::AccountSection(Account& account, QString accountDomain, bool open, QWidget* parent)
    : QWidget(parent)
    , m_account(account)
    , m_domain(std::move(accountDomain))
    , m_open(open)
{
    setObjectName(QStringLiteral("accountSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Header: the whole row toggles the section.
    m_header = new QToolButton(this);
    m_header->setObjectName(QStringLiteral("accountHeader"));
    m_header->setAutoRaise(true);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setMinimumHeight(26);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The symbol sits centred in the rows' 20-point symbol column.
    auto* symbolColumn = new QWidget(m_header);
    symbolColumn->setFixedWidth(20);
    symbolColumn->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* centre = new QHBoxLayout(symbolColumn);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* icon =
        new SymbolView(Symbol::Kind::PersonCircle, Palette::plum(), SettingsRow::symbolSize, symbolColumn);
    icon->setObjectName(QStringLiteral("accountIcon"));
    centre->addWidget(icon, 0, Qt::AlignCenter);
    row->addWidget(symbolColumn);
    row->addWidget(panelLabel(m_header, "accountTitle", 13, Palette::ink()));
    // panelLabel is created without text, so the title is found again by its object name and set
    // here.
    m_header->findChild<QLabel*>(QStringLiteral("accountTitle"))->setText(QStringLiteral("Account"));
    row->addStretch();
    m_who = panelLabel(m_header, "accountWho", 13, Palette::ink());
    // Plain text makes an address containing markup characters show literally.
    m_who->setTextFormat(Qt::PlainText);
    row->addWidget(m_who);
    m_chevron = panelLabel(m_header, "accountChevron", 10, Palette::muted());
    row->addWidget(m_chevron);
    // Clicks go through setOpen, so the body visibility, the chevron and openChanged stay in step.
    connect(m_header, &QToolButton::clicked, this, [this] { setOpen(!m_open); });
    column->addWidget(m_header);

    // Body: the signed-in or the signed-out content.
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("accountBody"));
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(28, 0, 0, 0);
    body->setSpacing(8);
    m_text = panelLabel(m_body, "accountText", 12, Palette::muted());
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    body->addWidget(m_text);
    auto* buttons = new QHBoxLayout;
    m_signIn = new MenuPill(QString(), true, m_body);
    m_signIn->setObjectName(QStringLiteral("signIn"));
    // signIn never throws, so the detached task needs no error handling. Its progress and outcome
    // reach this widget only through busyChanged, emailChanged and problemChanged.
    connect(m_signIn, &QPushButton::clicked, this, [this] { detach(m_account.signIn()); });
    buttons->addWidget(m_signIn);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_body);
    m_cancel->setObjectName(QStringLiteral("cancelSignIn"));
    m_cancel->setFlat(true);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_account.cancelSignIn(); });
    buttons->addWidget(m_cancel);
    m_signOut = new QPushButton(QStringLiteral("Sign out"), m_body);
    m_signOut->setObjectName(QStringLiteral("signOut"));
    m_signOut->setFlat(true);
    connect(m_signOut, &QPushButton::clicked, this, [this] { detach(m_account.signOut()); });
    buttons->addWidget(m_signOut);
    buttons->addStretch();
    body->addLayout(buttons);
    m_problem = panelLabel(m_body, "accountProblem", 11, Palette::danger());
    m_problem->setWordWrap(true);
    m_problem->setTextFormat(Qt::PlainText);
    body->addWidget(m_problem);
    column->addWidget(m_body);

    connect(&m_account, &Account::emailChanged, this, &AccountSection::refresh);
    connect(&m_account, &Account::busyChanged, this, &AccountSection::refresh);
    connect(&m_account, &Account::problemChanged, this, &AccountSection::refresh);
    // This first refresh makes the initial state match the account before any signal fires.
    refresh();
}

void AccountSection::setOpen(bool open)
{
    // Setting the current value again does nothing, so openChanged fires only on a real change.
    if (m_open == open)
        return;
    m_open = open;
    refresh();
    Q_EMIT openChanged(open);
}

void AccountSection::refresh()
{
    const std::optional<QString> email = m_account.email();
    const bool busy = m_account.busy();

    QFont whoFont = m_who->font();
    // Bold marks the "Sign in" prompt; a signed-in address is shown in regular weight.
    whoFont.setBold(!email);
    m_who->setFont(whoFont);
    // Long addresses lose their middle, not their domain.
    m_who->setText(
        m_who->fontMetrics().elidedText(email.value_or(QStringLiteral("Sign in")), Qt::ElideMiddle, 170));
    // The chevron points down while the section is open and right while it is closed.
    m_chevron->setText(m_open ? QStringLiteral("\u2304") : QStringLiteral("\u203A"));
    m_header->setAccessibleName(email ? QStringLiteral("Account, signed in as ") + *email
                                      : QStringLiteral("Account, signed out"));
    m_header->setAccessibleDescription(m_open ? QStringLiteral("Collapse") : QStringLiteral("Expand"));

    m_body->setVisible(m_open);
    // Being signed in takes priority over busy. Busy while signed out means the browser step of
    // sign-in is pending.
    if (email) {
        m_text->setText(
            QStringLiteral("Zibb reads your day from every connected IDE, refreshed every 30 seconds."));
    } else if (busy) {
        m_text->setText(
            QStringLiteral("Finish in your browser. Vostrelo signs in here as soon as you're done."));
    } else {
        m_text->setText(
            QStringLiteral("Sign in on ") + m_domain +
            QStringLiteral(" to see Zibb's day from every IDE you've connected. New here? You can "
                           "create your account there."));
    }
    // Signed in shows only Sign out. Signed out and idle shows an enabled sign-in button. Signed
    // out and busy shows a disabled "Waiting for browser…" button with Cancel beside it.
    m_signIn->setVisible(!email);
    m_signIn->setEnabled(!busy);
    m_signIn->setText(busy ? QStringLiteral("Waiting for browser\u2026")
                           : QStringLiteral("Sign in with ") + m_domain);
    m_cancel->setVisible(!email && busy);
    m_signOut->setVisible(email.has_value());

    const std::optional<QString>& problem = m_account.problem();
    // The problem line is hidden when there is no problem or its text is empty.
    m_problem->setVisible(problem && !problem->isEmpty());
    m_problem->setText(PlatformWords::say(problem.value_or(QString())));
}
