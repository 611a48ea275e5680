// The saved sign-in on a store in memory: the record's JSON form, what counts as a usable item,
// and how every store failure reaches the account.

#include "account/AccountError.h"
#include "account/AccountKeychain.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using AccountKeychain::Stored;

// This complete record of email, refresh token and client is shared by several tests.
const Stored signedIn{QStringLiteral("ada@example.com"), QStringLiteral("rt-1"), QStringLiteral("client-1")};

// The check passes only if operation throws an AccountError equal to unavailable(). No throw is
// recorded as a failure, and any other exception type leaves the check unhandled.
void expectUnavailable(const std::function<void()>& operation)
{
    try {
        operation();
        ADD_FAILURE() << "no error";
    } catch (const AccountError& e) {
        EXPECT_EQ(e, AccountError::unavailable()) << e.what();
    }
}

// identity is the service and account pair AccountKeychain is expected to use. putRaw puts raw
// bytes under it, so load's parsing can be tested without save.
class AccountKeychainTest : public ::testing::Test {
protected:
    const std::pair<QString, QString> identity{QStringLiteral("com.vostrelo.account.mac"),
                                               QStringLiteral("session")};

    void putRaw(const QByteArray& data)
    {
        store.items[identity] = {QStringLiteral("Vostrelo account"), data};
    }

    MemorySecretStore store;
};

TEST_F(AccountKeychainTest, TheItemIdentity)
{
    const auto base = AccountKeychain::base();
    EXPECT_EQ(base.service, identity.first);
    EXPECT_EQ(base.account, identity.second);
}

TEST_F(AccountKeychainTest, WritesCompactJsonAndLeavesOutAnAbsentClient)
{
    AccountKeychain::save(store, signedIn);
    ASSERT_EQ(store.items.size(), 1u);
    const auto& item = store.items.at(identity);
    EXPECT_EQ(item.label, QStringLiteral("Vostrelo account"));
    // The expected bytes have keys in alphabetical order with no spaces. On the second save a null
    // client is left out rather than written as null.
    EXPECT_EQ(item.data,
              QByteArray(R"({"client":"client-1","email":"ada@example.com","refreshToken":"rt-1"})"));

    AccountKeychain::save(store, {QStringLiteral("Signed in"), QStringLiteral("rt-2"), std::nullopt});
    EXPECT_EQ(store.items.at(identity).data, QByteArray(R"({"email":"Signed in","refreshToken":"rt-2"})"));
}

TEST_F(AccountKeychainTest, SavedRecordsLoadBackEqual)
{
    // The third record tests escaping of quotes, backslash and non-ASCII text, and checks that an
    // empty client string comes back empty rather than absent.
    const std::vector<Stored> records = {
        signedIn,
        {QStringLiteral("Signed in"), QStringLiteral("rt"), std::nullopt},
        {QStringLiteral("zoë \"quoted\" \\ ünïcode 🦇"), QStringLiteral("a.b-c_d/e+f="),
         QStringLiteral("")},
    };
    for (const auto& record : records) {
        SCOPED_TRACE(record.email.toStdString());
        AccountKeychain::save(store, record);
        EXPECT_EQ(AccountKeychain::load(store), record);
    }
}

