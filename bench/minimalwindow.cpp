// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for any Qt Widgets program: one empty window of the main window's
// size and nothing else. The speed table compares Orvatune's start-up and memory
// against it. With --label the window also shows one line of text, which brings
// in the font machinery that every window with text pays for.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal window"));
    window.resize(729, 463);
    if (argc > 1 && qstrcmp(argv[1], "--label") == 0) {
        auto *label = new QLabel(QStringLiteral("A line of text"), &window);
        label->move(20, 20);
    }
    window.show();
    return app.exec();
}
