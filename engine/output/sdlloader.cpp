// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output/sdlloader.h"

#include "engine/device/enginelibrary.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>

std::unique_ptr<AudioOutput> loadSdlOutput(QString *error)
{
    // Beside the library this function is in, wherever that was loaded from.
    Dl_info self {};
    if (!::dladdr(reinterpret_cast<void *>(&loadSdlOutput), &self) || !self.dli_fname) {
        *error = QStringLiteral("the engine library cannot tell where it lies");
        return nullptr;
    }
    const QString path
        = QFileInfo(QFile::decodeName(self.dli_fname)).absolutePath() + QStringLiteral("/liborvatune-sdl.so");
    void *library = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        *error = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    const auto make = reinterpret_cast<SdlOutputFactory>(::dlsym(library, SdlOutputFactoryName));
    if (!make) {
        *error = QStringLiteral("%1 has no %2").arg(path, QLatin1StringView(SdlOutputFactoryName));
        return nullptr;
    }
    std::unique_ptr<AudioOutput> output(make(EngineInterface));
    if (!output)
        *error = QStringLiteral("%1 was built for another version of the program").arg(path);
    return output;
}
