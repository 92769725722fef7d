// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/form2.h"
#include "shell/form1.h"
#include "shell/frmabout.h"
#include "shell/translations.h"
#include "support/scripteddevice.h"
#include "ui/filedialogchooser.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QTableView>

namespace {

// The file name of a translation of every text the sources hold, made in
// folder as a translator's would be: lupdate lists the texts of the sources, each
// gets the translation "[text]", and lrelease compiles them. Empty on failure,
// with the tools' output in *failure.
QString bracketTranslation(const QString &folder, QString *failure)
{
    const auto run = [failure](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.setWorkingDirectory(QStringLiteral(ORVATUNE_SOURCE_DIR));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        const bool ran = process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        if (!ran)
            *failure = program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
        return ran;
    };
    const QString ts = folder + QStringLiteral("/orvatune_xx.ts");
    const QString qm = folder + QStringLiteral("/orvatune_xx.qm");
    const QStringList sources = QStringLiteral(ORVATUNE_TEXT_SOURCES).split(u',');
    if (!run(QStringLiteral(ORVATUNE_LUPDATE),
            QStringList { QStringLiteral("-silent"), QStringLiteral("-no-obsolete"), QStringLiteral("-I"),
                QStringLiteral(".") }
                + sources + QStringList { QStringLiteral("-ts"), ts }))
        return {};

    QFile file(ts);
    if (!file.open(QIODevice::ReadOnly)) {
        *failure = file.errorString();
        return {};
    }
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    static const QRegularExpression unfinished(
        QStringLiteral("<source>([^<]*)</source>(\\s*)<translation type=\"unfinished\"></translation>"));
    text.replace(unfinished, QStringLiteral("<source>\\1</source>\\2<translation>[\\1]</translation>"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0
        || !file.flush()) {
        *failure = file.errorString();
        return {};
    }
    file.close();
    if (!run(QStringLiteral(ORVATUNE_LRELEASE), { QStringLiteral("-silent"), ts, QStringLiteral("-qm"), qm }))
        return {};
    return qm;
}

// The texts a user reads on a window, or hears from a screen reader: its title,
// its labels, buttons, menus and column headings, the controls' accessible names
// and descriptions; texts without a letter (numbers, ">>") are left out.
QStringList shownTexts(const QWidget &window)
{
    QStringList texts { window.windowTitle() };
    for (const QWidget *widget : window.findChildren<QWidget *>())
        texts << widget->accessibleName() << widget->accessibleDescription();
    for (const QLabel *label : window.findChildren<QLabel *>())
        texts << label->text();
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>())
        texts << button->text();
    for (const QMenu *menu : window.findChildren<QMenu *>())
        texts << menu->title();
    for (const QAction *action : window.findChildren<QAction *>())
        texts << action->text();
    for (const QTableView *view : window.findChildren<QTableView *>()) {
        for (int column = 0; column < view->model()->columnCount(); ++column)
            texts << view->model()->headerData(column, Qt::Horizontal).toString();
    }
    QStringList worded;
    for (const QString &text : texts) {
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }))
            worded << text;
    }
    return worded;
}

} // namespace

// Run with LANG=de_DE.UTF-8 (CTest sets it): Qt's own texts come in German, the
// program's own stay as they are.
class TestTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void qtsOwnButtonsInTheUsersLanguage();
    void dialogTextsUnchanged();
    void aTranslationOfTheSourcesIsShown();
};

void TestTranslations::initTestCase()
{
    QCOMPARE(QLocale().name(), QStringLiteral("de_DE"));
    Translations::install(*QCoreApplication::instance());
}

void TestTranslations::qtsOwnButtonsInTheUsersLanguage()
{
    const std::unique_ptr<QFileDialog> dialog = FileDialogChooser::makeDialog(nullptr);
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    QCOMPARE(buttons->button(QDialogButtonBox::Open)->text(), QStringLiteral("&Öffnen"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Öffnen"));
    // The program's own file types keep their names.
    QCOMPARE(dialog->nameFilters(),
        (QStringList { QStringLiteral("MP3 (*.mp3)"), QStringLiteral("WAV (*.wav)") }));
}

void TestTranslations::dialogTextsUnchanged()
{
    Form2 name;
    QCOMPARE(name.windowTitle(), QStringLiteral("Playlist Name"));
    QCOMPARE(name.Label1->text(), QStringLiteral("Enter Playlist Name"));
    QCOMPARE(name.Command1->text(), QStringLiteral("OK"));
    QCOMPARE(name.Command2->text(), QStringLiteral("Cancel"));

    FrmAbout about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About Orvatune"));
    QCOMPARE(about.findChild<QPushButton *>()->text(), QStringLiteral("OK"));
}

// Every text the windows show is one the sources give translators (under the
// context the window asks for), and the translation compiled from them is what
// shows.
void TestTranslations::aTranslationOfTheSourcesIsShown()
{
    QTemporaryDir tools;
    QString failure;
    const QString qm = bracketTranslation(tools.path(), &failure);
    QVERIFY2(!qm.isEmpty(), qPrintable(failure));
    QTranslator brackets;
    QVERIFY(brackets.load(qm));
    QCoreApplication::installTranslator(&brackets);
    QTemporaryDir folder;
    ScriptedDevice device;
    Form1 window(&device, folder.path());
    Form2 name;
    FrmAbout about;
    const std::unique_ptr<QFileDialog> chooser = FileDialogChooser::makeDialog(nullptr);
    QCoreApplication::removeTranslator(&brackets);

    QStringList texts = shownTexts(window) + shownTexts(name) + shownTexts(about) + chooser->nameFilters();
    // The program's name is not translated.
    texts.removeAll(QStringLiteral("Orvatune"));
    QVERIFY(texts.contains(QStringLiteral("[Add Song]")));
    QVERIFY(texts.contains(QStringLiteral("[MP3 (*.mp3)]")));
    for (const QString &text : std::as_const(texts))
        QVERIFY2(text.startsWith(u'[') && text.endsWith(u']'), qPrintable(text));
}

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
