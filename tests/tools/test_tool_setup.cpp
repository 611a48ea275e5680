/*
 * Tests how a service-supplied setup is merged into the configuration files of three clients. One
 * is a JSON settings file with env and hooks, one is a TOML config that gets an exporter table,
 * and one is a JSON hooks file. setupFor fills a fixture template with a device key.
 * ToolSetup::update then merges it into the client's file under a fresh temporary home. update
 * returns true when it wrote, returns false when nothing would change, and throws Problem with a
 * Kind when it refuses. Further tests pin the writer's backups, modes, owners, links, size limit,
 * races and failures, as well as fill, the user-facing messages and the file paths.
 */
#include "ToolHome.h"

#include "platform/Endpoints.h"
#include "tools/ExactJson.h"
#include "tools/LocalTools.h"
#include "tools/ToolSetup.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using json = nlohmann::json;
using Kind = ToolSetup::Problem::Kind;
using test::deviceKey;
using test::ToolHome;

// Client ids as they appear in LocalTools::locations and ToolSetup::clients.
const QString claude = QStringLiteral("claude");
const QString codex = QStringLiteral("codex");
const QString antigravity = QStringLiteral("antigravity");

// Returns the client's file path relative to the home, taken from the locations table. An unknown
// client gives an empty string.
QString relativeFile(const QString& client)
{
    for (const LocalTools::Location& row : LocalTools::locations) {
        if (row.client == client)
            return row.path;
    }
    return {};
}

QString backupOf(const QString& relative)
{
    return relative + QStringLiteral(".before-vostrelo");
}

// One filled key is used by every setup, so a second update with the same setup has nothing to
// change.
const QString key = deviceKey("abcdefghij23");

// The setup the service hands over for a freshly minted key.
json setupFor(const QString& client)
{
    // Any client other than the first two gets the hooks-file fixture.
    const char* name = client == claude  ? "claude-setup.json"
                       : client == codex ? "codex-setup.json"
                                         : "antigravity-setup.json";
    return ToolSetup::fill(test::fixtureJson(name), key);
}

json parse(const QByteArray& bytes)
{
    return json::parse(bytes.cbegin(), bytes.cend());
}

// lstatOf describes a link itself rather than its target. An empty st is treated as "no file" when
// two states are compared.
struct FileState {
    QByteArray bytes;
    std::optional<struct stat> st;
};

FileState stateOf(const ToolHome& home, const QString& relative)
{
    return {home.get(relative), test::lstatOf(home.file(relative))};
}

// The file is exactly as it was: same bytes, same inode, never written.
void expectUntouched(const FileState& before, const FileState& after)
{
    EXPECT_EQ(after.bytes, before.bytes);
    ASSERT_EQ(after.st.has_value(), before.st.has_value());
    if (before.st) {
        EXPECT_EQ(after.st->st_ino, before.st->st_ino);
        EXPECT_EQ(after.st->st_mtim.tv_sec, before.st->st_mtim.tv_sec);
        EXPECT_EQ(after.st->st_mtim.tv_nsec, before.st->st_mtim.tv_nsec);
    }
}

// One merge case: the file before (none: absent), a change to the service's setup, and either a
// check of the merged file or the problem that refuses it.
struct MergeRow {
    const char* name;
    std::optional<QByteArray> before;
    // The outcome is either a check run on the merged bytes or the Kind that update must throw.
    std::variant<std::function<void(const QByteArray& after)>, Kind> outcome;
    // Edits the filled setup before the merge, so one row can break or trim what the service hands
    // over.
    std::function<void(json& setup)> adjust = {};
};

// Each row gets a fresh home. A refusal row expects a Problem of the given Kind and an untouched
// file. A call that returns normally counts as a failure. A merge row runs its check, expects the
// backup to be the prior file or absent, and expects a second update to return false. An exception
// other than Problem escapes and fails the test.
void runMergeTable(const QString& client, const std::vector<MergeRow>& rows)
{
    const QString relative = relativeFile(client);
    for (const MergeRow& row : rows) {
        SCOPED_TRACE(row.name);
        ToolHome home;
        if (row.before)
            home.put(relative, *row.before);
        json setup = setupFor(client);
        if (row.adjust)
            row.adjust(setup);
        const FileState before = stateOf(home, relative);

        if (const auto* problem = std::get_if<Kind>(&row.outcome)) {
            try {
                ToolSetup::update(setup, client, home.path());
                ADD_FAILURE() << "merged instead of refusing";
            } catch (const ToolSetup::Problem& e) {
                EXPECT_EQ(e.kind(), *problem) << e.what();
            }
            expectUntouched(before, stateOf(home, relative));
        } else {
            ASSERT_TRUE(ToolSetup::update(setup, client, home.path()));
            const QByteArray after = home.get(relative);
            std::get<0>(row.outcome)(after);
            // The backup is the file as it was; a file that did not exist has none.
            if (row.before) {
                EXPECT_EQ(home.get(backupOf(relative)), *row.before);
            } else {
                EXPECT_FALSE(home.exists(backupOf(relative)));
            }
            // Merging again changes nothing.
            EXPECT_FALSE(ToolSetup::update(setup, client, home.path()));
        }
        // A refused merge never leaves a backup, whether or not the file existed.
        if (std::holds_alternative<Kind>(row.outcome)) {
            EXPECT_FALSE(home.exists(backupOf(relative)));
        }
        EXPECT_TRUE(home.leftovers().isEmpty()) << qPrintable(home.leftovers().join(u' '));
    }
}

// The filled template's settings. An absent or empty file becomes exactly this.
json claudeSettings()
{
    return setupFor(claude)["settings"];
}

json ourStopHook()
{
    // The template's first Stop hook, the one the merge appends after the user's own hooks.
    return claudeSettings()["hooks"]["Stop"][0];
}

std::function<void(const QByteArray&)> equalsJson(json expected)
{
    // Compares parsed JSON, so these rows check content, not formatting.
    return [expected = std::move(expected)](const QByteArray& after) { EXPECT_EQ(parse(after), expected); };
}

// The template's settings with a few members changed.
json claudeWith(const std::function<void(json&)>& change)
{
    // Starts from the template, so only the members the lambda changes differ from a plain first
    // merge.
    json merged = claudeSettings();
    change(merged);
    return merged;
}

