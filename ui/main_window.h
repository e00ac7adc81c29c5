#pragma once

#include "beacon_view.h"
#include "channel_limits.h"
#include "export_files.h"
#include "info_dialog.h"
#include "panel_texts.h"
#include "run_state.h"
#include "store_model.h"
#include "window_options.h"
#include "window_seams.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace vesk {

class ChannelChart;
class LiveController;
struct RecordingReport;
class LogOpener;
class ShareDialog;
class SidsLiveShare;
class StatusLine;
struct WindowAnalysis;

/// Caption of the main window (the three trailing spaces belong to it).
QString windowCaption();
/// The application's title, the caption of its message boxes.
QString applicationTitle();

/// The main window: the channel panel, the chart, the status row and the menus. Its store
/// model owns the run state; the handlers read it, call the logic and write the widgets, and
/// the views follow the model's announcements. An open reads its logs off the window's
/// thread into a fresh store, which replaces the one shown when the read ends.
class Form1 : public QMainWindow {
    Q_OBJECT
public:
    /// `programFolder` holds conf.ini and is the default snapshot folder; empty means the
    /// executable's folder. Seams left empty get the desktop's dialogs.
    explicit Form1(WindowSeams seams = {}, QString programFolder = {}, QWidget* parent = nullptr);
    ~Form1() override;

    const RunState& runState() const { return m_store->state(); }
    const StoreModel& storeModel() const { return *m_store; }

    void resetChannels();
    void showBeacon();
    void HScroll1_Change();
    void Option1_Click(int index);
    void drawChart(int channel);
    void Check1_Click();
    /// Open (main_window_open.cpp): the logs chosen are read while the window goes on; Esc,
    /// closing the window or Exit cancels the read, and the store shown stays as it was.
    void MenuFileOpen_Click();
    void MenuFileExit_Click();
    void WriteCSVFile_Click();
    void WriteTLMFile_Click();
    void Command1_Click();
    void MnuInfo_Click();
    /// Reads dropped logs as if they had been chosen in the open dialog.
    void openDroppedFiles(const QStringList& paths);
    /// Live input (main_window_live.cpp): connect to a KISS TCP server, follow a growing log,
    /// end either; beacons received are appended to the store and shown as they come.
    void MenuFileConnect_Click();
    void MenuFileFollow_Click();
    void MenuFileDisconnect_Click();
    LiveController* liveController() const { return m_live; }
    /// File > Open Recording... (main_window_recording.cpp): a pass's audio decoded by atest
    /// off the window's thread, its beacons then shown as an open's; Esc cancels it.
    void MenuFileOpenRecording_Click();
    /// Analysis (main_window_analysis.cpp): the views of View, the analysis export and the
    /// chart picture of File.
    void MenuViewBeacons_Click();
    void MenuViewLogHealth_Click();
    void MenuViewPasses_Click();
    void MenuViewMergeDuplicates_Click();
    void MenuFileExportBeacons_Click();
    void MenuFileSaveChart_Click();
    /// File > Share Frames (main_window_share.cpp): the frames of the logs shown to a SiDS
    /// server, in a dialog that says what would be sent first.
    void MenuFileShare_Click();
    ShareDialog* shareDialog() const;
    /// The limits of limits.ini, as the panel and the chart judge by them.
    const Limits& limits() const;
    const WindowAnalysis& analysis() const { return *m_analysis; }

    /// View > Time Axis: x in UTC reception time, or beacon by beacon as designed.
    void MenuViewTimeAxis_Click();
    /// View > Go to Beacon: asks for a beacon number or a UTC time and shows that beacon.
    void MenuViewGoTo_Click();
    /// Adds a channel to the plots stacked under the highlighted one, or takes it away
    /// (Ctrl+click on its option button, View > Channels).
    void toggleStackedChannel(int index);
    /// The channels plotted, the highlighted one first.
    std::vector<int> plottedChannels() const;
    /// File > Recent: reads the logs of the index-th last open again.
    void openRecent(int index);
    const WindowOptions& options() const { return m_options; }

    /// The panel's texts as they stand, for the exports.
    const PanelTexts& panelTexts() const { return m_shown.panel; }
    /// The open about box, if any.
    Info* infoBox() const { return m_info; }

