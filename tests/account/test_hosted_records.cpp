/*
 * Checks the decoders for the hosted service's JSON bodies: HostedStatus::decode,
 * HostedDevice::decodeList with HostedDevice::date, and MintedDevice::decode. Each table test
 * starts from one body the decoder accepts, changes one member per row and checks only acceptance
 * or refusal, with SCOPED_TRACE naming the failing row. The status and device decoders refuse by
 * throwing AccountError, and the status decoder throws AccountError::unsupported() in particular.
 * MintedDevice::decode refuses by returning an empty result, so its rows test has_value() instead
 * of catching.
 */
#include "account/AccountError.h"
#include "account/HostedDevice.h"
#include "account/HostedStatus.h"
#include "account/MintedDevice.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// A status body with every optional member present plus an unknown "extra" object. The first test
// accepts it, so unknown members are passed over rather than refused.
json goodStatus()
{
    return json::parse(
        R"({"v":1,"day":"2026-12-05","timezone":"Europe/Berlin","stage":"sleepy","minutes":95.5,
        "limit":120,"curfewMin":1380,"pastCurfew":false,"tokens":1250000,"prompts":42,"prs":2,"commits":7,
        "clients":["claude","codex"],"breakdown":[{"client":"claude","tokens":1000000},{"client":"codex","tokens":250000}],
        "passMinutesLeft":0,"updatedAt":1764950400.5,"extra":{"ignored":true}})");
}

// dump() writes compact JSON by default, and the result is turned into the QByteArray that every
// decoder here takes.
QByteArray bytes(const json& j)
{
    return QByteArray::fromStdString(j.dump());
}

TEST(HostedStatusDecode, AcceptsAFullBodyAndOneWithoutOptionals)
{
    const HostedStatus s = HostedStatus::decode(bytes(goodStatus()));
    EXPECT_EQ(s.stage, QStringLiteral("sleepy"));
    EXPECT_EQ(s.curfewMin, 1380);
    ASSERT_EQ(s.breakdown.size(), 2u);
    // Shares keep the order of the JSON array, so index 1 is the second object of goodStatus.
    EXPECT_EQ(s.breakdown[1], (HostedStatus::Share{QStringLiteral("codex"), 250000}));
    // An exact comparison is sound because 1764950400.5 is representable as a double, so this
    // checks that the fractional second survives decoding.
    EXPECT_EQ(s.updatedAt, 1764950400.5);

    // Dropping these two members still decodes: a missing breakdown becomes an empty list and a
    // missing curfewMin an empty value. The table below shows that a missing pastCurfew, updatedAt
    // or day refuses the body.
    json bare = goodStatus();
    bare.erase("breakdown");
    bare.erase("curfewMin");
    const HostedStatus b = HostedStatus::decode(bytes(bare));
    EXPECT_TRUE(b.breakdown.empty());
    EXPECT_FALSE(b.curfewMin);
}

