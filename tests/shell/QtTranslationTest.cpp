// Qt's own dialogs speak the program's language: the buttons of the message
// boxes and the parts of the file dialogs, as the program opens them.

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <functional>
#include <gtest/gtest.h>

#include "controls/UiServices.h"
#include "shell/AnalyzerApp.h"

namespace {

// Opens real Qt message boxes and file dialogs through the Ui() services and reads the texts on
// their buttons and labels, with and without the installed translation. A modal dialog holds up
// the test until it closes, so WhileOpen queues its reader first and the reader runs inside the
// dialog's own event loop. The translator belongs to the whole application: a test that wants
// Chinese installs it before it opens a dialog, and TearDown takes it out again.
class QtTranslationTest : public ::testing::Test {
protected:
    void SetUp() override { ResetUiServices(); }
    void TearDown() override {
        if (translator) {
            // The fixture owns the translator that InstallQtTranslation returned. Left in the
            // application it would also translate the later tests, and the one that expects the
            // English "OK" would fail.
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        ResetUiServices();
    }
    // Runs `read` on the modal dialog that `open` shows, then closes it.
    template <typename Dialog>
    void WhileOpen(const std::function<void()>& open, const std::function<void(Dialog&)>& read) {
        bool seen = false;
        // A zero timer cannot fire before an event loop runs, so it waits for the loop that open()
        // starts for its modal dialog. The reject() at its end stops that loop and lets open()
        // return.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen = true;
            read(*dialog);
            dialog->reject();
        });
        open();
        EXPECT_TRUE(seen);
    }
    static QStringList ButtonTexts(const QDialogButtonBox& box) {
        QStringList texts;
        for (QAbstractButton* button : box.buttons())
            texts << button->text();
        return texts;
    }

    QTranslator* translator = nullptr;
};

TEST_F(QtTranslationTest, MessageBoxButtonsAreChinese) {
    translator = InstallQtTranslation();
    ASSERT_NE(translator, nullptr) << "qtbase_zh_CN is not installed (package qt6-translations-l10n)";
    QStringList yesNo, ok;
    WhileOpen<QMessageBox>([] { Ui().messageBox(nullptr, QStringLiteral("?"), QString(), MB_YESNO); },
                           [&](QMessageBox& box) { yesNo = ButtonTexts(*box.findChild<QDialogButtonBox*>()); });
    WhileOpen<QMessageBox>([] { Ui().messageBox(nullptr, QStringLiteral("!"), QString(), MB_OK); },
                           [&](QMessageBox& box) { ok = ButtonTexts(*box.findChild<QDialogButtonBox*>()); });
    EXPECT_TRUE(yesNo.contains(QString::fromUtf8("是(&Y)"))) << yesNo.join('|').toStdString();
    EXPECT_TRUE(yesNo.contains(QString::fromUtf8("否(&N)"))) << yesNo.join('|').toStdString();
    EXPECT_EQ(ok, QStringList{QString::fromUtf8("确定")});
}

TEST_F(QtTranslationTest, FileDialogsAreChinese) {
    translator = InstallQtTranslation();
    ASSERT_NE(translator, nullptr);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto read = [](QStringList& texts) {
        return [&texts](QFileDialog& dialog) {
            // These are the object names inside Qt's own file dialog; a native platform dialog has
            // no such child widgets to find.
            texts << dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"))->text()
                  << dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text()
                  << ButtonTexts(*dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")));
        };
    };
    QStringList save, open, folderPick;
    const QString start = folder.path() + QStringLiteral("/a.ts");
    WhileOpen<QFileDialog>([&] { Ui().saveFile(nullptr, QStringLiteral("t"), start, QStringLiteral("TS Files (*.ts)|*.ts||")); },
                           read(save));
    WhileOpen<QFileDialog>([&] { Ui().openFile(nullptr, QStringLiteral("t"), folder.path(), QStringLiteral("TS Files (*.ts)|*.ts||")); },
                           read(open));
    WhileOpen<QFileDialog>([&] { Ui().pickFolder(nullptr, QStringLiteral("t"), folder.path()); }, read(folderPick));
    const QStringList english = {"Look in:", "File &name:", "Directory:", "&Save", "&Open", "&Choose", "Cancel"};
    for (const QStringList* texts : {&save, &open, &folderPick}) {
        SCOPED_TRACE(texts->join('|').toStdString());
        // Two labels and two buttons make four texts. The count is asserted first because an empty
        // list would pass the check for English words below.
        ASSERT_EQ(texts->size(), 4);
        for (const QString& text : *texts)
            EXPECT_FALSE(english.contains(text));
        EXPECT_TRUE(texts->contains(QString::fromUtf8("取消")));
    }
    EXPECT_TRUE(save.contains(QString::fromUtf8("保存(&S)")));
    EXPECT_TRUE(open.contains(QString::fromUtf8("打开(&O)")));
}

TEST_F(QtTranslationTest, WithoutTheTranslationQtKeepsItsOwnTexts) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    EXPECT_EQ(InstallQtTranslation(empty.path()), nullptr);
    EXPECT_EQ(QMessageBox::tr("OK"), QStringLiteral("OK"));
}

}  // namespace
