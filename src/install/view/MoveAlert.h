#pragma once

#include "install/InstallPrompt.h"

#include <QDialog>

class MenuPill;
class QLabel;

// One install alert: Zibb, the logo, a title, a sentence and one or two buttons. Accepted is the
// first button; the second button, Escape and closing the window are the second answer.
class MoveAlert final : public QDialog {
    Q_OBJECT
public:
    static constexpr int width = 440;

    // `alert` is shown as this platform words it; `still` names the Zibb drawing beside it.
    MoveAlert(const InstallPrompt::Alert& alert, const QString& still, QWidget* parent = nullptr);

    QString title() const;
    QString text() const;
    MenuPill* firstButton() const { return m_first; }
    // Null for a one-button alert.
    MenuPill* secondButton() const { return m_second; }

private:
    QLabel* m_title = nullptr;
    QLabel* m_text = nullptr;
    MenuPill* m_first = nullptr;
    MenuPill* m_second = nullptr;
};
