// frmOptions, the Preferences dialog: the recorder and its two driver options, the sound
// buffering and the CD player's drive, the web links, and the file types the player owns.
// Nothing changes until "OK" or "&Apply".
#pragma once

#include <QDialog>
#include <QObject>
#include <functional>
#include <string>

#include "player/core/player_state.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QTabWidget;

namespace lumetra {

class CdPlayer;
class MainWindow;
class WriteMenus;

// What the dialog needs of the CD player.
struct CdPlayerLink {
    std::function<bool()> cdMode = [] { return false; };
    std::function<bool()> discPresent = [] { return false; };
    // Sets the CD player's drive-changed flag; the drive entry's first character is the letter.
    std::function<void(const QString& drive)> driveChanged = [](const QString&) {};
    std::function<void()> OpenCDDevice = [] {};
};

// The link to the main window's CD player.
CdPlayerLink cdPlayerLink(MainWindow& window, CdPlayer& cd);

// The text shown when a restart the user asked for cannot be made.
inline constexpr char kRestartRefused[] =
    "The computer could not be restarted automatically.\nPlease restart it yourself for the new "
    "Auto Insert Notification and Disconnect settings to take effect.";

class OptionsDialog : public QDialog {
    Q_OBJECT
  public:
    OptionsDialog(PlayerState& state, WriteMenus* menus, CdPlayerLink cd, QWidget* parent);

    // "OK" applies and closes, "&Apply" applies, "Cancel" closes.
    void apply();
    QPushButton* applyButton() const { return apply_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* buildRecorderPage();
    QWidget* buildPlayerPage();
    QWidget* buildLinksPage();
    QWidget* buildFileTypesPage();
    void load();
    void loadDrives();
    void loadRecorders();
    void recorderChosen();
    void addLink();
    void modifyLink();
    void deleteLink();
    void linkSelected();
    void applyFileTypes();
    void applyLinks();
    void applyRecorder();
    void changed();

    PlayerState& state_;
    WriteMenus* menus_;
    CdPlayerLink cd_;
    std::string deviceKey_;
    bool driveChanged_ = false;
    QTabWidget* tabs_;
    QComboBox* recorder_;
    QCheckBox* default_;
    QCheckBox* ain_;
    QCheckBox* disconnect_;
    QLabel* warn_;
    QLabel* blocked_;
    QSlider* buffer_;
    QComboBox* cdPlayer_;
    QListWidget* links_;
    QPushButton* modify_;
    QPushButton* delete_;
    QCheckBox* fileTypes_[4];
    QPushButton* apply_;
};

// The menu entry "&Preferences..." opens the dialog modally over the main window.
class Preferences : public QObject {
    Q_OBJECT
  public:
    Preferences(MainWindow& window, PlayerState& state, WriteMenus& menus, CdPlayerLink cd = {});
    void open();

  private:
    MainWindow& window_;
    PlayerState& state_;
    WriteMenus& menus_;
    CdPlayerLink cd_;
};

}  // namespace lumetra
