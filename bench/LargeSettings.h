#pragma once

// The largest settings files Vostrelo agrees to edit, and the setups merged into them: shared by
// the benchmarks of the settings merge.

#include "tools/ToolSetup.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <utility>

namespace bench {

using json = nlohmann::json;

inline QString deviceKey(char fill)
{
    return QStringLiteral("vst_live_abcdefghij23_") + QString(43, QLatin1Char(fill));
}

inline json claudeSetup(char keyFill)
{
    const json tmpl = json::parse(R"({"settings":{
        "env":{"CLAUDE_CODE_ENABLE_TELEMETRY":"1","OTEL_METRICS_EXPORTER":"otlp","OTEL_LOGS_EXPORTER":"otlp",
               "OTEL_EXPORTER_OTLP_PROTOCOL":"http/json","OTEL_EXPORTER_OTLP_ENDPOINT":"https://ingest.vostrelo.app",
               "OTEL_EXPORTER_OTLP_HEADERS":"Authorization=Bearer {{VOSTRELO_KEY}}"},
        "hooks":{"Stop":[{"hooks":[{"type":"command",
            "command":"curl -fsS https://ingest.vostrelo.app/v1/hooks/stop -H 'Authorization: Bearer {{VOSTRELO_KEY}}'"}]}]},
        "statusLine":{"type":"command","command":"curl -fsS https://api.vostrelo.app/v1/statusline"}}})");
    return ToolSetup::fill(tmpl, deviceKey(keyFill));
}

inline json codexSetup(char keyFill)
{
    const json tmpl = {{"configToml",
                        "[otel]\nenvironment = \"vostrelo\"\nexporter = { otlp-http = { endpoint = "
                        "\"https://ingest.vostrelo.app/v1/logs\", protocol = \"json\", headers = { "
                        "\"Authorization\" = \"Bearer {{VOSTRELO_KEY}}\" } } }"}};
    return ToolSetup::fill(tmpl, deviceKey(keyFill));
}

inline void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

// A settings.json of the user's own content (per-project permissions, hooks, numbers, unicode)
// that stays just under 1 MiB once merged and pretty-printed.
inline QByteArray largeSettings()
{
    json doc = {{"model", "opus"}, {"cleanupPeriodDays", 30}};
    for (int i = 0;; ++i) {
        const std::string id = std::to_string(i);
        doc["projects"]["/home/zoë/src/project-" + id] = {
            {"allowedTools", {"Bash(npm run test:*)", "Bash(git diff:*)", "Read(~/.zshrc)"}},
            {"history", {"fix the flaky test in module " + id, "explain the build — ✓"}},
            {"lastCost", 0.1234 * i},
            {"lastDuration", 1'234'567'890'123LL + i},
            {"mcpServers", json::object()},
        };
        if (i % 64 == 0 && doc.dump(2).size() > 1'020'000)
            break;
    }
    return QByteArray::fromStdString(doc.dump(2) + "\n");
}

// A config.toml with many profiles and MCP servers and our exporter table in the middle.
inline QByteArray largeConfig()
{
    QByteArray text = "model = \"o3\"\napproval_policy = \"on-request\"\n\n";
    for (int i = 0; text.size() < 1'000'000; ++i) {
        if (i == 2000)
            text += "[otel]\nenvironment = \"vostrelo\"\nexporter = \"https://ingest.vostrelo.app/old\"\n\n";
        const QByteArray n = QByteArray::number(i);
        text += "[profiles.p" + n + "]\nmodel = \"o4-mini\"\nmodel_reasoning_effort = \"high\"\n\n";
        text +=
            "[mcp_servers.s" + n + "]\ncommand = \"npx\"\nargs = [\"-y\", \"@acme/server-" + n + "\"]\n\n";
    }
    return text;
}

// A home whose settings file for `client` starts as `initial`, merged once with the first setup.
// update(true) merges the other key than the call before, so it writes every time;
// update(false) merges the key the file already holds, so it writes nothing.
class MergeHome {
public:
    MergeHome(QString client, const QByteArray& initial, json (*setup)(char))
        : m_client(std::move(client))
        , m_first(setup('A'))
        , m_second(setup('B'))
    {
        put(file(), initial);
        ToolSetup::update(m_first, m_client, m_home.path());
    }
    QString file() const { return *ToolSetup::file(m_client, m_home.path()); }
    bool update(bool changing)
    {
        m_flip = !m_flip;
        return ToolSetup::update(changing && m_flip ? m_second : m_first, m_client, m_home.path());
    }

private:
    QTemporaryDir m_home;
    QString m_client;
    json m_first;
    json m_second;
    bool m_flip = false;
};

} // namespace bench
