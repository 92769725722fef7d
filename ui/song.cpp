// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/song.h"

namespace {

QStringView trimmedSpaces(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

Song::Song(QStringView text, QStringView path)
    : Song(text, path, {}, NoKey)
{
}

Song::Song(QStringView title, QStringView path, QStringView key, Key kind)
    : m_data(title.size() + path.size() + key.size(), Qt::Uninitialized)
    , m_title(quint32(title.size()))
    , m_path(quint32(path.size()))
    , m_key(kind)
{
    QChar *out = m_data.data();
    for (const QStringView part : { title, path, key }) {
        std::copy(part.begin(), part.end(), out);
        out += part.size();
    }
}

Song Song::fromTitleField(QStringView field, QStringView path)
{
    return Song(field, path, {}, TitleFieldKey);
}

Song Song::fromAsciiTitleField(QByteArrayView field, QByteArrayView path)
{
    Song song;
    song.m_data = QString(field.size() + path.size(), Qt::Uninitialized);
    song.m_title = quint32(field.size());
    song.m_path = quint32(path.size());
    song.m_key = TitleFieldKey;
    char16_t *out = reinterpret_cast<char16_t *>(song.m_data.data());
    for (const QByteArrayView part : { field, path }) {
        for (const char c : part)
            *out++ = char16_t(static_cast<unsigned char>(c));
    }
    return song;
}

Song Song::withKey(QStringView text, QStringView path, QStringView key)
{
    return Song(text, path, key, key.isEmpty() ? NoKey : OwnKey);
}

QStringView Song::text() const
{
    const QStringView title = QStringView(m_data).first(m_title);
    return m_key == TitleFieldKey ? trimmedSpaces(title) : title;
}

QString Song::key() const
{
    switch (m_key) {
    case TitleFieldKey:
        return QStringView(m_data).first(m_title).toString().toUpper();
    case OwnKey:
        return QStringView(m_data).sliced(m_title + m_path).toString();
    default:
        return {};
    }
}

void Song::setPath(QStringView path)
{
    const QStringView title = QStringView(m_data).first(m_title);
    const QStringView key = QStringView(m_data).sliced(m_title + m_path);
    *this = Song(title, path, key, Key(m_key));
}
