// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/fonts.h"

#include <QFont>
#include <QString>

namespace Fonts {

// Fills Qt's application-wide substitution table, which is consulted only when the named family is
// not installed.
void installSubstitutions()
{
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"));
}

} // namespace Fonts