TEST(HostedStatusDecode, RefusesWhatThisVersionDoesNotUnderstand)
{
    // Client names may have 1 to 32 characters: name32 sits on the limit and name33 is one past
    // it. The last row shows that the limit counts characters, not bytes. The lambdas capture
    // these strings by reference, so they must outlive rows.
    const std::string name33(33, 'a');
    const std::string name32(32, 'a');
    struct Row {
        const char* name;
        std::function<void(json&)> change;
        bool accepted;
    };
    // The rows pin down these rules: v must be the number 1, and stage must match a fixed set,
    // case-sensitively. minutes, limit and tokens may be fractional or zero but not negative.
    // passMinutesLeft must be a non-negative whole number and curfewMin a whole number. prompts is
    // carried even when negative. clients holds at most 16 strings. breakdown is refused at 17
    // shares, or when a share lacks a client or has negative tokens, and a null breakdown counts
    // as absent. commits must be a number.
    const std::vector<Row> rows = {
        {"v 2", [](json& j) { j["v"] = 2; }, false},
        {"v as text", [](json& j) { j["v"] = "1"; }, false},
        {"unknown stage", [](json& j) { j["stage"] = "werewolf"; }, false},
        {"stage in capitals", [](json& j) { j["stage"] = "Vampire"; }, false},
        {"negative minutes", [](json& j) { j["minutes"] = -1; }, false},
        {"zero minutes", [](json& j) { j["minutes"] = 0; }, true},
        {"negative limit", [](json& j) { j["limit"] = -0.5; }, false},
        {"fractional limit", [](json& j) { j["limit"] = 119.5; }, true},
        {"negative tokens", [](json& j) { j["tokens"] = -3; }, false},
        {"negative pass minutes", [](json& j) { j["passMinutesLeft"] = -1; }, false},
        {"fractional pass minutes", [](json& j) { j["passMinutesLeft"] = 1.5; }, false},
        {"negative prompts are carried", [](json& j) { j["prompts"] = -4; }, true},
        {"16 clients", [](json& j) { j["clients"] = json(std::vector<std::string>(16, "claude")); }, true},
        {"17 clients", [](json& j) { j["clients"] = json(std::vector<std::string>(17, "claude")); }, false},
        {"empty client name", [](json& j) { j["clients"] = {""}; }, false},
        {"32-character client", [&](json& j) { j["clients"] = {name32}; }, true},
        {"33-character client", [&](json& j) { j["clients"] = {name33}; }, false},
        {"client not a string", [](json& j) { j["clients"] = {3}; }, false},
        {"17 shares",
         [](json& j) {
             // Replaces the two shares of goodStatus with a new array, so exactly 17 shares are
             // present.
             j["breakdown"] = json::array();
             for (int i = 0; i < 17; ++i)
                 j["breakdown"].push_back({{"client", "c"}, {"tokens", 1}});
         },
         false},
        {"share with negative tokens", [](json& j) { j["breakdown"][0]["tokens"] = -1; }, false},
        {"share without client", [](json& j) { j["breakdown"][0].erase("client"); }, false},
        {"breakdown null", [](json& j) { j["breakdown"] = nullptr; }, true},
        {"curfew fractional", [](json& j) { j["curfewMin"] = 0.5; }, false},
        {"pastCurfew missing", [](json& j) { j.erase("pastCurfew"); }, false},
        {"updatedAt missing", [](json& j) { j.erase("updatedAt"); }, false},
        {"day missing", [](json& j) { j.erase("day"); }, false},
        {"commits as text", [](json& j) { j["commits"] = "7"; }, false},
        {"emoji client counts as one character",
         [](json& j) { j["clients"] = {std::string(31, 'a') + "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}; }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        json body = goodStatus();
        row.change(body);
        if (row.accepted) {
            EXPECT_NO_THROW(HostedStatus::decode(bytes(body)));
        } else {
            // A refused row must throw an AccountError equal to unsupported(). Any other exception
            // type escapes this try and fails the test, and a normal return records the "accepted"
            // failure.
            try {
                HostedStatus::decode(bytes(body));
                ADD_FAILURE() << "accepted";
            } catch (const AccountError& e) {
                EXPECT_EQ(e, AccountError::unsupported());
            }
        }
    }
    // Input that is not a JSON object at all (an array, invalid text or empty bytes) only has to
    // throw some AccountError, not unsupported() in particular.
    for (const QByteArray& garbage : {QByteArray("[]"), QByteArray("not json"), QByteArray()})
        EXPECT_THROW(HostedStatus::decode(garbage), AccountError);
}

// One device entry the list decoder accepts, with an upper-case unbraced UUID, a 12-character
// prefix and a null lastSeenAt. The label parameter lets rows probe its length.
json device(const std::string& label = "Ada's laptop")
{
    return {{"id", "0E9C7C2B-2C55-4D2A-9D8B-5C1F0A3B2E11"},
            {"client", "claude"},
            {"label", label},
            {"prefix", "abcdefgh2345"},
            {"createdAt", "2026-12-01T10:00:00Z"},
            {"lastSeenAt", nullptr}};
}

TEST(HostedDeviceList, Limits)
{
    struct Row {
        const char* name;
        json body;
        bool accepted;
    };
    // many holds 50 copies, the largest list accepted, and tooMany holds one more, which refuses
    // the whole body.
    json many = json::array();
    for (int i = 0; i < 50; ++i)
        many.push_back(device());
    json tooMany = many;
    tooMany.push_back(device());
    json badId = device();
    badId["id"] = "not-a-uuid";
    json braced = device();
    braced["id"] = "{0e9c7c2b-2c55-4d2a-9d8b-5c1f0a3b2e11}";
    json longPrefix = device();
    longPrefix["prefix"] = "abcdefgh23456";
    json noPrefix = device();
    noPrefix.erase("prefix");
    json emptyClient = device();
    emptyClient["client"] = "";
    // The rows show these rules: a label needs 1 to 40 characters, and the id must be a UUID
    // without braces. The prefix may be absent but must not be 13 characters long, and the client
    // must not be empty. devices must be present and must be an array. One bad entry refuses the
    // whole list rather than being dropped.
    const std::vector<Row> rows = {
        {"50 devices", {{"devices", many}}, true},
        {"51 devices", {{"devices", tooMany}}, false},
        {"40-character label", {{"devices", {device(std::string(40, 'x'))}}}, true},
        {"41-character label refuses the list",
         {{"devices", {device(), device(std::string(41, 'x'))}}},
         false},
        {"empty label", {{"devices", {device("")}}}, false},
        {"id not a UUID", {{"devices", {badId}}}, false},
        {"braced UUID", {{"devices", {braced}}}, false},
        {"13-character prefix", {{"devices", {longPrefix}}}, false},
        {"no prefix", {{"devices", {noPrefix}}}, true},
        {"empty client", {{"devices", {emptyClient}}}, false},
        {"empty list", {{"devices", json::array()}}, true},
        {"devices missing", json::object(), false},
        {"devices not a list", {{"devices", {{"a", 1}}}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.accepted)
            EXPECT_NO_THROW(HostedDevice::decodeList(bytes(row.body)));
        else
            EXPECT_THROW(HostedDevice::decodeList(bytes(row.body)), AccountError);
    }
    // Decoded fields keep the text as sent: the id stays upper-case and createdAt stays a string,
    // left for HostedDevice::date to read. A null lastSeenAt becomes an empty value.
    const auto list = HostedDevice::decodeList(bytes({{"devices", {device()}}}));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, QStringLiteral("0E9C7C2B-2C55-4D2A-9D8B-5C1F0A3B2E11"));
    EXPECT_EQ(list[0].createdAt, QStringLiteral("2026-12-01T10:00:00Z"));
    EXPECT_FALSE(list[0].lastSeenAt);
}

// The rows show what HostedDevice::date needs: the T separator and an explicit zone, either Z or a
// signed hh:mm offset, so 10:30:15+01:00 is the same instant as 09:30:15Z. Fractional seconds are
// dropped, so .5 still equals the whole second. Impossible dates such as 30 February are refused,
// and empty or absent input gives nullopt.
TEST(HostedDeviceDate, InternetDateTimes)
{
    const QDateTime plain = QDateTime(QDate(2026, 12, 5), QTime(9, 30, 15), Qt::UTC);
    const std::vector<std::pair<std::optional<QString>, std::optional<QDateTime>>> rows = {
        {QStringLiteral("2026-12-05T09:30:15Z"), plain},
        {QStringLiteral("2026-12-05T09:30:15.123456Z"), plain},
        {QStringLiteral("2026-12-05T10:30:15+01:00"), plain},
        {QStringLiteral("2026-12-05T10:30:15.5+01:00"), plain},
        {QStringLiteral("2026-12-05T04:30:15-05:00"), plain},
        {QStringLiteral("2026-12-05T09:30:15"), std::nullopt},
        {QStringLiteral("2026-12-05 09:30:15Z"), std::nullopt},
        {QStringLiteral("2026-12-05T09:30:15.123"), std::nullopt},
        {QStringLiteral("2026-02-30T09:30:15Z"), std::nullopt},
        {QStringLiteral("2026-12-05T09:30:15.") + QString(20, QLatin1Char('1')) + QStringLiteral("Z"),
         std::nullopt},
        {QStringLiteral("yesterday"), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(HostedDevice::date(text), expected);
    }
    // 40 characters are read; 41 are not.
    const QString forty =
        QStringLiteral("2026-12-05T09:30:15.") + QString(19, QLatin1Char('0')) + QStringLiteral("Z");
    // The length cap applies to the whole text: 20 characters up to the dot, 19 zeros and Z make
    // 40, which parses. The row above with 20 ones makes 41 and is refused, as is inserting one
    // more zero on the next line.
    ASSERT_EQ(forty.size(), 40);
    EXPECT_EQ(HostedDevice::date(forty), plain);
    EXPECT_EQ(HostedDevice::date(forty.left(20) + QLatin1Char('0') + forty.mid(20)), std::nullopt);
}

// The key is vst_live_, the 12-character prefix, an underscore and 43 more characters, 65 in all.
// A 64-character key is therefore too short, and one extra character makes it too long. The prefix
// member must match the part between the underscores, and the upper-case row is refused even
// though it differs only in case.
TEST(MintedDeviceDecode, AcceptanceRules)
{
    const std::string key = "vst_live_abcdefgh2345_" + std::string(43, 'A');
    const json good = {{"id", "0e9c7c2b-2c55-4d2a-9d8b-5c1f0a3b2e11"},
                       {"prefix", "abcdefgh2345"},
                       {"key", key},
                       {"setup", {{"env", {{"A", "1"}}}}}};
    struct Row {
        const char* name;
        std::function<void(json&)> change;
        bool accepted;
    };
    // setup is optional, and a setup that is not an object does not refuse the body. The id must
    // still be a UUID, here given in lower case.
    const std::vector<Row> rows = {
        {"good", [](json&) {}, true},
        {"setup absent", [](json& j) { j.erase("setup"); }, true},
        {"setup not an object", [](json& j) { j["setup"] = "x"; }, true},
        {"id not a UUID", [](json& j) { j["id"] = "abc"; }, false},
        {"prefix missing", [](json& j) { j.erase("prefix"); }, false},
        {"prefix not between underscores", [](json& j) { j["prefix"] = "zzzzzzzz2345"; }, false},
        {"key too short", [&](json& j) { j["key"] = key.substr(0, 64); }, false},
        {"key with trailing text", [&](json& j) { j["key"] = key + "x"; }, false},
        {"key with upper-case identifier",
         [](json& j) { j["key"] = "vst_live_ABCDEFGH2345_" + std::string(43, 'A'); }, false},
        {"key not a string", [](json& j) { j["key"] = 5; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        json body = good;
        row.change(body);
        const auto minted = MintedDevice::decode(bytes(body));
        EXPECT_EQ(minted.has_value(), row.accepted);
    }
    const auto minted = MintedDevice::decode(bytes(good));
    ASSERT_TRUE(minted);
    EXPECT_EQ(minted->key, QString::fromStdString(key));
    ASSERT_TRUE(minted->setup);
    EXPECT_EQ((*minted->setup)["env"]["A"], "1");
    // A body with no members, or an array, also gives an empty result rather than an exception.
    EXPECT_FALSE(MintedDevice::decode("{}"));
    EXPECT_FALSE(MintedDevice::decode("[]"));
}

} // namespace
