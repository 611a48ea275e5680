/*
 * Finds device keys in the known tools' settings files and swaps one in place. scan reads each
 * file in `locations` order through read, which decodes only a Read snapshot, and keeps the
 * identifier of the first key found. replaceKey rereads the file, checks that its first key still
 * carries the tool's prefix, and writes the edit through SettingsFile::replace with that fresh
 * snapshot as basis, so a save made in between ends in SwapError::changed.
 */
#include "LocalTools.h"

#include "ComputerName.h"
#include "SettingsFile.h"

#include <QDir>
#include <QStringDecoder>

namespace LocalTools {

namespace {

// Decodes text that is known to be valid UTF-8. A leading byte order mark is kept as a character
// so that writing the text back gives the same bytes.
QString decode(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

} // namespace

const QRegularExpression& keyPattern()
{
    // A function-local static is built once, on first use, even with several threads calling.
    static const QRegularExpression pattern = [] {
        QRegularExpression p(QStringLiteral("vst_live_([a-z2-7]{12})_[A-Za-z0-9_-]{43}"));
        p.optimize();
        return p;
    }();
    return pattern;
}

std::optional<QString> read(const QString& path)
{
    const SettingsFile::Snapshot file = SettingsFile::read(path);
    if (file.state != SettingsFile::Snapshot::State::Read)
        return std::nullopt;
    return decode(file.bytes);
}

QList<LocalTool> scan(const QString& home)
{
    QList<LocalTool> tools;
    const QDir dir(home);
    for (const Location& row : locations) {
        const QString file = dir.filePath(row.path);
        const std::optional<QString> text = read(file);
        if (!text)
            continue;
        const QRegularExpressionMatch match = keyPattern().match(*text);
        if (!match.hasMatch())
            continue;
        tools.append(LocalTool{row.client, file, match.captured(1)});
    }
    return tools;
}

const char* SwapError::what() const noexcept
{
    switch (m_kind) {
    case Kind::Changed:
        return "changed";
    case Kind::BadKey:
        return "badKey";
    }
    // Reached only for a value outside the two kinds.
    return "swap error";
}

void replaceKey(const LocalTool& tool, const QString& key)
{
    const QRegularExpressionMatch whole = keyPattern().match(key);
    // match() finds the pattern anywhere, so the span check rejects text around a valid key, such
    // as a trailing newline.
    if (!whole.hasMatch() || whole.capturedStart() != 0 || whole.capturedLength() != key.size())
        throw SwapError::badKey();

    const SettingsFile::Snapshot file = SettingsFile::read(tool.file);
    if (file.state != SettingsFile::Snapshot::State::Read)
        throw SwapError::changed();
    QString text = decode(file.bytes);

    const QRegularExpressionMatch old = keyPattern().match(text);
    // Only the first key in the file is compared; another prefix means the file changed since the
    // scan.
    if (!old.hasMatch() || old.captured(1) != tool.prefix)
        throw SwapError::changed();

    // Every copy of the old key's full text is replaced, not just the first.
    text.replace(old.captured(), key);

    try {
        SettingsFile::replace(tool.file, text.toUtf8(), file, SettingsFile::Backup::None);
    } catch (const SettingsFile::Changed&) {
        // Saved by someone else after it was read: the swap would be made on old content.
        throw SwapError::changed();
    }
}

QString label(const std::optional<QString>& name)
{
    static const QString allowed =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_ .'-");
    QString text = name ? *name : ComputerName::current().value_or(QStringLiteral("Mac"));
    // A typographic apostrophe, as in "Studio’s Mac", would otherwise be dropped by the filter
    // below.
    text.replace(QChar(0x2019), QLatin1Char('\''));

    QString kept;
    kept.reserve(text.size());
    for (const QChar c : std::as_const(text)) {
        if (allowed.contains(c))
            kept.append(c);
    }

    // For example "  My  Mac!! " loses "!!", and collapsing its space runs gives "My Mac";
    // trimming after left(40) removes a space the cut leaves at the end.
    const QString result =
        kept.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' ')).left(40).trimmed();
    // A name made only of characters outside `allowed` ends up empty.
    return result.isEmpty() ? QStringLiteral("Mac") : result;
}

} // namespace LocalTools
