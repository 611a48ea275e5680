// The panel's fixed colours and the colour of each mood, to the sRGB components they are given in.

#include "look/Palette.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Rgb {
    double r, g, b;
};

// Checks that a colour is held in the RGB spec, has the expected components within 1e-4 and is
// fully opaque.
void expectColour(const QColor& colour, Rgb expected)
{
    // The components are read with redF and friends, so the spec must be RGB for them to be the
    // stored values.
    EXPECT_EQ(colour.spec(), QColor::Rgb);
    // QColor keeps 16 bits per component.
    EXPECT_NEAR(colour.redF(), expected.r, 1e-4);
    EXPECT_NEAR(colour.greenF(), expected.g, 1e-4);
    EXPECT_NEAR(colour.blueF(), expected.b, 1e-4);
    EXPECT_EQ(colour.alpha(), 255) << "every colour is opaque";
}

TEST(Palette, FixedColours)
{
    struct Row {
        const char* name;
        QColor colour;
        Rgb expected;
    };
    // Each fixed colour paired with its expected sRGB components.
    const std::vector<Row> rows = {
        {"paper", Palette::paper(), {0.984, 0.969, 0.953}},
        {"card", Palette::card(), {1, 1, 1}},
        {"ink", Palette::ink(), {0.18, 0.141, 0.22}},
        {"muted", Palette::muted(), {0.42, 0.369, 0.455}},
        {"hairline", Palette::hairline(), {0.925, 0.894, 0.91}},
        {"plum", Palette::plum(), {0.482, 0.384, 0.561}},
        {"danger", Palette::danger(), {0.7, 0.22, 0.33}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectColour(row.colour, row.expected);
    }
}

TEST(Palette, MoodOfEachStage)
{
    // The fallback mood colour, expected for "pet" and for every stage that is not matched.
    const Rgb sunny{0.42, 0.659, 0.396};
    struct Row {
        const char* name;
        QString stage;
        Rgb expected;
    };
    // Only the exact strings "vampire" and "sleepy" get their own colour; an empty stage, an
    // unknown stage, a different case or a leading space all fall back.
    const std::vector<Row> rows = {
        {"vampire", QStringLiteral("vampire"), {0.851, 0.408, 0.565}},
        {"sleepy", QStringLiteral("sleepy"), {0.851, 0.627, 0.255}},
        {"pet", QStringLiteral("pet"), sunny},
        {"empty stage", QString(), sunny},
        {"unknown stage", QStringLiteral("party"), sunny},
        {"stage names are exact", QStringLiteral("Vampire"), sunny},
        {"no trimming", QStringLiteral(" sleepy"), sunny},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectColour(Palette::mood(row.stage), row.expected);
    }
}

} // namespace
