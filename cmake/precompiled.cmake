# SPDX-License-Identifier: GPL-3.0-or-later
# Precompiled headers: the Qt and standard headers that nearly every file
# includes, parsed once for each kind of target instead of once for each file.
#
#   orvatune_precompiled(<target> CORE|WIDGETS)
#
# The kind is what the target's files see: CORE Qt Core alone (the engine, the
# playlist files: nothing of the window's reaches them), WIDGETS Qt Widgets too
# (the window and what links it). Each kind's header is compiled once, by a
# target of its own that links nothing of ours, and reused by every target of
# that kind: a precompiled header serves only files compiled with the macros its
# headers test, which are Qt's module macros. A tests' header of its own would
# hold Qt Test too, but Qt Test's macros name each folder of tests, so it would be
# compiled once a folder, for a few files each: slower than the files parsing Qt
# Test themselves (GCC takes 4 to 6 s to write a header, a file saves about 1 s).
#
# Each file still includes what it uses, so that it builds the same without
# them (-DORVATUNE_PRECOMPILED_HEADERS=OFF).
option(ORVATUNE_PRECOMPILED_HEADERS "Compile the common Qt and standard headers once" ON)

set(orvatune_precompiled_CORE
  <algorithm> <atomic> <chrono> <condition_variable> <cstring> <functional> <map> <memory> <mutex>
  <optional> <thread> <vector>
  <QByteArray> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QList> <QObject> <QString> <QStringList>
  <QTimer> <QtGlobal>)
set(orvatune_precompiled_WIDGETS ${orvatune_precompiled_CORE}
  <QAction> <QApplication> <QEvent> <QIcon> <QKeyEvent> <QLabel> <QMenu> <QMessageBox> <QMouseEvent>
  <QPainter> <QPushButton> <QStatusBar> <QStyle> <QUrl> <QWidget>)
set(orvatune_precompiled_qt_CORE Qt6::Core)
set(orvatune_precompiled_qt_WIDGETS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::DBus)

function(orvatune_precompiled target kind)
  if(NOT ORVATUNE_PRECOMPILED_HEADERS)
    return()
  endif()
  if(NOT DEFINED orvatune_precompiled_${kind})
    message(FATAL_ERROR "orvatune_precompiled: no kind ${kind}")
  endif()
  set(owner orvatune_precompiled_${kind})
  if(NOT TARGET ${owner})
    add_library(${owner} OBJECT ${CMAKE_SOURCE_DIR}/cmake/precompiled.cpp)
    target_link_libraries(${owner} PRIVATE ${orvatune_precompiled_qt_${kind}})
    set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
    target_precompile_headers(${owner} PRIVATE ${orvatune_precompiled_${kind}})
    target_compile_definitions(${owner} PRIVATE _REENTRANT)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
  # The threaded libraries' pkg-config flags (PulseAudio's, SDL2's) define
  # _REENTRANT, which the C library's headers test: defined for every target, as
  # -pthread would, one header serves them all. It changes nothing: glibc's
  # interfaces are all thread-safe whatever it says.
  target_compile_definitions(${target} PRIVATE _REENTRANT)
endfunction()
