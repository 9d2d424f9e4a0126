#pragma once

// Small helpers of the ini file tests: whole files and their lines.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace inifixture {

// The file's bytes; empty when it cannot be read.
inline QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Whether every line of before is found in after, in the same order: nothing
// lost, nothing moved.
inline bool keptInOrder(const QList<QByteArray>& before, const QList<QByteArray>& after) {
    qsizetype at = 0;
    for (const QByteArray& line : before) {
        while (at < after.size() && after.at(at) != line)
            ++at;
        if (at == after.size())
            return false;
        ++at;
    }
    return true;
}

} // namespace inifixture
