/*
 * Exercises the pairing and record layer with no network: the sentences carried by each LinkError
 * kind, the pairing code and its parser, the compact JSON stored form, LinkKeychain over an
 * in-memory secret store, and LinkSnapshot validation, capture, encoding, decoding and the choice
 * of line to send. Most tests are tables: each row starts from one known-good value
 * (knownCredential, validSnapshot or a fixed JSON body), applies one edit, and checks acceptance
 * or the kind of LinkError thrown. The snapshot tests share one capture time, so freshness rows
 * are plain millisecond offsets from it.
 */
#include "feed/Activity.h"
#include "link/LinkCredential.h"
#include "link/LinkError.h"
#include "link/LinkKeychain.h"
#include "link/LinkSnapshot.h"
#include "platform/SecretStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

namespace {

// URL-safe Base64 in value order: a character's index here is its 6-bit value, which ParserTable
// uses to find and flip the tail's spare bits.
const QString base64Alphabet =
    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");

// A fixed credential, so the code's prefix and tail can be checked exactly; the key is 32 bytes
// counting up by 7 from 3.
LinkCredential knownCredential()
{
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(char(i * 7 + 3));
    return LinkCredential{QStringLiteral("3f2a8c1e-5b7d-4e9a-8c21-0d6f4b9e7a13"), key};
}

// ---- Link errors ----

TEST(LinkError, EachCaseCarriesItsSentence)
{
    EXPECT_EQ(LinkError::code().description(),
              QStringLiteral("Paste the complete pairing code from Vostrelo on your Mac."));
    EXPECT_EQ(
        LinkError::storage().description(),
        QStringLiteral(
            "Vostrelo could not access its pairing key in Keychain. Try again after unlocking your device."));
    EXPECT_EQ(
        LinkError::frame().description(),
        QStringLiteral("The Mac sent an unsupported activity summary. Update Vostrelo on both devices."));
    // what() carries the same sentence as description(), so code that catches it as a
    // std::exception still has the user-facing text.
    EXPECT_STREQ(LinkError::frame().what(),
                 "The Mac sent an unsupported activity summary. Update Vostrelo on both devices.");
}

// ---- Pairing codes ----

TEST(LinkCredential, CodeHasItsFixedShape)
{
    const LinkCredential c = knownCredential();
    const QString code = c.code();
    // 84 = "NQ1." (4) + the 36-character id + "." (1) + a 43-character tail.
    EXPECT_EQ(code.size(), 84);
    EXPECT_TRUE(code.startsWith(QStringLiteral("NQ1.3f2a8c1e-5b7d-4e9a-8c21-0d6f4b9e7a13.")));
    // Position 41 is just past the second point, so this is the encoded key alone.
    const QString tail = code.mid(41);
    // 32 key bytes are 256 bits; 43 characters of 6 bits hold 258, leaving 2 spare bits, where
    // padded Base64 would need 44 characters ending in "=".
    EXPECT_EQ(tail.size(), 43);
    for (QChar ch : tail)
        EXPECT_TRUE(base64Alphabet.contains(ch)) << int(ch.unicode());
    // Standard Base64 of the key, made URL-safe and stripped of its padding.
    QString expected = QString::fromLatin1(c.key.toBase64());
    // Turns standard Base64 into the URL-safe alphabet above and drops the padding, which is the
    // only form the tail may take.
    expected.replace(u'+', u'-').replace(u'/', u'_').remove(u'=');
    EXPECT_EQ(tail, expected);
}

TEST(LinkCredential, GeneratedCredentialsRoundTripThroughTheirCode)
{
    // Sets collect the 64 generated ids and keys so any repeat shows up as a smaller count at the
    // end.
    std::set<QString> ids;
    std::set<QByteArray> keys;
    for (int i = 0; i < 64; ++i) {
        const LinkCredential c = LinkCredential::generate();
        SCOPED_TRACE(c.code().toStdString());
        EXPECT_EQ(c.key.size(), 32);
        ASSERT_EQ(c.id.size(), 36);
        EXPECT_EQ(c.id, c.id.toLower());
        // Index 14 is the first character of the third group (8 + 1 + 4 + 1), where a version 4
        // UUID keeps its version digit.
        EXPECT_EQ(c.id[14], u'4') << "version 4";
        // Index 19 opens the fourth group; the variant's top bits 10 allow only the digits 8, 9, a
        // and b there.
        EXPECT_TRUE(QStringLiteral("89ab").contains(c.id[19])) << "RFC 4122 variant";
        EXPECT_EQ(c.code().size(), 84);
        // Parsing a credential's own code must give back an equal credential, id and key alike.
        EXPECT_EQ(LinkCredential::fromCode(c.code()), c);
        ids.insert(c.id);
        keys.insert(c.key);
    }
    EXPECT_EQ(ids.size(), 64u);
    EXPECT_EQ(keys.size(), 64u);
}

TEST(LinkCredential, ParserTable)
{
    const LinkCredential known = knownCredential();
    const QString code = known.code();
    const QString id = known.id;
    const QString tail = code.mid(41);

    // The tail's last character carries 4 key bits and 2 spare bits that must be zero.
    const qsizetype lastValue = base64Alphabet.indexOf(tail.back());
    ASSERT_EQ(lastValue % 4, 0);
    // Adding 1 sets the lowest spare bit while the key bits stay the same; since the value is a
    // multiple of 4 and at most 60, the index stays within the alphabet.
    const QString spareBitsSet = code.left(83) + base64Alphabet[lastValue + 1];

    // Swaps one tail character for a replacement, which may be longer (such as CR LF), and
    // rebuilds the code around the unchanged id.
    auto withTailChar = [&](qsizetype at, const QString& replacement) -> QString {
        QString t = tail;
        t.replace(at, 1, replacement);
        return QStringLiteral("NQ1.") + id + u'.' + t;
    };

    struct Row {
        const char* name;
        QString input;
        bool accepted;
    };
    // Only the exact code, with white space (ASCII or Unicode) trimmed from its ends, is accepted;
    // white space inside, case changes, another separator, padding, the standard Base64
    // characters, a wrong length, set spare bits and any other id form are all refused.
    const std::vector<Row> rows = {
        {"the code itself", code, true},
        {"spaces around", QStringLiteral("  ") + code + QStringLiteral("   "), true},
        {"tabs and line breaks around", QStringLiteral("\t\n") + code + QStringLiteral("\r\n"), true},
        {"Unicode spaces around", QStringLiteral("\u00a0\u2003") + code + QStringLiteral("\u2028"), true},
        {"empty", QString(), false},
        {"only white space", QStringLiteral(" \n "), false},
        {"space inside the tail", withTailChar(10, QStringLiteral(" ")), false},
        {"space after the prefix", QStringLiteral("NQ1. ") + code.mid(4), false},
        {"upper-case identifier", QStringLiteral("NQ1.") + id.toUpper() + u'.' + tail, false},
        {"lower-case prefix", QStringLiteral("nq1.") + code.mid(4), false},
        {"colon for the first point", QStringLiteral("NQ1:") + code.mid(4), false},
        {"trailing point", code + u'.', false},
        {"leading point", u'.' + code, false},
        {"two pieces", QStringLiteral("NQ1.") + id, false},
        {"44-character tail ending in =", code + u'=', false},
        {"tail with +", withTailChar(5, QStringLiteral("+")), false},
        {"tail with /", withTailChar(5, QStringLiteral("/")), false},
        {"tail of 42 characters", code.left(83), false},
        {"tail of 44 characters", code + u'A', false},
        {"non-ASCII letter in the tail", withTailChar(7, QStringLiteral("\u00e9")), false},
        {"CR LF inside the tail", withTailChar(7, QStringLiteral("\r\n")), false},
        {"non-zero spare bits", spareBitsSet, false},
        {"identifier without dashes", QStringLiteral("NQ1.") + QString(id).remove(u'-') + u'.' + tail, false},
        {"identifier with braces", QStringLiteral("NQ1.{") + id + QStringLiteral("}.") + tail, false},
        {"identifier not hexadecimal", QStringLiteral("NQ1.") + QString(id).replace(0, 1, u'g') + u'.' + tail,
         false},
        {"other version prefix", QStringLiteral("NQ2.") + code.mid(4), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.accepted) {
            // Accepted rows must decode to exactly the known credential, so trimming may not alter
            // the id or key.
            EXPECT_EQ(LinkCredential::fromCode(row.input), known);
        } else {
            // A refusal must arrive as a LinkError of kind Code; any other exception type escapes
            // this catch and fails the test.
            try {
                LinkCredential::fromCode(row.input);
                ADD_FAILURE() << "accepted";
            } catch (const LinkError& e) {
                EXPECT_EQ(e.kind(), LinkError::Kind::Code);
            }
        }
    }
}

// ---- Stored form ----

TEST(LinkCredential, StoredFormRoundTrips)
{
    const LinkCredential c = LinkCredential::generate();
    const QByteArray json = c.toJson();
    // The stored form is compact JSON: no line breaks and no spaces.
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_FALSE(json.contains(' '));
    EXPECT_TRUE(json.contains(QByteArray("\"id\":\"" + c.id.toLatin1() + "\"")));
    // Unlike the pairing code, the stored key is standard Base64 with padding: 32 bytes give 44
    // characters.
    EXPECT_TRUE(json.contains(QByteArray("\"key\":\"" + c.key.toBase64() + "\"")));
    EXPECT_EQ(c.key.toBase64().size(), 44);
    EXPECT_EQ(LinkCredential::fromJson(json), c);
}

TEST(LinkCredential, StoredFormRejectsDefects)
{
    // Each row must make fromJson throw DecodeError rather than a LinkError: malformed or mistyped
    // JSON, a missing field, a key that is not Base64, or a body that is too large.
    const std::vector<std::pair<const char*, QByteArray>> rows = {
        {"not JSON", "{\"id\":"},
        {"not an object", "[1,2]"},
        {"missing key", R"({"id":"3f2a8c1e-5b7d-4e9a-8c21-0d6f4b9e7a13"})"},
        {"missing id", R"({"key":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})"},
        {"key not a string", R"({"id":"3f2a8c1e-5b7d-4e9a-8c21-0d6f4b9e7a13","key":5})"},
        {"id not a string", R"({"id":null,"key":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})"},
        {"key not Base64", R"({"id":"3f2a8c1e-5b7d-4e9a-8c21-0d6f4b9e7a13","key":"%%%"})"},
        {"oversized", QByteArray(8192, ' ')},
    };
    for (const auto& [name, json] : rows) {
        SCOPED_TRACE(name);
        EXPECT_THROW(LinkCredential::fromJson(json), DecodeError);
    }
}

// ---- Keychain ----

class LinkKeychainTest : public ::testing::Test {
protected:
    // An in-memory secret store whose items map, keyed by service and account, the tests read and
    // write directly.
    MemorySecretStore store;
    const QString role = QStringLiteral("mac");

