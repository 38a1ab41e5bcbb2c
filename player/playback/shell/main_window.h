// frmMain: the skinned main window. It is frameless and of fixed size: a top player section, the
// equalizer pane, the lists pane and the bottom strip, stacked in that order; the window mode
// decides which panes show. Controls carry their names as object names.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "player/playback/shell/about.h"
#include "player/playback/shell/display_toggles.h"
#include "player/playback/shell/key_rules.h"
#include "player/playback/shell/menus.h"

namespace lumetra {

class ImageArea;

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr char kCaption[] = "Vexa Lumetra Play & Record";

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    template <class T = QWidget>
    T* control(const QString& name) const {
        return findChild<T*>(name);
    }
    Menus& menus() { return menus_; }

    // Lays the window out for the mode and answers the mode used, or -1 for a value that is no
    // mode. The mode is stored as "WinMode" unless doNotStore is set.
    int SetWindowMode(int mode, bool doNotStore = false);
    void ToggleEqualizerPane();
    void ToggleListsPane();
    int windowMode() const { return storedMode_; }
    // In CD mode the pane toggles do nothing and their areas are disabled.
    void setCdMode(bool on);
    bool cdMode() const { return cdMode_; }

    // The screen height the mode rules compare with; tests give their own.
    void setScreenHeightSource(std::function<int()> source) { screenHeight_ = std::move(source); }

    void openMainMenu(QPoint globalTopLeft);
    void showAbout();
    void closeAbout();
    Splash* aboutSplash() const { return splash_; }
    Credits* aboutCredits() const { return credits_; }

    SpectrumStyle spectrumStyle() const { return spectrum_; }
    void setSpectrumStyle(SpectrumStyle style);
    bool scopeEnabled() const { return scopeEnabled_; }
    void setScopeEnabled(bool enabled);

  signals:
    // Exit by the close image, the menu, Ctrl+X or Alt+F4.
    void exitRequested();
    void spectrumStyleChanged(lumetra::SpectrumStyle style);
    void scopeEnabledChanged(bool enabled);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void createPanes();
    void createControls();
    QWidget* createControl(const struct ControlEntry& entry, QWidget* pane);
    void connectControls();
    void connectMenus();
    bool handleKey(QEvent* event);
    void perform(KeyAction action);
    bool handleBackgroundMouse(QObject* watched, QEvent* event);
    int screenHeight() const;

    Menus menus_;
    QWidget* panes_[4] = {};
    KeyRules keys_;
    int storedMode_ = 4;
    bool cdMode_ = false;
    SpectrumStyle spectrum_;
    bool scopeEnabled_ = true;
    std::function<int()> screenHeight_;
    std::optional<QPoint> dragOffset_;
    QPointer<Splash> splash_;
    QPointer<Credits> credits_;
};

}  // namespace lumetra
