/*
 * Reads a JSON motion description into tracks of keyframes and samples them. parse() checks every
 * field against fixed bounds. Track::valueAt interpolates one track at a loop position, and poseAt
 * folds all tracks naming one element into a Pose. elements() lists element ids in first-seen
 * order, so callers can check and pose each one once. A Motion from parse has frameMs from 20 to
 * 1000, a duration that is a multiple of it, and tracks whose keys rise from 0 to 1; valueAt
 * relies on that.
 */
#include "Motion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Bounds that keep a hand-edited file from asking for an absurd movie.
constexpr int kMaxDurationMs = 10000;
constexpr int kMinFrameMs = 20;
constexpr int kMaxFrameMs = 1000;
constexpr int kMaxTracks = 64;
constexpr int kMaxKeys = 64;
// Bounds every number read through finiteNumber: key times, key values, phases and origins.
constexpr double kMaxMagnitude = 10000;

std::optional<Motion::Property> propertyNamed(const QString& name)
{
    // Matching is exact and case-sensitive; a name not in the table yields nullopt, which parse
    // reports as an unknown property.
    static const std::pair<const char*, Motion::Property> table[] = {
        {"translateX", Motion::Property::TranslateX}, {"translateY", Motion::Property::TranslateY},
        {"rotate", Motion::Property::Rotate},         {"scale", Motion::Property::Scale},
        {"scaleX", Motion::Property::ScaleX},         {"scaleY", Motion::Property::ScaleY},
        {"opacity", Motion::Property::Opacity},
    };
    for (const auto& [text, property] : table) {
        if (name == QLatin1String(text))
            return property;
    }
    return std::nullopt;
}

std::optional<Motion::Ease> easeNamed(const QString& name)
{
    // An absent "ease" reads as an empty string through toString(), so it selects Smooth.
    if (name.isEmpty() || name == u"smooth")
        return Motion::Ease::Smooth;
    if (name == u"linear")
        return Motion::Ease::Linear;
    if (name == u"step")
        return Motion::Ease::Step;
    return std::nullopt;
}

bool finiteNumber(const QJsonValue& v, double* out)
{
    // Only JSON numbers pass; a quoted number such as "1" is rejected, not converted.
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::abs(d) > kMaxMagnitude)
        return false;
    *out = d;
    return true;
}

} // namespace

double Motion::Track::valueAt(double t) const
{
    double p = t + phase;
    // Keeping only the fractional part wraps the shifted time into [0, 1): t = 0.8 with phase 0.3
    // gives 1.1, then 0.1.
    p -= std::floor(p);
    // upper_bound finds the first key strictly after p, so the keys before it and at it bracket p;
    // with keys at 0, 0.5 and 1 and p = 0.5, it interpolates from the key at 0.5 towards the key
    // at 1.
    auto next =
        std::upper_bound(keys.begin(), keys.end(), p, [](double x, const Key& k) { return x < k.at; });
    // keys must not be empty; with the first key at 0, as parse requires, a p of at least 0 never
    // lands here.
    if (next == keys.begin())
        return keys.front().value;
    if (next == keys.end())
        return keys.back().value;
    const Key& a = *(next - 1);
    const Key& b = *next;
    const double span = b.at - a.at;
    // Equal key times give a span of 0, which takes the later value (f = 1) instead of dividing by
    // zero.
    double f = span > 0 ? (p - a.at) / span : 1;
    switch (ease) {
    case Ease::Step:
        // Step holds the earlier key's value until the next key time, then jumps.
        f = 0;
        break;
    case Ease::Linear:
        break;
    case Ease::Smooth:
        // The cosine curve starts and ends flat: f = 0.5 stays 0.5, while f = 0.25 becomes about
        // 0.146.
        f = 0.5 - 0.5 * std::cos(f * std::numbers::pi);
        break;
    }
    return a.value + (b.value - a.value) * f;
}

QStringList Motion::elements() const
{
    QStringList names;
    for (const Track& track : tracks) {
        // contains() drops repeats while keeping first-seen order; the scan is quadratic but
        // limited to 64 tracks.
        if (!names.contains(track.element))
            names.append(track.element);
    }
    return names;
}

Motion::Pose Motion::poseAt(const QString& element, double t) const
{
    Pose pose;
    // Tracks combine in file order: translations and rotations add and scales multiply, so scale
    // tracks of 2 and 0.5 leave the size unchanged.
    for (const Track& track : tracks) {
        if (track.element != element)
            continue;
        const double v = track.valueAt(t);
        switch (track.property) {
        case Property::TranslateX:
            pose.translateX += v;
            break;
        case Property::TranslateY:
            pose.translateY += v;
            break;
        case Property::Rotate:
            pose.rotate += v;
            break;
        case Property::Scale:
            pose.scaleX *= v;
            pose.scaleY *= v;
            break;
        case Property::ScaleX:
            pose.scaleX *= v;
            break;
        case Property::ScaleY:
            pose.scaleY *= v;
            break;
        case Property::Opacity:
            // Each opacity value is clamped before multiplying, so a key that overshoots cannot
            // push the product outside [0, 1].
            pose.opacity *= std::clamp(v, 0.0, 1.0);
            break;
        }
        if (track.property == Property::Rotate || track.property == Property::Scale ||
            track.property == Property::ScaleX || track.property == Property::ScaleY) {
            // A later rotate or scale track overwrites the origin, so the element turns about the
            // last such track's origin.
            pose.originX = track.originX;
            pose.originY = track.originY;
        }
    }
    return pose;
}

