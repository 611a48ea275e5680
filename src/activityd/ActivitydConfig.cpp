/*
 * Reads the service's settings from a TOML file and checks every value before any reaches the
 * service. load refuses a path that is not a regular file, cannot be opened or is too long, and
 * hands the text to parse, which rejects unknown keys first and then reads each known key over the
 * defaults. Every problem ends in fail, which throws ActivitydConfig::Error with a sentence naming
 * the file, so a config is either fully valid or not returned at all. stage maps the day's minutes
 * onto the three stages from the limit and the two percentages.
 */
#include "ActivitydConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <toml++/toml.h>

#include <cmath>
#include <sstream>
#include <string_view>

namespace {

constexpr qint64 maxFileBytes = 64 * 1024;

// Never returns, which lets callers use values right after the check without an else branch.
[[noreturn]] void fail(const QString& path, const QString& problem)
{
    throw ActivitydConfig::Error(QStringLiteral("%1: %2").arg(path, problem).toStdString());
}

// An absent key keeps the fallback; a present one must be a number, where an integer such as 75 is
// taken as 75.0, above 0 and at most maxPercent. Strings, booleans, NaN and infinity are refused.
double percent(const toml::table& table, std::string_view key, double fallback, const QString& path)
{
    const toml::node* node = table.get(key);
    if (!node)
        return fallback;
    std::optional<double> value;
    if (const auto i = node->value_exact<int64_t>())
        value = static_cast<double>(*i);
    else if (const auto d = node->value_exact<double>())
        value = *d;
    if (!value || !std::isfinite(*value) || *value <= 0 || *value > ActivitydConfig::maxPercent)
        fail(path, QStringLiteral("%1 must be a number above 0 and at most %2")
                       .arg(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())))
                       .arg(ActivitydConfig::maxPercent));
    return *value;
}

} // namespace

QString ActivitydConfig::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/vostrelo/activityd.toml");
}

ActivitydConfig ActivitydConfig::load(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    if (!info.isFile())
        fail(path, QStringLiteral("not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(path, QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    // Reading one byte past the limit tells an oversized file apart from one exactly at the limit
    // without reading all of it.
    const QByteArray text = file.read(maxFileBytes + 1);
    if (text.size() > maxFileBytes)
        fail(path, QStringLiteral("larger than %1 bytes").arg(maxFileBytes));
    return parse(text, path);
}

ActivitydConfig ActivitydConfig::parse(const QByteArray& text, const QString& path)
{
    toml::table table;
    try {
        table = toml::parse(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    } catch (const toml::parse_error& e) {
        // The parser's position is streamed into text so the message can say where the TOML went
        // wrong.
        std::ostringstream where;
        where << e.source().begin;
        fail(path, QStringLiteral("not valid TOML (%1 at %2)")
                       .arg(QString::fromUtf8(e.description().data(),
                                              static_cast<qsizetype>(e.description().size())),
                            QString::fromStdString(where.str())));
    }

    // Runs before any value is read, so a misspelled key is reported even when the other values
    // are also wrong.
    for (const auto& [key, node] : table) {
        const std::string_view k = key.str();
        if (k != "enabled" && k != "limit" && k != "sleepy_percent" && k != "vampire_percent")
            fail(path, QStringLiteral("unknown setting \"%1\"")
                           .arg(QString::fromUtf8(k.data(), static_cast<qsizetype>(k.size()))));
    }

    ActivitydConfig config;
    if (const toml::node* node = table.get("enabled")) {
        const auto value = node->value_exact<bool>();
        if (!value)
            fail(path, QStringLiteral("enabled must be true or false"));
        config.enabled = *value;
    }
    if (const toml::node* node = table.get("limit")) {
        // Only a TOML integer passes; 240.0 or "240" is refused.
        const auto value = node->value_exact<int64_t>();
        if (!value || *value < 1 || *value > maxLimit)
            fail(path, QStringLiteral("limit must be a whole number of minutes from 1 to %1").arg(maxLimit));
        config.limit = *value;
    }
    config.sleepyPercent = percent(table, "sleepy_percent", config.sleepyPercent, path);
    config.vampirePercent = percent(table, "vampire_percent", config.vampirePercent, path);
    // Equal values are allowed; they make "sleepy" impossible, since the vampire check in stage
    // comes first.
    if (config.sleepyPercent > config.vampirePercent)
        fail(path, QStringLiteral("sleepy_percent must not be above vampire_percent"));
    return config;
}

QString ActivitydConfig::stage(double minutes) const
{
    // With limit 240, sleepy 75 and vampire 100, the thresholds are 180 and 240 minutes: 200
    // minutes is "sleepy", 240 or more is "vampire".
    const double limitMinutes = static_cast<double>(limit);
    if (minutes >= limitMinutes * vampirePercent / 100.0)
        return QStringLiteral("vampire");
    if (minutes >= limitMinutes * sleepyPercent / 100.0)
        return QStringLiteral("sleepy");
    return QStringLiteral("pet");
}
