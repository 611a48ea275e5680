#include "AlertPrompt.h"

#include "install/view/MoveAlert.h"

#include <QDesktopServices>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include <memory>

QCoro::Task<bool> AlertPrompt::ask(InstallPrompt::Alert alert)
{
    auto showing = show(std::move(alert), QStringLiteral("pet"));
    co_return co_await showing;
}

QCoro::Task<> AlertPrompt::tell(InstallPrompt::Alert alert)
{
    auto showing = show(std::move(alert), QStringLiteral("zibb-sleepy"));
    co_await showing;
}

QCoro::Task<bool> AlertPrompt::show(InstallPrompt::Alert alert, QString still)
{
    auto window = std::make_unique<MoveAlert>(alert, still);
    // Modal for the whole program, but waited for without a nested event loop.
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    window->raise();
    window->activateWindow();
    // After the wait below has begun, so an answer given at once is not missed.
    if (onShown) {
        MoveAlert* shown = window.get();
        QMetaObject::invokeMethod(
            shown, [this, shown] { onShown(*shown); }, Qt::QueuedConnection);
    }
    auto answer = qCoro(window.get(), &QDialog::finished);
    const auto code = co_await answer;
    co_return code == QDialog::Accepted;
}

void AlertPrompt::showFolder(const QString& folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
