#include "ToolSetup.h"

#include "ExactJson.h"
#include "LocalTools.h"
#include "SettingsFile.h"
#include "TomlText.h"
#include "feed/Format.h"
#include "platform/InstalledApps.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ToolSetup {

namespace {

using json = nlohmann::json;
using Snapshot = SettingsFile::Snapshot;

constexpr std::array<const char*, 2> endpointKeys{"OTEL_EXPORTER_OTLP_ENDPOINT",
                                                  "OTEL_EXPORTER_OTLP_METRICS_ENDPOINT"};
constexpr std::array<const char*, 2> exporterKeys{"OTEL_METRICS_EXPORTER", "OTEL_LOGS_EXPORTER"};

// Comparing, copying and printing JSON values recurses once per level; values nested deeper than
// this are refused before any of that happens, so no input can exhaust the stack.
constexpr int maxDepth = 512;

// How often a merge is made again when another program saves the file in the meantime.
constexpr int maxAttempts = 3;

std::string_view domain()
{
    return {productDomain.data(), static_cast<size_t>(productDomain.size())};
}

// Without recursion, so that the depth check itself is safe.
bool nestedDeeperThan(const json& root, int limit)
{
    std::vector<std::pair<const json*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured())
            continue;
        if (depth > limit)
            return true;
        for (const json& child : *value)
            pending.emplace_back(&child, depth + 1);
    }
    return false;
}

Snapshot readText(const QString& url)
{
    Snapshot text = SettingsFile::read(url);
    if (text.state == Snapshot::State::Unreadable)
        throw Problem::unreadable();
    return text;
}

json readObject(const Snapshot& text)
{
    const bool blank = std::all_of(text.bytes.cbegin(), text.bytes.cend(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
    if (blank)
        return json::object();
    // Numbers the merge does not own come back with exactly the text the user wrote.
    std::optional<json> value = ExactJson::parse(
        std::string_view(text.bytes.constData(), static_cast<size_t>(text.bytes.size())), maxDepth);
    if (!value || !value->is_object())
        throw Problem::unreadable();
    return std::move(*value);
}

bool mentionsVostrelo(const json& value)
{
    // Slashes are never escaped by this serialiser, so URLs read as they are written.
    return value.dump(-1, ' ', false, json::error_handler_t::replace).find(domain()) != std::string::npos;
}

// A member of an object, or null when it is absent.
const json* member(const json& object, const char* name)
{
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// Whether `object` holds `value` under `name`, exactly.
bool holds(const json& object, const char* name, const json& value)
{
    const json* mine = member(object, name);
    return mine && *mine == value;
}

// Merges into `current` itself, so that a settings file of a megabyte is neither copied nor compared
// as a whole: only "env", "hooks" and "statusLine" can change. Returns whether any of them did.
bool mergeClaude(json& current, const json& settings)
{
    // Checks first, then edits.
    const json* templateEnv = member(settings, "env");
    if (!templateEnv || !templateEnv->is_object())
        throw Problem::badSetup();

    const json* env = member(current, "env");
    if (env && !env->is_object())
        throw Problem::unreadable();
    const json currentEnv = env ? *env : json::object();

    for (const char* key : endpointKeys) {
        const json* value = member(currentEnv, key);
        if (value && value->is_string() &&
            value->get_ref<const std::string&>().find(domain()) == std::string::npos)
            throw Problem::otherTelemetry();
    }
    for (const char* key : exporterKeys) {
        const json* mine = member(currentEnv, key);
        const json* wanted = member(*templateEnv, key);
        if (mine && wanted && mine->is_string() && wanted->is_string() && *mine != *wanted)
            throw Problem::otherTelemetry();
    }

    json newEnv = currentEnv;
    for (const auto& [key, value] : templateEnv->items())
        newEnv[key] = value;

    std::optional<json> newHooks;
    if (const json* templateHooks = member(settings, "hooks"); templateHooks && templateHooks->is_object()) {
        const json* existingHooks = member(current, "hooks");
        if (existingHooks && !existingHooks->is_object())
            throw Problem::unreadable();
        json hooks = existingHooks ? *existingHooks : json::object();
        for (const auto& [event, value] : templateHooks->items()) {
            if (!value.is_array())
                throw Problem::badSetup();
            const json* existing = member(hooks, event.c_str());
            if (existing && !existing->is_array())
                throw Problem::unreadable();
            // The user's own entries stay in front; earlier Vostrelo entries give way to the new ones.
            json entries = json::array();
            if (existing) {
                for (const json& entry : *existing) {
                    if (!mentionsVostrelo(entry))
                        entries.push_back(entry);
                }
            }
            for (const json& entry : value)
                entries.push_back(entry);
            hooks[event] = std::move(entries);
        }
        newHooks = std::move(hooks);
    }

    const json* statusLine = member(settings, "statusLine");
    if (statusLine) {
        const json* mine = member(current, "statusLine");
        if (mine && !mentionsVostrelo(*mine))
            statusLine = nullptr;
    }

    bool changed = false;
    if (!holds(current, "env", newEnv)) {
        current["env"] = std::move(newEnv);
        changed = true;
    }
    if (newHooks && !holds(current, "hooks", *newHooks)) {
        current["hooks"] = std::move(*newHooks);
        changed = true;
    }
    if (statusLine && !holds(current, "statusLine", *statusLine)) {
        current["statusLine"] = *statusLine;
        changed = true;
    }
    return changed;
}

// TOML, read only as far as the first key of a line: `otel.x = 1` and `"otel" = {…}` both start
// with the key otel. Bare keys and quoted keys are both recognised, with blanks around them.
std::string_view trimmed(std::string_view line)
{
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = line.find_last_not_of(" \t");
    return line.substr(first, last - first + 1);
}

// True when `text` starts with the key `otel` followed (after blanks) by one of `followers`.
bool startsWithOtelKey(std::string_view text, std::string_view followers)
{
    std::string_view key;
    std::string_view rest;
    if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
        const auto close = text.find(text.front(), 1);
        if (close == std::string_view::npos)
            return false;
        key = text.substr(1, close - 1);
        rest = text.substr(close + 1);
    } else {
        const auto end =
            text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-");
        key = text.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : text.substr(end);
    }
    rest = trimmed(rest);
    return key == "otel" && !rest.empty() && followers.find(rest.front()) != std::string_view::npos;
}

// "[otel]", "[otel.sub]" and the same with blanks, quotes or double brackets.
bool isExporterHeader(std::string_view line)
{
    if (!line.starts_with('['))
        return false;
    line.remove_prefix(line.starts_with("[[") ? 2 : 1);
    return startsWithOtelKey(trimmed(line), "].");
}

// "otel.x = …" (a dotted key) and "otel = {…}" (an inline table).
bool isExporterKey(std::string_view line)
{
    return !line.starts_with('[') && startsWithOtelKey(line, ".=");
}

std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (size_t from = 0;;) {
        const auto lf = text.find('\n', from);
        lines.push_back(text.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from));
        if (lf == std::string_view::npos)
            break;
        from = lf + 1;
    }
    return lines;
}

