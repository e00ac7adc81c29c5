#include "main_window.h"

#include "beacon_file.h"
#include "channel_chart.h"
#include "design_font.h"
#include "export_files.h"
#include "file_names.h"
#include "info_dialog.h"
#include "live_controller.h"
#include "log_opener.h"
#include "log_reader.h"
#include "open_command.h"
#include "read_outcome.h"
#include "settings_file.h"
#include "snapshot.h"
#include "snapshot_command.h"
#include "status_line.h"
#include "window_analysis.h"
#include "write_progress.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>
#include <algorithm>
#include <cassert>
#include <filesystem>
#include <new>
#include <utility>

namespace vesk {

QString windowCaption() {
    return QStringLiteral("VESK (HV27 MP38) Telemetry Beacon Decoder (QZ0ZQ)   ");
}

QString applicationTitle() {
    return QStringLiteral("VESK Telemetry Decoder");
}

namespace {

const QColor windowGrey(240, 240, 240);
const QColor chosenYellow(255, 255, 192);

QFont defaultFont() {
    return designFont(QStringLiteral("MS Sans Serif"), 8.25);
}

QString indexedName(const char* name, int index) {
    return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(index);
}

template <class W>
W* place(QWidget* parent, const QString& name, int left, int top, int width, int height) {
    auto* widget = new W(parent);
    widget->setObjectName(name);
    widget->setGeometry(px(left), px(top), px(width), px(height));
    // Captions of the frames carry their own fonts and colours; the controls inside do not.
    widget->setFont(defaultFont());
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
    widget->setPalette(palette);
    return widget;
}

void setBoxColour(QLineEdit* box, const QColor& colour) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, colour);
    box->setPalette(palette);
}

void setTextColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

QLineEdit* readOnlyBox(QWidget* parent, const QString& name, int left, int top, int width,
                       int height) {
    auto* box = place<QLineEdit>(parent, name, left, top, width, height);
    box->setReadOnly(true);
    setBoxColour(box, windowGrey);
    return box;
}

} // namespace

Form1::Form1(WindowSeams seams, QString programFolder, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      m_store(new StoreModel(this)), m_seams(std::move(seams)),
      m_programFolder(programFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                              : std::move(programFolder)) {
    m_seams = completedSeams(std::move(m_seams), desktopSeams(this));
    if (m_seams.settingsFolder.isEmpty())
        m_seams.settingsFolder = m_programFolder;
    m_boxBase.fill(windowGrey);
    m_opener = new LogOpener(m_seams.readLogs, m_seams.startThread, this);

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(windowCaption());
    setWindowIcon(QIcon(QStringLiteral(":/vesk/vesk-decoder.png")));
    setFont(defaultFont());
    // The menus in the panel's size: popups take the application's font, not the window's.
    QApplication::setFont(defaultFont(), "QMenu");
    QApplication::setFont(defaultFont(), "QMenuBar");
    setAcceptDrops(true);

    auto* inside = new QWidget(this);
    inside->setObjectName(QStringLiteral("inside"));
    // The designed size is the least; a larger or maximised window gives the chart the room.
    inside->setMinimumSize(px(10305), px(6210));
    inside->setAutoFillBackground(true);
    setTextColour(inside, QPalette::Window, windowGrey);
    setCentralWidget(inside);
    inside->installEventFilter(this);

    buildPanel(inside);
    buildChartFrame(inside);
    buildStatusRow(inside);
    buildMenus();
    connectControls();
    setUpOpen();
    setUpLive();
    setUpView();
    setUpRecording();
    Form_Load();
    setUpAnalysis();
    setUpShare();
    Text2->setFocus();
    resize(minimumSizeHint());
}

Form1::~Form1() {
    // A read under way stops, and its thread ends, before anything it might report to goes.
    if (opening())
        QApplication::restoreOverrideCursor();
    delete m_opener;
    delete m_info;
}

void Form1::buildPanel(QWidget* inside) {
    Frame2 = new QGroupBox(QStringLiteral("Beacon"), inside);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setGeometry(px(120), px(120), px(10095), px(1095));
    Frame2->setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    setTextColour(Frame2, QPalette::WindowText, QColor(128, 128, 128));

    constexpr std::array optionLeft{120, 3480, 6840};
    constexpr std::array valueLeft{2040, 5400, 8760};
    constexpr std::array unitLeft{2880, 6240, 9600};
    constexpr std::array rowTop{240, 480, 720};
    m_optionGroup = new QButtonGroup(this);
    for (int i = 0; i < channelCount; ++i) {
        const int column = i % 3, top = rowTop[i / 3];
        Option1[i] = place<QRadioButton>(Frame2, indexedName("Option1", i), optionLeft[column], top,
                                         1815, 255);
        Option1[i]->setText(QStringLiteral("Option1"));
        m_optionGroup->addButton(Option1[i], i);
        Text1[i] = readOnlyBox(Frame2, indexedName("Text1", i), valueLeft[column], top,
                               i == 8 ? 1215 : 735, 285);
        if (i < static_cast<int>(Label2.size()))
            Label2[i] =
                place<QLabel>(Frame2, indexedName("Label2", i), unitLeft[column], top, 375, 255);
    }

    Label1 = place<QLabel>(inside, QStringLiteral("Label1"), 5520, 1320, 1815, 255);
    Label3 = place<QLabel>(inside, QStringLiteral("Label3"), 7560, 1320, 2655, 255);
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label3->setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25, true));
}

