#pragma once

#include <QWidget>

class Account;
class MenuPill;
class QLabel;
class QPushButton;
class QToolButton;

// The panel's collapsible "Account" block: who is signed in, sign-in in the browser (with Cancel
// while it waits), sign-out, and the account's problem sentence.
class AccountSection final : public QWidget {
    Q_OBJECT
public:
    AccountSection(Account& account, QString accountDomain, bool open, QWidget* parent = nullptr);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);

Q_SIGNALS:
    void openChanged(bool open);

private:
    void refresh();

    Account& m_account;
    QString m_domain;
    bool m_open;
    QToolButton* m_header;
    QLabel* m_who;
    QLabel* m_chevron;
    QWidget* m_body;
    QLabel* m_text;
    MenuPill* m_signIn;
    QPushButton* m_cancel;
    QPushButton* m_signOut;
    QLabel* m_problem;
};