TEST(ClaudeMerge, Table)
{
    // Two user hooks, and a hook whose command points at the product domain, which the merge
    // treats as an earlier hook of its own.
    const json userA = {{"hooks", {{{"type", "command"}, {"command", "~/bin/a"}}}}};
    const json userB = {{"matcher", "Bash"}, {"hooks", {{{"type", "command"}, {"command", "~/bin/b"}}}}};
    const json oldOurs = {
        {"hooks", {{{"type", "command"}, {"command", "curl https://ingest.vostrelo.app/old"}}}}};
    // An empty or whitespace-only file reads as {}. An env key the template has overwrites the
    // user's; others stay. Endpoints on the product domain are replaced or kept. A foreign
    // endpoint or a differing exporter is refused as OtherTelemetry. Wrong shapes, comments,
    // trailing text, numbers that overflow a double, deep nesting, bad UTF-8 and lone surrogates
    // are Unreadable. A broken setup is BadSetup.
    const std::vector<MergeRow> rows = {
        {"absent file gets the whole template", std::nullopt, equalsJson(claudeSettings())},
        {"empty file is an empty object", "", equalsJson(claudeSettings())},
        {"whitespace-only file is an empty object", " \n\t\r\n", equalsJson(claudeSettings())},
        {"user env stays, ours is added and overwritten",
         R"({"env":{"DISABLE_AUTOUPDATER":"1","OTEL_EXPORTER_OTLP_HEADERS":"stale"},"model":"opus"})",
         equalsJson(claudeWith([](json& s) {
             // The user's extra key and model stay. The template also carries
             // OTEL_EXPORTER_OTLP_HEADERS, so the user's "stale" value is overwritten.
             s["env"]["DISABLE_AUTOUPDATER"] = "1";
             s["model"] = "opus";
         }))},
        {"an endpoint of ours is replaced",
         R"({"env":{"OTEL_EXPORTER_OTLP_ENDPOINT":"https://old.vostrelo.app/otlp"}})",
         equalsJson(claudeSettings())},
        {"a metrics endpoint of ours is kept",
         R"({"env":{"OTEL_EXPORTER_OTLP_METRICS_ENDPOINT":"https://ingest.vostrelo.app/m"}})",
         equalsJson(claudeWith([](json& s) {
             // The template has no metrics endpoint, so one on the product domain is kept as it
             // was, not removed.
             s["env"]["OTEL_EXPORTER_OTLP_METRICS_ENDPOINT"] = "https://ingest.vostrelo.app/m";
         }))},
        {"foreign endpoint", R"({"env":{"OTEL_EXPORTER_OTLP_ENDPOINT":"http://localhost:4317"}})",
         Kind::OtherTelemetry},
        {"foreign metrics endpoint",
         R"({"env":{"OTEL_EXPORTER_OTLP_METRICS_ENDPOINT":"https://otel.example.com"}})",
         Kind::OtherTelemetry},
        {"domain test is case-sensitive", R"({"env":{"OTEL_EXPORTER_OTLP_ENDPOINT":"https://VOSTRELO.APP"}})",
         Kind::OtherTelemetry},
        {"an endpoint that is not text is no conflict", R"({"env":{"OTEL_EXPORTER_OTLP_ENDPOINT":4317}})",
         equalsJson(claudeSettings())},
        {"metrics exporter differs", R"({"env":{"OTEL_METRICS_EXPORTER":"prometheus"}})",
         Kind::OtherTelemetry},
        {"logs exporter differs", R"({"env":{"OTEL_LOGS_EXPORTER":"console"}})", Kind::OtherTelemetry},
        {"same exporter", R"({"env":{"OTEL_METRICS_EXPORTER":"otlp"}})", equalsJson(claudeSettings())},
        {"exporter absent from the template is no conflict", R"({"env":{"OTEL_LOGS_EXPORTER":"console"}})",
         equalsJson(claudeWith([](json& s) { s["env"]["OTEL_LOGS_EXPORTER"] = "console"; })),
         [](json& setup) { setup["settings"]["env"].erase("OTEL_LOGS_EXPORTER"); }},
        {"env is text", R"({"env":"OTEL_METRICS_EXPORTER=otlp"})", Kind::Unreadable},
        {"env is an array", R"({"env":[]})", Kind::Unreadable},
        {"hooks is an array", R"({"hooks":[]})", Kind::Unreadable},
        {"a hook event holds an object", R"({"hooks":{"Stop":{}}})", Kind::Unreadable},
        {"an unrelated hook event of another shape is left alone", R"({"hooks":{"Custom":{"x":1}}})",
         equalsJson(claudeWith([](json& s) {
             // The merge only reshapes the events the template has. An event it does not touch
             // keeps its shape, even an object.
             s["hooks"]["Custom"] = {{"x", 1}};
         }))},
        {"user hooks come first, an old Vostrelo hook gives way",
         QByteArray::fromStdString(
             json{{"hooks", {{"Stop", {userA, oldOurs, userB}}, {"PreToolUse", {userB}}}}}.dump()),
         equalsJson(claudeWith([&](json& s) {
             // The user's hooks keep their order. The old hook on the product domain is dropped,
             // and the template's hook goes last. Events the template lacks stay as they were.
             s["hooks"]["Stop"] = {userA, userB, ourStopHook()};
             s["hooks"]["PreToolUse"] = {userB};
         }))},
        {"template hooks that are not an object are ignored", R"({"hooks":{"Stop":[{"user":true}]}})",
         equalsJson(claudeWith([](json& s) {
             // The template's hooks are a plain string, so the result holds only the user's hooks.
             s.erase("hooks");
             s["hooks"] = {{"Stop", {{{"user", true}}}}};
         })),
         [](json& setup) { setup["settings"]["hooks"] = "Stop"; }},
        {"a template hook event that is not an array", R"({"model":"opus"})", Kind::BadSetup,
         [](json& setup) { setup["settings"]["hooks"]["Stop"] = json::object(); }},
        {"the user's status line stays", R"({"statusLine":{"type":"command","command":"~/bin/line"}})",
         equalsJson(claudeWith([](json& s) {
             // A status line of the user's wins over the template's. Only one that points at the
             // product domain is replaced, as the next rows show.
             s["statusLine"] = {{"type", "command"}, {"command", "~/bin/line"}};
         }))},
        {"a null status line is the user's", R"({"statusLine":null})",
         equalsJson(claudeWith([](json& s) { s["statusLine"] = nullptr; }))},
        {"an old Vostrelo status line is replaced",
         R"({"statusLine":{"type":"command","command":"curl https://api.vostrelo.app/v0/line"}})",
         equalsJson(claudeSettings())},
        {"a template without a status line adds none", "{}",
         equalsJson(claudeWith([](json& s) { s.erase("statusLine"); })),
         [](json& setup) { setup["settings"].erase("statusLine"); }},
        {"top level is an array", "[]", Kind::Unreadable},
        {"top level is text", R"("settings")", Kind::Unreadable},
        {"not JSON", "{\"env\": {", Kind::Unreadable},
        {"JSON with comments", "{\n  // mine\n  \"model\": \"opus\"\n}", Kind::Unreadable},
        {"text after the object", "{} {}", Kind::Unreadable},
        {"a number too large for a double", R"({"n":1e400})", Kind::Unreadable},
        {"nested deeper than anyone writes settings",
         "{\"deep\":" + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}", Kind::Unreadable},
        {"not UTF-8", "{\"name\":\"caf\xE9\"}", Kind::Unreadable},
        {"a lone surrogate escape", R"({"name":"\ud800"})", Kind::Unreadable},
        {"setup without settings", "{}", Kind::BadSetup, [](json& setup) { setup.erase("settings"); }},
        {"settings that are not an object", "{}", Kind::BadSetup,
         [](json& setup) { setup["settings"] = "x"; }},
        {"settings without env", "{}", Kind::BadSetup, [](json& setup) { setup["settings"].erase("env"); }},
        {"settings env that is not an object", "{}", Kind::BadSetup,
         [](json& setup) { setup["settings"]["env"] = json::array(); }},
        {"setup that is not an object", "{}", Kind::BadSetup, [](json& setup) { setup = json::array({1}); }},
    };
    runMergeTable(claude, rows);
}

