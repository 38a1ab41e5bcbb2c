/*
 * Runs the player's play list and record list as tree widgets on the main window: adding files
 * from a dialog or a drop, loading and saving the play list as M3U, deleting and reordering rows,
 * and copying play-list rows into the record list. Each row keeps its Windows path as key, its
 * length in milliseconds as tag and its icon number in item roles, and UpdateListState rebuilds
 * the time labels and button availability from them after each change. The window's "tag" property
 * "wait" marks the player busy. One event filter on both lists and their viewports routes focus,
 * keys, mouse drags and drops.
 */
#include "player/core/lists.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/fs/fs.h"
#include "platform/mci/mci.h"
#include "platform/ui/ui.h"
#include "player/core/decoder_link.h"
#include "player/core/m3u.h"
#include "player/playback/kit/audio_file.h"
#include "player/playback/shell/image_button.h"
#include "player/playback/shell/main_window.h"

namespace lumetra {
namespace {

// Names of the two lists as stored in the "imgLists" tag; active() compares them ignoring case.
constexpr char kPlayListName[] = "LVPLAYLIST";
constexpr char kRecordListName[] = "LVRECORDLIST";
// The drag's data is only this marker format; the dragged rows travel in dragIndexes_.
constexpr char kRowsMime[] = "application/x-lumetra-play-list-rows";
constexpr int kMaxTracks = 99;
// Limit on the size answerSize computes for a multiple selection from the open dialog.
constexpr int kDialogBufferChars = 32767;
// Dividing by kTwipsPerPixel makes the drag threshold 500 / 15 = 33 pixels in integer arithmetic.
constexpr int kDragDistanceTwips = 500;
constexpr int kTwipsPerPixel = 15;
const QColor kPlainText = Qt::white;

std::string text(const QString& s) { return s.toStdString(); }

int32_t message(const std::string& body, uint32_t type, const char* title = kApplicationTitle) {
    return vexa::ui::messageBox(body, title, type);
}

// False also when the Windows path has no host form.
bool fileExists(const QString& windowsPath) {
    const auto host = vexa::fs::toHost(text(windowsPath));
    return host && std::filesystem::is_regular_file(*host);
}

// With no backslash lastIndexOf gives -1 and the whole path comes back; "C:\m\a.wav" gives
// "a.wav".
QString nameOf(const QString& path) { return path.mid(path.lastIndexOf('\\') + 1); }

// Icon 1 marks the playing row, 2 a play-list file and 3 a record-list row; numbers outside 1 to 3
// are clamped, so 0 shows the playing icon.
QPixmap listIcon(int number) {
    const SkinPicture pictures[] = {SkinPicture::ListIconPlaying, SkinPicture::ListIconFile,
                                    SkinPicture::ListIconRecord};
    return Skin::picture(pictures[std::clamp(number, 1, 3) - 1], 2.0);
}

QString key(const QTreeWidgetItem* item) { return item->data(0, kKeyRole).toString(); }

// Linear search by exact key; the first match wins and null means the key is absent.
QTreeWidgetItem* findKey(QTreeWidget* list, const QString& wanted) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (key(list->topLevelItem(i)) == wanted) return list->topLevelItem(i);
    }
    return nullptr;
}

// Returns null when the key is already in the list, so a path appears at most once under the same
// key; callers skip a null item.
QTreeWidgetItem* newItem(QTreeWidget* list, const QString& itemKey, const QString& name, int icon) {
    if (findKey(list, itemKey)) return nullptr;
    auto* item = new QTreeWidgetItem(list, {name, QString()});
    item->setData(0, kKeyRole, itemKey);
    item->setData(0, kSmallIconRole, icon);
    item->setIcon(0, listIcon(icon));
    item->setForeground(0, kPlainText);
    item->setForeground(1, kPlainText);
    return item;
}

void setTooltip(QTreeWidgetItem* item, const QString& tip) {
    item->setToolTip(0, tip);
    item->setToolTip(1, tip);
}

// The tag may be a number (measured) or text (from a file); an invalid or empty tag leaves the
// length column blank.
void setLength(QTreeWidgetItem* item, const QVariant& tag) {
    item->setData(0, kTagRole, tag);
    item->setText(1, tag.isValid() && !tag.toString().isEmpty() ? TimeText(tag.toLongLong())
                                                                 : QString());
}