void Form1::buildChartFrame(QWidget* inside) {
    Frame1 = new QGroupBox(inside);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(px(120), px(1560), px(10095), px(4095));
    Frame1->setFont(designFont(QStringLiteral("MS Sans Serif"), 9.75, true));

    MSChart1 = place<ChannelChart>(Frame1, QStringLiteral("MSChart1"), 120, 240, 9855, 3735);
    MSChart1->setEmptyText(QStringLiteral(
        "No log is open.\nOpen one with File \u25B8 Open Kissfile (Ctrl+O), drop .kss "
        "files on the window,\nor pick one of File \u25B8 Recent."));
    // Over the chart's lower right corner, as designed; it must paint its own background.
    Check1 = place<QCheckBox>(Frame1, QStringLiteral("Check1"), 9600, 3720, 375, 255);
    Check1->setText(QStringLiteral("B"));
    Check1->setChecked(true);
    Check1->setAutoFillBackground(true);
    // The box is as narrow as designed: the caption keeps closer to the tick to fit in it.
    Check1->setStyleSheet(QStringLiteral("QCheckBox { spacing: 3px; }"));
    setTextColour(Check1, QPalette::Window, windowGrey);
    Check1->raise();
}

void Form1::buildStatusRow(QWidget* inside) {
    Command1 = place<QPushButton>(inside, QStringLiteral("Command1"), 120, 5760, 495, 315);
    Command1->setText(QStringLiteral("S"));
    Text4 = readOnlyBox(inside, QStringLiteral("Text4"), 720, 5760, 6855, 285);
    Text4->setFrame(false);
    m_status = new StatusLine(Text4);
    Text2 = readOnlyBox(inside, QStringLiteral("Text2"), 7800, 5760, 975, 285);
    Text2->setFrame(false);
    Text2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextColour(Text2, QPalette::Text, QApplication::palette().color(QPalette::WindowText));
    HScroll1 = place<QScrollBar>(inside, QStringLiteral("HScroll1"), 8880, 5760, 1335, 375);
    HScroll1->setOrientation(Qt::Horizontal);
    HScroll1->setRange(1, 1);
    HScroll1->setValue(1);
    // Dragging changes nothing until the box is released.
    HScroll1->setTracking(false);
}

void Form1::buildMenus() {
    const auto action = [this](QWidget* owner, const char* name, const QString& caption) {
        auto* item = new QAction(caption, this);
        item->setObjectName(QLatin1String(name));
        owner->addAction(item);
        return item;
    };
    MnuFile = menuBar()->addMenu(QStringLiteral("File"));
    MnuFile->setObjectName(QStringLiteral("MnuFile"));
    MenuFileOpen = action(MnuFile, "MenuFileOpen", QStringLiteral("Open Kissfile"));
    MenuFileExit = action(MnuFile, "MenuFileExit", QStringLiteral("Exit"));
    MnuSettings = menuBar()->addMenu(QStringLiteral("TLM File"));
    MnuSettings->setObjectName(QStringLiteral("MnuSettings"));
    WriteCSVFile = action(MnuSettings, "WriteCSVFile", QStringLiteral("Write CSV File"));
    WriteTLMFile = action(MnuSettings, "WriteTLMFile", QStringLiteral("Write TLM File"));
    MnuInfo = action(menuBar(), "MnuInfo", QStringLiteral("Info"));
}

