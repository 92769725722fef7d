// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/mpris/mprisroot.h"

#include "shell/mpris/mpris.h"

// Passes Raise and Quit from the bus to the Mpris object that owns it.
MprisRoot::MprisRoot(Mpris *mpris)
    : QDBusAbstractAdaptor(mpris)
    , m_mpris(mpris)
{
}

void MprisRoot::Raise()
{
    m_mpris->raise();
}

void MprisRoot::Quit()
{
    m_mpris->quit();
}
