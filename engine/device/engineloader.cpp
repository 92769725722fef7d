// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/device/engineloader.h"

#include <QByteArray>
#include <QFile>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace {
constexpr char LibraryName[] = "liborvatune-engine.so";
} // namespace

EngineLoad loadEngineLibrary(const QString &path)
{
    EngineLoad load;
    if (path.isEmpty()) {
        load.error = QStringLiteral("%1 is not installed").arg(QLatin1StringView(LibraryName));
        return load;
    }
    void *library = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        load.error = QString::fromLocal8Bit(::dlerror());
        return load;
    }
    ::dlerror();
    void *factory = ::dlsym(library, EngineFactoryName);
    if (!factory) {
        load.error = QStringLiteral("%1 has no %2").arg(path, QLatin1StringView(EngineFactoryName));
        return load;
    }
    load.factory = reinterpret_cast<EngineFactory>(factory);
    return load;
}

QString engineLibraryPath()
{
    std::error_code error;
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    const std::filesystem::path folder = binary.parent_path();
    for (const std::filesystem::path &candidate : { folder / ORVATUNE_ENGINE_INSTALLED_DIR / LibraryName,
             folder / LibraryName, std::filesystem::path(ORVATUNE_ENGINE_PACKAGED_DIR) / LibraryName }) {
        if (std::filesystem::is_regular_file(candidate, error))
            return QFile::decodeName(candidate.lexically_normal().c_str());
    }
    return {};
}