    // Writes raw bytes under this role with a throwaway label, bypassing LinkKeychain::save, so a
    // damaged item can be planted.
    void putRaw(const QByteArray& data)
    {
        store.items[{LinkKeychain::service, role}] = MemorySecretStore::Item{QStringLiteral("x"), data};
    }
    // Runs f and requires a LinkError of kind Storage; returning normally counts as a failure.
    static void expectStorage(const std::function<void()>& f)
    {
        try {
            f();
            ADD_FAILURE() << "did not throw";
        } catch (const LinkError& e) {
            EXPECT_EQ(e.kind(), LinkError::Kind::Storage);
        }
    }
};

TEST_F(LinkKeychainTest, BaseQueryIsServiceAndRole)
{
    const LinkKeychain::Query q = LinkKeychain::base(role);
    EXPECT_EQ(q.service, QStringLiteral("com.vostrelo.local-link.v1"));
    EXPECT_EQ(q.account, role);
}

TEST_F(LinkKeychainTest, LoadOfANeverSavedRoleIsNone)
{
    // A role that was never saved loads as an empty result, not as an error.
    EXPECT_FALSE(LinkKeychain::load(store, role));
}

TEST_F(LinkKeychainTest, SavingTwiceKeepsOneItemWithTheSecond)
{
    const LinkCredential first = LinkCredential::generate();
    const LinkCredential second = LinkCredential::generate();
    LinkKeychain::save(store, role, first);
    // The second save replaces the first under the same service and account, so the store still
    // holds one item.
    LinkKeychain::save(store, role, second);
    ASSERT_EQ(store.items.size(), 1u);
    // Saving also sets the item's label to LinkKeychain::label.
    EXPECT_EQ(store.items.begin()->second.label, LinkKeychain::label);
    EXPECT_EQ(LinkKeychain::load(store, role), second);
    // Other roles are other items.
    EXPECT_FALSE(LinkKeychain::load(store, QStringLiteral("phone")));
}

TEST_F(LinkKeychainTest, DamagedItemsThrowStorageAndStay)
{
    const LinkCredential c = knownCredential();
    const QByteArray key = c.key.toBase64();
    // Each row fails a check the stored-form parser alone leaves open or throws DecodeError for,
    // yet load must report all of them as Storage: an upper-case id, an id that is not a UUID and
    // a 31-byte key are rejected here too.
    const std::vector<std::pair<const char*, QByteArray>> rows = {
        {"no key", R"({"id":"3f2a8c1e-5b7d-4e9a-8c21-0d6f4b9e7a13"})"},
        {"upper-case id", R"({"id":"3F2A8C1E-5B7D-4E9A-8C21-0D6F4B9E7A13","key":")" + key + "\"}"},
        {"id not a UUID", R"({"id":"mac","key":")" + key + "\"}"},
        {"key of 31 bytes",
         R"({"id":"3f2a8c1e-5b7d-4e9a-8c21-0d6f4b9e7a13","key":")" + c.key.left(31).toBase64() + "\"}"},
        {"not JSON", "garbage"},
    };
    for (const auto& [name, data] : rows) {
        SCOPED_TRACE(name);
        // Every row overwrites the same item, so the store never holds more than one.
        putRaw(data);
        expectStorage([&] { LinkKeychain::load(store, role); });
        // Load reports the damage but does not delete the item; removing it is left to the caller.
        EXPECT_EQ(store.items.size(), 1u) << "a damaged item is left for the caller";
    }
}

