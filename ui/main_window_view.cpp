// The main window's view conveniences: the View menu (time axis, stacked channels, go to),
// keys and shortcuts, File > Recent, and the options it remembers between runs.

#include "channel_chart.h"
#include "go_to_beacon.h"
#include "main_window.h"
#include "status_line.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextEdit>
#include <algorithm>

namespace vesk {

namespace {

// Keys go to a widget the operator types into; everywhere else they move through the beacons.
bool takesTyping(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    return qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

} // namespace

void Form1::setUpView() {
    m_options = loadWindowOptions(m_seams.optionsFile);
    *m_seams.dialogFolder = m_options.lastFolder;

    // Mnemonics on every menu and item, and the usual shortcuts.
    MnuFile->setTitle(QStringLiteral("&File"));
    MenuFileOpen->setText(QStringLiteral("&Open Kissfile"));
    MenuFileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    MenuFileExit->setText(QStringLiteral("E&xit"));
    MenuFileExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    MenuFileConnect->setText(QStringLiteral("&Connect to KISS Server..."));
    MenuFileFollow->setText(QStringLiteral("&Follow Kissfile..."));
    MenuFileDisconnect->setText(QStringLiteral("&Disconnect"));
    MnuSettings->setTitle(QStringLiteral("&TLM File"));
    WriteCSVFile->setText(QStringLiteral("Write &CSV File"));
    WriteCSVFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    WriteTLMFile->setText(QStringLiteral("Write &TLM File"));
    WriteTLMFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    MnuInfo->setText(QStringLiteral("&Info"));
    MnuInfo->setShortcut(QKeySequence(Qt::Key_F1));
    Command1->setShortcut(QKeySequence(Qt::Key_F12));

    MnuFileRecent = new QMenu(QStringLiteral("&Recent"), this);
    MnuFileRecent->setObjectName(QStringLiteral("MnuFileRecent"));
    MnuFile->insertMenu(MenuFileConnect, MnuFileRecent);
    fillRecentMenu();

    // After Info, which keeps its place as the third.
    MnuView = menuBar()->addMenu(QStringLiteral("&View"));
    MnuView->setObjectName(QStringLiteral("MnuView"));
    MenuViewTimeAxis = MnuView->addAction(QStringLiteral("&Time Axis"));
    MenuViewTimeAxis->setObjectName(QStringLiteral("MenuViewTimeAxis"));
    MenuViewTimeAxis->setCheckable(true);
    MnuViewChannels = MnuView->addMenu(QStringLiteral("&Channels"));
    MnuViewChannels->setObjectName(QStringLiteral("MnuViewChannels"));
    for (int i = 0; i < channelCount; ++i) {
        // The channel numbers as mnemonics (the captions share their letters); --plot takes them.
        MenuViewChannel[i] = MnuViewChannels->addAction(
            QStringLiteral("&%1 %2").arg(i).arg(m_shown.panel.captions[i]));
        MenuViewChannel[i]->setObjectName(QStringLiteral("MenuViewChannel_%1").arg(i));
        MenuViewChannel[i]->setCheckable(true);
        connect(MenuViewChannel[i], &QAction::triggered, this,
                [this, i] { toggleStackedChannel(i); });
    }
    MnuView->addSeparator();
    MenuViewGoTo = MnuView->addAction(QStringLiteral("&Go to Beacon..."));
    MenuViewGoTo->setObjectName(QStringLiteral("MenuViewGoTo"));
    MenuViewGoTo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    connect(MenuViewTimeAxis, &QAction::triggered, this, &Form1::MenuViewTimeAxis_Click);
    connect(MenuViewGoTo, &QAction::triggered, this, &Form1::MenuViewGoTo_Click);

    // The boxes only show values: Tab passes them by.
    for (QLineEdit* box : Text1)
        box->setFocusPolicy(Qt::ClickFocus);
    Text2->setFocusPolicy(Qt::ClickFocus);
    Text4->setFocusPolicy(Qt::ClickFocus);

    for (QRadioButton* button : Option1)
        button->installEventFilter(this);
    qApp->installEventFilter(this);

    // What the operator chose in an earlier run.
    Check1->setChecked(m_options.bars);
    MenuViewTimeAxis->setChecked(m_options.timeAxis);
    MSChart1->setTimeAxis(m_options.timeAxis);
    if (!m_options.channels.empty()) {
        m_channelChosen = true;
        m_store->setSelectedChannel(m_options.channels.front());
        m_stacked.assign(m_options.channels.begin() + 1, m_options.channels.end());
        std::sort(m_stacked.begin(), m_stacked.end());
    }
    for (int i = 0; i < channelCount; ++i)
        MenuViewChannel[i]->setChecked(i == m_store->state().selectedChannel && m_channelChosen);
    for (const int channel : m_stacked)
        MenuViewChannel[channel]->setChecked(true);
}

std::vector<int> Form1::plottedChannels() const {
    const int selected = m_store->state().selectedChannel;
    std::vector<int> channels{selected};
    for (const int channel : m_stacked)
        if (channel != selected)
            channels.push_back(channel);
    return channels;
}

void Form1::toggleStackedChannel(int index) {
    assert(index >= 0 && index < channelCount);
    const int selected = m_store->state().selectedChannel;
    if (index == selected && m_channelChosen) {
        // The highlighted channel stays plotted: its button chooses it.
        MenuViewChannel[index]->setChecked(true);
        return;
    }
    const auto at = std::find(m_stacked.begin(), m_stacked.end(), index);
    const bool adding = at == m_stacked.end();
    if (adding)
        m_stacked.insert(std::upper_bound(m_stacked.begin(), m_stacked.end(), index), index);
    else
        m_stacked.erase(at);
    MenuViewChannel[index]->setChecked(adding);
    // Stacking is a choice: the highlighted channel stays chosen through the next open.
    m_channelChosen = true;
    MenuViewChannel[selected]->setChecked(true);
    refresh(Chart);
    rememberOptions();
}

void Form1::MenuViewTimeAxis_Click() {
    MSChart1->setTimeAxis(MenuViewTimeAxis->isChecked());
    refresh(Chart);
    rememberOptions();
}

void Form1::MenuViewGoTo_Click() {
    const int shown = HScroll1->value();
    const std::optional<QString> answer =
        m_seams.askText(this, QStringLiteral("Go to Beacon"),
                        goToQuestion(m_store->beacons(), shown, MSChart1->summary().timeSpan()));
    if (!answer)
        return;
    const GoToTarget target = goToTarget(m_store->beacons(), *answer, shown);
    if (target.position == 0) {
        m_status->showTransient(target.error, StatusKind::Error);
        return;
    }
    HScroll1->setValue(target.position);
}

QString Form1::chartCaption(int channel) const {
    const QString& unit = m_shown.panel.units[channel];
    const QString& caption = m_shown.panel.captions[channel];
    QString text = unit.isEmpty() ? caption : caption + QStringLiteral(" (") + unit + ')';
    if (const int hidden = MSChart1->beaconsWithoutTime(); hidden > 0)
        text += QStringLiteral(" - %1 beacon%2 without time not shown")
                    .arg(hidden)
                    .arg(hidden == 1 ? "" : "s");
    return text;
}

bool Form1::stepByKey(int key) {
    const int value = HScroll1->value();
    switch (key) {
    case Qt::Key_Left:
        HScroll1->setValue(value - 1);
        return true;
    case Qt::Key_Right:
        HScroll1->setValue(value + 1);
        return true;
    case Qt::Key_PageUp:
        HScroll1->setValue(value - 10);
        return true;
    case Qt::Key_PageDown:
        HScroll1->setValue(value + 10);
        return true;
    case Qt::Key_Home:
        HScroll1->setValue(HScroll1->minimum());
        return true;
    case Qt::Key_End:
        HScroll1->setValue(HScroll1->maximum());
        return true;
    default:
        return false;
    }
}

bool Form1::chooseByKey(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Through all nine channels in their order, round; the button chosen takes the focus,
        // so the choice shows where the keys are.
        const int step = key == Qt::Key_Down ? 1 : channelCount - 1;
        QRadioButton* next = Option1[(m_store->state().selectedChannel + step) % channelCount];
        next->setFocus(Qt::TabFocusReason);
        next->click();
        return true;
    }
    case Qt::Key_B: // the bars/lines box's caption
        Check1->click();
        return true;
    case Qt::Key_S: // the snapshot button's caption, while it is shown
        if (!Command1->isVisible())
            return false;
        Command1->click();
        return true;
    default:
        return false;
    }
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize && watched == centralWidget())
        layOut();
    if (type == QEvent::ShortcutOverride) {
        // A box that only shows a value edits nothing: a key that is also one of the window's
        // commands goes to the command (X11 gives line edits Ctrl+E, end of line, and the
        // position box has the focus from the start).
        const auto* box = qobject_cast<const QLineEdit*>(watched);
        if (box && box->isReadOnly() && box->window() == this) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            const QKeySequence pressed(key->keyCombination());
            const QList<QAction*> actions = findChildren<QAction*>();
            const bool command = std::any_of(actions.begin(), actions.end(), [&](QAction* a) {
                return a->isEnabled() && a->shortcutContext() == Qt::WindowShortcut &&
                       a->shortcut() == pressed;
            });
            if (command) {
                event->ignore();
                return true;
            }
        }
    }
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
         type == QEvent::MouseButtonDblClick)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto button = std::find(Option1.begin(), Option1.end(), watched);
        if (button != Option1.end() && mouse->button() == Qt::LeftButton &&
            (mouse->modifiers() & Qt::ControlModifier)) {
            // Ctrl+click stacks the channel under the highlighted one, which stays chosen.
            if (type == QEvent::MouseButtonRelease)
                toggleStackedChannel(static_cast<int>(button - Option1.begin()));
            return true;
        }
    }
    if ((type == QEvent::KeyPress || type == QEvent::MouseButtonPress) && !m_limitNotice.isEmpty())
        if (const auto* widget = qobject_cast<QWidget*>(watched);
            widget && widget->window() == this)
            limitNoticeSeen(); // the operator is at the window
    if (type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // Esc anywhere in the window cancels an open; the store shown stays.
        if (widget && widget->window() == this && key->key() == Qt::Key_Escape && opening()) {
            cancelOpen();
            return true;
        }
        const QWidget* focus = QApplication::focusWidget();
        // A held B or S is one switch, one snapshot.
        const bool heldLetter =
            key->isAutoRepeat() && (key->key() == Qt::Key_B || key->key() == Qt::Key_S);
        if (widget && widget->window() == this && !takesTyping(focus) && !heldLetter &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            (stepByKey(key->key()) || chooseByKey(key->key())))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void Form1::rememberOptions() {
    m_options.channels = m_channelChosen ? plottedChannels() : std::vector<int>{};
    m_options.bars = Check1->isChecked();
    m_options.timeAxis = MenuViewTimeAxis->isChecked();
    saveWindowOptions(m_seams.optionsFile, m_options);
}

void Form1::noteOpen(const QStringList& logs) {
    if (logs.isEmpty())
        return;
    QStringList absolute;
    for (const QString& log : logs)
        absolute << QFileInfo(log).absoluteFilePath();
    m_options.recent = withRecentOpen(m_options.recent, absolute);
    m_options.lastFolder = QFileInfo(logs.front()).absolutePath();
    *m_seams.dialogFolder = m_options.lastFolder;
    fillRecentMenu();
    rememberOptions();
}

void Form1::fillRecentMenu() {
    MnuFileRecent->clear();
    for (std::size_t i = 0; i < m_options.recent.size(); ++i) {
        QAction* item = MnuFileRecent->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(recentOpenText(m_options.recent[i])));
        item->setToolTip(m_options.recent[i].join('\n'));
        connect(item, &QAction::triggered, this, [this, i] { openRecent(static_cast<int>(i)); });
    }
    MnuFileRecent->setEnabled(!m_options.recent.empty());
}

void Form1::openRecent(int index) {
    if (index < 0 || index >= static_cast<int>(m_options.recent.size()))
        return;
    // A copy: the open rewrites the list.
    const QStringList logs = m_options.recent[static_cast<std::size_t>(index)];
    openDroppedFiles(logs);
}

} // namespace vesk