struct CodexMerge {
    std::string text;
    // Only our own table differs from the file, and nothing else in the file or the snippet can
    // name it; see isolated().
    bool isolated = false;
};

// Whether replacing lines [start, end) of the file (our table, or nothing at its end) with the
// snippet can only break the file through the snippet itself. Every other line then reads as it
// did, in the same table: the file's lines before `start` end outside any value (a table header
// follows them), and those from `end` on begin with a table header. And TOML keys only clash
// within one top-level name: all of "otel" is the snippet's, all the rest the file's, as long as
//  - no header or top-level key of the file can spell "otel" in a way the checks above do not
//    see: with an escape ("\u006ftel") or behind a byte order mark, and
//  - every table of the snippet is ours.
// So a file that was valid TOML stays valid when the snippet is valid on its own; and one that was
// not may be written anyway. Anything else is left to parsing the whole merged file.
bool isolated(const std::vector<std::string_view>& lines, const std::vector<bool>& continued, size_t start,
              size_t end, std::string_view text, std::string_view snippet)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        return false;
    bool topLevel = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (continued[i])
            continue;
        const bool header = trimmed(lines[i]).starts_with('[');
        topLevel = topLevel && !header;
        if (i >= start && i < end)
            continue;
        if ((header || topLevel) && lines[i].find('\\') != std::string_view::npos)
            return false;
    }
    const std::vector<std::string_view> ours = linesOf(snippet);
    const std::vector<bool> oursContinued = TomlText::continuations(ours);
    for (size_t i = 0; i < ours.size(); ++i) {
        const std::string_view line = trimmed(ours[i]);
        if (!oursContinued[i] && line.starts_with('[') && !isExporterHeader(line))
            return false;
    }
    return true;
}

