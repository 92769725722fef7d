// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>

// The bytes of a file as a test compares them; "<missing>" when it cannot be read.
inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// The two lines of one song in a playlist file, as the program writes them.
inline QByteArray mkuEntry(const QString &title, const QString &path)
{
    return "\" " + title.toUtf8() + "\"\r\n\"" + path.toUtf8() + "\"\r\n";
}

// Writes a hand-made file; false when it cannot, for the caller's QVERIFY.
[[nodiscard]] inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}