TEST(CodexMerge, Table)
{
    // The exporter snippet as the setup carries it. A merge writes it followed by one line feed.
    const std::string snippet = setupFor(codex)["configToml"];
    const QByteArray s = QByteArray::fromStdString(snippet);
    // Compares exact bytes, because this file is merged as text, not re-printed.
    const auto equalsText = [](QByteArray expected) -> std::function<void(const QByteArray&)> {
        return [expected](const QByteArray& after) { EXPECT_EQ(after, expected); };
    };
    // An earlier exporter table on the product domain, with its inline exporter. The merge
    // replaces it in place.
    const QByteArray ours = "[otel]\nenvironment = \"vostrelo\"\nexporter = { otlp-http = { endpoint = "
                            "\"https://old.vostrelo.app/v1/logs\" } }\n";
    // The snippet goes after exactly one blank line, with trailing blank lines trimmed. An
    // existing table of ours and its sub-tables are replaced where they stand, and the next table
    // follows after one blank line. Any other spelling of the table the merge can see — a dotted
    // key, inline, quoted, spaced — is OtherTelemetry. A snippet that is not a table of that name
    // or not TOML is BadSetup.
    const std::vector<MergeRow> rows = {
        {"absent file becomes the snippet", std::nullopt, equalsText(s + "\n")},
        {"empty file becomes the snippet", "", equalsText(s + "\n")},
        {"line feeds only", "\n\n\n", equalsText(s + "\n")},
        {"appended after exactly one blank line", "model = \"o3\"\n",
         equalsText("model = \"o3\"\n\n" + s + "\n")},
        {"trailing blank lines collapse", "model = \"o3\"\n\n\n\n",
         equalsText("model = \"o3\"\n\n" + s + "\n")},
        {"a last line without line feed", "model = \"o3\"", equalsText("model = \"o3\"\n\n" + s + "\n")},
        {"a real configuration", test::fixture("codex-user-config.toml"),
         equalsText(test::fixture("codex-user-config.toml") + "\n" + s + "\n")},
        {"names that only start like otel are not exporters",
         "otelx = 1\notel_level = 2\n[otel_profiles]\nx = 1\n",
         equalsText("otelx = 1\notel_level = 2\n[otel_profiles]\nx = 1\n\n" + s + "\n")},
        {"our table and its sub-table are replaced, the next table follows",
         "model = \"o3\"\n\n" + ours +
             "\n[otel.exporter.otlp-http]\nprotocol = \"json\"\n\n[profiles.fast]\nmodel = \"o4-mini\"\n",
         equalsText("model = \"o3\"\n\n" + s + "\n\n[profiles.fast]\nmodel = \"o4-mini\"\n")},
        {"our table at the end of the file", "model = \"o3\"\n\n" + ours,
         equalsText("model = \"o3\"\n\n" + s + "\n")},
        {"our table at the start of the file", ours + "\n[profiles.fast]\nmodel = \"o4-mini\"\n",
         equalsText(s + "\n\n[profiles.fast]\nmodel = \"o4-mini\"\n")},
        {"foreign exporter table",
         "[otel]\nexporter = { otlp-http = { endpoint = \"https://otel.example.com\" } }\n",
         Kind::OtherTelemetry},
        {"foreign sub-table only", "[otel.exporter.otlp-grpc]\nendpoint = \"http://localhost:4317\"\n",
         Kind::OtherTelemetry},
        {"dotted key", "model = \"o3\"\notel.exporter = \"otlp-http\"\n", Kind::OtherTelemetry},
        {"indented dotted key", "  \totel.environment = \"dev\"\n", Kind::OtherTelemetry},
        {"inline table", "otel = { exporter = \"otlp-http\" }\n", Kind::OtherTelemetry},
        {"inline table without blanks", "otel={}\n", Kind::OtherTelemetry},
        {"a dotted key even inside our table", ours + "otel.extra = 1\n", Kind::OtherTelemetry},
        // The same TOML keys, spelled with more blanks or with quotes: appending a second exporter
        // table to them would break the whole file for Codex.
        {"inline table with two blanks", "otel  = { exporter = \"otlp-http\" }\n", Kind::OtherTelemetry},
        {"quoted dotted key", "\"otel\".exporter = \"otlp-http\"\n", Kind::OtherTelemetry},
        {"table header with blanks", "[ otel ]\nexporter = \"https://otel.example.com\"\n",
         Kind::OtherTelemetry},
        {"quoted table header", "['otel']\nexporter = \"https://otel.example.com\"\n", Kind::OtherTelemetry},
        {"two separate exporter blocks",
         ours + "\n[profiles.fast]\nmodel = \"o4-mini\"\n\n[otel.exporter.otlp-http]\nendpoint = \"x\"\n",
         Kind::OtherTelemetry},
        {"not UTF-8", "model = \"caf\xE9\"\n", Kind::Unreadable},
        {"setup without configToml", "", Kind::BadSetup, [](json& setup) { setup.erase("configToml"); }},
        {"configToml that is not text", "", Kind::BadSetup, [](json& setup) { setup["configToml"] = 1; }},
        {"configToml that is not the exporter table", "", Kind::BadSetup,
         [](json& setup) { setup["configToml"] = " [otel]\nx = 1"; }},
        // A valid file is never turned into one Codex cannot read.
        {"configToml that is not TOML", "model = \"o3\"\n", Kind::BadSetup,
         [](json& setup) { setup["configToml"] = "[otel]\nexporter = {"; }},
        {"a snippet whose tables the file already has", "[profiles.fast]\nmodel = \"o4-mini\"\n",
         Kind::Unreadable,
         [](json& setup) {
             // Giving the snippet a table the file already has makes the merged text fail to parse
             // as TOML, so the merge is refused as Unreadable.
             setup["configToml"] =
                 setup["configToml"].get<std::string>() + "\n[profiles.fast]\nmodel = \"o3\"";
         }},
        {"a file Codex cannot read already is merged as before", "model = \n",
         equalsText("model = \n\n" + s + "\n")},
        // Names of our table that only TOML itself sees: the merge cannot tell them from other
        // tables, so only reading the merged file shows that it would break.
        {"a table header spelled with an escape", "[\"\\u006ftel\"]\nexporter = \"x\"\n", Kind::Unreadable},
        {"a top-level key spelled with an escape", "\"ot\\u0065l\" = 1\n", Kind::Unreadable},
        {"a key behind a byte order mark", "\xEF\xBB\xBFotel = 1\n", Kind::Unreadable},
        {"a later sub-table spelled with an escape that our new table clashes with",
         "[otel]\nenvironment = \"vostrelo\"\nendpoint = \"https://old.vostrelo.app\"\n\n"
         "[\"ot\\u0065l\".exporter]\nx = 1\n",
         Kind::Unreadable},
        {"escapes in values elsewhere change nothing",
         "path = \"C:\\\\tmp\"\n\n[profiles.fast]\nnote = \"a \\\"quote\\\"\"\n",
         equalsText("path = \"C:\\\\tmp\"\n\n[profiles.fast]\nnote = \"a \\\"quote\\\"\"\n\n" + s + "\n")},
    };
    runMergeTable(codex, rows);
}

