/*
 * Builds each client's settings as an nlohmann::json value that carries the placeholder wherever
 * the device key belongs, and hands it out either as it is or with a real key in its place.
 * forClient() chooses a builder by name, and each call builds a fresh object, so filled() can
 * rewrite its own copy in place without touching any later template. replaceIn() walks the whole
 * tree recursively and rewrites only string values; numbers, booleans and member names stay as
 * built.
 */
#include "SetupTemplates.h"

#include <string>

using nlohmann::json;

namespace {

// Held as a std::string so the builders can join it to other text with + and replaceIn() can
// search for it.
const std::string key = SetupTemplates::placeholder;

// Claude Code reads its exporter settings from the "env" of settings.json; the hook and the status
// line call the API host with the same key.
json claude()
{
    // The key appears three times here, in the exporter header and in both curl commands; `||
    // true` makes each command succeed even when its request fails, and -m caps its run time in
    // seconds.
    return {{"settings",
             {{"env",
               {
                   {"CLAUDE_CODE_ENABLE_TELEMETRY", "1"},
                   {"OTEL_METRICS_EXPORTER", "otlp"},
                   {"OTEL_LOGS_EXPORTER", "otlp"},
                   {"OTEL_EXPORTER_OTLP_PROTOCOL", "http/json"},
                   {"OTEL_EXPORTER_OTLP_ENDPOINT", "https://otel.vostrelo.app"},
                   {"OTEL_EXPORTER_OTLP_HEADERS", "Authorization=Bearer " + key},
                   {"OTEL_METRIC_EXPORT_INTERVAL", "60000"},
                   {"OTEL_RESOURCE_ATTRIBUTES", "vostrelo.client=claude"},
               }},
              {"hooks",
               {{"Stop",
                 json::array(
                     {{{"hooks", json::array({{
                                     {"type", "command"},
                                     {"command", "curl -fsS -m 5 -X POST -H 'Authorization: Bearer " + key +
                                                     "' https://api.vostrelo.app/v1/hooks/claude/stop "
                                                     ">/dev/null 2>&1 || true"},
                                 }})}}})}}},
              {"statusLine",
               {
                   {"type", "command"},
                   {"command", "curl -fsS -m 2 -H 'Authorization: Bearer " + key +
                                   "' https://api.vostrelo.app/v1/statusline/claude || true"},
                   {"padding", 0},
               }}}}};
}

// Codex keeps its exporter in the [otel] table of config.toml. No trailing line feed: the writer
// adds the line breaks around the snippet itself.
json codex()
{
    // A single string holding TOML text rather than a JSON structure; replaceIn() still finds the
    // placeholder inside it because it searches within strings.
    return {{"configToml", "[otel]\n"
                           "environment = \"vostrelo\"\n"
                           "log_user_prompt = false\n"
                           "exporter = { otlp-http = { endpoint = \"https://otel.vostrelo.app/v1/logs\", "
                           "protocol = \"json\", headers = { \"Authorization\" = \"Bearer " +
                               key + "\" } } }"}};
}

// Antigravity's hooks file gets one member of Vostrelo's own.
json antigravity()
{
    // timeoutMs is a JSON number, so replaceIn() leaves it as it is; only the header value carries
    // the key.
    return {{"hooks",
             {{"vostrelo",
               {
                   {"endpoint", "https://api.vostrelo.app/v1/hooks/antigravity"},
                   {"headers", {{"Authorization", "Bearer " + key}}},
                   {"events", json::array({"SessionStart", "AfterModel", "SessionEnd"})},
                   {"timeoutMs", 5000},
               }}}}};
}

void replaceIn(json& value, const std::string& replacement)
{
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        // The search resumes just after the inserted text, so a key that itself holds the
        // placeholder is not expanded again. For "Bearer " plus the placeholder, the first match
        // is at 7; with a 43-character key the next search starts at 50.
        for (std::size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + replacement.size()))
            text.replace(at, key.size(), replacement);
        value = text;
    } else if (value.is_structured()) {
        // Iterating an object visits its values, not its member names, so names are never
        // rewritten.
        for (json& child : value)
            replaceIn(child, replacement);
    }
}

} // namespace

namespace SetupTemplates {

QStringList clients()
{
    return {QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("antigravity")};
}

std::optional<json> forClient(const QString& client)
{
    // Matching is exact and case-sensitive; any name outside clients() gives std::nullopt.
    if (client == u"claude")
        return claude();
    if (client == u"codex")
        return codex();
    if (client == u"antigravity")
        return antigravity();
    return std::nullopt;
}

std::optional<json> filled(const QString& client, const QString& deviceKey)
{
    std::optional<json> setup = forClient(client);
    // An unknown client passes straight through as std::nullopt. The key goes in as UTF-8 through
    // toStdString().
    if (setup)
        replaceIn(*setup, deviceKey.toStdString());
    return setup;
}

} // namespace SetupTemplates
