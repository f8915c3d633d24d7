/*
 * Prints Qt strings in quotes through PrintTo overloads, which must sit in Qt's namespace for
 * GoogleTest to find them by argument-dependent lookup.
 */
#pragma once
// Lets test failures print Qt strings as text.

#include <QString>
#include <QStringList>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << '{';
    for (qsizetype i = 0; i < texts.size(); ++i)
        *out << (i > 0 ? ", \"" : "\"") << texts[i].toStdString() << '"';
    *out << '}';
}
QT_END_NAMESPACE