TEST_F(LinkKeychainTest, DeletingAMissingItemSucceeds)
{
    // Removing an item that does not exist succeeds, so remove can be called without checking
    // first.
    EXPECT_NO_THROW(LinkKeychain::remove(store, role));
    LinkKeychain::save(store, role, knownCredential());
    LinkKeychain::remove(store, role);
    EXPECT_TRUE(store.items.empty());
}

TEST_F(LinkKeychainTest, StoreFailuresBecomeStorage)
{
    // The failure flags pile up; each operation is tried right after its own flag is set and must
    // surface as Storage.
    store.failLoad = true;
    expectStorage([&] { LinkKeychain::load(store, role); });
    store.failSave = true;
    expectStorage([&] { LinkKeychain::save(store, role, knownCredential()); });
    store.failRemove = true;
    expectStorage([&] { LinkKeychain::remove(store, role); });
}

// ---- Snapshots ----

constexpr double capturedAt = 1796461200000.0; // 2026-12-05 09:00:00 UTC

// A snapshot that passes validation at exactly its own capture time; every validation row edits a
// fresh copy of it.
LinkSnapshot validSnapshot()
{
    LinkSnapshot s;
    s.capturedAt = capturedAt;
    s.day = QStringLiteral("2026-12-05");
    s.timezone = QStringLiteral("Europe/Prague");
    s.enabled = true;
    s.minutes = 95.5;
    s.limit = 120;
    s.clients = {{QStringLiteral("claude"), true}, {QStringLiteral("codex"), false}};
    s.tokens = 1234567;
    s.tokensPartial = false;
    return s;
}

