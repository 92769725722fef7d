#include "shell/fonts.h"
#include "shell/form1.h"

#include <QApplication>

// TODO: drop the stand-in once playback/mmc.h is in the tree for good.
#if __has_include("playback/mmc.h")
#include "playback/mmc.h"
#else
#include "playback/mediadevice.h"

// Stand-in device while the real one is being written: nothing opens.
class MMC : public MediaDevice
{
public:
    bool Command(const QString &) override { return false; }
    void setFileName(const QString &path) override { m_fileName = path; }
    QString FileName() const override { return m_fileName; }
    void setFrom(qint32) override { }
    int mode() const override { return ModeNotOpen; }
    qint32 length() const override { return 0; }
    QString errorString() const override { return QStringLiteral("no media device"); }

private:
    QString m_fileName;
};
#endif

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvatune"));
    QApplication::setDesktopFileName(QStringLiteral("orvatune"));
    Fonts::installSubstitutions();

    MMC device; // declared first, so it outlives the window that uses it
    Form1 window(&device);
    window.show();
    return app.exec();
}