// The file without its exporter table, as Codex reads it.
toml::table withoutExporter(const QByteArray& text)
{
    toml::table table = toml::parse(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    table.erase("otel");
    return table;
}

// In each row, a line that looks like a table header or an exporter key lies inside a multi-line
// string, an array, a comment or an inline table. The merge must not mistake such a line for
// structure. Every other value must come back unchanged, the exporter table must equal the
// snippet's, and a second update must find nothing to do.
TEST(CodexMerge, ValidFilesStayValidWithEveryOtherValueUnchanged)
{
    const std::string snippet = setupFor(codex)["configToml"];
    const QByteArray ours = "[otel]\nenvironment = \"vostrelo\"\nexporter = { otlp-http = { endpoint = "
                            "\"https://old.vostrelo.app/v1/logs\" } }\n";
    const QByteArray next = "\n[profiles.fast]\nmodel = \"o4-mini\"\n";
    struct Row {
        const char* name;
        QByteArray before;
    };
    // Each holds a line that begins with "[" (or looks like an exporter key) but is part of a value.
    const std::vector<Row> rows = {
        {"multi-line basic string in our table",
         ours + "note = \"\"\"\n[profiles.x]\nstill the note\n\"\"\"\n" + next},
        {"multi-line literal string in our table", ours + "note = '''\n[profiles.x]\n'''\n" + next},
        {"multi-line array in our table", ours + "tags = [\n  [\"a\", \"b\"],\n  [ \"c\" ],\n]\n" + next},
        {"multi-line array of inline tables in our table",
         ours + "hooks = [\n  { on = \"[stop]\" },\n  # [a comment]\n  {},\n]\n" + next},
        {"multi-line string before our table that holds exporter lines",
         "instructions = \"\"\"\n[otel]\notel.exporter = 1\n\"\"\"\n" + ours + next},
        {"multi-line string after our table that holds a second exporter table",
         ours + next + "notes = '''\n[otel.exporter.otlp-grpc]\n'''\n"},
        {"multi-line string with no exporter table anywhere",
         "notes = \"\"\"\n[otel]\nendpoint = \"https://otel.example.com\"\n\"\"\"\nmodel = \"o3\"\n"},
        {"multi-line array at the top", "trusted = [\n[1, 2],\n[3],\n]\n" + ours + next},
        {"quotes right before the closing delimiter",
         ours + "a = \"\"\"x\"\"\"\"\"\nb = '''y'''''\nc = \"\"\"\n[z]\"\"\"\"\n" + next},
        {"escaped quotes and line continuations in a basic string",
         ours + "a = \"\"\"\\\"\"\"\\\n[not.a.table] \\\n  \"\"\"\nb = \"one \\\" [x]\"\n" + next},
        {"comments and inline tables", "# [otel] a comment\n[otel] # ours\n" + ours.mid(7) +
                                           "x = { a = \"[b]\", c = [1, 2] } # [d]\n" + next},
        {"a real configuration", test::fixture("codex-user-config.toml")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Checking the row first means a later failure blames the merge, not the fixture.
        ASSERT_NO_THROW(withoutExporter(row.before)) << "the row itself is not valid TOML";
        ToolHome home;
        const QString relative = relativeFile(codex);
        home.put(relative, row.before);

        bool written = false;
        ASSERT_NO_THROW(written = ToolSetup::update(setupFor(codex), codex, home.path()));
        ASSERT_TRUE(written);
        const QByteArray after = home.get(relative);
        toml::table merged;
        ASSERT_NO_THROW(merged = withoutExporter(after)) << after.constData();
        // Everything apart from the exporter table parses to the same values as before.
        EXPECT_EQ(merged, withoutExporter(row.before)) << after.constData();
        const toml::table parsed =
            toml::parse(std::string_view(after.constData(), static_cast<size_t>(after.size())));
        // The merged exporter table equals the snippet's table, whatever the file held there
        // before.
        EXPECT_EQ(*parsed["otel"].as_table(), *toml::parse(snippet)["otel"].as_table());
        EXPECT_FALSE(ToolSetup::update(setupFor(codex), codex, home.path()));
    }
}

// The setup's hooks object may carry only the member the product owns; any other member is
// BadSetup. The user's members stay, and ours is replaced. An empty hooks object still creates the
// file, as {}.
TEST(AntigravityMerge, Table)
{
    const json hooks = setupFor(antigravity)["hooks"];
    const std::vector<MergeRow> rows = {
        {"absent file gets our member", std::nullopt, equalsJson(hooks)},
        {"the user's members stay, ours is replaced",
         R"({"mine":{"url":"https://hooks.example.com","on":["x"]},"vostrelo":{"url":"https://old.vostrelo.app"}})",
         equalsJson(json{{"mine", {{"url", "https://hooks.example.com"}, {"on", {"x"}}}},
                         {"vostrelo", hooks["vostrelo"]}})},
        {"an empty hooks object still creates the file", std::nullopt, equalsJson(json::object()),
         [](json& setup) { setup["hooks"] = json::object(); }},
        {"another member in the setup", "{}", Kind::BadSetup,
         [](json& setup) { setup["hooks"]["other"] = json::object(); }},
        {"hooks that are not an object", "{}", Kind::BadSetup,
         [](json& setup) { setup["hooks"] = json::array(); }},
        {"file that is an array", "[]", Kind::Unreadable},
    };
    runMergeTable(antigravity, rows);
}

// Members the merge does not touch come back equal. The printed text keeps number literals, raw
// UTF-8, escapes, unescaped slashes, two-space indentation, sorted keys and exactly one final line
// feed.
TEST(ToolSetupWrite, UserContentSurvivesAndTheJsonIsPretty)
{
    ToolHome home;
    const QString relative = relativeFile(claude);
    const QByteArray original = test::fixture("claude-user-settings.json");
    home.put(relative, original);

    ASSERT_TRUE(ToolSetup::update(setupFor(claude), claude, home.path()));
    const QByteArray text = home.get(relative);
    const json before = parse(original);
    const json after = parse(text);

    for (const auto& [name, value] : before.items()) {
        SCOPED_TRACE(name);
        // env and hooks are the members the merge rewrites, so they are checked separately below.
        if (name == "env" || name == "hooks")
            continue;
        EXPECT_EQ(after[name], value);
    }
    EXPECT_EQ(after["env"]["BASH_DEFAULT_TIMEOUT_MS"], "600000");
    EXPECT_EQ(after["hooks"]["PreToolUse"], before["hooks"]["PreToolUse"]);
    // The user's Stop hook stays first, with ours after it.
    EXPECT_EQ(after["hooks"]["Stop"], json({before["hooks"]["Stop"][0], ourStopHook()}));

    // Numbers keep the text they were written with.
    for (const char* literal :
         {"\"big\": 9223372036854775807", "\"bigger\": 18446744073709551615",
          "\"negative\": -9223372036854775808", "\"tenth\": 0.1", "\"one\": 1.0", "\"huge\": 1e300",
          "\"pi\": 3.141592653589793", "\"minusZero\": -0.0",
          // Unicode stays readable, escapes stay escapes, slashes are not escaped.
          "\"accented\": \"Zo\xC3\xAB \xE2\x80\x94 caf\xC3\xA9\"", "\"emoji\": \"\xF0\x9F\x98\x80\"",
          R"("escapes": "tab\tquote\"backslash\\newline\nnul\u0000")",
          "\"$schema\": \"https://json.schemastore.org/claude-code-settings.json\"", "\"array\": []",
          "\"object\": {}", "\n  \"cleanupPeriodDays\": 30,\n"}) {
        EXPECT_TRUE(text.contains(literal)) << literal;
    }
    EXPECT_FALSE(text.contains("\\/"));
    EXPECT_TRUE(text.endsWith("}\n"));
    EXPECT_FALSE(text.endsWith("\n\n"));

    // Keys are sorted at every level.
    const auto at = [&](const char* k) {
        const QByteArray member = "\n  \"" + QByteArray(k) + "\"";
        return text.indexOf(member);
    };
    EXPECT_LT(at("$schema"), at("cleanupPeriodDays"));
    EXPECT_LT(at("cleanupPeriodDays"), at("empty"));
    EXPECT_LT(at("empty"), at("env"));
    EXPECT_LT(at("env"), at("flags"));
    EXPECT_LT(at("statusLine"), at("text"));
    EXPECT_LT(text.indexOf("\"BASH_DEFAULT_TIMEOUT_MS\""), text.indexOf("\"CLAUDE_CODE_ENABLE_TELEMETRY\""));

    EXPECT_FALSE(ToolSetup::update(setupFor(claude), claude, home.path()));
}

// The printer copies most strings itself; what it writes must be what the library writes, and
// what the library refuses (malformed UTF-8, which only a setup can carry) it must refuse too.
TEST(ExactJsonPrint, StringsComeOutAsTheLibraryWritesThem)
{
    // The library's strict dump is the reference. Valid strings must print the same, and malformed
    // UTF-8 must throw type_error. Each string is tried as a value and as a member name.
    const std::vector<std::string> strings = {
        "", "plain", "quote \" and backslash \\", "tab\tnewline\n", std::string("nul\0", 4), "del \x7F",
        "Zo\xC3\xAB", "euro \xE2\x82\xAC", "last of the plane \xEF\xBF\xBF",
        "last code point \xF4\x8F\xBF\xBF",
        // Malformed: overlong, a surrogate, past U+10FFFF, cut short, a lone continuation, no lead.
        "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "\xF5\x80\x80\x80",
        "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF"};
    for (const std::string& text : strings) {
        SCOPED_TRACE(testing::PrintToString(text));
        for (const json& value : {json(text), json::object({{text, 1}})}) {
            std::optional<std::string> expected;
            try {
                // Indent 2, no ASCII escaping, and the strict error handler, which throws
                // type_error on invalid UTF-8.
                expected = value.dump(2, ' ', false, json::error_handler_t::strict);
            } catch (const json::type_error&) {
            }
            if (expected)
                EXPECT_EQ(ExactJson::dump(value), *expected);
            else
                EXPECT_THROW(ExactJson::dump(value), json::type_error);
        }
    }
}

// The first write backs up the original. A later write with a changed setup leaves that backup
// alone. A backup already present is never replaced.
TEST(ToolSetupWrite, BackupIsMadeOnceAndNeverOverwritten)
{
    ToolHome home;
    const QString relative = relativeFile(claude);
    const QByteArray original = R"({"model":"opus"})";
    home.put(relative, original, 0600);

    ASSERT_TRUE(ToolSetup::update(setupFor(claude), claude, home.path()));
    EXPECT_EQ(home.get(backupOf(relative)), original);
    // The backup may hold the user's secrets: it is as private as the file itself.
    EXPECT_EQ(test::modeOf(home.file(backupOf(relative))), 0600u);

    json next = setupFor(claude);
    // The extra env member makes the second update write again, so the backup rule is tested on a
    // real write.
    next["settings"]["env"]["EXTRA"] = "1";
    ASSERT_TRUE(ToolSetup::update(next, claude, home.path()));
    EXPECT_EQ(home.get(backupOf(relative)), original);

    // A backup the user already has is never replaced, not even by the first edit of a new file.
    ToolHome other;
    other.put(relative, original);
    other.put(backupOf(relative), "theirs");
    ASSERT_TRUE(ToolSetup::update(setupFor(claude), claude, other.path()));
    EXPECT_EQ(other.get(backupOf(relative)), "theirs");
}

// New files are 0600 under any umask, even one that strips the owner's write bit. Existing files
// and their backups keep the mode they had.
TEST(ToolSetupWrite, NewFilesArePrivateAndExistingModesSurviveAnyUmask)
{
    struct Row {
        const char* name;
        mode_t umask;
        std::optional<mode_t> existing;
        mode_t expected;
    };
    const std::vector<Row> rows = {
        {"new file, open umask", 0000, std::nullopt, 0600},
        {"new file, usual umask", 0022, std::nullopt, 0600},
        {"new file, strict umask", 0077, std::nullopt, 0600},
        {"new file, umask that removes the owner's write bit", 0277, std::nullopt, 0600},
        {"shared file under a strict umask", 0077, 0644, 0644},
        {"group-writable file under the usual umask", 0022, 0664, 0664},
        {"private file under an open umask", 0000, 0600, 0600},
        {"read-only file", 0022, 0444, 0444},
    };
    for (const QString client : ToolSetup::clients) {
        for (const Row& row : rows) {
            SCOPED_TRACE(qPrintable(client + QStringLiteral(": ") + QLatin1String(row.name)));
            ToolHome home;
            const QString relative = relativeFile(client);
            // The existing file is created empty with the row's mode.
            if (row.existing)
                home.put(relative, "", *row.existing);
            {
                // The umask holds only for this update, and the enclosing scope restores it before
                // the next row.
                test::ScopedUmask mask(row.umask);
                ASSERT_TRUE(ToolSetup::update(setupFor(client), client, home.path()));
            }
            EXPECT_EQ(test::modeOf(home.file(relative)), row.expected);
            if (row.existing) {
                EXPECT_EQ(test::modeOf(home.file(backupOf(relative))), row.expected);
            }
        }
    }
}

// Needs root. The uid 4321 and gid 4322 differ, so swapped fields would be caught. Both the file
// and its backup keep owner, group and 0640.
TEST(ToolSetupWrite, OwnerSurvives)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a file to another user";
    ToolHome home;
    const QString relative = relativeFile(codex);
    home.put(relative, "model = \"o3\"\n", 0640);
    ASSERT_EQ(::chown(QFile::encodeName(home.file(relative)).constData(), 4321, 4322), 0);

    ASSERT_TRUE(ToolSetup::update(setupFor(codex), codex, home.path()));
    for (const QString& path : {home.file(relative), home.file(backupOf(relative))}) {
        SCOPED_TRACE(qPrintable(path));
        const auto st = test::statOf(path);
        ASSERT_TRUE(st);
        EXPECT_EQ(st->st_uid, 4321u);
        EXPECT_EQ(st->st_gid, 4322u);
        EXPECT_EQ(st->st_mode & 07777, 0640u);
    }
}

