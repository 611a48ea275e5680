// A user's own Codex config.toml, merged with our exporter table. Promises checked on every input:
//  - a refused merge leaves the file exactly as it was, with no backup;
//  - after a merge the user's lines before our table and after it are there byte for byte, our
//    table in between (or, without one, appended after one blank line);
//  - a valid file stays valid, keeps every table and key but [otel] with the same values, and a
//    second merge finds nothing to do.
#include "FuzzFiles.h"
#include "FuzzTarget.h"

#include "tools/SettingsFile.h"
#include "tools/TomlText.h"
#include "tools/ToolSetup.h"

#include <QFile>

#include <toml++/toml.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using json = nlohmann::json;

const std::string snippet =
    "[otel]\nenvironment = \"vostrelo\"\nlog_user_prompt = false\nexporter = { otlp-http = { "
    "endpoint = \"https://ingest.vostrelo.app/v1/logs\", protocol = \"json\", headers = { "
    "\"Authorization\" = \"Bearer vst_live_abcdefghijkl_kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk\" } } }";

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    for (size_t from = 0;;) {
        const auto lf = text.find('\n', from);
        out.push_back(text.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from));
        if (lf == std::string_view::npos)
            return out;
        from = lf + 1;
    }
}

std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

std::optional<toml::table> parsed(std::string_view text)
{
    try {
        return toml::parse(text);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

// Our table where the old one was, or appended after the user's text and one blank line; the
// user's lines around it unchanged.
bool placedAroundUserLines(std::string_view before, std::string_view after)
{
    std::string_view rest = before;
    while (rest.ends_with('\n'))
        rest.remove_suffix(1);
    const std::string appended = rest.empty() ? snippet + '\n' : std::string(rest) + "\n\n" + snippet + '\n';
    if (after == appended)
        return true;

    const auto old = lines(before);
    const auto now = lines(after);
    const auto ours = lines(snippet);
    // Ours begins somewhere inside the part both share from the start (an earlier "[otel]" may be
    // text inside a multi-line string), is followed by one blank line, then by a tail of the
    // user's lines.
    size_t shared = 0;
    while (shared < now.size() && shared < old.size() && now[shared] == old[shared])
        ++shared;
    for (size_t start = 0; start <= shared; ++start) {
        if (now.size() < start + ours.size() + 1 ||
            !std::equal(ours.begin(), ours.end(), now.begin() + static_cast<std::ptrdiff_t>(start)) ||
            !now[start + ours.size()].empty())
            continue;
        const size_t tail = now.size() - (start + ours.size() + 1);
        if (tail <= old.size() - start && std::equal(now.end() - static_cast<std::ptrdiff_t>(tail), now.end(),
                                                     old.end() - static_cast<std::ptrdiff_t>(tail)))
            return true;
    }
    return false;
}

} // namespace

VOSTRELO_FUZZ_TARGET(tool_settings_toml)
{
    static const json setup = {{"configToml", snippet}};
    const QString client = QStringLiteral("codex");
    const QString home = Fuzz::scratchFolder() + QStringLiteral("/codex");
    const QString path = *ToolSetup::file(client, home);
    QFile::remove(SettingsFile::backupPath(path));
    const QByteArray original = Fuzz::bytes(data, size);
    Fuzz::writeFile(path, original);

    bool wrote = false;
    try {
        wrote = ToolSetup::update(setup, client, home);
    } catch (const ToolSetup::Problem&) {
        Fuzz::check(Fuzz::readFile(path) == original, "a refused merge leaves the file alone");
        Fuzz::check(!QFile::exists(SettingsFile::backupPath(path)), "a refused merge makes no backup");
        return 0;
    }
    const std::optional<QByteArray> now = Fuzz::readFile(path);
    Fuzz::check(now.has_value(), "a merge leaves a file");
    if (!wrote) {
        Fuzz::check(now == original, "a merge with nothing to do leaves the file alone");
        return 0;
    }
    Fuzz::check(Fuzz::readFile(SettingsFile::backupPath(path)) == original, "the backup holds the old file");
    Fuzz::check(placedAroundUserLines(view(original), view(*now)), "the user's lines are kept byte for byte");

    const std::optional<toml::table> before = parsed(view(original));
    if (!before)
        return 0;
    const std::optional<toml::table> after = parsed(view(*now));
    Fuzz::check(after.has_value() && TomlText::valid(view(*now)), "a valid file stays valid");
    const toml::table& old = *before;
    const toml::table& merged = *after;
    for (const auto& [key, value] : old) {
        if (key.str() == "otel")
            continue;
        Fuzz::check(merged.contains(key.str()) && merged[key.str()] == old[key.str()],
                    "a table the merge does not own keeps its values");
    }
    Fuzz::check(after->size() == before->size() + (before->contains("otel") ? 0 : 1),
                "no table appears or vanishes");
    Fuzz::check(!ToolSetup::update(setup, client, home), "a second merge has nothing to do");
    return 0;
}
