#pragma once

#include "share/ShareMoment.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <vector>

class QPainter;

// The card of the day: a portrait picture with Zibb in the day's mood, a headline, the story line
// and up to three figures, laid out on a 540 x 675 point canvas.
class ShareCard {
public:
    static constexpr QSize canvas{540, 675};
    // Rendered at this scale the card is 1080 x 1350 pixels, sized for feeds.
    static constexpr qreal scale = 2;

    // What changes with the stage; an unknown stage looks like "pet".
    struct Look {
        QColor background;
        QString mascot;
        QString headline;
        QColor primary;
        QColor secondary;
        bool darkLogo = false;
        // Light tiles: white, more transparent on the dark card.
        QColor lightTile;
    };

    struct Tile {
        QString value;
        QString label;
        bool dark = false;
        friend bool operator==(const Tile&, const Tile&) = default;
    };

    explicit ShareCard(ShareMoment moment);

    const ShareMoment& moment() const { return m_moment; }

    static Look look(const QString& stage);
    // The headline with its line break, as drawn.
    QString headline() const { return look(m_moment.stage).headline; }
    // The figures, in order: the time, the tokens when known, the fangs.
    std::vector<Tile> tiles() const;

    // Paints the card onto `painter` in canvas points (0,0 to 540,675).
    void paint(QPainter& painter) const;
    // The card as an opaque picture of canvas x `scale` pixels. Needs a QGuiApplication (fonts).
    QImage render(qreal scale = ShareCard::scale) const;

    // The card's typefaces, loaded once from the program's resources; the system's sans serif when
    // the font could not be loaded.
    static QString headingFamily();
    static QString bodyFamily();

private:
    ShareMoment m_moment;
};
