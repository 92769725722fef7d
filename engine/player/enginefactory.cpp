// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/device/enginelibrary.h"
#include "engine/player/confineddecoders.h"
#include "engine/player/mmc.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <dlfcn.h>

// A test builds this file for another interface, to stand for a stale library.
#ifndef ORVATUNE_ENGINE_BUILT_FOR
#define ORVATUNE_ENGINE_BUILT_FOR EngineInterface
#endif

namespace {
QString decoderBesideThisLibrary()
{
    Dl_info self {};
    if (!::dladdr(reinterpret_cast<void *>(&orvatune_make_device), &self) || !self.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(self.dli_fname)).absolutePath() + QStringLiteral("/orvatune-decoder");
}
} // namespace

extern "C" MediaDevice *orvatune_make_device(quint32 interface)
{
    if (interface != ORVATUNE_ENGINE_BUILT_FOR)
        return nullptr;
    auto *device = new MMC;
    std::shared_ptr<ConfinedDecoders> decoders = ConfinedDecoders::start(decoderBesideThisLibrary());
    if (!decoders->usable())
        std::fputs(qPrintable(QStringLiteral("orvatune: songs are not confined: %1; they are read in the window's own "
                                             "process\n")
                                  .arg(decoders->whyNot())),
            stderr);
    device->setConfinedDecoders(std::move(decoders));
    return device;
}
