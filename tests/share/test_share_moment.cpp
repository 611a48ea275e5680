/*
 * Tests ShareMoment, the value a card is built from, and the CardText helpers that format its
 * numbers and dates. The constructor copies stage, minutes and date from an Activity and keeps the
 * token total only when the tracking data allows it. subline() writes the wall-clock time in the
 * default locale with an ending chosen by stage. fileName() uses a fixed 24-hour pattern in the
 * system zone, whatever the locale. ZoneScope and LocaleScope change the process-wide zone and
 * locale for one scope and restore them afterwards.
 */
#include "ShareFixtures.h"

#include "share/CardText.h"
#include "share/ShareMoment.h"

#include <gtest/gtest.h>

using namespace sharetest;

TEST(ShareMoment, TakesTheTokenCountOnlyWhenItCanBeTrusted)
{
    struct Row {
        const char* name;
        std::function<void(Activity&)> change;
        std::optional<double> tokens;
    };
    // day() has one enabled, checked, ready source with tracking on. Each row breaks one of these
    // conditions, and any single break drops the count, while a total of zero with everything
    // intact is still kept.
    const std::vector<Row> rows{
        {"tracked and observed", [](Activity&) {}, 1250000.0},
        {"no token summary", [](Activity& a) { a.tokens.reset(); }, std::nullopt},
        {"tracking disabled", [](Activity& a) { a.tokens->enabled = false; }, std::nullopt},
        {"only source unavailable",
         [](Activity& a) { a.tokens->sources[0].status = QStringLiteral("unavailable"); }, std::nullopt},
        {"only source never checked", [](Activity& a) { a.tokens->sources[0].checked.reset(); },
         std::nullopt},
        {"all sources disabled", [](Activity& a) { a.tokens->sources[0].enabled = false; }, std::nullopt},
        {"no sources", [](Activity& a) { a.tokens->sources.clear(); }, std::nullopt},
        {"zero is a count too", [](Activity& a) { a.tokens->total = 0; }, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Activity activity = day();
        row.change(activity);
        const QDateTime when = at(2025, 12, 5, 18, 42);
        const ShareMoment moment(activity, QStringLiteral("vampire"), when);
        EXPECT_EQ(moment.tokens, row.tokens);
        EXPECT_EQ(moment.stage, QStringLiteral("vampire"));
        EXPECT_EQ(moment.minutes, 95.5);
        EXPECT_EQ(moment.date, when);
    }
}

TEST(ShareMoment, SublineEndsByStageWithTheTimeInTheUsersLocale)
{
    // Berlin is the zone, so the local 18:42 is what the subline must show. The US 12-hour form
    // puts a narrow no-break space (U+202F) before PM.
    const ZoneScope zone("Europe/Berlin");
    const QDateTime evening = at(2025, 12, 5, 18, 42);
    struct Row {
        const char* name;
        QLocale locale;
        const char* stage;
        QString time;
        const char* ending;
    };
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale gb(QLocale::English, QLocale::UnitedKingdom);
    const std::vector<Row> rows{
        {"pet, 12-hour", us, "pet", QStringLiteral("6:42\u202fPM"), " with Zibb still smiling."},
        {"sleepy, 12-hour", us, "sleepy", QStringLiteral("6:42\u202fPM"), ", right before Zibb's bedtime."},
        {"vampire, 24-hour", de, "vampire", QStringLiteral("18:42"), ". Fangs out, but I'm out too."},
        {"unknown stage reads as pet, 24-hour", gb, "werewolf", QStringLiteral("18:42"),
         " with Zibb still smiling."},
        {"empty stage reads as pet", gb, "", QStringLiteral("18:42"), " with Zibb still smiling."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The locale is set per row and restored before the next row.
        const LocaleScope locale(row.locale);
        const ShareMoment moment(day(), QString::fromUtf8(row.stage), evening);
        const QString subline = moment.subline();
        EXPECT_EQ(subline,
                  QStringLiteral("Closing the laptop at ") + row.time + QString::fromUtf8(row.ending));
    }
}

TEST(ShareMoment, TwelveHourLocalesMarkTheMorning)
{
    // Substring checks, so only the hour, minutes and AM marker matter, not the exact spacing.
    const ZoneScope zone("UTC");
    const LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString subline = ShareMoment(day(), QStringLiteral("pet"), at(2025, 12, 5, 9, 5)).subline();
    EXPECT_TRUE(subline.contains(QStringLiteral("9:05"))) << subline.toStdString();
    EXPECT_TRUE(subline.contains(QStringLiteral("AM"))) << subline.toStdString();
}

TEST(ShareMoment, FileNameUsesTheTwentyFourHourClockInTheSystemZone)
{
    struct Row {
        const char* name;
        const char* zone;
        QDateTime date;
        const char* expected;
    };
    // 17:42 UTC in December is 18:42 in Berlin, 12:42 in New York and 02:42 the next day in Tokyo,
    // which are the names expected below.
    const QDateTime utcEvening(QDate(2025, 12, 5), QTime(17, 42), QTimeZone::utc());
    const std::vector<Row> rows{
        {"the example", "UTC", QDateTime(QDate(2025, 12, 5), QTime(18, 42), QTimeZone::utc()),
         "Vostrelo-2025-12-05-1842.png"},
        {"five past nine in the morning", "UTC", QDateTime(QDate(2025, 3, 7), QTime(9, 5), QTimeZone::utc()),
         "Vostrelo-2025-03-07-0905.png"},
        {"midnight", "UTC", QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc()),
         "Vostrelo-2026-01-01-0000.png"},
        {"the same instant in Berlin", "Europe/Berlin", utcEvening, "Vostrelo-2025-12-05-1842.png"},
        {"the same instant in New York", "America/New_York", utcEvening, "Vostrelo-2025-12-05-1242.png"},
        {"the same instant in Tokyo, the next day", "Asia/Tokyo", utcEvening, "Vostrelo-2025-12-06-0242.png"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ZoneScope zone(row.zone);
        // A locale with other digits or a 12-hour clock must not reach the file name.
        const LocaleScope locale(QLocale(QLocale::Arabic, QLocale::Egypt));
        EXPECT_EQ(ShareMoment(day(), QStringLiteral("pet"), row.date).fileName(),
                  QString::fromLatin1(row.expected));
    }
}

TEST(CardText, CompactNumbersAndDatesFollowTheLocale)
{
    const ZoneScope zone("UTC");
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // 1,250,000 gives one decimal of millions, 850,000 gives whole thousands, and small values
    // such as 12 stay plain.
    EXPECT_EQ(CardText::compact(1250000, us), QStringLiteral("1.3M"));
    EXPECT_EQ(CardText::compact(850000, us), QStringLiteral("850K"));
    EXPECT_EQ(CardText::compact(12, us), QStringLiteral("12"));
    // Even the largest qint64 must give some text.
    EXPECT_FALSE(CardText::compact(std::numeric_limits<qint64>::max(), us).isEmpty());
    EXPECT_EQ(CardText::abbreviatedDate(QDateTime(QDate(2025, 12, 5), QTime(18, 42), QTimeZone::utc()), us),
              QStringLiteral("Fri, Dec 5"));
    const QString german =
        CardText::abbreviatedDate(QDateTime(QDate(2025, 12, 5), QTime(18, 42), QTimeZone::utc()),
                                  QLocale(QLocale::German, QLocale::Germany));
    // Only the start is checked, since the rest of the German form comes from the locale data.
    EXPECT_TRUE(german.startsWith(QStringLiteral("Fr."))) << german.toStdString();
}