CodexMerge mergeCodex(std::string_view text, std::string_view snippet)
{
    const std::vector<std::string_view> lines = linesOf(text);

    // A line inside a multi-line string or array is part of a value, whatever it begins with.
    const std::vector<bool> continued = TomlText::continuations(lines);
    const auto headerAt = [&](size_t i) { return !continued[i] && isExporterHeader(trimmed(lines[i])); };

    for (size_t i = 0; i < lines.size(); ++i) {
        if (!continued[i] && isExporterKey(trimmed(lines[i])))
            throw Problem::otherTelemetry();
    }

    size_t start = 0;
    while (start < lines.size() && !headerAt(start))
        ++start;

    if (start == lines.size()) {
        std::string_view rest = text;
        while (rest.ends_with('\n'))
            rest.remove_suffix(1);
        std::string merged;
        merged.reserve(rest.size() + snippet.size() + 3);
        if (!rest.empty()) {
            merged += rest;
            merged += "\n\n";
        }
        merged += snippet;
        merged += '\n';
        return {std::move(merged), isolated(lines, continued, lines.size(), lines.size(), text, snippet)};
    }

    size_t end = start + 1;
    while (end < lines.size()) {
        if (!continued[end] && trimmed(lines[end]).starts_with('[') && !headerAt(end))
            break;
        ++end;
    }
    bool ours = false;
    for (size_t i = start; i < end && !ours; ++i)
        ours = lines[i].find(domain()) != std::string_view::npos;
    if (!ours)
        throw Problem::otherTelemetry();
    for (size_t i = end; i < lines.size(); ++i) {
        if (headerAt(i))
            throw Problem::otherTelemetry();
    }

    std::string merged;
    merged.reserve(text.size() + snippet.size() + 2);
    auto append = [&merged, first = true](std::string_view line) mutable {
        if (!std::exchange(first, false))
            merged += '\n';
        merged += line;
    };
    for (size_t i = 0; i < start; ++i)
        append(lines[i]);
    for (const std::string_view line : linesOf(snippet))
        append(line);
    append({});
    for (size_t i = end; i < lines.size(); ++i)
        append(lines[i]);
    return {std::move(merged), isolated(lines, continued, start, end, text, snippet)};
}

json mergeAntigravity(const json& current, const json& hooks)
{
    json result = current;
    for (const auto& [name, value] : hooks.items())
        result[name] = value;
    return result;
}

void write(const QByteArray& bytes, const QString& url, const Snapshot& basis)
{
    SettingsFile::replace(url, bytes, basis, SettingsFile::Backup::Once);
}

void write(const json& value, const QString& url, const Snapshot& basis)
{
    std::string text;
    try {
        text = ExactJson::dump(value);
    } catch (const json::exception&) {
        // Text read from disk is valid UTF-8; only a setup value can carry anything else.
        throw Problem::badSetup();
    }
    text += '\n';
    write(QByteArray::fromStdString(text), url, basis);
}

bool updateClaude(const json& setup, const QString& url)
{
    const json* settings = member(setup, "settings");
    if (!settings || !settings->is_object())
        throw Problem::badSetup();
    const Snapshot text = readText(url);
    json merged = readObject(text);
    if (!mergeClaude(merged, *settings) && text.state == Snapshot::State::Read)
        return false;
    write(merged, url, text);
    return true;
}

bool updateCodex(const json& setup, const QString& url)
{
    const json* configToml = member(setup, "configToml");
    if (!configToml || !configToml->is_string() ||
        !configToml->get_ref<const std::string&>().starts_with("[otel]"))
        throw Problem::badSetup();
    const Snapshot text = readText(url);
    const std::string& snippet = configToml->get_ref<const std::string&>();
    const std::string_view original(text.bytes.constData(), static_cast<size_t>(text.bytes.size()));
    const CodexMerge merge = mergeCodex(original, snippet);
    const std::string& merged = merge.text;
    if (text.bytes == QByteArrayView(merged.data(), static_cast<qsizetype>(merged.size())))
        return false;
    // The merge reads the file as lines. A file Codex can read must stay one it can read; one it
    // already cannot read is no worse for the edit. When only our table changed, the snippet
    // alone decides that, without parsing the whole file.
    if (!(merge.isolated && TomlText::valid(snippet)) && !TomlText::valid(merged) &&
        TomlText::valid(original)) {
        if (!TomlText::valid(snippet))
            throw Problem::badSetup();
        throw Problem::unreadable();
    }
    write(QByteArray::fromStdString(merged), url, text);
    return true;
}