    QGroupBox* Frame2;
    std::array<QRadioButton*, channelCount> Option1;
    std::array<QLineEdit*, channelCount> Text1;
    std::array<QLabel*, channelCount - 1> Label2;
    QLabel* Label1;
    QLabel* Label3;
    QGroupBox* Frame1;
    ChannelChart* MSChart1;
    QCheckBox* Check1;
    QPushButton* Command1;
    QLineEdit* Text4;
    QLineEdit* Text2;
    QScrollBar* HScroll1;
    QMenu* MnuFile;
    QAction* MenuFileOpen;
    QAction* MenuFileOpenRecording;
    QAction* MenuFileConnect;
    QAction* MenuFileFollow;
    QAction* MenuFileDisconnect;
    QAction* MenuFileExportBeacons;
    QAction* MenuFileSaveChart;
    QAction* MenuFileShare;
    QAction* MenuFileExit;
    QMenu* MnuSettings;
    QAction* WriteCSVFile;
    QAction* WriteTLMFile;
    QAction* MenuViewBeacons;
    QAction* MenuViewLogHealth;
    QAction* MenuViewPasses;
    QAction* MenuViewMergeDuplicates;
    QAction* MnuInfo;
    QMenu* MnuFileRecent;
    QMenu* MnuView;
    QAction* MenuViewTimeAxis;
    QMenu* MnuViewChannels;
    std::array<QAction*, channelCount> MenuViewChannel;
    QAction* MenuViewGoTo;
    /// The open command's work list, in reading order; kept for a cancelled choice.
    std::vector<std::string> List3;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPanel(QWidget* inside);
    void buildChartFrame(QWidget* inside);
    void buildStatusRow(QWidget* inside);
    void buildMenus();
    void connectControls();
    void Form_Load();
    void setUpOpen();
    void openChosen(const std::optional<QStringList>& answer);
    /// Reads the work list List3; `answer` is the dialog's, kept for File > Recent.
    void startOpen(const std::optional<QStringList>& answer);
    /// Starts the opener on `paths` with `read` (the logs' reader unless given), the busy
    /// cursor on and the progress due; finishOpen takes the result.
    void startRead(std::vector<std::filesystem::path> paths, LogsReader read = {});
    void finishOpen();
    void showOpenProgress();
    void cancelOpen();
    bool opening() const;
    /// An open or a write is under way: commands that would change the store or write a file
    /// wait for it (they are refused).
    bool busy() const { return opening() || m_writing; }
    /// Write CSV File and Write TLM File: `write` streams the file beside the log, telling
    /// the progress it is given; closing or Exit meanwhile waits for the file.
    void writeBesideLog(
        const QString& extension,
        const std::function<ExportResult(const PanelTexts&, const ExportProgress&)>& write);
    void setUpLive();
    void setUpRecording();
    /// The status line after a recording's decode ended (not cancelled).
    void showRecordingOutcome(const RecordingReport& report, const LogOutcome& outcome,
                              const std::string& entry);
    void showLiveBeacons(int first, int last);
    void showLiveStatus(const QString& text);
    /// A live beacon outside a limit: a notice on the status line and in the title, until the
    /// operator uses the window (limitNoticeSeen).
    void noteLimitCrossings(int first, int last);
    void limitNoticeSeen();
    /// The view menu, shortcuts, keys and the options remembered (main_window_view.cpp).
    void setUpView();
    void rememberOptions();
    void fillRecentMenu();
    void noteOpen(const QStringList& logs);
    bool stepByKey(int key);
    /// Up/Down choose the channel before or after, B switches bars/lines, S takes a snapshot.
    bool chooseByKey(int key);
    QString chartCaption(int channel) const;
    void setUpAnalysis();
    void setUpShare();
    std::unique_ptr<SidsLiveShare> makeLiveShare(std::string& error) const;
    /// Colours the panel's values by their limits; part of showing a beacon.
    void showLimits();
    /// Shades the plotted channels' limit ranges; part of drawing the chart.
    void drawLimitBands();

    /// What a refresh brings up to date, in this order. KeepResult leaves a command's result
    /// on the status line (beacons arriving are not the operator using the view).
    enum RefreshPart { ScrollRange = 1, Panel = 2, Chart = 4, Everything = 7, KeepResult = 16 };
    /// The one way the view follows the store: the scroll range and position text, then the
    /// panel model and the widgets showing it, then the chart.
    void refresh(int parts);
    void selectChannel(int index);
    void fitScrollRange();
    void fitPositionText(int count);
    /// How much larger than designed the window's inside is.
    QSize extraSize() const;
    /// How much wider than designed the scroll bar is on a window `extraWidth` wider.
    static int scrollGrowth(int extraWidth);
    void layOut();

    StoreModel* m_store;
    /// What the panel shows; the widgets are written from it and the exports read it.
    BeaconShown m_shown;
    WindowSeams m_seams;
    QString m_programFolder;
    QButtonGroup* m_optionGroup;
    StatusLine* m_status;
    QPointer<Info> m_info;
    LiveController* m_live = nullptr;
    QString m_limitNotice; // a live beacon's limit crossing, not yet seen
    QString m_limitFirst;  // the first of them
    int m_limitCrossings = 0;
    std::unique_ptr<WindowAnalysis> m_analysis;
    QPointer<ShareDialog> m_shareDialog;
    LogOpener* m_opener = nullptr;
    std::vector<std::string> m_openEntries;  // the work list being read
    std::optional<QStringList> m_openAnswer; // the dialog's answer of the open under way
    QTimer m_openProgress;
    std::shared_ptr<RecordingReport> m_recording; // of the recording being decoded
    int m_recordingBaud = 1200;                   // the bit rate chosen last
    bool m_writing = false;
    enum class AfterWrite { Stay, Close, Exit } m_afterWrite = AfterWrite::Stay;
    bool m_centred = false;
    WindowOptions m_options;
    /// Each value box's background inside its limits: grey until a channel is chosen, then
    /// white, the chosen one light yellow.
    std::array<QColor, channelCount> m_boxBase;
    std::vector<int> m_stacked;   // channels plotted under the highlighted one, in index order
    bool m_channelChosen = false; // by the operator, or remembered from an earlier run
};

} // namespace vesk