void Form1::connectControls() {
    connect(m_optionGroup, &QButtonGroup::idClicked, this, &Form1::Option1_Click);
    connect(HScroll1, &QScrollBar::valueChanged, this, &Form1::HScroll1_Change);
    connect(Check1, &QCheckBox::clicked, this, &Form1::Check1_Click);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(MenuFileOpen, &QAction::triggered, this, &Form1::MenuFileOpen_Click);
    connect(MenuFileExit, &QAction::triggered, this, &Form1::MenuFileExit_Click);
    connect(WriteCSVFile, &QAction::triggered, this, &Form1::WriteCSVFile_Click);
    connect(WriteTLMFile, &QAction::triggered, this, &Form1::WriteTLMFile_Click);
    connect(MnuInfo, &QAction::triggered, this, &Form1::MnuInfo_Click);
    connect(MSChart1, &ChannelChart::beaconChosen, HScroll1, &QScrollBar::setValue);
    // The view follows the store model: the chart reads a new store afresh, then the one
    // refresh brings everything up to date; appended beacons extend the chart on their own.
    connect(m_store, &StoreModel::reset, MSChart1, &ChannelChart::storeCleared);
    connect(m_store, &StoreModel::reset, this, [this] { refresh(Everything); });
    connect(m_store, &StoreModel::appended, MSChart1, &ChannelChart::beaconsAppended);
    connect(m_store, &StoreModel::appended, this, &Form1::showLiveBeacons);
}

void Form1::Form_Load() {
    resetChannels();
    const SettingsLines lines =
        readSettingsLines(settingsFilePath(m_seams.userConfigFolder, m_seams.settingsFolder));
    const bool ownFolder = !m_seams.programInstalled && QFileInfo(m_programFolder).isWritable();
    const StartupSettings settings = parseSettings(
        lines.lines, defaultSnapshotFolder(m_programFolder, ownFolder, m_seams.picturesFolder));
    m_store->setImageFolder(nativeFileName(settings.imageFolder));
    m_store->setStation(stationName(settings.station.toStdString()));
    Command1->setVisible(settings.screenshotShown);
    // A settings file that was not read, or not whole, says so until the first open.
    if (!lines.message.isEmpty())
        m_status->setLasting(lines.message, StatusKind::Warning);
}

void Form1::resetChannels() {
    // The store is an open's to replace (it reads into a fresh one, without a time carried
    // in, as a run of the tool does): here only the panel's captions.
    for (int i = 0; i < channelCount; ++i)
        Option1[i]->setText(m_shown.panel.captions[i]);
    for (int i = 1; i < static_cast<int>(Label2.size()); ++i)
        Label2[i]->setText(m_shown.panel.units[i]);
}

void Form1::refresh(int parts) {
    // Using the view brings the lasting status text back over a command's result.
    if (!(parts & KeepResult))
        m_status->endTransient();
    if (parts & ScrollRange)
        fitScrollRange();
    if (parts & Panel)
        showBeacon();
    if (parts & Chart)
        drawChart(m_store->state().selectedChannel);
}

void Form1::fitScrollRange() {
    const int count = m_store->beaconCount();
    {
        // The range moves the position down at most; the panel follows in this refresh.
        const QSignalBlocker quiet(HScroll1);
        HScroll1->setMaximum(std::max(count, HScroll1->minimum()));
    }
    fitPositionText(count);
    Text2->setText(positionText(HScroll1->value(), count));
}

