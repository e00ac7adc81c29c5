#include "snapshot_command.h"

#include "file_names.h"
#include "snapshot.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <vector>

namespace vesk {

namespace {

// Takes what only the operator's interaction puts on the screen (the two controls, the
// focus frame, selected text) out of the picture, and puts it back however the command ends.
class CleanPicture {
public:
    CleanPicture(const SnapshotScene& scene) : m_scene(scene) {
        // Before hiding: a hidden focused button would hand its focus, and frame, on.
        QWidget* focused = QApplication::focusWidget();
        if (focused && scene.inside->isAncestorOf(focused)) {
            m_focused = focused;
            focused->clearFocus();
        }
        for (QLineEdit* box : scene.inside->findChildren<QLineEdit*>()) {
            if (!box->hasSelectedText())
                continue;
            m_selections.push_back({box, box->selectionStart(), box->selectionLength()});
            box->deselect();
        }
        scene.check1->hide();
        scene.command1->hide();
    }
    ~CleanPicture() {
        m_scene.check1->show();
        m_scene.command1->show();
        for (const Selection& s : m_selections)
            if (s.box)
                s.box->setSelection(s.start, s.length);
        if (m_focused)
            m_focused->setFocus(Qt::OtherFocusReason);
    }
    CleanPicture(const CleanPicture&) = delete;
    CleanPicture& operator=(const CleanPicture&) = delete;

private:
    struct Selection {
        QPointer<QLineEdit> box;
        int start, length;
    };
    const SnapshotScene& m_scene;
    QPointer<QWidget> m_focused;
    std::vector<Selection> m_selections;
};

} // namespace

QString converterMissingText(const QString& bitmapPath) {
    return QStringLiteral("nconvert not found beside vesk-decoder; the picture was kept as ") +
           bitmapPath;
}

void takeSnapshot(const SnapshotScene& scene, const WindowSeams& seams) {
    const RunState& state = *scene.state;
    if (state.currentFile.empty()) {
        scene.setStatus(QStringLiteral("snapshot not taken: no input file"), StatusKind::Error);
        return;
    }
    const QString bitmap = snapshotBitmapPath(snapshotFolder(fileNameText(state.imageFolder)),
                                              fileNameText(state.currentFile));
    {
        const CleanPicture clean(scene);
        QCoreApplication::processEvents();
        const QImage picture = scene.inside->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (const auto failure = saveSnapshotBitmap(picture, bitmap, state)) {
            scene.setStatus(*failure, StatusKind::Error);
            return;
        }
        scene.setStatus(bitmap + QStringLiteral(" saved"), StatusKind::Normal);
    }

    QWidget* const window = scene.inside->window();
    const auto notFound = [showWarning = seams.showWarning, window, bitmap] {
        showWarning(window, QStringLiteral("Error"), converterMissingText(bitmap));
    };
    if (scene.converterProgram.isEmpty() || !seams.startProcess) {
        notFound();
        return;
    }
    const QString png = snapshotPngPath(bitmap);
    seams.startProcess(
        scene.converterProgram, converterArguments(bitmap),
        [notFound, setStatus = scene.setStatus, bitmap, png](ProcessOutcome outcome) {
            std::error_code ec;
            if (!outcome.started)
                notFound();
            else if (outcome.succeeded && std::filesystem::is_regular_file(nativePath(png), ec))
                setStatus(png + QStringLiteral(" converted and saved"), StatusKind::Normal);
            else if (std::filesystem::exists(nativePath(bitmap), ec))
                setStatus(png + QStringLiteral(" not converted: nconvert failed; ") + bitmap +
                              QStringLiteral(" is kept"),
                          StatusKind::Error);
            else
                setStatus(png + QStringLiteral(" not converted: nconvert failed"),
                          StatusKind::Error);
        });
}

} // namespace vesk
