// The floor for any Qt Widgets program: one empty window of the main window's
// size and nothing else. The speed table compares Orvatune's start-up and memory
// against it.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal window"));
    window.resize(729, 463);
    window.show();
    return app.exec();
}
