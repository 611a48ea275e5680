#pragma once

// Readable values in GoogleTest failure messages for the Qt types the tests compare.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& b, std::ostream* os)
{
    *os << '"' << b.toStdString() << '"';
}
inline void PrintTo(const QUrl& u, std::ostream* os)
{
    *os << u.toString().toStdString();
}
inline void PrintTo(const QDateTime& d, std::ostream* os)
{
    *os << d.toString(Qt::ISODateWithMs).toStdString();
}
