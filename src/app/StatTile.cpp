#include "StatTile.h"

#include "look/Palette.h"
#include "look/PanelLabel.h"

#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// One line that keeps its full text (what tests and assistive technology read) and draws it as
// large as fits: first smaller, down to smallestScale of the size, then cut short with an ellipsis.
class FittedLabel final : public QLabel {
public:
    FittedLabel(const char* name, double points, QWidget* parent)
        : QLabel(parent)
    {
        setObjectName(QLatin1String(name));
        QFont f = font();
        setPanelTypeSize(f, points);
        f.setWeight(QFont::DemiBold);
        setFont(f);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, Palette::ink());
        setPalette(pal);
        setTextFormat(Qt::PlainText);
        // The tile decides the width; the height is one line at full size whatever the text.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Told to layout checks, which would otherwise measure the text at full size.
        setProperty("shrinksTo", StatTile::smallestScale);
    }

    QSize sizeHint() const override { return {0, QFontMetrics(font()).height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QString full = text();
        QFont f = font();
        const double size = f.pointSizeF();
        const double wide = QFontMetricsF(f).horizontalAdvance(full);
        if (wide > width() && wide > 0) {
            // Text width scales almost linearly with the size; a second check catches the rest.
            double scaled = std::max(size * width() / wide, size * StatTile::smallestScale);
            f.setPointSizeF(std::floor(scaled * 4) / 4);
            while (QFontMetricsF(f).horizontalAdvance(full) > width() &&
                   f.pointSizeF() - 0.25 >= size * StatTile::smallestScale)
                f.setPointSizeF(f.pointSizeF() - 0.25);
        }
        const QFontMetrics metrics(f);
        const bool cut = metrics.horizontalAdvance(full) > width();
        // What is cut short can still be read by pointing at it.
        const QString tip = cut ? full : QString();
        if (toolTip() != tip)
            setToolTip(tip);
        QPainter p(this);
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   cut ? metrics.elidedText(full, Qt::ElideRight, width()) : full);
    }
};

// A wrapped note of at most two lines; a longer one ends its second line with an ellipsis.
class NoteLabel final : public QLabel {
public:
    static constexpr int maxLines = 2;

    NoteLabel(const char* name, double points, QWidget* parent)
        : QLabel(parent)
    {
        setObjectName(QLatin1String(name));
        QFont f = font();
        setPanelTypeSize(f, points);
        setFont(f);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, Palette::muted());
        setPalette(pal);
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return int(lines(width).size()) * QFontMetrics(font()).lineSpacing();
    }
    QSize sizeHint() const override { return {0, heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).lineSpacing()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics metrics(font());
        int y = 0;
        for (const QString& line : lines(width())) {
            p.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += metrics.lineSpacing();
        }
    }

private:
    // A list joined with " · " breaks only after a dot, so "Codex 300K" stays on one line.
    static QString breakable(const QString& text)
    {
        static const QString dot = QStringLiteral(" \u00B7 ");
        if (!text.contains(dot))
            return text;
        QStringList parts = text.split(dot);
        for (QString& part : parts)
            part.replace(QLatin1Char(' '), QChar::Nbsp);
        return parts.join(QStringLiteral("\u00A0\u00B7 "));
    }

    // The lines as drawn at `width`: the text wrapped at word boundaries, whatever does not fit
    // into the last line elided. A list keeps its pairs together unless that costs a cut.
    QStringList lines(int width) const
    {
        if (text().isEmpty() || width <= 0)
            return {};
        bool cut = false;
        const QStringList together = wrap(breakable(text()), width, cut);
        return cut ? wrap(text(), width, cut) : together;
    }

    QStringList wrap(const QString& full, int width, bool& cut) const
    {
        QTextLayout layout(full, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList out;
        cut = false;
        layout.beginLayout();
        while (out.size() < maxLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            if (out.size() == maxLines - 1) {
                const QString rest = full.mid(line.textStart()).trimmed();
                const QString shown = QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width);
                cut = shown != rest;
                out << shown;
            } else {
                out << full.mid(line.textStart(), line.textLength()).trimmed();
            }
        }
        layout.endLayout();
        return out;
    }
};

} // namespace

StatTile::StatTile(const QString& title, const QString& name, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(name + QStringLiteral("Tile"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(2);

    auto* titleLabel =
        panelLabel(this, (name + QStringLiteral("Title")).toLatin1().constData(), 11, Palette::muted());
    titleLabel->setText(title);
    column->addWidget(titleLabel);
    m_value = new FittedLabel((name + QStringLiteral("Value")).toLatin1().constData(), 15, this);
    column->addWidget(m_value);
    m_note = new NoteLabel((name + QStringLiteral("Note")).toLatin1().constData(), 10, this);
    column->addWidget(m_note);
    column->addStretch();
}

void StatTile::setStat(const QString& value, const std::optional<QString>& note)
{
    m_value->setText(value);
    m_note->setText(note.value_or(QString()));
    m_note->setVisible(note.has_value());
}

void StatTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Palette::hairline(), 1));
    p.setBrush(Palette::card());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}