// The sum of the tags of all items, or of the selected ones, in milliseconds.
qint64 sumOfTags(QTreeWidget* list, bool selectedOnly) {
    // A tag that is missing or not numeric adds 0.
    qint64 sum = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        if (!selectedOnly || item->isSelected()) sum += item->data(0, kTagRole).toLongLong();
    }
    return sum;
}

// Zero-based row numbers in list order.
QList<int> selectedRows(QTreeWidget* list) {
    QList<int> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->isSelected()) rows.append(i);
    }
    return rows;
}

// The size of the multiple-selection answer of the system's dialog: the folder, NUL, then each
// name and NUL, ending with a second NUL.
int answerSize(const QStringList& paths) {
    // One file: the full path and its NUL.
    if (paths.size() == 1) return paths.front().size() + 1;
    // Folder length plus one NUL after it and the closing NUL; for "C:\m\a.wav" and "C:\m\b.mp3"
    // this is 4 + 2, then 6 for each name, 18 in all.
    int size = paths.front().left(paths.front().lastIndexOf('\\')).size() + 2;
    for (const QString& path : paths) size += nameOf(path).size() + 1;
    return size;
}

// Turns a host path from the dialog or a drop into the Windows form the lists use as keys.
QString windowsForm(const QString& hostPath) {
    return QString::fromStdString(vexa::fs::toHostDrive(std::filesystem::path(hostPath.toStdString())));
}

// The leading number of an MCI answer; nothing when there is none.
std::optional<int> leadingNumber(const std::string& answer) {
    size_t digits = 0;
    while (digits < answer.size() && std::isdigit(static_cast<unsigned char>(answer[digits]))) {
        ++digits;
    }
    // At most nine digits, so std::stoi cannot overflow; "44100" gives 44100, an answer starting
    // with a non-digit gives nothing.
    if (digits == 0 || digits > 9) return std::nullopt;
    return std::stoi(answer.substr(0, digits));
}

// Whether the file is CD audio: 16 bits, 2 channels, 44100 samples a second.
bool isCdAudio(const QString& path, bool mustExist) {
    // MP3 files are taken as CD audio without any MCI check; mustExist only adds an existence
    // test.
    if (path.endsWith(QLatin1String(".MP3"), Qt::CaseInsensitive)) {
        return !mustExist || fileExists(path);
    }
    const std::string shortForm = vexa::fs::shortPath(text(path));
    // A file MCI cannot open as wave audio is rejected, and no close is sent for it.
    if (vexa::mci::sendString("open waveaudio!" + shortForm + " alias sound") != 0) return false;
    const char* items[] = {"bitspersample", "channels", "samplespersec"};
    const int wanted[] = {16, 2, 44100};
    bool matches = true;
    // Stops at the first value that differs or fails, so a 22050 Hz stereo 16-bit file fails on
    // the third query.
    for (int i = 0; i < 3 && matches; ++i) {
        std::string answer;
        const uint32_t error = vexa::mci::sendString(std::string("status sound ") + items[i], &answer);
        matches = error == 0 && leadingNumber(answer) == wanted[i];
    }
    // The alias is closed on each path after a successful open, so the next check can reuse
    // "sound".
    vexa::mci::sendString("close sound");
    return matches;
}

// Exchanges the first selected item with its neighbour; the moved item stays selected.
void exchangeWithNeighbour(QTreeWidget* list, int step) {
    // Only the first selected row moves; step -1 moves it up, +1 down, and a move past either end
    // does nothing.
    const QList<int> rows = selectedRows(list);
    if (rows.isEmpty()) return;
    const int from = rows.front();
    const int to = from + step;
    if (to < 0 || to >= list->topLevelItemCount()) return;
    // Taking and reinserting keeps the same item object, so its key, roles and icon travel with
    // it.
    QTreeWidgetItem* moved = list->takeTopLevelItem(from);
    list->insertTopLevelItem(to, moved);
    for (int row : {from, to}) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        // Rewrites the tags of both touched rows as text; the sums still read them through
        // toLongLong.
        item->setData(0, kTagRole, item->data(0, kTagRole).toString());
    }
    list->clearSelection();
    moved->setSelected(true);
    list->scrollToItem(moved);
}

}  // namespace

