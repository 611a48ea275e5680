/*
 * Turns the day's state into a tray look and builds the icon and tool tip for it. choose() names
 * an Assets drawing and an opacity, icon() renders that drawing at every size a tray may ask for
 * and fades it when dimmed, and tooltip() formats the text shown with it.
 */
#include "TrayIcon.h"

#include "feed/Format.h"
#include "look/Assets.h"

#include <QPainter>

namespace TrayIcon {

// With no stage the mark is "moon" at the dimmed opacity; for example a stage of "sleepy" on a
// dark panel, not stale, gives "tray-sleepy-paper" at 1.0, and an absent stage on a light panel
// gives "tray-moon-ink" at 0.45.
Look choose(const std::optional<QString>& stage, bool stale, bool darkPanel)
{
    QString mark = QStringLiteral("moon");
    if (stage) {
        if (*stage == QLatin1String("vampire") || *stage == QLatin1String("sleepy"))
            mark = *stage;
        else
            mark = QStringLiteral("pet");
    }
    const QString tone = darkPanel ? QStringLiteral("paper") : QStringLiteral("ink");
    return {QStringLiteral("tray-") + mark + QLatin1Char('-') + tone, (!stage || stale) ? dimmed : 1.0};
}

QString tooltip(const QString& mood, const std::optional<Day>& day, const QString& note)
{
    const QString separator = QStringLiteral(" \u00B7 ");
    // A given day takes precedence, so the note is dropped whenever a day is passed.
    if (day)
        return mood + separator + Format::duration(day->minutes) + QStringLiteral(" of ") +
               Format::duration(double(day->limit));
    return note.isEmpty() ? mood : mood + separator + note;
}

QIcon icon(const Look& look)
{
    QIcon icon;
    // Trays ask for 16 to 24 points at scale 1 or 2; drawing each size avoids blurry downscales.
    for (const int side : {16, 22, 24, 32, 44, 48, 64}) {
        QImage glyph = Assets::image(look.asset, QSizeF(side, side), 1);
        // The faded copy is drawn onto a transparent premultiplied image of the same size, because
        // the opacity only applies when painting.
        if (look.opacity < 1) {
            QImage faded(glyph.size(), QImage::Format_ARGB32_Premultiplied);
            faded.fill(Qt::transparent);
            QPainter painter(&faded);
            painter.setOpacity(look.opacity);
            painter.drawImage(0, 0, glyph);
            painter.end();
            glyph = std::move(faded);
        }
        icon.addPixmap(QPixmap::fromImage(glyph));
    }
#ifdef Q_OS_MACOS
    // Marks every added size as a template mask so the menu bar tints it.
    icon.setIsMask(true);
#endif
    return icon;
}

} // namespace TrayIcon
