#include "channel_chart.h"
#include "go_to_beacon.h"
#include "settings_file.h"
#include "status_line.h"
#include "ui_test_support.h"
#include "window_options.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QXmlStreamReader>
#include <qcustomplot.h>
#include <sys/stat.h>

namespace vesk {
namespace {

using testing::numberedLog;
using testing::WindowTest;

void press(QWidget* target, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &down);
}

void ctrlClick(QWidget* target) {
    const QPoint at = target->rect().center();
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::ControlModifier);
        QCoreApplication::sendEvent(target, &event);
    }
}

TEST_F(WindowTest, WithNoLogOpenTheChartSaysHowToOpenOne) {
    Form1& w = window();
    w.MSChart1->replot();
    const QString hint = w.MSChart1->emptyText();
    EXPECT_TRUE(hint.contains("Ctrl+O")) << hint.toStdString();
    EXPECT_TRUE(hint.contains("drop"));
    EXPECT_TRUE(hint.contains("Recent"));
    open(QStringList{writeFile("a.kss", numberedLog(3))});
    EXPECT_EQ(w.MSChart1->emptyText(), "");
    open(QStringList{writeFile("empty.kss", {})});
    EXPECT_EQ(w.MSChart1->emptyText(), hint) << "a store without beacons";
}

TEST_F(WindowTest, AnOpenKeepsTheChannelChosenAndChannelThreeOnlyBeforeAnyChoice) {
    const QString log = writeFile("a.kss", numberedLog(20));
    open(QStringList{log});
    Form1& w = window();
    EXPECT_EQ(w.runState().selectedChannel, 3);
    w.Option1[5]->click();
    open(QStringList{log});
    EXPECT_EQ(w.runState().selectedChannel, 5);
    EXPECT_TRUE(w.Option1[5]->isChecked());
    EXPECT_FALSE(w.Option1[3]->isChecked());
    EXPECT_EQ(w.MSChart1->channels(), std::vector<int>{5});
}

TEST_F(WindowTest, CtrlClickStacksChannelsUnderTheHighlightedOne) {
    open(QStringList{writeFile("a.kss", numberedLog(20))});
    Form1& w = window();
    w.Option1[2]->click();
    ctrlClick(w.Option1[7]);
    ctrlClick(w.Option1[0]);
    EXPECT_EQ(w.MSChart1->channels(), (std::vector<int>{2, 0, 7}));
    EXPECT_EQ(w.runState().selectedChannel, 2);
    EXPECT_TRUE(w.Option1[2]->isChecked());
    EXPECT_TRUE(w.MenuViewChannel[7]->isChecked());
    w.MenuViewChannel[7]->trigger(); // the menu takes it away again
    EXPECT_EQ(w.MSChart1->channels(), (std::vector<int>{2, 0}));
    open(QStringList{writeFile("b.kss", numberedLog(5))});
    EXPECT_EQ(w.MSChart1->channels(), (std::vector<int>{2, 0}));
}

TEST_F(WindowTest, KeysStepThroughTheBeaconsExceptWhileTyping) {
    open(QStringList{writeFile("a.kss", numberedLog(50))});
    Form1& w = window();
    w.HScroll1->setValue(20);
    const struct {
        int key;
        int position;
    } steps[] = {
        {Qt::Key_Right, 21},  {Qt::Key_Left, 20}, {Qt::Key_PageDown, 30},
        {Qt::Key_PageUp, 20}, {Qt::Key_End, 50},  {Qt::Key_Home, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        press(w.Frame1, step.key);
        EXPECT_EQ(w.HScroll1->value(), step.position);
        EXPECT_EQ(w.MSChart1->marker(), step.position);
    }
    press(w.Text1[4], Qt::Key_Right); // a read-only value box is no typing
    EXPECT_EQ(w.HScroll1->value(), 2);

    auto* typing = new QLineEdit(w.Frame2);
    typing->show();
    QApplication::setActiveWindow(&w);
    typing->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), typing);
    press(typing, Qt::Key_Right);
    EXPECT_EQ(w.HScroll1->value(), 2);
}