bool updateAntigravity(const json& setup, const QString& url)
{
    const json* hooks = member(setup, "hooks");
    if (!hooks || !hooks->is_object())
        throw Problem::badSetup();
    for (const auto& [name, value] : hooks->items()) {
        if (name != "vostrelo")
            throw Problem::badSetup();
    }
    const Snapshot text = readText(url);
    const json current = readObject(text);
    const json merged = mergeAntigravity(current, *hooks);
    if (text.state == Snapshot::State::Read && merged == current)
        return false;
    write(merged, url, text);
    return true;
}

} // namespace

const char* Problem::what() const noexcept
{
    switch (m_kind) {
    case Kind::OtherTelemetry:
        return "otherTelemetry";
    case Kind::Unreadable:
        return "unreadable";
    case Kind::BadSetup:
        return "badSetup";
    case Kind::Changed:
        return "changed";
    }
    return "tool setup problem";
}

bool installed(const QString& client, const QString& home, const QString& applications)
{
    const QDir homeDir(home);
    if (client == QLatin1String("claude"))
        return QFileInfo::exists(homeDir.filePath(QStringLiteral(".claude")));
    if (client == QLatin1String("codex"))
        return QFileInfo::exists(homeDir.filePath(QStringLiteral(".codex")));
    if (client == QLatin1String("antigravity"))
        return QFileInfo::exists(homeDir.filePath(QStringLiteral(".gemini"))) ||
               InstalledApps::any(InstalledApps::system(applications),
                                  {QStringLiteral("Antigravity"), QStringLiteral("Antigravity IDE")});
    return false;
}

std::optional<QString> file(const QString& client, const QString& home)
{
    for (const LocalTools::Location& row : LocalTools::locations) {
        if (row.client == client)
            return QDir(home).filePath(row.path);
    }
    return std::nullopt;
}

bool update(const nlohmann::json& setup, const QString& client, const QString& home)
{
    const std::optional<QString> url = file(client, home);
    if (!url || !setup.is_object() || nestedDeeperThan(setup, maxDepth))
        throw Problem::badSetup();

    for (int attempt = 1;; ++attempt) {
        try {
            const bool written = client == QLatin1String("claude")  ? updateClaude(setup, *url)
                                 : client == QLatin1String("codex") ? updateCodex(setup, *url)
                                                                    : updateAntigravity(setup, *url);
            // A run killed mid-edit leaves a temporary holding the settings and the device key;
            // a write clears it, and so must a run that finds the file already as it should be.
            if (!written)
                SettingsFile::removeLeftovers(*url);
            return written;
        } catch (const SettingsFile::Changed&) {
            // Saved by another program after it was read: merge again from what it saved, and
            // give up rather than loop while it keeps saving.
            if (attempt == maxAttempts)
                throw Problem::changed();
        }
    }
}

json fill(const json& setupTemplate, const QString& key)
{
    const QRegularExpressionMatch whole = LocalTools::keyPattern().match(key);
    if (!whole.hasMatch() || whole.capturedStart() != 0 || whole.capturedLength() != key.size())
        throw Problem::badSetup();
    if (nestedDeeperThan(setupTemplate, maxDepth))
        throw Problem::badSetup();

    std::string text;
    try {
        text = setupTemplate.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        throw Problem::badSetup();
    }

    const std::string placeholder(keyPlaceholder.data(), static_cast<size_t>(keyPlaceholder.size()));
    if (text.find(placeholder) == std::string::npos)
        throw Problem::badSetup();
    // A key holds only letters, digits, "_" and "-": nothing in it needs escaping in JSON.
    const std::string k = key.toStdString();
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + k.size()))
        text.replace(at, placeholder.size(), k);

    json filled = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (filled.is_discarded() || !filled.is_object())
        throw Problem::badSetup();
    return filled;
}

QString message(const std::exception& error, const QString& client)
{
    const QString name = Format::client(client);
    if (const auto* problem = dynamic_cast<const Problem*>(&error)) {
        switch (problem->kind()) {
        case Problem::Kind::OtherTelemetry:
            return name + QStringLiteral(" already sends its usage to another service, so Vostrelo left its "
                                         "settings alone.");
        case Problem::Kind::Unreadable:
            return name + QStringLiteral("'s settings file isn't in a shape Vostrelo can safely edit.");
        case Problem::Kind::Changed:
            return name + QStringLiteral("'s settings changed. Try again.");
        case Problem::Kind::BadSetup:
            break;
        }
    }
    return QStringLiteral("Couldn't update ") + name + QStringLiteral("'s settings. Try again.");
}

QString message(const std::exception_ptr& error, const QString& client)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return message(e, client);
    } catch (...) {
    }
    return message(Problem::badSetup(), client);
}

} // namespace ToolSetup