QString TimeText(qint64 milliseconds) {
    // Negative values count as zero, and minutes are not folded into hours: 125000 gives "2:05",
    // 3600000 gives "60:00".
    const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

ListDialogs desktopDialogs(QWidget* parent) {
    ListDialogs dialogs;
    // Returns nothing on cancel; otherwise every chosen host path is converted to its Windows
    // form.
    dialogs.openAudioFiles = [parent]() -> std::optional<QStringList> {
        const QStringList files = QFileDialog::getOpenFileNames(
            parent, QStringLiteral("Open Audio File..."), {},
            QStringLiteral("Audio Files (*.mp3 *.wav)"));
        if (files.isEmpty()) return std::nullopt;
        QStringList paths;
        for (const QString& file : files) paths << windowsForm(file);
        return paths;
    };
    dialogs.openPlayList = [parent]() -> std::optional<QString> {
        const QString file = QFileDialog::getOpenFileName(parent, QStringLiteral("Load Playlist..."),
                                                          {}, QStringLiteral("Playlists (*.m3u)"));
        if (file.isEmpty()) return std::nullopt;
        return windowsForm(file);
    };
    dialogs.savePlayList = [parent]() -> std::optional<QString> {
        QFileDialog dialog(parent, QStringLiteral("Save Playlist..."), {},
                           QStringLiteral("Playlists (*.m3u)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("m3u"));
        // The list asks before it replaces a file.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return windowsForm(dialog.selectedFiles().front());
    };
    return dialogs;
}

// The buttons and lists are wired before the first state updates, and both lists start with their
// labels and buttons computed.
PlayerLists::PlayerLists(MainWindow& window, const PlayerState& state, ListDialogs dialogs)
    : QObject(&window),
      window_(window),
      state_(state),
      dialogs_(std::move(dialogs)),
      playList_(window.control<QTreeWidget>("lvPlayList")),
      recordList_(window.control<QTreeWidget>("lvRecordList")) {
    connectButtons();
    connectLists();
    // Promote and demote come up disabled; the lists' states enable them.
    button("imgPromote")->setAvailable(false);
    button("imgDemote")->setAvailable(false);
    UpdateListState(1);
    UpdateListState(2);
    // The record button needs both a non-empty record list and a ready engine.
    setRecordButtonRule();
}

// The file the play list is saved to after each addition and, per AddFilesToPlayList and
// dropFiles, kept in step with the list.
QString PlayerLists::automaticPlayList() {
    return QString::fromStdString(vexa::fs::programFilesFolder()) +
           QStringLiteral("\\Vexa\\Lumetra\\playlist.m3u");
}

PushButton* PlayerLists::button(const char* name) const {
    return window_.control<PushButton>(name);
}

// The window's "tag" property is "wait" while playSelected runs.
bool PlayerLists::busy() const { return window_.property("tag").toString() == "wait"; }

QString PlayerLists::activeList() const {
    return window_.control<ImageArea>("imgLists")->tag();
}

void PlayerLists::setActiveList(const QString& name) {
    window_.control<ImageArea>("imgLists")->setTag(name);
}

// Null when no list is active, as after a list loses focus and the name is cleared.
QTreeWidget* PlayerLists::active() const {
    const QString name = activeList();
    if (name.compare(kPlayListName, Qt::CaseInsensitive) == 0) return playList_;
    if (name.compare(kRecordListName, Qt::CaseInsensitive) == 0) return recordList_;
    return nullptr;
}

QTreeWidgetItem* PlayerLists::addToPlayList(const QString& path, const QString& name) {
    return newItem(playList_, path, name, 2);
}

// A file the decoder cannot answer for keeps no tag, so it shows no length and adds 0 to the
// totals.
void PlayerLists::measure(QTreeWidgetItem* item, const QString& path) {
    const AudioFileInfo info = XvWaveGetFileInfo(text(path));
    if (info.usable) setLength(item, info.milliseconds());
    item->setSelected(false);
    setTooltip(item, path);
    playList_->scrollToItem(item);
}

void PlayerLists::AddFilesToPlayList() {
    const std::optional<QStringList> answer = dialogs_.openAudioFiles();
    // A cancelled dialog or empty answer changes nothing.
    if (!answer || answer->isEmpty()) return;
    // The check runs before any row is added, so a too-large selection adds none of its files.
    if (answerSize(*answer) > kDialogBufferChars) {
        message("Unable to complete your request because too many files were selected at once. "
                "Try selecting fewer files or add the files using drag & drop.",
                vexa::ui::kMbIconInformation);
        return;
    }
    // Lets pending events run before the loop that may take long with the wait cursor.
    QCoreApplication::processEvents();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    window_.control("lblPLUpdating")->show();
    for (const QString& path : *answer) {
        // A path already in the list gives no item and is not measured again.
        if (QTreeWidgetItem* item = addToPlayList(path, nameOf(path))) measure(item, path);
    }
    // Forced save to the automatic file: no overwrite question and no error message.
    SavePlayList({}, true);
    window_.control("lblPLUpdating")->hide();
    QApplication::restoreOverrideCursor();
    playList_->setFocus();
    UpdateListState(1);
}

void PlayerLists::dropFiles(const QStringList& paths) {
    // The updating label is shown only for two or more files.
    if (paths.size() >= 2) window_.control("lblPLUpdating")->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    window_.activateWindow();
    for (const QString& path : paths) {
        const QString tail = path.right(4).toUpper();
        // Only names ending in .WAV or .MP3, in any case, are taken; other dropped files are
        // skipped.
        if (tail != ".WAV" && tail != ".MP3") continue;
        if (QTreeWidgetItem* item = addToPlayList(path, nameOf(path))) measure(item, path);
    }
    window_.control("lblPLUpdating")->hide();
    SavePlayList({}, true);
    QApplication::restoreOverrideCursor();
    UpdateListState(1);
    window_.activateWindow();
}

void PlayerLists::LoadPlayList(const QString& path) {
    // The list is cleared first, so a missing file leaves an empty play list.
    playList_->clear();
    const auto host = vexa::fs::toHost(text(path));
    if (!host || !std::filesystem::is_regular_file(*host)) {
        UpdateListState(1);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::ifstream file(*host, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), {});
    for (const m3u::Field& field : m3u::parse(content)) {
        const QString entry = QString::fromStdString(field.path);
        QVariant tag;
        // A line with a length is kept only if its file exists, and the length is stored as text.
        if (field.length) {
            if (!fileExists(entry)) continue;
            tag = QString::fromStdString(*field.length);
        } else {
            // A line of another program: the kit's measuring reader opens the file for its
            // length, and skips what it cannot open (comment lines among them).
            kit::AudioFile measuring;
            if (measuring.setFileName(field.path) || measuring.playLength() == 0) continue;
            tag = static_cast<int>(measuring.duration());
            measuring.close();
        }
        // A duplicate path gives no item and the line is dropped.
        QTreeWidgetItem* item = addToPlayList(entry, nameOf(entry));
        if (!item) continue;
        setLength(item, tag);
        setTooltip(item, entry);
    }
    UpdateListState(1);
    QApplication::restoreOverrideCursor();
}

void PlayerLists::SavePlayList(const QString& path, bool force) {
    // An empty path means the automatic play-list file.
    const QString target = path.isEmpty() ? automaticPlayList() : path;
    const auto host = vexa::fs::toHost(text(target));
    // The overwrite question is asked only for an unforced save to an existing file; any answer
    // but Yes cancels.
    if (!force && host && std::filesystem::exists(*host) &&
        message("Are you sure you want to overwrite the existing file?",
                vexa::ui::kMbYesNo | vexa::ui::kMbIconQuestion,
                "File Already Exists") != vexa::ui::kIdYes) {
        return;
    }
    std::vector<m3u::Line> lines;
    for (int i = 0; i < playList_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = playList_->topLevelItem(i);
        // Each row becomes its key and its tag as text; a numeric tag is written as its digits.
        lines.push_back({text(key(item)), text(item->data(0, kTagRole).toString())});
    }
    std::ofstream out;
    // Without a host form the stream stays closed and the write counts as failed.
    if (host) out.open(*host, std::ios::binary | std::ios::trunc);
    if (out) out << m3u::format(lines);
    // A forced save returns here even on failure, so automatic saves never show an error.
    if (out.good() || force) return;
    // Access and read-only errors get the write-protect message; any other errno is shown with its
    // number and system text.
    if (errno == EACCES || errno == EROFS) {
        message("This disk is write protected. Please unlock the disk and try again.",
                vexa::ui::kMbIconInformation);
    } else {
        message("Error: " + std::to_string(errno) + " (" + std::strerror(errno) + ")\n\nLumetra",
                vexa::ui::kMbIconInformation);
    }
}

void PlayerLists::DeleteFromPlaylist() {
    // The playing row is never deleted, even when selected.
    const QString playing = playingKey();
    int lowest = -1;
    // Deleting from the end keeps the indexes of rows not yet visited valid.
    for (int i = playList_->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = playList_->topLevelItem(i);
        if (!item->isSelected() || (!playing.isEmpty() && key(item) == playing)) continue;
        delete playList_->takeTopLevelItem(i);
        lowest = i;
    }
    // After deleting selected rows 1 and 3 of five, lowest is 1 and old row 2 becomes selected; a
    // row past the end is clamped to the last.
    if (lowest >= 0 && playList_->topLevelItemCount() > 0) {
        playList_->clearSelection();
        playList_->topLevelItem(std::min(lowest, playList_->topLevelItemCount() - 1))
            ->setSelected(true);
    }
    UpdateListState(1);
}

void PlayerLists::DeleteFromRecordList() {
    int lowest = -1;
    for (int i = recordList_->topLevelItemCount() - 1; i >= 0; --i) {
        if (!recordList_->topLevelItem(i)->isSelected()) continue;
        delete recordList_->takeTopLevelItem(i);
        lowest = i;
    }
    if (lowest >= 0 && recordList_->topLevelItemCount() > 0) {
        recordList_->topLevelItem(std::min(lowest, recordList_->topLevelItemCount() - 1))
            ->setSelected(true);
    }
    UpdateListState(2);
    // An emptied record list disables recording directly.
    if (recordList_->topLevelItemCount() == 0) button("imgRecord")->setAvailable(false);
}

// Shows every row as a plain file again: icon 2 and white text, clearing any playing mark.
void PlayerLists::ResetPlayList() {
    for (int i = 0; i < playList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = playList_->topLevelItem(i);
        item->setData(0, kSmallIconRole, 2);
        item->setIcon(0, listIcon(2));
        item->setForeground(0, kPlainText);
        item->setForeground(1, kPlainText);
    }
}

void PlayerLists::PromoteItem(QTreeWidget* list) {
    exchangeWithNeighbour(list, -1);
    // Any list other than the play list is updated as the record list.
    UpdateListState(list == playList_ ? 1 : 2);
}

void PlayerLists::DemoteItem(QTreeWidget* list) {
    exchangeWithNeighbour(list, 1);
    UpdateListState(list == playList_ ? 1 : 2);
}

// which is 1 for the play list and 2 for the record list; the delete, promote and demote buttons
// are shared, so they follow whichever list was updated last.
void PlayerLists::UpdateListState(int which) {
    QTreeWidget* list = which == 1 ? playList_ : recordList_;
    auto* selectedLabel = window_.control<QLabel>(which == 1 ? "lblPLSelected" : "lblRLSelected");
    auto* totalLabel = window_.control<QLabel>(which == 1 ? "lblPLTotal" : "lblRLTotal");
    PushButton* remove = button("imgDelete");
    PushButton* promote = button("imgPromote");
    PushButton* demote = button("imgDemote");
    PushButton* move = button("imgListMove");
    const int count = list->topLevelItemCount();
    // An empty list shows zero times and disables delete, and for the play list also moving to the
    // record list.
    if (count == 0) {
        selectedLabel->setText(QStringLiteral("0:00"));
        totalLabel->setText(QStringLiteral("0:00"));
        remove->setAvailable(false);
        if (which == 1) move->setAvailable(false);
        return;
    }
    totalLabel->setText(TimeText(sumOfTags(list, false)));
    selectedLabel->setText(TimeText(sumOfTags(list, true)));
    const QList<int> rows = selectedRows(list);
    if (which == 1) move->setAvailable(!rows.isEmpty());
    if (rows.size() == 1) {
        // A single selected row with the playing icon cannot be deleted from the play list; in the
        // record list it always can.
        const bool playing = list->topLevelItem(rows.front())->data(0, kSmallIconRole).toInt() == 1;
        remove->setAvailable(which == 2 || !playing);
        // In a list of four, row 0 can only move down, row 3 only up, rows 1 and 2 both ways.
        promote->setAvailable(count > 1 && rows.front() > 0);
        demote->setAvailable(count > 1 && rows.front() < count - 1);
    } else {
        remove->setAvailable(!rows.isEmpty());
        promote->setAvailable(false);
        demote->setAvailable(false);
    }
}

void PlayerLists::setRecordButtonRule() {
    button("imgRecord")->setAvailable(recordList_->topLevelItemCount() > 0 && state_.engineReady);
}

// candidates are one-based play-list rows; fromButton requires the files to exist when checked.
void PlayerLists::admit(const QList<int>& candidates, bool fromButton) {
    const int total = candidates.size() + recordList_->topLevelItemCount();
    // With 90 rows already in the record list and 12 candidates the total is 102, the message asks
    // to remove 3, and nothing is added.
    if (total > kMaxTracks) {
        message("An audio CD cannot have more than 99 tracks.\nAdding your current selection will "
                "make " + std::to_string(total) + " tracks.\nPlease remove " +
                    std::to_string(total - kMaxTracks) + " tracks from the Record list.",
                vexa::ui::kMbIconInformation);
        return;
    }
    // A zero letter turns the same-drive check off.
    const char recorderLetter = state_.currentRecorderLetter();
    for (int index : candidates) {
        const QTreeWidgetItem* source = playList_->topLevelItem(index - 1);
        if (!source) continue;
        const QString path = key(source).trimmed();
        // The CD-audio check runs before the drive check, so an MCI query happens even for a file
        // rejected by drive.
        const bool cdAudio = isCdAudio(path, fromButton);
        // Files on the recorder's drive are refused, comparing the path's first character with the
        // letter in upper case.
        if (recorderLetter && !path.isEmpty() && path.front().toUpper() == QChar(recorderLetter)) {
            message("The file: " + text(source->text(0).trimmed()) + " resides on the same drive\n"
                    "as the one specified for recording and therefore cannot be added to the "
                    "Record List.",
                    vexa::ui::kMbIconInformation);
            continue;
        }
        if (!cdAudio) continue;
        QString itemKey = path;
        // A path already present gets one trailing space for each record-list key that trims to
        // it, so a path there twice gets two spaces; the tooltip keeps the plain path.
        if (findKey(recordList_, path)) {
            for (int i = 0; i < recordList_->topLevelItemCount(); ++i) {
                if (key(recordList_->topLevelItem(i)).trimmed() == path) itemKey += ' ';
            }
        }
        QTreeWidgetItem* item = newItem(recordList_, itemKey, source->text(0), 3);
        setLength(item, source->data(0, kTagRole));
        item->setSelected(false);
        setTooltip(item, path);
        recordList_->scrollToItem(item);
    }
    // The record list becomes active and focused even when no row was added.
    setActiveList(kRecordListName);
    recordList_->setFocus();
    UpdateListState(2);
    setRecordButtonRule();
}

void PlayerLists::connectButtons() {
    // Connects a named button's activation to an action owned by this object.
    const auto on = [this](const char* name, auto action) {
        connect(button(name), &PushButton::activated, this, action);
    };
    on("imgAddFile", [this] { AddFilesToPlayList(); });
    on("imgDelete", [this] {
        if (active() == playList_) DeleteFromPlaylist();
        if (active() == recordList_) DeleteFromRecordList();
    });
    on("imgPromote", [this] {
        if (QTreeWidget* list = active()) PromoteItem(list);
    });
    on("imgDemote", [this] {
        if (QTreeWidget* list = active()) DemoteItem(list);
    });
    // The add-to-record button passes one-based rows and requires the files to exist.
    on("imgListMove", [this] { admit(selectedRowsOneBased(), true); });
    on("imgLoadList", [this] {
        if (const auto path = dialogs_.openPlayList()) {
            // Lets pending events run after the dialog closes, before the list is reloaded.
            QCoreApplication::processEvents();
            LoadPlayList(*path);
        }
    });
    on("imgSaveList", [this] {
        if (const auto path = dialogs_.savePlayList()) SavePlayList(*path, false);
    });
    Menus& menus = window_.menus();
    connect(menus.action("mnuListPlay"), &QAction::triggered, this, [this] { playSelected(); });
    connect(menus.action("mnuListAdd"), &QAction::triggered, this, [this] {
        AddFilesToPlayList();
    });
    connect(menus.action("mnuListRemove"), &QAction::triggered, this, [this] { removeActive(); });
    // Selects every row of the active list first, so the usual delete rules still apply and the
    // playing row stays.
    connect(menus.action("mnuListRemoveAll"), &QAction::triggered, this, [this] {
        if (QTreeWidget* list = active()) list->selectAll();
        removeActive();
    });
}

// admit reads row index - 1, so these numbers start at 1.
QList<int> PlayerLists::selectedRowsOneBased() const {
    QList<int> rows = selectedRows(playList_);
    for (int& row : rows) ++row;
    return rows;
}

void PlayerLists::removeActive() {
    if (active() == playList_) DeleteFromPlaylist();
    if (active() == recordList_) DeleteFromRecordList();
}

void PlayerLists::playSelected() {
    // A second call while busy is ignored; the "wait" tag also mutes play-list reactions until it
    // is cleared at the end.
    if (busy()) return;
    window_.setProperty("tag", QStringLiteral("wait"));
    if (const QList<int> rows = selectedRows(playList_); !rows.isEmpty()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        stopPlayback();
        // Only the first selected row is played, by its trimmed key.
        playFile(key(playList_->topLevelItem(rows.front())).trimmed());
        QApplication::restoreOverrideCursor();
    }
    playList_->viewport()->update();
    window_.setProperty("tag", QString());
}

void PlayerLists::connectLists() {
    // Filters go on both the list and its viewport, because mouse and drag events reach the
    // viewport while focus and keys reach the list.
    for (QTreeWidget* list : {playList_, recordList_}) {
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
        list->viewport()->setAcceptDrops(true);
        list->setContextMenuPolicy(Qt::NoContextMenu);
    }
    connect(playList_, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Play-list selection changes during playback start do not update the state.
        if (!busy()) UpdateListState(1);
    });
    // A record-list selection change also rechecks the record button.
    connect(recordList_, &QTreeWidget::itemSelectionChanged, this, [this] {
        UpdateListState(2);
        setRecordButtonRule();
    });
    connect(playList_, &QTreeWidget::itemDoubleClicked, this, [this] { playSelected(); });
}

// Gaining focus makes the list active; losing it clears the record list's selection, updates the
// state and leaves no list active. The play list ignores focus while busy.
void PlayerLists::listFocusChanged(QTreeWidget* list, bool in) {
    const bool play = list == playList_;
    if (play && busy()) return;
    window_.control(play ? "imgPLHilited" : "imgRLHilited")->setVisible(in);
    if (in) {
        setActiveList(play ? kPlayListName : kRecordListName);
        if (!play) setRecordButtonRule();
        return;
    }
    if (!play) list->clearSelection();
    UpdateListState(play ? 1 : 2);
    setActiveList({});
}

void PlayerLists::showPopup(QTreeWidget* list) {
    const bool play = list == playList_;
    UpdateListState(play ? 1 : 2);
    Menus& menus = window_.menus();
    const QList<int> rows = selectedRows(list);
    for (const char* name : {"mnuListPlay", "mnuListSeparator1", "mnuListAdd", "mnuListSeparator2"}) {
        menus.action(name)->setVisible(play);
    }
    // True when the single selected row is the playing one; it then cannot be removed from the
    // play list.
    const bool onlyPlaying = rows.size() == 1 && !playingKey().isEmpty() &&
                             key(list->topLevelItem(rows.front())) == playingKey();
    menus.action("mnuListPlay")->setEnabled(!rows.isEmpty());
    menus.action("mnuListRemove")->setEnabled(!rows.isEmpty() && !(play && onlyPlaying));
    menus.action("mnuListRemoveAll")->setEnabled(!rows.isEmpty());
    menus.listPopup()->popup(QCursor::pos());
}

void PlayerLists::startDrag() {
    // The rows are saved before the drag, and clearing dragStart_ stops further moves from
    // starting another drag while this one runs.
    dragIndexes_ = selectedRowsOneBased();
    dragStart_.reset();
    auto* drag = new QDrag(playList_);
    auto* data = new QMimeData;
    data->setData(kRowsMime, QByteArray());
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

bool PlayerLists::eventFilter(QObject* watched, QEvent* event) {
    QTreeWidget* list = nullptr;
    // Found by address alone: a list's viewport still reports here while the list is being
    // destroyed, and the list must not be called then.
    for (QTreeWidget* candidate : {playList_, recordList_}) {
        // A viewport is matched through its parent, so events on either route to the same list.
        if (watched == candidate || watched->parent() == candidate) list = candidate;
    }
    if (!list) return false;
    const bool play = list == playList_;
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // Only the list's own focus counts; viewport focus events pass through.
        if (watched == list) listFocusChanged(list, event->type() == QEvent::FocusIn);
        return false;
    case QEvent::KeyRelease:
        return watched == list && keyReleased(list, static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress:
        // Only a non-right press on the play list can start a drag.
        if (play && static_cast<QMouseEvent*>(event)->button() != Qt::RightButton) {
            dragStart_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        }
        return false;
    case QEvent::MouseMove:
        return play && mouseMoved(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        // A right-button release opens the popup, except on the play list while busy; any release
        // ends a pending drag.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton && (!play || !busy())) {
            showPopup(list);
        }
        dragStart_.reset();
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // Always consumed: the filter either accepts or ignores the drag itself.
        return acceptDrag(list, static_cast<QDragMoveEvent*>(event));
    case QEvent::Drop:
        return dropped(list, static_cast<QDropEvent*>(event));
    default:
        return false;
    }
}

bool PlayerLists::keyReleased(QTreeWidget* list, QKeyEvent* key) {
    const bool play = list == playList_;
    // Keys are ignored on the play list while busy; Delete removes the selection and Ctrl+A
    // selects all. Returning false lets the list see the key too.
    if (play && busy()) return false;
    if (key->key() == Qt::Key_Delete) {
        play ? DeleteFromPlaylist() : DeleteFromRecordList();
    } else if (key->key() == Qt::Key_A && (key->modifiers() & Qt::ControlModifier)) {
        list->selectAll();
        UpdateListState(play ? 1 : 2);
    }
    return false;
}

bool PlayerLists::mouseMoved(QMouseEvent* mouse) {
    if (!dragStart_ || !(mouse->buttons() & Qt::LeftButton)) return false;
    const QPoint moved = mouse->position().toPoint() - *dragStart_;
    const int limit = kDragDistanceTwips / kTwipsPerPixel;
    // The pointer must move more than 33 pixels on one axis before a drag starts.
    if (std::abs(moved.x()) <= limit && std::abs(moved.y()) <= limit) return false;
    // No drag from an empty play list or while the window's "recording" property is set.
    if (playList_->topLevelItemCount() == 0 || window_.property("recording").toBool()) return false;
    startDrag();
    return true;
}

bool PlayerLists::acceptDrag(QTreeWidget* list, QDragMoveEvent* drag) {
    const bool rows = drag->mimeData()->hasFormat(kRowsMime);
    const bool files = drag->mimeData()->hasUrls();
    // The record list takes only play-list rows and the play list only URLs; anything else is
    // refused.
    if ((list == recordList_ && rows) || (list == playList_ && files)) {
        drag->acceptProposedAction();
        return true;
    }
    drag->ignore();
    return true;
}

bool PlayerLists::dropped(QTreeWidget* list, QDropEvent* drop) {
    if (list == recordList_ && drop->mimeData()->hasFormat(kRowsMime)) {
        drop->acceptProposedAction();
        // Rows dropped on the record list are admitted without requiring their files to exist.
        admit(dragIndexes_, false);
        return true;
    }
    if (list == playList_ && drop->mimeData()->hasUrls()) {
        QStringList paths;
        for (const QUrl& url : drop->mimeData()->urls()) {
            // Non-local URLs are dropped; the others become Windows paths for dropFiles.
            if (url.isLocalFile()) paths << windowsForm(url.toLocalFile());
        }
        drop->acceptProposedAction();
        dropFiles(paths);
        return true;
    }
    return false;
}

}  // namespace lumetra