TEST_F(WindowTest, AReadOnlyBoxLeavesTheWindowsShortcutsToTheWindow) {
    // The position box has the focus from the start; on X11 a line edit claims Ctrl+E (end of
    // line) and Ctrl+Shift+E, so Write CSV File and Export Beacons did nothing from the keys.
    open(QStringList{writeFile("a.kss", numberedLog(3))});
    Form1& w = window();
    // Select All is a line edit's key on every platform, the offscreen one included.
    w.MenuViewGoTo->setShortcut(QKeySequence::SelectAll);
    int shortcuts = 0;
    for (QLineEdit* box : {w.Text2, w.Text4, w.Text1[3]}) {
        SCOPED_TRACE(box->objectName().toStdString());
        for (const QAction* action : w.findChildren<QAction*>()) {
            if (action->shortcut().isEmpty() || action->shortcut() == QKeySequence::Copy)
                continue;
            SCOPED_TRACE(action->shortcut().toString().toStdString());
            ++shortcuts;
            const QKeyCombination key = action->shortcut()[0];
            QKeyEvent override(QEvent::ShortcutOverride, key.key(), key.keyboardModifiers());
            QCoreApplication::sendEvent(box, &override);
            EXPECT_FALSE(override.isAccepted()) << "the box would take the key";
        }
    }
    EXPECT_GT(shortcuts, 0);
}

