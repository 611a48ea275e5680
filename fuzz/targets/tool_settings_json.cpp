// A user's own JSON settings file (Claude Code's and Antigravity's), merged with our exporter
// settings. Promises checked on every input:
//  - a refused merge leaves the file exactly as it was, with no backup;
//  - a file that is not a JSON object is never rewritten;
//  - after a merge the file is a JSON object again, every key the merge does not own keeps its
//    value written exactly as before (numbers included), the backup holds the old bytes, and a
//    second merge finds nothing to do.
#include "FuzzFiles.h"
#include "FuzzTarget.h"

#include "tools/ExactJson.h"
#include "tools/SettingsFile.h"
#include "tools/ToolSetup.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <set>
#include <string>

namespace {

using json = nlohmann::json;

// The depth limit ExactJson::parse uses when reading both the original file and the merged one.
constexpr int maxDepth = 512;

// The template for the "claude" client: an env block, a Stop hook and a status line, with the key
// placeholder that fill replaces. It is parsed once into a function-local static.
const json& claudeSetup()
{
    static const json setup = json::parse(R"({
  "settings": {
    "env": {
      "CLAUDE_CODE_ENABLE_TELEMETRY": "1",
      "OTEL_EXPORTER_OTLP_ENDPOINT": "https://ingest.vostrelo.app",
      "OTEL_EXPORTER_OTLP_HEADERS": "Authorization=Bearer {{VOSTRELO_KEY}}",
      "OTEL_LOGS_EXPORTER": "otlp",
      "OTEL_METRICS_EXPORTER": "otlp"
    },
    "hooks": {"Stop": [{"hooks": [{"type": "command",
      "command": "curl -fsS https://ingest.vostrelo.app/v1/hooks/stop -H 'Authorization: Bearer {{VOSTRELO_KEY}}'"}]}]},
    "statusLine": {"type": "command", "command": "curl -fsS https://api.vostrelo.app/v1/statusline"}
  }
})");
    return setup;
}

const json& antigravitySetup()
{
    static const json setup = json::parse(R"({"hooks": {"vostrelo": {"events": ["sessionStart"],
      "url": "https://ingest.vostrelo.app/v1/hooks/antigravity",
      "headers": {"Authorization": "Bearer {{VOSTRELO_KEY}}"}}}})");
    return setup;
}

// Values are compared as ExactJson text, not with json equality, so a number written differently
// counts as changed.
std::string text(const json& value)
{
    return ExactJson::dump(value);
}

// A member of an object, or null.
const json* member(const json& object, const std::string& key)
{
    // A parent that is not an object gives null, so a user value of the wrong type fails the later
    // same() check instead of throwing.
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Null never matches, so a key that disappeared after the merge fails the check.
bool same(const json* value, const json& expected)
{
    return value && text(*value) == text(expected);
}

// The replace handler keeps invalid UTF-8 in a user's string from throwing. Any entry whose text
// contains the service host counts as one the merge may own.
bool mentionsVostrelo(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace).find("vostrelo.app") !=
           std::string::npos;
}

// The user's values that must come through a Claude Code merge unchanged.
void checkClaude(const json& before, const json& after)
{
    // The template's env and hook keys decide which of the user's variables and events the merge
    // may touch.
    const json& settings = claudeSetup()["settings"];
    for (const auto& [key, value] : before.items()) {
        if (key == "env" || key == "hooks" || key == "statusLine")
            continue;
        Fuzz::check(same(member(after, key), value), "a key the merge does not own is kept");
    }
    const json* afterEnv = member(after, "env");
    if (const json* env = member(before, "env")) {
        for (const auto& [key, value] : env->items()) {
            // A variable the template also sets may be overwritten; any other must survive
            // exactly.
            if (!settings["env"].contains(key))
                Fuzz::check(afterEnv && same(member(*afterEnv, key), value),
                            "a variable of the user's is kept");
        }
    }
    const json* afterHooks = member(after, "hooks");
    if (const json* hooks = member(before, "hooks")) {
        for (const auto& [event, entries] : hooks->items()) {
            const json* merged = afterHooks ? member(*afterHooks, event) : nullptr;
            // An event the template does not use must survive whole; for one it uses, only
            // ordering is checked.
            if (!settings["hooks"].contains(event)) {
                Fuzz::check(same(merged, entries), "a hook of the user's is kept");
                continue;
            }
            // The user's own entries stay in front, in their order.
            Fuzz::check(merged && merged->is_array(), "a merged hook is a list");
            // For a user Stop list [A, ours, B], where ours mentions the host, A must be at 0 and
            // B at 1; the template's entry may come after them.
            size_t at = 0;
            for (const json& entry : entries) {
                if (mentionsVostrelo(entry))
                    continue;
                Fuzz::check(at < merged->size() && same(&(*merged)[at], entry),
                            "a hook entry of the user's is kept in front");
                ++at;
            }
        }
    }
    // A status line the user wrote is kept; one already pointing at the service may be replaced.
    if (const json* line = member(before, "statusLine"); line && !mentionsVostrelo(*line))
        Fuzz::check(same(member(after, "statusLine"), *line), "the user's status line is kept");
}

