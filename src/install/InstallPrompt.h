#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Where the move meets the person: the alerts they answer and the folder shown after a failure.
// The program shows windows and the file manager; tests answer without a human.
class InstallPrompt {
public:
    // One alert, in the program's own words (a view passes them through the platform words).
    struct Alert {
        QString title;
        QString text;
        QString firstButton;
        // Empty for an alert with one button.
        QString secondButton;

        friend bool operator==(const Alert&, const Alert&) = default;
    };

    virtual ~InstallPrompt() = default;

    // Shows `alert` in front of everything and answers true for its first button.
    virtual QCoro::Task<bool> ask(InstallPrompt::Alert alert) = 0;
    // Shows a one-button alert and finishes when it is dismissed.
    virtual QCoro::Task<> tell(InstallPrompt::Alert alert) = 0;
    // Shows `folder` in the file manager.
    virtual void showFolder(const QString& folder) = 0;
};
