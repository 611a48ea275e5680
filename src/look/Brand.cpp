/*
 * Builds the logo from its drawing, or, when `Assets::available` rejects the drawing, from the
 * word set in a heavy font in ink or paper. `logo` returns a widget and `pixmap` a finished
 * picture. Both pick the drawing through `logoName` and size it through `logoSize`, so they agree
 * on width for a given height.
 */
#include "Brand.h"

#include "look/Assets.h"
#include "look/Palette.h"
#include "look/PanelLabel.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace Brand {

namespace {

const QString word = QStringLiteral("Vostrelo");

// The word in place of a missing drawing: heavy, in the colour the drawing would have had.
QFont wordFont(const QFont& base, double height)
{
    QFont font = base;
    // The font size in design points is 0.8 of the requested height, which is also the label's
    // fixed height.
    setPanelTypeSize(font, height * 0.8);
    font.setWeight(QFont::Black);
    return font;
}

QColor wordColour(bool onDark)
{
    return onDark ? Palette::paper() : Palette::ink();
}

QSizeF logoSize(const QString& name, double height)
{
    const QSizeF natural = Assets::naturalSize(name);
    // Width follows the drawing's aspect, so a 120 x 28 viewBox at height 14 gives width 60.
    // `naturalSize` returns an empty size for an unlisted name, and then the width falls back to
    // four times the height.
    const double width = natural.height() > 0 ? natural.width() * height / natural.height() : height * 4;
    return {width, height};
}

// Paints the drawing at the widget's own pixel ratio, so it stays sharp wherever the window goes.
class LogoView final : public QWidget {
public:
    LogoView(QString name, double height, QWidget* parent)
        : QWidget(parent)
        , m_name(std::move(name))
        , m_size(logoSize(m_name, height))
    {
        // Sizes are rounded up so a fractional width never crops the drawing.
        setFixedSize(int(std::ceil(m_size.width())), int(std::ceil(m_size.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal ratio = devicePixelRatioF();
        // The pixmap is rendered again only when the cache is empty or the pixel ratio has
        // changed, for example on another screen.
        if (m_cache.isNull() || m_cache.devicePixelRatio() != ratio)
            m_cache = Assets::pixmap(m_name, m_size, ratio);
        QPainter(this).drawPixmap(QPointF(0, 0), m_cache);
    }

private:
    QString m_name;
    QSizeF m_size;
    QPixmap m_cache;
};

} // namespace

QString logoName(bool onDark)
{
    return onDark ? QStringLiteral("vostrelo-dark") : QStringLiteral("vostrelo-light");
}

QWidget* logo(bool onDark, double height, QWidget* parent)
{
    QWidget* view = nullptr;
    if (Assets::available(logoName(onDark))) {
        view = new LogoView(logoName(onDark), height, parent);
    } else {
        auto* label = new QLabel(word, parent);
        label->setFont(wordFont(label->font(), height));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, wordColour(onDark));
        label->setPalette(pal);
        label->setFixedHeight(int(std::ceil(height)));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        view = label;
    }
    // Both variants get the same object name and accessible name, so lookups by name work
    // whichever one was built.
    view->setObjectName(QStringLiteral("logo"));
    view->setAccessibleName(word);
    return view;
}

QPixmap pixmap(bool onDark, double height, qreal devicePixelRatio)
{
    const QString name = logoName(onDark);
    if (Assets::available(name))
        return Assets::pixmap(name, logoSize(name, height), devicePixelRatio);

    QFont font = wordFont(QFont(), height);
    const QFontMetricsF metrics(font);
    // `Assets::image` only supplies a transparent canvas at the right pixel ratio here, since the
    // drawing is unavailable. The canvas is the word's advance plus 2 points wide.
    QImage image = Assets::image(name, QSizeF(metrics.horizontalAdvance(word) + 2, height), devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(wordColour(onDark));
    painter.drawText(QRectF(QPointF(0, 0), image.deviceIndependentSize()), Qt::AlignLeft | Qt::AlignVCenter,
                     word);
    // The painter is ended before the image is converted into a pixmap.
    painter.end();
    return QPixmap::fromImage(image);
}

} // namespace Brand