// True when validate accepts; a refusal must be a LinkError of kind Frame, and the default check
// time is the capture time.
bool passes(const LinkSnapshot& s, double now = capturedAt)
{
    try {
        s.validate(now);
        return true;
    } catch (const LinkError& e) {
        EXPECT_EQ(e.kind(), LinkError::Kind::Frame);
        return false;
    }
}

TEST(LinkSnapshot, ValidationTable)
{
    using Edit = std::function<void(LinkSnapshot&)>;
    // The five client names the validator allows, each once.
    const std::vector<LinkSnapshot::Reporter> allFive = {{QStringLiteral("claude"), true},
                                                         {QStringLiteral("codex"), true},
                                                         {QStringLiteral("cursor"), true},
                                                         {QStringLiteral("antigravity"), true},
                                                         {QStringLiteral("other"), true}};
    struct Row {
        const char* name;
        Edit edit;
        double now;
        bool passes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The freshness window is 35 s either way, inclusive: 35000 ms late passes and 35001 ms fails;
    // 35 s early passes and 36 s fails. The day is checked for its shape of ASCII digits, not for
    // a real date, so "2026-13-45" passes. Minutes run 0 to 1500 (−0.0 passes, since it is not
    // below zero), limit 15 to 960, and tokens 0 to 1e15, with NaN and infinities refused
    // everywhere.
    const std::vector<Row> rows = {
        {"the sample", [](LinkSnapshot&) {}, capturedAt, true},
        {"version 2", [](LinkSnapshot& s) { s.v = 2; }, capturedAt, false},
        {"capturedAt NaN", [&](LinkSnapshot& s) { s.capturedAt = nan; }, capturedAt, false},
        {"captured 35 s ago", [](LinkSnapshot&) {}, capturedAt + 35000, true},
        {"captured 35.001 s ago", [](LinkSnapshot&) {}, capturedAt + 35001, false},
        {"captured 35 s in the future", [](LinkSnapshot&) {}, capturedAt - 35000, true},
        {"captured 36 s in the future", [](LinkSnapshot&) {}, capturedAt - 36000, false},
        {"fractional capture time", [](LinkSnapshot& s) { s.capturedAt += 0.25; }, capturedAt + 35000, true},
        {"month 13, day 45", [](LinkSnapshot& s) { s.day = QStringLiteral("2026-13-45"); }, capturedAt, true},
        {"one-digit month", [](LinkSnapshot& s) { s.day = QStringLiteral("2026-1-05"); }, capturedAt, false},
        {"day with a final line feed", [](LinkSnapshot& s) { s.day = QStringLiteral("2026-12-05\n"); },
         capturedAt, false},
        {"day with slashes", [](LinkSnapshot& s) { s.day = QStringLiteral("2026/12/05"); }, capturedAt,
         false},
        {"day with Arabic-Indic digits",
         [](LinkSnapshot& s) { s.day = QStringLiteral("\u0662\u0660\u0662\u0666-12-05"); }, capturedAt,
         false},
        {"time zone UTC", [](LinkSnapshot& s) { s.timezone = QStringLiteral("UTC"); }, capturedAt, true},
        {"unknown time zone", [](LinkSnapshot& s) { s.timezone = QStringLiteral("Mars/Olympus_Mons"); },
         capturedAt, false},
        {"empty time zone", [](LinkSnapshot& s) { s.timezone.clear(); }, capturedAt, false},
        {"time zone of 81 characters", [](LinkSnapshot& s) { s.timezone = QString(81, u'A'); }, capturedAt,
         false},
        {"minutes 1500", [](LinkSnapshot& s) { s.minutes = 1500; }, capturedAt, true},
        {"minutes 1500.5", [](LinkSnapshot& s) { s.minutes = 1500.5; }, capturedAt, false},
        {"minutes -1", [](LinkSnapshot& s) { s.minutes = -1; }, capturedAt, false},
        {"minutes minus zero", [](LinkSnapshot& s) { s.minutes = -0.0; }, capturedAt, true},
        {"minutes NaN", [&](LinkSnapshot& s) { s.minutes = nan; }, capturedAt, false},
        {"minutes infinite", [&](LinkSnapshot& s) { s.minutes = inf; }, capturedAt, false},
        {"limit 15", [](LinkSnapshot& s) { s.limit = 15; }, capturedAt, true},
        {"limit 960", [](LinkSnapshot& s) { s.limit = 960; }, capturedAt, true},
        {"limit 14", [](LinkSnapshot& s) { s.limit = 14; }, capturedAt, false},
        {"limit 961", [](LinkSnapshot& s) { s.limit = 961; }, capturedAt, false},
        {"no clients", [](LinkSnapshot& s) { s.clients.clear(); }, capturedAt, true},
        {"all five names", [&](LinkSnapshot& s) { s.clients = allFive; }, capturedAt, true},
        // Only five names are allowed and none may repeat, so eight entries can pass the count
        // rule but never the whole validation.
        {"eight clients reach the duplicate rule",
         [&](LinkSnapshot& s) {
             // Five names plus the first three again makes eight entries, so it is the duplicate
             // rule that refuses this row.
             s.clients = allFive;
             s.clients.insert(s.clients.end(), allFive.begin(), allFive.begin() + 3);
         },
         capturedAt, false},
        {"nine clients",
         [&](LinkSnapshot& s) {
             // Five plus four makes nine entries, which the count rule refuses.
             s.clients = allFive;
             s.clients.insert(s.clients.end(), allFive.begin(), allFive.begin() + 4);
         },
         capturedAt, false},
        {"duplicate claude",
         [](LinkSnapshot& s) {
             s.clients = {{QStringLiteral("claude"), true}, {QStringLiteral("claude"), false}};
         },
         capturedAt, false},
        {"gemini not allowed",
         [](LinkSnapshot& s) {
             s.clients = {{QStringLiteral("gemini"), true}};
         },
         capturedAt, false},
        {"Claude (case)",
         [](LinkSnapshot& s) {
             s.clients = {{QStringLiteral("Claude"), true}};
         },
         capturedAt, false},
        {"tokens absent", [](LinkSnapshot& s) { s.tokens.reset(); }, capturedAt, true},
        {"tokens 0", [](LinkSnapshot& s) { s.tokens = 0; }, capturedAt, true},
        {"tokens 1e15", [](LinkSnapshot& s) { s.tokens = 1e15; }, capturedAt, true},
        {"tokens -1", [](LinkSnapshot& s) { s.tokens = -1; }, capturedAt, false},
        {"tokens 1.5e15", [](LinkSnapshot& s) { s.tokens = 1.5e15; }, capturedAt, false},
        {"tokens NaN", [&](LinkSnapshot& s) { s.tokens = nan; }, capturedAt, false},
        {"tokens -infinity", [&](LinkSnapshot& s) { s.tokens = -inf; }, capturedAt, false},
        {"enabled and partial are not tested",
         [](LinkSnapshot& s) {
             s.enabled = false;
             s.tokensPartial = true;
         },
         capturedAt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LinkSnapshot s = validSnapshot();
        row.edit(s);
        // Each row works on its own copy, so edits never carry over to the next row.
        EXPECT_EQ(passes(s, row.now), row.passes);
    }
}

TEST(LinkSnapshot, CaptureFromActivities)
{
    // 23:30 UTC on 5 December is 08:30 on 6 December in Tokyo (UTC+9), so the day must come from
    // the zone, not from UTC.
    const QDateTime now(QDate(2026, 12, 5), QTime(23, 30), Qt::UTC);
    const QTimeZone tokyo("Asia/Tokyo");
    // Stops the test if the system's time zone data has no Asia/Tokyo.
    ASSERT_TRUE(tokyo.isValid());

    Activity plain;
    plain.minutes = 42;
    plain.limit = 90;
    plain.enabled = true;
    plain.clients = {{QStringLiteral("codex"), false}, {QStringLiteral("claude"), true}};

    const LinkSnapshot s = LinkSnapshot::capture(plain, now, tokyo);
    EXPECT_EQ(s.v, 1);
    EXPECT_EQ(s.capturedAt, double(now.toMSecsSinceEpoch()));
    EXPECT_EQ(s.day, QStringLiteral("2026-12-06")) << "the day in the zone, not in UTC";
    EXPECT_EQ(s.timezone, QStringLiteral("Asia/Tokyo"));
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.minutes, 42);
    EXPECT_EQ(s.limit, 90);
    ASSERT_EQ(s.clients.size(), 2u);
    // Clients keep the order the activity lists them in; they are not sorted.
    EXPECT_EQ(s.clients[0], (LinkSnapshot::Reporter{QStringLiteral("codex"), false}));
    EXPECT_EQ(s.clients[1], (LinkSnapshot::Reporter{QStringLiteral("claude"), true}));
    EXPECT_FALSE(s.tokens) << "no token summary";
    EXPECT_FALSE(s.tokensPartial);
    EXPECT_TRUE(passes(s, s.capturedAt));

    using Source = TokenSummary::Source;
    // In the rows, a null second field is the "never checked" case and the last field counts
    // warnings.
    const Source okSource{true, 1.0, QStringLiteral("ok"), 0};
    struct Row {
        const char* name;
        TokenSummary tokens;
        std::optional<double> expectedTokens;
        bool expectedPartial;
    };
    // Tokens are reported only when the summary is enabled and its sources allow it: never
    // checked, only unavailable, or no sources give no count. Partial is set when an enabled
    // source has warnings, is unavailable or is scanning, even when the summary itself is
    // disabled; a disabled source never counts.
    const std::vector<Row> rows = {
        {"observed and enabled", {true, 5000, {okSource}}, 5000, false},
        {"summary disabled, enabled source with 2 warnings",
         {false, 5000, {{true, 1.0, QStringLiteral("ok"), 2}}},
         std::nullopt,
         true},
        {"never checked", {true, 5000, {{true, std::nullopt, QStringLiteral("ok"), 0}}}, std::nullopt, false},
        {"only source unavailable",
         {true, 5000, {{true, 1.0, QStringLiteral("unavailable"), 0}}},
         std::nullopt,
         true},
        {"one source scanning",
         {true, 5000, {okSource, {true, 1.0, QStringLiteral("scanning"), 0}}},
         5000,
         true},
        {"disabled source with warnings never counts",
         {true, 5000, {okSource, {false, 1.0, QStringLiteral("unavailable"), 9}}},
         5000,
         false},
        {"no sources", {true, 5000, {}}, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Activity a = plain;
        a.tokens = row.tokens;
        const LinkSnapshot t = LinkSnapshot::capture(a, now, tokyo);
        EXPECT_EQ(t.tokens, row.expectedTokens);
        EXPECT_EQ(t.tokensPartial, row.expectedPartial);
    }
}

TEST(LinkSnapshot, JsonIsCompactWithEscapedSlashes)
{
    LinkSnapshot s = validSnapshot();
    s.day = QStringLiteral("2026-12-05");
    const QByteArray json = s.toJson();
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_FALSE(json.contains(' '));
    // The encoder escapes "/" as "\/", and no unescaped form may appear anywhere.
    EXPECT_TRUE(json.contains(R"("timezone":"Europe\/Prague")")) << json.constData();
    EXPECT_FALSE(json.contains(R"(Europe/Prague)"));
    EXPECT_TRUE(json.contains(R"("tokens":)"));
    EXPECT_EQ(LinkSnapshot::fromJson(json), s);

    s.tokens.reset();
    const QByteArray withoutTokens = s.toJson();
    // Without tokens the key is left out rather than written as null, while tokensPartial is
    // always written.
    EXPECT_FALSE(withoutTokens.contains("tokens\"")) << "absent, never null";
    EXPECT_TRUE(withoutTokens.contains(R"("tokensPartial":false)"));
    EXPECT_EQ(LinkSnapshot::fromJson(withoutTokens), s);

    // A client name with a line feed cannot break the line: it is escaped inside the string.
    s.clients = {{QStringLiteral("cl\naude"), true}};
    // A line feed in a name is escaped inside the JSON string, so one snapshot still takes exactly
    // one line on the wire.
    EXPECT_FALSE(s.toJson().contains('\n'));

    s = validSnapshot();
    s.minutes = std::numeric_limits<double>::quiet_NaN();
    // A NaN cannot be written as JSON, so encoding throws a LinkError instead of emitting a line.
    EXPECT_THROW(s.toJson(), LinkError);
}

TEST(LinkSnapshot, DecodingTable)
{
    const QByteArray good =
        R"({"v":1,"capturedAt":1796461200000,"day":"2026-12-05","timezone":"Europe\/Prague","enabled":true,)"
        R"("minutes":95.5,"limit":120,"clients":[{"client":"claude","active":true}],"tokens":12,"tokensPartial":false})";
    // Returns the good body with its first occurrence of from replaced by to; EXPECT_GE flags a
    // row whose from text no longer appears in the body.
    auto with = [&](const char* from, const char* to) {
        QByteArray body = good;
        const qsizetype at = body.indexOf(from);
        EXPECT_GE(at, 0) << from;
        return body.replace(at, qstrlen(from), to);
    };
    struct Row {
        const char* name;
        QByteArray body;
        bool decodes;
    };
    // Decoding is strict about required keys and their JSON types, including integral limits, but
    // accepts null or missing tokens, unknown keys, and a version written as 1.0.
    const std::vector<Row> rows = {
        {"the sample", good, true},
        {"plain slash", with(R"(Europe\/Prague)", "Europe/Prague"), true},
        {"tokens null", with(R"("tokens":12)", R"("tokens":null)"), true},
        {"tokens missing", with(R"("tokens":12,)", ""), true},
        {"unknown keys ignored", with(R"("v":1,)", R"("v":1,"mood":{"a":[1]},)"), true},
        {"version written 1.0", with(R"("v":1,)", R"("v":1.0,)"), true},
        {"missing day", with(R"("day":"2026-12-05",)", ""), false},
        {"missing tokensPartial", with(R"(,"tokensPartial":false)", ""), false},
        {"limit as text", with(R"("limit":120)", R"("limit":"120")"), false},
        {"fractional limit", with(R"("limit":120)", R"("limit":120.5)"), false},
        {"enabled as number", with(R"("enabled":true)", R"("enabled":1)"), false},
        {"clients not an array", with(R"("clients":[{"client":"claude","active":true}])", R"("clients":{})"),
         false},
        {"client without active", with(R"(,"active":true)", ""), false},
        {"tokens as text", with(R"("tokens":12)", R"("tokens":"12")"), false},
        {"not an object", "[1]", false},
        {"not JSON", "{\"v\":", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            const LinkSnapshot s = LinkSnapshot::fromJson(row.body);
            EXPECT_TRUE(row.decodes);
            // The decoded time zone is the same whether the slash came escaped or plain.
            EXPECT_EQ(s.timezone, QStringLiteral("Europe/Prague"));
        } catch (const LinkError& e) {
            EXPECT_FALSE(row.decodes);
            EXPECT_EQ(e.kind(), LinkError::Kind::Frame);
        }
    }
}

TEST(LinkSnapshot, LineChosenAtSendTime)
{
    // 27 bytes, the final line feed included.
    EXPECT_EQ(LinkSnapshot::unavailableLine, QByteArray("{\"v\":1,\"unavailable\":true}\n"));
    EXPECT_EQ(LinkSnapshot::unavailableLine.size(), 27);

    // With no snapshot at all, the unavailable line is sent.
    EXPECT_EQ(LinkSnapshot::lineToSend(std::nullopt, capturedAt), LinkSnapshot::unavailableLine);
    const LinkSnapshot s = validSnapshot();
    // One second after capture the snapshot is still fresh, so its own line is sent.
    const QByteArray line = LinkSnapshot::lineToSend(s, capturedAt + 1000);
    ASSERT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    // Dropping the final line feed leaves JSON that decodes back to the same snapshot.
    EXPECT_EQ(LinkSnapshot::fromJson(line.chopped(1)), s);
    // 35001 ms after capture the snapshot is past the window, so the unavailable line goes instead
    // of stale figures.
    EXPECT_EQ(LinkSnapshot::lineToSend(s, capturedAt + 35001), LinkSnapshot::unavailableLine) << "stale";
    LinkSnapshot bad = s;
    bad.limit = 10;
    // A limit of 10 is below the allowed 15, so a snapshot that fails validation is replaced by
    // the unavailable line rather than throwing.
    EXPECT_EQ(LinkSnapshot::lineToSend(bad, capturedAt), LinkSnapshot::unavailableLine);
}

} // namespace
