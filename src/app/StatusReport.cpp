/*
 * Builds the flat status record and moves it between forms. make and fromFeed fill it from an
 * Activity or the Feed. json writes every key, with null for absent values, for the bus and for
 * --json. parse reads that JSON back and throws StrictJson::Error on anything outside the shapes
 * it accepts. text and waybar derive the human-readable lines and the status-bar object from the
 * same fields.
 */
#include "StatusReport.h"

#include "app/CompanionTexts.h"
#include "feed/Format.h"
#include "platform/StrictJson.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

using Json = nlohmann::json;

// The longest texts a report carries are the panel's sentences.
constexpr qsizetype maxTextChars = 1024;

// Reads a string through StrictJson::string and also rejects any longer than maxTextChars
// characters, naming the field in the error.
QString boundedString(const Json& value, const char* what)
{
    QString text = StrictJson::string(value, what);
    if (text.size() > maxTextChars)
        throw StrictJson::Error(std::string(what) + " is too long");
    return text;
}

Json textOrNull(const QString& text)
{
    // An empty string is written as null, so a report without an error carries "error": null.
    return text.isEmpty() ? Json(nullptr) : Json(text.toStdString());
}

} // namespace

// Tokens are kept only when the activity reports them as enabled, and stale is forced false when
// there is no day.
StatusReport StatusReport::make(const std::optional<Activity>& activity, Feed::Source source, bool stale,
                                const QString& error, std::optional<QDateTime> updatedAt)
{
    StatusReport report;
    if (activity) {
        Day day;
        day.stage = Feed::zibbOf(activity);
        day.minutes = activity->minutes;
        day.limit = activity->limit;
        if (activity->tokens && activity->tokens->enabled)
            day.tokens = activity->tokens->total;
        report.day = day;
    }
    // Every source other than Synced is written as "local".
    report.source = source == Feed::Source::Synced ? QStringLiteral("synced") : QStringLiteral("local");
    if (updatedAt)
        report.updatedAt = updatedAt->toUTC();
    report.stale = activity && stale;
    report.headline = CompanionTexts::headline(activity);
    // The feed keeps its last failure sentence after a later success; it explains a missing day only.
    if (!activity)
        report.error = error;
    return report;
}

StatusReport StatusReport::fromFeed(const Feed& feed, std::optional<QDateTime> updatedAt)
{
    // The update time is passed on only while the feed holds a day, so a report without a day has
    // a null updatedAt.
    return make(feed.activity(), feed.source(), CompanionTexts::stale(feed), feed.error(),
                feed.activity() ? updatedAt : std::nullopt);
}

QByteArray StatusReport::json() const
{
    Json o = Json::object();
    o["stage"] = day ? Json(day->stage.toStdString()) : Json(nullptr);
    o["minutes"] = day ? Json(day->minutes) : Json(nullptr);
    o["limit"] = day ? Json(day->limit) : Json(nullptr);
    o["tokens"] = day && day->tokens ? Json(*day->tokens) : Json(nullptr);
    o["source"] = source.toStdString();
    o["updatedAt"] = updatedAt ? Json(updatedAt->toString(Qt::ISODate).toStdString()) : Json(nullptr);
    o["stale"] = stale;
    o["headline"] = headline.toStdString();
    o["error"] = textOrNull(error);
    return QByteArray::fromStdString(o.dump());
}

StatusReport StatusReport::parse(const QByteArray& text)
{
    using namespace StrictJson;
    const Json document = StrictJson::parse(text, maxJsonBytes);
    const Json& o = object(document, "status");
    StatusReport report;
    // A present stage marks a day. Minutes and limit then become required while tokens stays
    // optional; without a stage, none of the day fields are read.
    if (const Json* stage = optional(o, "stage")) {
        Day day;
        day.stage = boundedString(*stage, "stage");
        if (day.stage != QLatin1String("pet") && day.stage != QLatin1String("sleepy") &&
            day.stage != QLatin1String("vampire"))
            throw Error("unknown stage");
        day.minutes = number(required(o, "minutes"), "minutes");
        day.limit = integer(required(o, "limit"), "limit");
        // NaN, infinities and negative values are rejected. limit is read as an integer, while
        // minutes and tokens may be any finite number.
        if (!std::isfinite(day.minutes) || day.minutes < 0 || day.limit < 0)
            throw Error("minutes or limit out of range");
        if (const Json* tokens = optional(o, "tokens")) {
            day.tokens = number(*tokens, "tokens");
            if (!std::isfinite(*day.tokens) || *day.tokens < 0)
                throw Error("tokens out of range");
        }
        report.day = day;
    }
    report.source = boundedString(required(o, "source"), "source");
    if (report.source != QLatin1String("local") && report.source != QLatin1String("synced"))
        throw Error("unknown source");
    if (const Json* updated = optional(o, "updatedAt")) {
        const QDateTime when = QDateTime::fromString(boundedString(*updated, "updatedAt"), Qt::ISODate);
        if (!when.isValid())
            throw Error("updatedAt is not a date");
        report.updatedAt = when.toUTC();
    }
    report.stale = boolean(required(o, "stale"), "stale");
    report.headline = boundedString(required(o, "headline"), "headline");
    if (const Json* error = optional(o, "error"))
        report.error = boundedString(*error, "error");
    return report;
}

QString StatusReport::text() const
{
    const QString separator = QStringLiteral(" \u00B7 ");
    std::optional<Activity> activity;
    if (day) {
        // moodName takes an optional Activity, so one with only the stage set is built from the
        // day.
        activity.emplace();
        activity->stage = day->stage;
    }
    QString line = CompanionTexts::moodName(activity);
    if (day)
        line += separator + Format::duration(day->minutes) + QStringLiteral(" of ") +
                Format::duration(double(day->limit));
    if (!error.isEmpty())
        line += separator + error;
    return headline + QLatin1Char('\n') + line;
}

QByteArray StatusReport::waybar() const
{
    Json o = Json::object();
    const QStringList lines = text().split(QLatin1Char('\n'));
    o["text"] = day ? Format::duration(day->minutes).toStdString() : std::string("\u2013");
    // The tooltip puts the mood line first and the headline second, the reverse of the order in
    // text().
    o["tooltip"] = QString(lines.value(1) + QLatin1Char('\n') + lines.value(0)).toStdString();
    // The class is the stage, or the stage plus "stale" as a two-element array when stale, and
    // "none" when there is no day.
    o["class"] =
        day ? (stale ? Json::array({day->stage.toStdString(), "stale"}) : Json(day->stage.toStdString()))
            : Json("none");
    int percentage = 0;
    // The share of the limit is capped at 1 and rounded. For example, 95 of 120 minutes gives
    // 0.7917, so 79, and 150 of 120 gives 100. A zero limit or zero minutes leaves 0.
    if (day && day->limit > 0 && day->minutes > 0)
        percentage = int(std::lround(std::min(day->minutes / double(day->limit), 1.0) * 100));
    o["percentage"] = percentage;
    return QByteArray::fromStdString(o.dump());
}