std::optional<Motion> Motion::parse(const QByteArray& json, QString* error)
{
    // The lambda's nullopt converts to an empty optional<Motion> at each return site.
    auto fail = [error](const QString& why) {
        *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // A well-formed array document is also rejected here.
    if (doc.isNull() || !doc.isObject())
        return fail(
            QStringLiteral("The motion file is not a JSON object: %1.").arg(parseError.errorString()));
    const QJsonObject root = doc.object();

    Motion motion;
    // toInt(-1) turns a missing or non-whole value into -1, which the range checks below reject.
    motion.durationMs = root.value(u"durationMs").toInt(-1);
    motion.frameMs = root.value(u"frameMs").toInt(-1);
    if (motion.frameMs < kMinFrameMs || motion.frameMs > kMaxFrameMs)
        return fail(QStringLiteral("\"frameMs\" must be a whole number from %1 to %2.")
                        .arg(kMinFrameMs)
                        .arg(kMaxFrameMs));
    // frameMs is checked first, so the modulo never divides by zero; frameMs 40 accepts durationMs
    // 960 (24 frames) but not 1000.
    if (motion.durationMs < motion.frameMs || motion.durationMs > kMaxDurationMs ||
        motion.durationMs % motion.frameMs != 0)
        return fail(QStringLiteral("\"durationMs\" must be a multiple of \"frameMs\" and at most %1.")
                        .arg(kMaxDurationMs));

    const QJsonArray tracks = root.value(u"tracks").toArray();
    if (tracks.isEmpty() || tracks.size() > kMaxTracks)
        return fail(QStringLiteral("\"tracks\" must hold 1 to %1 tracks.").arg(kMaxTracks));
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        // A non-object entry becomes an empty object and fails on its missing element.
        const QJsonObject object = tracks.at(i).toObject();
        const QString where = QStringLiteral("Track %1").arg(i);
        Track track;
        track.element = object.value(u"element").toString();
        if (track.element.isEmpty() || track.element.size() > 64)
            return fail(where + QStringLiteral(" needs an \"element\" id."));
        const auto property = propertyNamed(object.value(u"property").toString());
        if (!property)
            return fail(where + QStringLiteral(" has an unknown \"property\"."));
        track.property = *property;
        const auto ease = easeNamed(object.value(u"ease").toString());
        if (!ease)
            return fail(where + QStringLiteral(" has an unknown \"ease\"."));
        track.ease = *ease;
        // phase must lie in [0, 1), so valueAt's shift moves a track by less than one loop.
        if (object.contains(u"phase") &&
            (!finiteNumber(object.value(u"phase"), &track.phase) || track.phase < 0 || track.phase >= 1))
            return fail(where + QStringLiteral(" has a \"phase\" outside [0, 1)."));
        if (object.contains(u"origin")) {
            const QJsonArray origin = object.value(u"origin").toArray();
            if (origin.size() != 2 || !finiteNumber(origin.at(0), &track.originX) ||
                !finiteNumber(origin.at(1), &track.originY))
                return fail(where + QStringLiteral(" has an \"origin\" that is not two numbers."));
        }
        const QJsonArray keys = object.value(u"keys").toArray();
        if (keys.size() < 2 || keys.size() > kMaxKeys)
            return fail(where + QStringLiteral(" needs 2 to %1 keys.").arg(kMaxKeys));
        for (const QJsonValue& value : keys) {
            const QJsonArray pair = value.toArray();
            Key key;
            if (pair.size() != 2 || !finiteNumber(pair.at(0), &key.at) ||
                !finiteNumber(pair.at(1), &key.value))
                return fail(where + QStringLiteral(" has a key that is not [time, value]."));
            // Equal consecutive times pass and give a jump at that time; falling times fail.
            if (key.at < 0 || key.at > 1 || (!track.keys.empty() && key.at < track.keys.back().at))
                return fail(where + QStringLiteral(" has key times that are not rising within [0, 1]."));
            track.keys.push_back(key);
        }
        // Keys at 0 and 1 make sure every wrapped position in [0, 1) has keys on both sides in
        // valueAt.
        if (track.keys.front().at != 0 || track.keys.back().at != 1)
            return fail(where + QStringLiteral(" must have keys at 0 and at 1."));
        motion.tracks.push_back(std::move(track));
    }
    return motion;
}