void Form1::fitPositionText(int count) {
    // Grows to the left over the status line when the designed width cannot hold the count.
    constexpr int designedWidth = px(975), gap = px(7800 - 720 - 6855);
    const int needed =
        Text2->fontMetrics().horizontalAdvance(widestPositionText(count, Text2->fontMetrics())) + 8;
    const int width = std::max(designedWidth, needed);
    // On a window larger than designed the row follows the right and bottom edges, left of the
    // scroll bar as it grows.
    const QSize extra = extraSize();
    const int top = px(5760) + extra.height();
    const int right = px(7800) + px(975) + extra.width() - scrollGrowth(extra.width());
    Text2->setGeometry(right - width, top, width, Text2->height());
    Text4->setGeometry(Text4->x(), top,
                       std::min(px(6855) + extra.width() - scrollGrowth(extra.width()),
                                right - width - gap - Text4->x()),
                       Text4->height());
}

int Form1::scrollGrowth(int extraWidth) {
    return extraWidth / 4;
}

QSize Form1::extraSize() const {
    const QWidget* inside = centralWidget();
    if (!inside)
        return {0, 0};
    return {std::max(0, inside->width() - px(10305)), std::max(0, inside->height() - px(6210))};
}

void Form1::layOut() {
    // At the designed size every control is where the design puts it; beyond it the chart
    // frame takes the extra room, and the rows above and below keep their heights.
    const QSize extra = extraSize();
    const int dx = extra.width(), dy = extra.height();
    Frame2->setGeometry(px(120), px(120), px(10095) + dx, px(1095));
    Label3->move(px(7560) + dx, px(1320));
    Frame1->setGeometry(px(120), px(1560), px(10095) + dx, px(4095) + dy);
    MSChart1->setGeometry(px(120), px(240), px(9855) + dx, px(3735) + dy);
    Check1->move(px(9600) + dx, px(3720) + dy);
    Command1->move(px(120), px(5760) + dy);
    // The scroll bar takes a quarter of the extra width: on a wide window a step is a short
    // move of the mouse no more.
    HScroll1->setGeometry(px(8880) + dx - scrollGrowth(dx), px(5760) + dy,
                          px(1335) + scrollGrowth(dx), px(375));
    fitPositionText(m_store->beaconCount());
}

void Form1::showBeacon() {
    m_shown = beaconShown(m_store->beacons(), HScroll1->value(), QLocale());
    for (int i = 0; i < channelCount; ++i)
        Text1[i]->setText(m_shown.panel.values[i]);
    Label1->setText(m_shown.path);
    Label3->setText(m_shown.stamp);
    showLimits();
    // No beacon at the position (an empty store): no marker.
    MSChart1->setMarker(m_store->beaconCount() > 0 ? HScroll1->value() : 0);
}

void Form1::HScroll1_Change() {
    refresh(ScrollRange | Panel);
}

void Form1::selectChannel(int index) {
    assert(index >= 0 && index < channelCount);
    m_store->setSelectedChannel(index);
    const QString& unit = m_shown.panel.units[index];
    const QString& caption = m_shown.panel.captions[index];
    Frame1->setTitle(unit.isEmpty() ? caption : caption + QStringLiteral(" (") + unit + ')');
    // An exclusive group refuses to clear its chosen button.
    m_optionGroup->setExclusive(false);
    for (int i = 0; i < channelCount; ++i) {
        m_boxBase[static_cast<std::size_t>(i)] = i == index ? chosenYellow : QColor(Qt::white);
        setBoxColour(Text1[i], m_boxBase[static_cast<std::size_t>(i)]);
        if (i != index)
            Option1[i]->setChecked(false);
    }
    m_optionGroup->setExclusive(true);
    showLimits(); // an out-of-limit value keeps its mark
}

void Form1::Option1_Click(int index) {
    selectChannel(index);
    m_channelChosen = true;
    for (int i = 0; i < channelCount; ++i)
        MenuViewChannel[i]->setChecked(
            i == index || std::find(m_stacked.begin(), m_stacked.end(), i) != m_stacked.end());
    refresh(Panel | Chart);
    rememberOptions();
}

void Form1::drawChart(int channel) {
    const ChartStyle style =
        Check1->isChecked() ? ChartStyle{ChartType::Bars, 1} : ChartStyle{ChartType::Lines, 30};
    std::vector<int> channels{channel};
    for (const int stacked : m_stacked)
        if (stacked != channel)
            channels.push_back(stacked);
    if (m_analysis)
        MSChart1->setPassStarts(m_analysis->views->passStarts());
    MSChart1->plotChannels(m_store->beacons(), channels, style);
    // The time axis leaves out beacons without a time, and says how many.
    if (m_channelChosen || m_store->beaconCount() > 0)
        Frame1->setTitle(chartCaption(channel));
    drawLimitBands();
}

