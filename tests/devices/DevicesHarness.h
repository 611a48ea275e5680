#pragma once

// A signed-in account against the fake hosted service and a devices model over a temporary home,
// with helpers to put tools' settings files there.

#include "../account/AccountHarness.h"

#include "devices/DevicesModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace test {

class DevicesHarness : public AccountHarness {
protected:
    void SetUp() override
    {
        AccountHarness::SetUp();
        ASSERT_TRUE(home.isValid());
        signIn();
        model = std::make_unique<DevicesModel>(*account, clock, home.path(),
                                               home.filePath(QStringLiteral("Applications")));
    }
    void TearDown() override
    {
        model.reset();
        AccountHarness::TearDown();
    }

    void write(const QString& relative, const QByteArray& content)
    {
        const QString path = home.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    QByteArray read(const QString& relative) const
    {
        QFile f(home.filePath(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool exists(const QString& relative) const { return QFileInfo::exists(home.filePath(relative)); }

    // A key of the account: minted on the fake service without the model.
    QString accountKey(const QString& client)
    {
        const MintedDevice minted =
            test::run(account->mintDevice(client, QStringLiteral("Other"), std::nullopt));
        return minted.key;
    }

    static QString foreignKey()
    {
        return QStringLiteral("vst_live_zzzzzzzzzzzz_") + QString(43, QLatin1Char('Q'));
    }

    QTemporaryDir home;
    std::unique_ptr<DevicesModel> model;
};

} // namespace test
