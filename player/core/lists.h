// The play list and the record list of the main window: their items, how files get in (file
// dialog, drops from the desktop, list files), removal, reordering, totals and list buttons,
// and record-list admission.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTreeWidget>
#include <functional>
#include <optional>

#include "player/core/player_state.h"

namespace lumetra {

class MainWindow;
class PushButton;

// Fields of a list item beyond its two columns (name and length).
enum ListItemRole {
    kKeyRole = Qt::UserRole,  // the key: unique in its list
    kTagRole,                 // length in milliseconds (number or decimal text), or empty
    kSmallIconRole,           // 1 the item now playing, 2 a file, 3 a record-list track
};

// The kit's time text of a millisecond count up to its "." ("m:ss").
QString TimeText(qint64 milliseconds);

// The dialogs the lists ask; answers are Windows paths. Nothing is a cancelled dialog.
struct ListDialogs {
    std::function<std::optional<QStringList>()> openAudioFiles;
    std::function<std::optional<QString>()> openPlayList;
    std::function<std::optional<QString>()> savePlayList;
};
// Qt's file dialogs, answering with the Windows form of the chosen paths.
ListDialogs desktopDialogs(QWidget* parent);

class PlayerLists : public QObject {
    Q_OBJECT
  public:
    PlayerLists(MainWindow& window, const PlayerState& state, ListDialogs dialogs);

    QTreeWidget* playList() const { return playList_; }
    QTreeWidget* recordList() const { return recordList_; }

    void AddFilesToPlayList();
    void LoadPlayList(const QString& path);
    // Empty path: the automatic play list. Without force an existing file is only replaced
    // when the user agrees.
    void SavePlayList(const QString& path, bool force);
    void DeleteFromPlaylist();
    void DeleteFromRecordList();
    void ResetPlayList();
    void PromoteItem(QTreeWidget* list);
    void DemoteItem(QTreeWidget* list);
    // 1: the play list, 2: the record list.
    void UpdateListState(int list);
    // Adds one file to the play list; answers the new item, or null when the key is taken.
    QTreeWidgetItem* addToPlayList(const QString& path, const QString& text);
    // Asks the decoder for the item's length; an unusable file keeps an empty length.
    void measure(QTreeWidgetItem* item, const QString& path);
    // Files dropped from the desktop on the play list (Windows paths).
    void dropFiles(const QStringList& paths);
    // Copies play-list items (1-based indexes) into the record list.
    void admit(const QList<int>& candidates, bool fromButton);
    // The list that has the focus: "LVPLAYLIST", "LVRECORDLIST" or empty.
    QString activeList() const;
    void setRecordButtonRule();
    // The automatic play list: "playlist.m3u" in the program's directory.
    static QString automaticPlayList();

    // Hooks into playback, set by the player.
    std::function<void(const QString&)> playFile = [](const QString&) {};
    std::function<void()> stopPlayback = [] {};
    std::function<QString()> playingKey = [] { return QString(); };

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void connectButtons();
    QList<int> selectedRowsOneBased() const;
    void removeActive();
    void playSelected();
    bool keyReleased(QTreeWidget* list, class QKeyEvent* key);
    bool mouseMoved(class QMouseEvent* mouse);
    bool acceptDrag(QTreeWidget* list, class QDragMoveEvent* drag);
    bool dropped(QTreeWidget* list, class QDropEvent* drop);
    void connectLists();
    void setActiveList(const QString& name);
    void listFocusChanged(QTreeWidget* list, bool in);
    void showPopup(QTreeWidget* list);
    void startDrag();
    QTreeWidget* active() const;
    PushButton* button(const char* name) const;
    bool busy() const;

    MainWindow& window_;
    const PlayerState& state_;
    ListDialogs dialogs_;
    QTreeWidget* playList_;
    QTreeWidget* recordList_;
    std::optional<QPoint> dragStart_;
    QList<int> dragIndexes_;
};

}  // namespace lumetra
