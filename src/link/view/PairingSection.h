#pragma once

#include <QWidget>

class MacSharing;
class MenuPill;
class QLabel;
class QPushButton;
class QTextEdit;
class QToolButton;

// The panel's collapsible "iPhone" block: whether the day is shared with a phone, the pairing
// code to carry to it, and the way to take that code back. It shows the sharing controller and
// forwards the user's choices to it; the only state of its own is whether it is open and whether
// the shown code was just copied.
class PairingSection final : public QWidget {
    Q_OBJECT
public:
    explicit PairingSection(MacSharing& sharing, QWidget* parent = nullptr);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);

    // The header's status word: "Off", "Waiting" or "Connected".
    static QString status(const MacSharing& sharing);

Q_SIGNALS:
    void openChanged(bool open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    MenuPill* pill(const QString& title, bool prominent, const char* name, void (PairingSection::*action)());
    void startPairing();
    void copyCode();
    void hideCode();
    void showCode();
    void stopSharing();

    MacSharing& m_sharing;
    bool m_open = false;
    bool m_copied = false;
    QToolButton* m_header;
    QLabel* m_status;
    QLabel* m_chevron;
    QWidget* m_body;
    QLabel* m_detail;
    MenuPill* m_start;
    QWidget* m_codeBlock;
    QTextEdit* m_code;
    MenuPill* m_copy;
    MenuPill* m_hide;
    MenuPill* m_show;
    QPushButton* m_revoke;
};
