#pragma once

#include "install/InstallPrompt.h"

#include <functional>

class MoveAlert;

// The install alerts as windows. Each waits for its answer with the event loop turning; nothing
// else of the program runs yet when they show.
class AlertPrompt final : public InstallPrompt {
public:
    QCoro::Task<bool> ask(InstallPrompt::Alert alert) override;
    QCoro::Task<> tell(InstallPrompt::Alert alert) override;
    void showFolder(const QString& folder) override;

    // Called with each alert once it is on screen (tests answer it; screenshots are taken).
    std::function<void(MoveAlert&)> onShown;

private:
    QCoro::Task<bool> show(InstallPrompt::Alert alert, QString still);
};