void Form1::Check1_Click() {
    refresh(Chart);
    rememberOptions();
}

void Form1::MenuFileExit_Click() {
    if (m_writing) { // the file is finished first; a half file is never left
        m_afterWrite = AfterWrite::Exit;
        return;
    }
    cancelOpen();
    QCoreApplication::quit();
}

void Form1::WriteCSVFile_Click() {
    writeBesideLog(QStringLiteral("csv"),
                   [this](const PanelTexts& panel, const ExportProgress& progress) {
                       return writeCsvFile(m_store->state(), panel, QLocale(), progress);
                   });
}

void Form1::WriteTLMFile_Click() {
    writeBesideLog(QStringLiteral("tlm"),
                   [this](const PanelTexts& panel, const ExportProgress& progress) {
                       return writeTlmFile(m_store->state(), panel, progress);
                   });
}

void Form1::writeBesideLog(
    const QString& extension,
    const std::function<ExportResult(const PanelTexts&, const ExportProgress&)>& write) {
    if (busy())
        return;
    ExportResult result;
    {
        m_writing = true;
        const struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{m_writing};
        const LiveHold liveWaits(*m_live); // the store stays as it is until the file is written
        // A copy: the operator may scroll while the file is written.
        const PanelTexts panel = panelTexts();
        const QString path = exportPath(fileNameText(m_store->state().currentFile), extension);
        result = write(panel, writeProgress(*m_status, path, m_seams.writeProgressAfter));
    }
    m_status->showTransient(result.status, result.written ? StatusKind::Normal : StatusKind::Error);
    const AfterWrite after = std::exchange(m_afterWrite, AfterWrite::Stay);
    if (after == AfterWrite::Exit)
        MenuFileExit_Click();
    else if (after == AfterWrite::Close)
        close();
}

void Form1::Command1_Click() {
    if (busy())
        return;
    SnapshotScene scene;
    scene.inside = centralWidget();
    scene.check1 = Check1;
    scene.command1 = Command1;
    scene.state = &m_store->state();
    scene.converterProgram = findConverter(m_programFolder);
    scene.setStatus = [this](const QString& text, StatusKind kind) {
        m_status->showTransient(text, kind);
    };
    takeSnapshot(scene, m_seams);
}

void Form1::MnuInfo_Click() {
    if (!m_info) {
        m_info = new Info;
        // Closing discards the box, so the next opening builds it afresh.
        m_info->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_info->show();
    m_info->raise();
    m_info->activateWindow();
}

void Form1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_centred && screen()) {
        m_centred = true;
        // Where the operator left it last time, else centred as designed.
        if (m_options.geometry.isEmpty() || !restoreGeometry(m_options.geometry))
            move(screen()->availableGeometry().center() - frameGeometry().center() + pos());
    }
}

void Form1::closeEvent(QCloseEvent* event) {
    if (m_writing) { // closed once the file is written
        if (m_afterWrite == AfterWrite::Stay)
            m_afterWrite = AfterWrite::Close;
        event->ignore();
        return;
    }
    // The title bar's close box and Alt+F4 cancel an open as Exit does.
    cancelOpen();
    m_options.geometry = saveGeometry();
    rememberOptions();
    QMainWindow::closeEvent(event);
}

namespace {

// Logs are taken as copies: a source that honoured a move would delete the log it dropped.
bool acceptAsCopy(QDropEvent* event) {
    if (!(event->possibleActions() & Qt::CopyAction))
        return false;
    const QList<QUrl> urls = event->mimeData()->urls();
    if (std::none_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); }))
        return false;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

} // namespace

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    if (!busy())
        acceptAsCopy(event);
}

void Form1::dragMoveEvent(QDragMoveEvent* event) {
    if (!busy())
        acceptAsCopy(event);
}

void Form1::dropEvent(QDropEvent* event) {
    if (busy() || !acceptAsCopy(event))
        return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    openDroppedFiles(paths);
}

} // namespace vesk
