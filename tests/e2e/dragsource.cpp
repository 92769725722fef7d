// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for a file manager in the end-to-end tests: a small window that,
// pressed with the mouse, drags the files named on its command line as file
// URLs, and exits a little after the drag has ended (code 0 when it was
// dropped): the target reads the files from it after the drop.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

class DragSource : public QWidget
{
public:
    explicit DragSource(QList<QUrl> files)
        : m_files(std::move(files))
    {
        setWindowTitle(QStringLiteral("Drag source"));
        resize(80, 80);
    }

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        mime->setUrls(m_files);
        drag->setMimeData(mime);
        const Qt::DropAction done = drag->exec(Qt::CopyAction);
        QTimer::singleShot(1000, [done] { QCoreApplication::exit(done == Qt::IgnoreAction ? 1 : 0); });
    }

private:
    QList<QUrl> m_files;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QList<QUrl> files;
    for (const QString &path : QCoreApplication::arguments().mid(1))
        files << QUrl::fromLocalFile(path);
    DragSource source(files);
    source.move(0, 0);
    source.show();
    return app.exec();
}
