// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/mpris/mprisroot.h"

#include "shell/mpris/mpris.h"

MprisRoot::MprisRoot(Mpris *mpris)
    : QDBusAbstractAdaptor(mpris)
    , m_mpris(mpris)
{
}

QStringList MprisRoot::SupportedMimeTypes() const
{
    return { QStringLiteral("audio/mpeg"), QStringLiteral("audio/x-wav"), QStringLiteral("audio/wav") };
}

void MprisRoot::Raise()
{
    m_mpris->raise();
}

void MprisRoot::Quit()
{
    m_mpris->quit();
}