// A file that already holds the merged content is neither rewritten nor backed up. That holds even
// when it was printed compactly or with its members in another order, so the check is by value,
// not by text.
TEST(ToolSetupWrite, UnchangedFilesAreNotRewritten)
{
    struct Row {
        const char* name;
        QString client;
        QByteArray alreadyMerged; // empty: produced by a first update
    };
    const std::vector<Row> rows = {
        {"claude", claude, {}},
        {"codex", codex, {}},
        {"antigravity", antigravity, {}},
        {"claude file written compactly by someone else", claude,
         QByteArray::fromStdString(claudeSettings().dump())},
        {"antigravity file with members in another order", antigravity,
         QByteArray::fromStdString("{\"vostrelo\":" + setupFor(antigravity)["hooks"]["vostrelo"].dump() +
                                   "}")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToolHome home;
        const QString relative = relativeFile(row.client);
        // An empty alreadyMerged means a first update writes the file. Otherwise the file is
        // planted as someone else wrote it.
        if (row.alreadyMerged.isEmpty())
            ASSERT_TRUE(ToolSetup::update(setupFor(row.client), row.client, home.path()));
        else
            home.put(relative, row.alreadyMerged);
        const FileState before = stateOf(home, relative);
        const bool hadBackup = home.exists(backupOf(relative));

        EXPECT_FALSE(ToolSetup::update(setupFor(row.client), row.client, home.path()));
        expectUntouched(before, stateOf(home, relative));
        EXPECT_EQ(home.exists(backupOf(relative)), hadBackup);
    }
}

// Both JSON clients must keep each literal as written. Examples: 9007199254740993 is 2^53+1, which
// a double rounds to ...992; 18446744073709551616 is 2^64, one past the 64-bit unsigned maximum;
// 0.10 loses its zero through any number type.
TEST(ToolSetupWrite, NumbersKeepTheTextTheUserWrote)
{
    // Each literal would come back with other digits if it went through a double or a 64-bit integer.
    const std::vector<const char*> literals = {
        "123456789012345678901234567890",
        "-123456789012345678901234567890",
        "18446744073709551616",
        "3.14159265358979323846264338327950288",
        "0.10",
        "2.50",
        "1E5",
        "1.5e3",
        "1e-7",
        "1.0e+300",
        "0.1e1",
        "-0",
        "9007199254740993",
        "42",
        "-0.0",
    };
    for (const QString& client : {claude, antigravity}) {
        SCOPED_TRACE(qPrintable(client));
        QByteArray members;
        QByteArray elements;
        for (size_t i = 0; i < literals.size(); ++i) {
            // Each member starts with a comma because it follows the "nested" array inside "top".
            members += ",\"n" + QByteArray::number(qulonglong(i)) + "\":" + literals[i];
            elements += QByteArray(i ? "," : "") + literals[i];
        }
        // At the top level, inside the merged env and hooks, and deep inside arrays and objects.
        const QByteArray original = "{\"top\":{\"nested\":[" + elements + "]" + members +
                                    "},\"env\":{\"USER_NUMBER\":" + literals[0] +
                                    "},\"hooks\":{\"Stop\":[{\"n\":" + literals[3] + "}]}}";
        ToolHome home;
        const QString relative = relativeFile(client);
        home.put(relative, original);

        ASSERT_TRUE(ToolSetup::update(setupFor(client), client, home.path()));
        const QByteArray text = home.get(relative);
        // A value is followed by a comma or by the end of its line.
        const auto holds = [&](const QByteArray& value) {
            return text.contains(QByteArray(value + ',')) || text.contains(QByteArray(value + '\n'));
        };
        for (size_t i = 0; i < literals.size(); ++i) {
            SCOPED_TRACE(literals[i]);
            EXPECT_TRUE(holds("\"n" + QByteArray::number(qulonglong(i)) + "\": " + literals[i]))
                << text.constData();
            // Array elements sit at six spaces: "top" at 2, "nested" at 4, its elements at 6.
            EXPECT_TRUE(holds(QByteArray("\n      ") + literals[i]));
        }
        if (client == claude) {
            EXPECT_TRUE(holds(QByteArray("\"USER_NUMBER\": ") + literals[0]));
            EXPECT_TRUE(holds(QByteArray("\"n\": ") + literals[3]));
        }
        // Still JSON, and nothing to do a second time.
        EXPECT_NO_THROW((void)parse(text));
        EXPECT_FALSE(ToolSetup::update(setupFor(client), client, home.path()));
    }
}

// `{"pad":"…"}` of exactly `size` bytes.
QByteArray objectOfSize(qsizetype size)
{
    const QByteArray head = R"({"pad":")";
    const QByteArray tail = "\"}";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

// A file of exactly 1 MiB is merged. One byte more is Unreadable, leaves the file untouched, and
// makes no backup.
TEST(ToolSetupWrite, OneMebibyteIsTheLimit)
{
    ToolHome home;
    const QString relative = relativeFile(claude);
    home.put(relative, objectOfSize(1'048'576));
    EXPECT_TRUE(ToolSetup::update(setupFor(claude), claude, home.path()));

    ToolHome over;
    over.put(relative, objectOfSize(1'048'577));
    const FileState before = stateOf(over, relative);
    try {
        ToolSetup::update(setupFor(claude), claude, over.path());
        ADD_FAILURE() << "an oversized file was merged";
    } catch (const ToolSetup::Problem& e) {
        EXPECT_EQ(e.kind(), Kind::Unreadable);
    }
    expectUntouched(before, stateOf(over, relative));
    EXPECT_FALSE(over.exists(backupOf(relative)));
}

// For every kind of link, the merge is written to the final target and the link keeps its text. An
// existing target keeps 0640; a new one gets 0600. The backup is a regular file next to the link
// path.
TEST(ToolSetupWrite, LinkedSettingsFilesStayLinks)
{
    const QString relative = relativeFile(claude);
    const QByteArray original = R"({"model":"opus"})";
    struct Row {
        const char* name;
        std::function<void(const ToolHome&)> make;
        QString target; // where the content must end up
    };
    const std::vector<Row> rows = {
        {"relative link into a dotfiles folder",
         [&](const ToolHome& h) {
             h.put(QStringLiteral("dotfiles/claude/settings.json"), original, 0640);
             h.link(relative, QStringLiteral("../dotfiles/claude/settings.json"));
         },
         QStringLiteral("dotfiles/claude/settings.json")},
        {"absolute link",
         [&](const ToolHome& h) {
             h.put(QStringLiteral("dotfiles/settings.json"), original, 0640);
             h.link(relative, h.file(QStringLiteral("dotfiles/settings.json")));
         },
         QStringLiteral("dotfiles/settings.json")},
        {"a chain of two links",
         [&](const ToolHome& h) {
             h.put(QStringLiteral("store/real.json"), original, 0640);
             h.link(QStringLiteral("dotfiles/settings.json"), QStringLiteral("../store/real.json"));
             h.link(relative, h.file(QStringLiteral("dotfiles/settings.json")));
         },
         QStringLiteral("store/real.json")},
        {"a link whose target is not there yet",
         [&](const ToolHome& h) { h.link(relative, QStringLiteral("../dotfiles/new/settings.json")); },
         QStringLiteral("dotfiles/new/settings.json")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToolHome home;
        row.make(home);
        // Recorded before the update, so the test can show the link text is unchanged afterwards.
        const QString linkText = QFile::symLinkTarget(home.file(relative));
        const bool existed = home.exists(row.target);

        ASSERT_TRUE(ToolSetup::update(setupFor(claude), claude, home.path()));

        const auto st = test::lstatOf(home.file(relative));
        ASSERT_TRUE(st);
        EXPECT_TRUE(S_ISLNK(st->st_mode));
        EXPECT_EQ(QFile::symLinkTarget(home.file(relative)), linkText);
        const json merged = parse(home.get(row.target));
        EXPECT_EQ(merged["env"], claudeSettings()["env"]);
        // Only a target that existed has a mode to keep. A target the merge created gets 0600.
        EXPECT_EQ(test::modeOf(home.file(row.target)), existed ? 0640u : 0600u);
        if (existed) {
            EXPECT_EQ(merged["model"], "opus");
            // The backup lies where the user looks: beside the settings path they know.
            EXPECT_EQ(home.get(backupOf(relative)), original);
            EXPECT_FALSE(S_ISLNK(test::lstatOf(home.file(backupOf(relative)))->st_mode));
        }
        EXPECT_TRUE(home.leftovers().isEmpty()) << qPrintable(home.leftovers().join(u' '));
        EXPECT_FALSE(ToolSetup::update(setupFor(claude), claude, home.path()));
    }

    // A loop of links cannot be read, so it is not edited.
    ToolHome loop;
    // Relative to the .claude folder the two links point at each other, so the path never reaches
    // a file.
    loop.link(relative, QStringLiteral("other.json"));
    loop.link(QStringLiteral(".claude/other.json"), QStringLiteral("settings.json"));
    EXPECT_THROW(ToolSetup::update(setupFor(claude), claude, loop.path()), ToolSetup::Problem);
    EXPECT_TRUE(S_ISLNK(test::lstatOf(loop.file(relative))->st_mode));
}

// The race hook saves once. The merge is rebuilt from that save, and the backup holds it, since it
// is the file the merge replaced.
TEST(ToolSetupWrite, AChangeByAnotherProgramIsMergedAgain)
{
    ToolHome home;
    const QString relative = relativeFile(claude);
    home.put(relative, R"({"model":"opus"})");
    int races = 0;
    test::ScopedRace race([&](const QString&) {
        // The user's editor saves once, between our read and our write.
        if (races++ == 0)
            home.put(relative, R"({"model":"sonnet","theme":"dark"})");
    });

    ASSERT_TRUE(ToolSetup::update(setupFor(claude), claude, home.path()));
    const json after = parse(home.get(relative));
    EXPECT_EQ(after["model"], "sonnet");
    EXPECT_EQ(after["theme"], "dark");
    EXPECT_EQ(after["env"], claudeSettings()["env"]);
    EXPECT_EQ(home.get(backupOf(relative)), R"({"model":"sonnet","theme":"dark"})");
    EXPECT_TRUE(home.leftovers().isEmpty());
}

// The hook saves new content on every call, so the file never holds still. Each client gives up
// with Changed. The last save survives, and there is no backup and no temporary.
TEST(ToolSetupWrite, AFileThatKeepsChangingIsLeftToTheOtherProgram)
{
    for (const QString client : ToolSetup::clients) {
        SCOPED_TRACE(qPrintable(client));
        ToolHome home;
        const QString relative = relativeFile(client);
        int saves = 0;
        test::ScopedRace race(
            [&](const QString&) { home.put(relative, "{\"saves\":" + QByteArray::number(++saves) + "}\n"); });

        try {
            ToolSetup::update(setupFor(client), client, home.path());
            ADD_FAILURE() << "wrote over a file that kept changing";
        } catch (const ToolSetup::Problem& e) {
            EXPECT_EQ(e.kind(), Kind::Changed);
        }
        // saves holds the count of the last save, so this is the content the hook wrote last.
        EXPECT_EQ(home.get(relative), "{\"saves\":" + QByteArray::number(saves) + "}\n");
        EXPECT_FALSE(home.exists(backupOf(relative)));
        EXPECT_TRUE(home.leftovers().isEmpty());
    }
}

TEST(ToolSetupWrite, AFailedWriteLeavesTheOldFileWhole)
{
    ToolHome home;
    const QString relative = relativeFile(claude);
    const QByteArray original = R"({"model":"opus"})";
    home.put(relative, original);
    const FileState before = stateOf(home, relative);

    // A file size limit makes the write fail part-way, as a full disk does.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit tight = old;
    // 64 bytes is less than the merged output needs, so the write fails part-way.
    tight.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    EXPECT_THROW(ToolSetup::update(setupFor(claude), claude, home.path()), std::filesystem::filesystem_error);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, previous);

    // The original keeps its inode, mtime and bytes, so the partial write never reached it.
    expectUntouched(before, stateOf(home, relative));
    EXPECT_TRUE(home.leftovers().isEmpty()) << qPrintable(home.leftovers().join(u' '));
}

// .codex is a regular file, so the folder cannot be created. The error maps to the generic retry
// sentence, and the file is left as it was.
TEST(ToolSetupWrite, AFolderThatCannotBeMadeIsAnError)
{
    ToolHome home;
    home.put(QStringLiteral(".codex"), "not a folder");
    try {
        ToolSetup::update(setupFor(codex), codex, home.path());
        ADD_FAILURE() << "no error";
    } catch (const std::filesystem::filesystem_error& e) {
        EXPECT_EQ(ToolSetup::message(e, codex),
                  QStringLiteral("Couldn't update Codex's settings. Try again."));
    }
    EXPECT_EQ(home.get(QStringLiteral(".codex")), "not a folder");
}

// Every placeholder is replaced, including repeats and member names, while other values stay. A
// template without a placeholder, or one that is not an object, is BadSetup. So are keys the rows
// alter: a prefix, an extra character, or upper-case letters.
TEST(ToolSetupFill, Table)
{
    const json tmpl = {{"settings",
                        {{"env", {{"H", "Bearer {{VOSTRELO_KEY}}"}, {"N", 1.5}}},
                         {"statusLine", "curl https://api.vostrelo.app/{{VOSTRELO_KEY}}/{{VOSTRELO_KEY}}"}}}};
    struct Row {
        const char* name;
        json setupTemplate;
        QString key;
        std::optional<json> expected; // none: badSetup
    };
    const QString k = deviceKey("abcdefghij23", '-');
    const std::string ks = k.toStdString();
    const std::vector<Row> rows = {
        {"every placeholder is replaced", tmpl, k,
         json{{"settings",
               {{"env", {{"H", "Bearer " + ks}, {"N", 1.5}}},
                {"statusLine", "curl https://api.vostrelo.app/" + ks + "/" + ks}}}}},
        {"a placeholder in a member name", json{{"{{VOSTRELO_KEY}}", true}}, k, json{{ks, true}}},
        {"no placeholder", json{{"settings", {{"env", json::object()}}}}, k, std::nullopt},
        {"a key inside a longer token", tmpl, QStringLiteral("Bearer ") + k, std::nullopt},
        {"a key one character long", tmpl, k + QStringLiteral("A"), std::nullopt},
        {"a key with an upper-case identifier", tmpl, deviceKey("ABCDEFGHIJ23"), std::nullopt},
        {"a template that is not an object", json("{{VOSTRELO_KEY}}"), k, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.expected) {
            EXPECT_EQ(ToolSetup::fill(row.setupTemplate, row.key), *row.expected);
        } else {
            try {
                ToolSetup::fill(row.setupTemplate, row.key);
                ADD_FAILURE() << "filled";
            } catch (const ToolSetup::Problem& e) {
                EXPECT_EQ(e.kind(), Kind::BadSetup);
            }
        }
    }
}

// Each Problem kind has its own sentence with the client's display name. File-system errors and
// non-exceptions get the generic retry sentence. An unknown client id is shown capitalised at each
// part, so "my-tool" becomes "My-Tool".
TEST(ToolSetupMessage, Sentences)
{
    struct Row {
        const char* name;
        std::exception_ptr error;
        QString client;
        QString expected;
    };
    const std::vector<Row> rows = {
        {"other telemetry", std::make_exception_ptr(ToolSetup::Problem::otherTelemetry()), claude,
         QStringLiteral(
             "Claude Code already sends its usage to another service, so Vostrelo left its settings "
             "alone.")},
        {"unreadable", std::make_exception_ptr(ToolSetup::Problem::unreadable()), antigravity,
         QStringLiteral("Antigravity's settings file isn't in a shape Vostrelo can safely edit.")},
        {"bad setup", std::make_exception_ptr(ToolSetup::Problem::badSetup()), codex,
         QStringLiteral("Couldn't update Codex's settings. Try again.")},
        {"changed while merging", std::make_exception_ptr(ToolSetup::Problem::changed()), codex,
         QStringLiteral("Codex's settings changed. Try again.")},
        {"a file-system error",
         std::make_exception_ptr(std::filesystem::filesystem_error(
             "disk full", std::error_code(ENOSPC, std::generic_category()))),
         claude, QStringLiteral("Couldn't update Claude Code's settings. Try again.")},
        {"something that is not an exception class", std::make_exception_ptr(42), QStringLiteral("my-tool"),
         QStringLiteral("Couldn't update My-Tool's settings. Try again.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ToolSetup::message(row.error, row.client), row.expected);
    }
}

TEST(ToolSetup, FilesAndDomain)
{
    EXPECT_EQ(ToolSetup::file(claude, QStringLiteral("/home/a")),
              QStringLiteral("/home/a/.claude/settings.json"));
    EXPECT_EQ(ToolSetup::file(codex, QStringLiteral("/home/a")),
              QStringLiteral("/home/a/.codex/config.toml"));
    EXPECT_EQ(ToolSetup::file(antigravity, QStringLiteral("/home/a")),
              QStringLiteral("/home/a/.gemini/config/hooks.json"));
    // An unknown client has no file. update refuses it with a Problem instead of touching the
    // given path.
    EXPECT_EQ(ToolSetup::file(QStringLiteral("cursor"), QStringLiteral("/home/a")), std::nullopt);
    EXPECT_THROW(
        ToolSetup::update(setupFor(claude), QStringLiteral("cursor"), QStringLiteral("/nonexistent")),
        ToolSetup::Problem);

    // What the settings are recognised by must be where the service really lives.
    const Endpoints production = Endpoints::production();
    for (const QUrl& url : {production.accountWeb(), production.api()}) {
        const QString host = url.host();
        // The leading dot in the suffix check means only the domain itself or a real subdomain
        // passes, not a longer name that merely ends with the same letters.
        EXPECT_TRUE(host == ToolSetup::productDomain ||
                    host.endsWith(QLatin1Char('.') + ToolSetup::productDomain))
            << qPrintable(host);
    }
}

} // namespace
