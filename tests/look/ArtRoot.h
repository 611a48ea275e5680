#pragma once

// A folder that stands in for the artwork's resources: small, valid drawings under the names a
// test asks for, so the resolver can be checked with files present, missing or broken.

#include "look/Assets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace test {

class ArtRoot {
public:
    ArtRoot() { Assets::setRoot(m_dir.path()); }
    ~ArtRoot() { Assets::setRoot(QStringLiteral(":/art")); }
    ArtRoot(const ArtRoot&) = delete;
    ArtRoot& operator=(const ArtRoot&) = delete;

    QString path() const { return m_dir.path(); }

    // An opaque plum drawing with the given viewBox, filling it.
    void draw(const QString& name, QSize box)
    {
        write(name + QStringLiteral(".svg"),
              QStringLiteral(
                  "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 %1 %2' width='%1' height='%2'>"
                  "<rect width='%1' height='%2' fill='#7b628f'/></svg>")
                  .arg(box.width())
                  .arg(box.height())
                  .toUtf8());
    }
    void drawAll()
    {
        for (const Assets::Entry& entry : Assets::drawings())
            draw(entry.name, entry.size);
    }
    void write(const QString& file, const QByteArray& bytes)
    {
        QFile f(QDir(m_dir.path()).filePath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private:
    QTemporaryDir m_dir;
};

// True when no pixel of the image shows anything.
inline bool transparent(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(argb.pixel(x, y)) != 0)
                return false;
        }
    }
    return true;
}

} // namespace test