void checkAntigravity(const json& before, const json& after)
{
    for (const auto& [key, value] : before.items()) {
        if (key != "vostrelo")
            Fuzz::check(same(member(after, key), value), "a key the merge does not own is kept");
    }
}

// Each client gets its own folder, so the two merges of one input never share a file. A backup
// left by an earlier run is removed first, so the backup checks see only this merge.
void mergeInto(const QByteArray& original, const QString& client, const json& setup)
{
    const QString home = Fuzz::scratchFolder() + QLatin1Char('/') + client;
    const QString path = *ToolSetup::file(client, home);
    QFile::remove(SettingsFile::backupPath(path));
    Fuzz::writeFile(path, original);

    const std::string_view view(original.constData(), static_cast<size_t>(original.size()));
    // A file that is empty or only whitespace counts as an empty object; otherwise it is the parse
    // result, which is empty on failure.
    const bool blank = std::all_of(view.begin(), view.end(),
                                   [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    const std::optional<json> before = blank ? json::object() : ExactJson::parse(view, maxDepth);
    const bool usable = before && before->is_object();

    const json filled = ToolSetup::fill(setup, QStringLiteral("vst_live_abcdefghijkl_") + QString(43, u'k'));

    bool wrote = false;
    try {
        // update returns whether it wrote the file; a thrown Problem means the merge was refused.
        wrote = ToolSetup::update(filled, client, home);
    } catch (const ToolSetup::Problem&) {
        Fuzz::check(Fuzz::readFile(path) == original, "a refused merge leaves the file alone");
        Fuzz::check(!QFile::exists(SettingsFile::backupPath(path)), "a refused merge makes no backup");
        return;
    }
    // Getting here means the merge was accepted, which must only happen for an object or a blank
    // file.
    Fuzz::check(usable, "only a JSON object is merged into");
    const std::optional<QByteArray> now = Fuzz::readFile(path);
    if (!wrote) {
        Fuzz::check(now == original, "a merge with nothing to do leaves the file alone");
        return;
    }
    Fuzz::check(now.has_value(), "a merge leaves a file");
    const std::optional<json> after =
        ExactJson::parse(std::string_view(now->constData(), static_cast<size_t>(now->size())), maxDepth);
    Fuzz::check(after && after->is_object(), "a merged file is a JSON object");
    Fuzz::check(Fuzz::readFile(SettingsFile::backupPath(path)) == original, "the backup holds the old file");
    if (client == QLatin1String("claude"))
        checkClaude(*before, *after);
    else
        checkAntigravity(*before, *after);
    // Merging the same filled setup again must find the file already up to date.
    Fuzz::check(!ToolSetup::update(filled, client, home), "a second merge has nothing to do");
}

} // namespace

VOSTRELO_FUZZ_TARGET(tool_settings_json)
{
    const QByteArray original = Fuzz::bytes(data, size);
    // The same bytes go to both clients in turn, each in its own folder.
    mergeInto(original, QStringLiteral("claude"), claudeSetup());
    mergeInto(original, QStringLiteral("antigravity"), antigravitySetup());
    return 0;
}
