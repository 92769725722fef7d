// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTest>

// Engine libraries the device front cannot use, one row each: none at the path,
// one without the factory, one built for another version of the device's
// interface (made by tests/engine/CMakeLists.txt; the test names them by its
// compile definitions).
inline void addUnusableEngineRows()
{
    QTest::addColumn<QString>("library");
    QTest::newRow("missing") << QStringLiteral(ORVATUNE_TEST_LIBRARIES "/liborvatune-missing.so");
    QTest::newRow("without the factory") << QStringLiteral(ORVATUNE_ENGINE_WITHOUT_FACTORY);
    QTest::newRow("of another version") << QStringLiteral(ORVATUNE_ENGINE_OF_ANOTHER_VERSION);
}
