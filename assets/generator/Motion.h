#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A looping movie described as tracks of key values on named SVG elements. A track is sampled at phase
// t in [0, 1) (shifted by its own `phase`) and its keys span 0 to 1; a track that ends on another value
// than it starts jumps when the loop restarts, which is how a floating "z" returns while invisible.
class Motion {
public:
    enum class Property { TranslateX, TranslateY, Rotate, Scale, ScaleX, ScaleY, Opacity };
    enum class Ease { Smooth, Linear, Step };

    struct Key {
        double at = 0;
        double value = 0;
    };

    struct Track {
        QString element;
        Property property = Property::Opacity;
        Ease ease = Ease::Smooth;
        double originX = 0;
        double originY = 0;
        double phase = 0;
        std::vector<Key> keys;

        double valueAt(double t) const;
    };

    // The values an animated element takes at one instant. Rotation and scale turn about one origin, the
    // one given by the element's last rotate or scale track.
    struct Pose {
        double translateX = 0;
        double translateY = 0;
        double rotate = 0;
        double scaleX = 1;
        double scaleY = 1;
        double originX = 0;
        double originY = 0;
        double opacity = 1;
    };

    int durationMs = 0;
    int frameMs = 0;
    std::vector<Track> tracks;

    int frameCount() const { return durationMs / frameMs; }
    QStringList elements() const;
    Pose poseAt(const QString& element, double t) const;

    // Parses the JSON description; on failure returns nothing and sets `error` to a sentence naming the
    // offending field.
    static std::optional<Motion> parse(const QByteArray& json, QString* error);
};
