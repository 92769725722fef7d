// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/form2.h"
#include "shell/form1.h"
#include "shell/frmabout.h"
#include "shell/translations.h"
#include "ui/filedialogchooser.h"
#include "support/scripteddevice.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QTreeView>

namespace {

// A translation of everything the program's own classes ask for: each text
// comes back in brackets. Qt's own classes (their names begin with Q) are left
// to Qt's translations.
class BracketTranslator : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (!context || context[0] == 'Q')
            return {};
        return QLatin1Char('[') + QString::fromUtf8(source) + QLatin1Char(']');
    }
};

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
    for (const QTreeView *view : window.findChildren<QTreeView *>()) {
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
    void ownTextsUnchanged_data();
    void ownTextsUnchanged();
    void dialogTextsUnchanged();
    void everyShownTextIsTranslatable();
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

void TestTranslations::ownTextsUnchanged_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");

    QTest::newRow("File") << "File"
                          << "File";
    QTest::newRow("AddPls") << "AddPls"
                            << "Add Playlist";
    QTest::newRow("DelPls") << "DelPls"
                            << "Delete Playlist";
    QTest::newRow("Exit") << "Exit"
                          << "Exit";
    QTest::newRow("About") << "About"
                           << "&About";
    QTest::newRow("Label1") << "Label1"
                            << "Playlists";
    QTest::newRow("Label3") << "Label3"
                            << "Current Song:";
    QTest::newRow("Label7") << "Label7"
                            << "Length :";
    QTest::newRow("CmdAdd") << "CmdAdd"
                            << "Add Song";
    QTest::newRow("CmdDel") << "CmdDel"
                            << "Delete Song";
    QTest::newRow("CmdPlay") << "CmdPlay"
                             << "Play";
    QTest::newRow("CmdStop") << "CmdStop"
                             << "Stop";
    QTest::newRow("CmdPause") << "CmdPause"
                              << "Pause";
    QTest::newRow("CmdPrev") << "CmdPrev"
                             << "Previous";
    QTest::newRow("CmdNext") << "CmdNext"
                             << "Next";
}

void TestTranslations::ownTextsUnchanged()
{
    QFETCH(QString, control);
    QFETCH(QString, text);
    QTemporaryDir folder;
    ScriptedDevice device;
    Form1 window(&device, folder.path());

    QString shown;
    if (auto *menu = window.findChild<QMenu *>(control))
        shown = menu->title();
    else if (auto *action = window.findChild<QAction *>(control))
        shown = action->text();
    else if (auto *label = window.findChild<QLabel *>(control))
        shown = label->text();
    else if (auto *button = window.findChild<QAbstractButton *>(control))
        shown = button->text();
    else
        QFAIL("no such control");
    QCOMPARE(shown, text);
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

void TestTranslations::everyShownTextIsTranslatable()
{
    BracketTranslator brackets;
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
    QVERIFY(texts.size() > 20);
    for (const QString &text : std::as_const(texts))
        QVERIFY2(text.startsWith(u'[') && text.endsWith(u']'), qPrintable(text));
}

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
