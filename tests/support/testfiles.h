#pragma once

#include <QByteArray>
#include <QFile>
#include <QTest>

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

// Writes a hand-made file; fails the test when it cannot.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}