TEST_F(AccountKeychainTest, LoadsWhatTheItemHolds)
{
    struct Row {
        const char* name;
        QByteArray data;
        std::optional<Stored> expected; // none: the item is unusable and load fails
    };
    const Stored withoutClient{QStringLiteral("ada@example.com"), QStringLiteral("rt-1"), std::nullopt};
    // Load accepts any key order, a missing or null client, extra keys and whitespace. It rejects
    // an empty or missing refresh token, a missing or null email, wrong types, non-objects, empty,
    // truncated or trailing data, invalid UTF-8 and a record of over 100 KiB.
    const std::vector<Row> rows = {
        {"full record", R"({"email":"ada@example.com","refreshToken":"rt-1","client":"client-1"})", signedIn},
        {"key order does not matter",
         R"({"client":"client-1","refreshToken":"rt-1","email":"ada@example.com"})", signedIn},
        {"without client (an older item)", R"({"email":"ada@example.com","refreshToken":"rt-1"})",
         withoutClient},
        {"null client counts as absent", R"({"email":"ada@example.com","refreshToken":"rt-1","client":null})",
         withoutClient},
        {"unknown keys are ignored", R"({"email":"ada@example.com","refreshToken":"rt-1","accessToken":"x"})",
         withoutClient},
        {"pretty-printed", "{\n  \"email\": \"ada@example.com\",\n  \"refreshToken\": \"rt-1\"\n}\n",
         withoutClient},
        {"empty refresh token", R"({"email":"ada@example.com","refreshToken":""})", std::nullopt},
        {"no refresh token", R"({"email":"ada@example.com","client":"client-1"})", std::nullopt},
        {"no email", R"({"refreshToken":"rt-1"})", std::nullopt},
        {"null email", R"({"email":null,"refreshToken":"rt-1"})", std::nullopt},
        {"refresh token not a string", R"({"email":"a","refreshToken":42})", std::nullopt},
        {"client not a string", R"({"email":"a","refreshToken":"rt-1","client":7})", std::nullopt},
        {"an array", R"([{"email":"a","refreshToken":"rt-1"}])", std::nullopt},
        {"a bare string", R"("rt-1")", std::nullopt},
        {"empty data", "", std::nullopt},
        {"truncated", R"({"email":"a","refreshToken":"rt-1")", std::nullopt},
        {"trailing garbage", R"({"email":"a","refreshToken":"rt-1"}x)", std::nullopt},
        {"invalid UTF-8", "{\"email\":\"\xff\",\"refreshToken\":\"rt-1\"}", std::nullopt},
        {"far too large",
         R"({"email":"a","refreshToken":"rt-1","pad":")" + QByteArray(100 * 1024, 'x') + R"("})",
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        putRaw(row.data);
        if (row.expected) {
            EXPECT_EQ(AccountKeychain::load(store), row.expected);
        } else {
            // Each rejected row must throw unavailable and leave the stored bytes exactly as they
            // were.
            expectUnavailable([&] { AccountKeychain::load(store); });
            // A damaged item is the caller's to judge: loading leaves it as it was.
            ASSERT_EQ(store.items.count(identity), 1u);
            EXPECT_EQ(store.items.at(identity).data, row.data);
        }
    }
}

TEST_F(AccountKeychainTest, NoItemLoadsAsNone)
{
    EXPECT_EQ(AccountKeychain::load(store), std::nullopt);
    // Another program's item under the same account name is not ours.
    store.items[{QStringLiteral("com.example.other"), QStringLiteral("session")}] = {QStringLiteral("x"),
                                                                                     signedIn.encode()};
    EXPECT_EQ(AccountKeychain::load(store), std::nullopt);
}

TEST_F(AccountKeychainTest, SavingTwiceLeavesOneItemWithTheSecondRecord)
{
    const Stored second{QStringLiteral("ada@example.com"), QStringLiteral("rt-2"),
                        QStringLiteral("client-1")};
    AccountKeychain::save(store, signedIn);
    AccountKeychain::save(store, second);
    ASSERT_EQ(store.items.size(), 1u);
    EXPECT_EQ(AccountKeychain::load(store), second);
}

TEST_F(AccountKeychainTest, RemoveDeletesAndAMissingItemCountsAsDeleted)
{
    AccountKeychain::save(store, signedIn);
    AccountKeychain::remove(store);
    EXPECT_TRUE(store.items.empty());
    // Removing an item that is already gone does not throw.
    EXPECT_NO_THROW(AccountKeychain::remove(store));
    EXPECT_EQ(AccountKeychain::load(store), std::nullopt);
}

TEST_F(AccountKeychainTest, EveryStoreFailureIsUnavailable)
{
    struct Row {
        const char* name;
        // A pointer to member picks which fail flag to switch on, so one loop covers load, save
        // and remove.
        bool MemorySecretStore::*failure;
        std::function<void(SecretStore&)> operation;
    };
    const std::vector<Row> rows = {
        {"load", &MemorySecretStore::failLoad, [](SecretStore& s) { AccountKeychain::load(s); }},
        {"save", &MemorySecretStore::failSave, [](SecretStore& s) { AccountKeychain::save(s, signedIn); }},
        {"remove", &MemorySecretStore::failRemove, [](SecretStore& s) { AccountKeychain::remove(s); }},
    };
    const Stored earlier{QStringLiteral("ada@example.com"), QStringLiteral("rt-0"),
                         QStringLiteral("client-1")};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new store, holding earlier before its failure is turned on.
        MemorySecretStore failing;
        AccountKeychain::save(failing, earlier);
        failing.*row.failure = true;
        expectUnavailable([&] { row.operation(failing); });
        // The store's item is untouched by a failed operation.
        failing.*row.failure = false;
        // Once the flag is cleared, the record must still be earlier: a failed save did not
        // overwrite it, and a failed remove did not delete it.
        EXPECT_EQ(AccountKeychain::load(failing), earlier);
    }
}

} // namespace
