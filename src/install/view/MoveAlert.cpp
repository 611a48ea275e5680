/*
 * Builds one install alert dialog. Zibb's drawing sits on the left, beside a column with the logo,
 * a wrapping title, a wrapping sentence and a right-aligned row of buttons. Both texts and both
 * button captions pass through PlatformWords::say before they are shown, and title() and text()
 * read back the shown wording. The first button accepts and is the default; the optional second
 * button rejects. AlertPrompt waits on the finished signal and turns Accepted into true.
 */
#include "MoveAlert.h"

#include "look/Assets.h"
#include "look/Brand.h"
#include "look/MenuPill.h"
#include "look/Palette.h"
#include "look/PanelLabel.h"
#include "look/PlatformWords.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

MoveAlert::MoveAlert(const InstallPrompt::Alert& alert, const QString& still, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("moveAlert"));
    setWindowTitle(QStringLiteral("Vostrelo"));
    // Only the width is fixed at 440; the word-wrapped labels decide the height.
    setFixedWidth(width);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::paper());
    setPalette(pal);
    setAutoFillBackground(true);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(22, 20, 22, 18);
    outer->setSpacing(18);

    auto* zibb = new QLabel(this);
    zibb->setObjectName(QStringLiteral("moveAlertZibb"));
    zibb->setPixmap(Assets::pixmap(still, QSizeF(76, 74), devicePixelRatioF()));
    zibb->setFixedSize(76, 74);
    zibb->setAccessibleName(QStringLiteral("Zibb"));
    outer->addWidget(zibb, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    outer->addLayout(column, 1);
    column->addWidget(Brand::logo(false, 15, this), 0, Qt::AlignLeft);
    column->addSpacing(2);

    m_title = panelLabel(this, "moveAlertTitle", 17, Palette::ink(), true);
    m_title->setWordWrap(true);
    // Plain text, so an alert string containing tag-like characters is shown literally rather than
    // as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(PlatformWords::say(alert.title));
    column->addWidget(m_title);

    m_text = panelLabel(this, "moveAlertText", 13, Palette::muted());
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setText(PlatformWords::say(alert.text));
    column->addWidget(m_text);

    column->addSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // With no second caption m_second stays null, which is what secondButton() reports for a
    // one-button alert.
    if (!alert.secondButton.isEmpty()) {
        m_second = new MenuPill(PlatformWords::say(alert.secondButton), false, this);
        m_second->setObjectName(QStringLiteral("moveAlertSecond"));
        buttons->addWidget(m_second);
        // reject ends the dialog with Rejected, which AlertPrompt::show reads as false.
        connect(m_second, &QPushButton::clicked, this, &QDialog::reject);
    }
    m_first = new MenuPill(PlatformWords::say(alert.firstButton), true, this);
    m_first->setObjectName(QStringLiteral("moveAlertFirst"));
    // As the default button it is pressed by Enter.
    m_first->setDefault(true);
    buttons->addWidget(m_first);
    column->addLayout(buttons);
    connect(m_first, &QPushButton::clicked, this, &QDialog::accept);
    // The second button sits left of the first, so Tab goes from it to the first.
    if (m_second)
        setTabOrder(m_second, m_first);
    m_first->setFocus();

    // Assistive tools get the platform-worded texts, the same ones title() and text() return.
    setAccessibleName(m_title->text());
    setAccessibleDescription(m_text->text());
}

QString MoveAlert::title() const
{
    return m_title->text();
}

QString MoveAlert::text() const
{
    return m_text->text();
}