TEST_F(WindowTest, GoToBeaconTakesANumberOrAUtcTime) {
    open(QStringList{writeFile("a.kss", numberedLog(100, 3600))});
    Form1& w = window();
    const struct {
        const char* answer;
        int position;
    } cases[] = {
        {"42", 42},
        {"#7", 7},
        {"2016-09-08 01:00:30", 31},
        {"2016-09-08T01:01Z", 61},
        {"01:00:50", 51}, // a time alone: on the day of the beacon shown
        {"01:01:05", 66},
        {"2016-09-09 00:00:00", 100}, // after the last: the nearest
        {"101", 100},                 // refused: the position stays
        {"yesterday", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        textAnswer = QString::fromLatin1(c.answer);
        w.MenuViewGoTo->trigger();
        EXPECT_EQ(w.HScroll1->value(), c.position);
    }
    EXPECT_TRUE(w.Text4->text().contains("neither a beacon number"));
    // The question says what it takes.
    EXPECT_EQ(lastQuestion.toStdString(),
              "Beacon number, 1 to 100,\nor UTC time, 2016-09-08 01:00:00 to 2016-09-08 01:01:39,"
              "\nor a time alone (hh:mm:ss) on 2016-09-08, the day shown:");
    textAnswer.reset(); // cancelled: nothing happens
    w.MenuViewGoTo->trigger();
    EXPECT_EQ(w.HScroll1->value(), 100);
}

TEST_F(WindowTest, EveryMenuAndItemHasAMnemonicAndTheShortcutsAreSet) {
    Form1& w = window();
    const auto checkMnemonics = [](const QList<QAction*>& actions) {
        QList<QChar> letters;
        for (const QAction* action : actions) {
            if (action->isSeparator())
                continue;
            SCOPED_TRACE(action->text().toStdString());
            const qsizetype at = action->text().indexOf('&');
            ASSERT_GE(at, 0);
            const QChar letter = action->text().at(at + 1).toLower();
            EXPECT_FALSE(letters.contains(letter));
            letters << letter;
        }
    };
    checkMnemonics(w.menuBar()->actions());
    for (const QMenu* menu :
         {w.MnuFile, w.MnuSettings, w.MnuView, w.MnuViewChannels, w.MnuFileRecent})
        checkMnemonics(menu->actions());
    const struct {
        const QAction* action;
        QKeySequence keys;
    } shortcuts[] = {
        {w.MenuFileOpen, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {w.MenuFileExit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {w.WriteCSVFile, QKeySequence(Qt::CTRL | Qt::Key_E)},
        {w.WriteTLMFile, QKeySequence(Qt::CTRL | Qt::Key_T)},
        {w.MnuInfo, QKeySequence(Qt::Key_F1)},
        {w.MenuViewGoTo, QKeySequence(Qt::CTRL | Qt::Key_G)},
    };
    for (const auto& s : shortcuts) {
        SCOPED_TRACE(s.action->objectName().toStdString());
        EXPECT_EQ(s.action->shortcut(), s.keys);
    }
    EXPECT_EQ(w.Command1->shortcut(), QKeySequence(Qt::Key_F12));
    for (const QLineEdit* box : w.findChildren<QLineEdit*>())
        EXPECT_FALSE(box->focusPolicy() & Qt::TabFocus) << box->objectName().toStdString();
}

TEST_F(WindowTest, TimeAxisCountsTheBeaconsItLeavesOutInTheFrameCaption) {
    testing::Bytes log;
    for (int i = 0; i < 12; ++i) // before any time frame: no time
        testing::appendKiss(log, testing::beaconFrame({1, 1, 1, 1, 1, 1, 1, 1, 1}));
    const testing::Bytes timed = numberedLog(5);
    log.insert(log.end(), timed.begin(), timed.end());
    open(QStringList{writeFile("a.kss", log)});
    Form1& w = window();
    EXPECT_EQ(w.Frame1->title(), "3V3 Bus Current (mA)");
    w.MenuViewTimeAxis->trigger();
    EXPECT_TRUE(w.MSChart1->timeAxis());
    EXPECT_EQ(w.Frame1->title(), "3V3 Bus Current (mA) - 12 beacons without time not shown");
    const QCPRange range = w.MSChart1->xAxis->range();
    w.MenuViewTimeAxis->trigger();
    EXPECT_EQ(w.Frame1->title(), "3V3 Bus Current (mA)");

    // With the time axis on, the read's thread indexes the times: the same chart.
    w.MenuViewTimeAxis->trigger();
    open(QStringList{writeFile("b.kss", log)});
    EXPECT_EQ(w.Frame1->title(), "3V3 Bus Current (mA) - 12 beacons without time not shown");
    EXPECT_EQ(w.MSChart1->xAxis->range(), range);
}

TEST_F(WindowTest, RemembersChannelsBarsTimeAxisRecentOpensAndTheFolder) {
    const QString log = writeFile("a.kss", numberedLog(20));
    {
        Form1& w = window();
        EXPECT_FALSE(w.MnuFileRecent->isEnabled());
        open(QStringList{log});
        w.Option1[6]->click();
        ctrlClick(w.Option1[1]);
        w.Check1->click();
        w.MenuViewTimeAxis->trigger();
        closeWindow();
    }
    Form1& w = window(); // the next run
    EXPECT_FALSE(w.Check1->isChecked());
    EXPECT_TRUE(w.MenuViewTimeAxis->isChecked());
    EXPECT_TRUE(w.MSChart1->timeAxis());
    ASSERT_EQ(w.MnuFileRecent->actions().size(), 1);
    EXPECT_EQ(w.MnuFileRecent->actions().front()->text(), "&1 a.kss");
    EXPECT_EQ(w.options().lastFolder, QFileInfo(log).absolutePath());
    w.MnuFileRecent->actions().front()->trigger();
    waitForOpen();
    EXPECT_EQ(w.runState().beacons.beaconCount(), 20);
    EXPECT_EQ(w.MSChart1->channels(), (std::vector<int>{6, 1}));
    EXPECT_TRUE(w.Option1[6]->isChecked());
}

TEST(RecentOpens, NewestFirstWithoutRepeatsAndAtMostEight) {
    std::vector<QStringList> recent;
    for (int i = 0; i < 10; ++i)
        recent = withRecentOpen(recent, {QStringLiteral("/logs/%1.kss").arg(i)});
    ASSERT_EQ(recent.size(), static_cast<std::size_t>(recentOpens));
    EXPECT_EQ(recent.front(), QStringList{"/logs/9.kss"});
    EXPECT_EQ(recent.back(), QStringList{"/logs/2.kss"});
    recent = withRecentOpen(recent, {"/logs/5.kss"});
    EXPECT_EQ(recent.front(), QStringList{"/logs/5.kss"});
    EXPECT_EQ(std::count(recent.begin(), recent.end(), QStringList{"/logs/5.kss"}), 1);
    EXPECT_EQ(recentOpenText({"/logs/a.kss", "/logs/b.kss", "/logs/c.kss"}), "a.kss and 2 more");
}

TEST_F(WindowTest, ConfIniInTheUserConfigFolderComesFirst) {
    EXPECT_EQ(settingsFilePath(m_dir.filePath("config"), m_dir.path()), m_dir.filePath("conf.ini"));
    QDir(m_dir.path()).mkpath("config");
    writeFile("conf.ini", testing::Bytes{'S', 'C', 'R', 'E', 'E', 'N', 'S', 'H', 'O', 'T', '=', 'Y',
                                         'E', 'S', '\n'});
    writeFile("config/conf.ini", testing::Bytes{'S', 'C', 'R', 'E', 'E', 'N', 'S', 'H', 'O', 'T',
                                                '=', 'N', 'O', '\n'});
    EXPECT_EQ(settingsFilePath(m_dir.filePath("config"), m_dir.path()),
              m_dir.filePath("config/conf.ini"));
    EXPECT_FALSE(window().Command1->isVisibleTo(&window()));
}

TEST(SettingsFile, AUserConfIniThatIsNoRegularFileIsStillTheOneRead) {
    // Passed over, a FIFO or a link to /dev/zero there would hide behind the program's file,
    // and the status line would never say why the user's settings do not hold.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("fifo"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("link"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo/conf.ini")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("link/conf.ini")));
    for (const char* folder : {"fifo", "link"}) {
        SCOPED_TRACE(folder);
        const QString user = dir.filePath(QLatin1String(folder));
        EXPECT_EQ(settingsFilePath(user, dir.path()), user + QStringLiteral("/conf.ini"));
        EXPECT_FALSE(readSettingsLines(settingsFilePath(user, dir.path())).message.isEmpty());
    }
}

TEST(SnapshotFolder, IsThePicturesFolderWhereTheProgramFolderIsReadOnly) {
    EXPECT_EQ(defaultSnapshotFolder("/opt/vesk/bin", true, "/home/op/Pictures"), "/opt/vesk/bin");
    EXPECT_EQ(defaultSnapshotFolder("/usr/bin", false, "/home/op/Pictures"), "/home/op/Pictures");
    EXPECT_EQ(defaultSnapshotFolder("/usr/bin", false, ""), "/usr/bin");
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

TEST(DesktopEntry, PassesFilesAndDeclaresTheLogTypeItsMimeFileDefines) {
    QFile entry(QStringLiteral(VESK_SOURCE_DIR "/ui/vesk-decoder.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split('\n');
    EXPECT_TRUE(lines.contains("Exec=vesk-decoder %F"));
    const auto mime = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith("MimeType=");
    });
    ASSERT_NE(mime, lines.end());
    const QString type = mime->mid(9).section(';', 0, 0);

    QFile xml(QStringLiteral(VESK_SOURCE_DIR "/ui/vesk-decoder-mime.xml"));
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&xml);
    QString declared, glob;
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid) {
        if (!reader.isStartElement())
            continue;
        if (reader.name() == QLatin1String("mime-type"))
            declared = reader.attributes().value("type").toString();
        else if (reader.name() == QLatin1String("glob"))
            glob = reader.attributes().value("pattern").toString();
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(declared, type);
    EXPECT_EQ(glob, "*.kss");
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

TEST_F(WindowTest, ThePolishOfTheWindowAtEverySize) {
    open(QStringList{writeFile("a.kss", numberedLog(300))});
    Form1& w = window();
    EXPECT_TRUE(w.MSChart1->toolTip().isEmpty()) << "no \"graphical value\" over the chart";

    // Menus and the panel in one font size.
    const QFont panel = w.Option1[0]->font();
    EXPECT_EQ(w.menuBar()->font().pointSizeF(), panel.pointSizeF());
    for (const QMenu* menu : w.findChildren<QMenu*>()) {
        SCOPED_TRACE(menu->objectName().toStdString());
        EXPECT_EQ(menu->font().pointSizeF(), panel.pointSizeF());
    }

    // Dialogs are as wide as their titles need.
    for (const char* title :
         {"Connect to KISS Server", "Go to Beacon", "Save Chart As", "VESK Telemetry Decoder"}) {
        QFont bold = QApplication::font();
        bold.setBold(true);
        EXPECT_GT(titleFitWidth(title, QApplication::font()),
                  QFontMetrics(bold).horizontalAdvance(title) + 80)
            << title;
    }

    // The bars/lines box stands below the axis labels, at the designed size and larger, on
    // either axis.
    for (const QSize extra : {QSize(0, 0), QSize(700, 400)}) {
        w.resize(w.minimumSizeHint() + extra);
        QCoreApplication::processEvents();
        for (const bool time : {false, true}) {
            SCOPED_TRACE(time);
            w.MSChart1->setTimeAxis(time);
            w.MSChart1->replot();
            const QRect box(w.MSChart1->mapFrom(w.Frame1, w.Check1->pos()), w.Check1->size());
            const auto* stats = w.MSChart1->findChild<QCPTextElement*>(QStringLiteral("viewStats"));
            ASSERT_NE(stats, nullptr);
            EXPECT_GE(box.top(), stats->outerRect().top()) << "over the axis labels";
            EXPECT_LE(box.bottom(), w.MSChart1->rect().bottom());
            EXPECT_GE(box.left(), w.MSChart1->axisRect()->right()) << "beside the last label";
        }
    }
}

TEST_F(WindowTest, ALargerWindowGivesTheChartFrameTheRoom) {
    open(QStringList{writeFile("a.kss", numberedLog(30))});
    Form1& w = window();
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(w.centralWidget()->size(), QSize(687, 414));
    const QWidget* const widgets[] = {w.Frame2,   w.Label3, w.Frame1, w.MSChart1, w.Check1,
                                      w.Command1, w.Text4,  w.Text2,  w.HScroll1};
    std::vector<QRect> designed;
    for (const QWidget* widget : widgets)
        designed.push_back(widget->geometry());

    w.resize(w.size() + QSize(300, 200));
    QCoreApplication::processEvents();
    ASSERT_EQ(w.centralWidget()->size(), QSize(987, 614));
    // Moved right, moved down, wider, taller; the scroll bar takes a quarter of the width
    // gained (it was a thumb's width on a maximised window), the status line the rest.
    const struct {
        int dx, dy, dw, dh;
    } moves[] = {
        {0, 0, 300, 0}, {300, 0, 0, 0},   {0, 0, 300, 200}, {0, 0, 300, 200},  {300, 200, 0, 0},
        {0, 200, 0, 0}, {0, 200, 225, 0}, {225, 200, 0, 0}, {225, 200, 75, 0},
    };
    for (std::size_t i = 0; i < std::size(widgets); ++i) {
        SCOPED_TRACE(widgets[i]->objectName().toStdString());
        const QRect& d = designed[i];
        EXPECT_EQ(widgets[i]->geometry(), QRect(d.x() + moves[i].dx, d.y() + moves[i].dy,
                                                d.width() + moves[i].dw, d.height() + moves[i].dh));
    }
    w.resize(w.minimumSizeHint());
    QCoreApplication::processEvents();
    for (std::size_t i = 0; i < std::size(widgets); ++i)
        EXPECT_EQ(widgets[i]->geometry(), designed[i]) << widgets[i]->objectName().toStdString();
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

TEST_F(WindowTest, LogsNamedRelativeToTheWorkingFolderAreOpenedByTheirAbsolutePaths) {
    // A desktop or a shell names logs relative to its working folder; the window keeps them
    // absolute, as the dialog's answers are, so the status line, the exports and Recent
    // still find them after the working folder changes.
    const QString log = writeFile("a.kss", numberedLog(5));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    window().openDroppedFiles({QStringLiteral("a.kss")});
    waitForOpen();
    QDir::setCurrent(before);
    Form1& w = window();
    EXPECT_EQ(w.runState().beacons.beaconCount(), 5);
    EXPECT_EQ(w.runState().currentFile, QFileInfo(log).absoluteFilePath().toStdString());
    const QString status = w.Text4->toolTip().isEmpty() ? w.Text4->text() : w.Text4->toolTip();
    EXPECT_EQ(status, testing::readStatus(QFileInfo(log).absoluteFilePath(), 1, 5));
    ASSERT_FALSE(w.options().recent.empty());
    EXPECT_EQ(w.options().recent.front(), QStringList{QFileInfo(log).absoluteFilePath()});
}

} // namespace
} // namespace vesk
