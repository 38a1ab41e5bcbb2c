/*
 * Builds the skinned main window from four stacked panes (top, equalizer, lists, bottom) filled
 * from the windowControls table. It then wires the controls and menus to pane toggling, the about
 * display, spectrum and scope state, and exit. SetWindowMode alone sizes the window and places,
 * shows and checks the panes, and the toggles feed it a mode derived from storedMode_. An
 * application-wide event filter sends this window's keys to KeyRules and lets background areas
 * drag the window. The constructor's order matters: panes before controls, controls before
 * connections, and SetWindowMode last since it looks controls and actions up by name.
 */
#include "player/playback/shell/main_window.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTreeWidget>
#include <QWindow>

#include "controls/include/hlvcontrols/slider.h"
#include "player/core/settings.h"
#include "player/playback/shell/about.h"
#include "player/playback/shell/image_button.h"
#include "player/playback/shell/window_layout.h"
#include "player/playback/shell/window_modes.h"

namespace lumetra {
namespace {

const char* const kPaneNames[] = {"FrameTop", "FrameEQ", "FrameLists", "FrameBottom"};
// Indexed by pane 0 to 3. The bottom pane has no background area, and createPanes skips it before
// reading kBackgrounds, so the fourth picture goes unused there.
const char* const kBackgroundNames[] = {"imgTop", "imgEQ", "imgLists", nullptr};
const SkinPicture kBackgrounds[] = {SkinPicture::TopBackground, SkinPicture::EqualizerBackground,
                                    SkinPicture::ListsBackground, SkinPicture::BottomFileMode};

const char kLabelStyle[] = "color: rgb(224,224,224); background: transparent;";

const char kListStyle[] =
    "QTreeWidget { background: #0a1418; color: white; border: none; outline: 0;"
    "  selection-background-color: #1f6570; selection-color: white; }"
    "QTreeWidget::item { height: 16px; }"
    "QTreeWidget::item:selected { background: #1f6570; }"
    "QHeaderView::section { background: #161b21; color: #8d97a3; border: none;"
    "  border-bottom: 1px solid #05080a; padding: 1px 3px; font-size: 7pt; font-weight: bold; }"
    "QScrollBar:vertical { background: #0a1418; width: 9px; margin: 0; }"
    "QScrollBar::handle:vertical { background: #2f3d45; min-height: 20px; border-radius: 4px; }"
    "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
    "QScrollBar:horizontal { height: 0; }";

QFont arialBold(double points) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

// Geometry comes before adjustSize, so an auto-sized label keeps its position but takes its text's
// size.
QLabel* makeLabel(const ControlEntry& entry, QWidget* pane) {
    auto* label = new QLabel(entry.text, pane);
    label->setFont(arialBold(entry.label.pointSize));
    label->setAlignment(entry.label.alignment);
    label->setStyleSheet(kLabelStyle);
    label->setGeometry(entry.place);
    if (entry.label.autoSize) label->adjustSize();
    return label;
}

// The name column stretches with the list while the length column stays 46 pixels wide.
QTreeWidget* makeList(QWidget* pane) {
    auto* list = new QTreeWidget(pane);
    list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Length")});
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->header()->setSectionsMovable(false);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    list->header()->resizeSection(1, 46);
    list->setFont(arialBold(8.25));
    list->setStyleSheet(kListStyle);
    return list;
}

HlvSlider* makeSlider(ControlKind kind, QWidget* pane, qreal density) {
    const bool horizontal = kind == ControlKind::HSlider;
    // Both branches are cast to the base pointer so the conditional has one type; either slider is
    // owned by pane.
    HlvSlider* slider = horizontal ? static_cast<HlvSlider*>(new HlvHSlider(pane))
                                   : static_cast<HlvSlider*>(new HlvVSlider(pane));
    slider->setBackgroundPicture(Skin::picture(
        horizontal ? SkinPicture::PositionSliderBackground : SkinPicture::BandSliderBackground,
        density));
    slider->setThumbPicture(Skin::picture(
        horizontal ? SkinPicture::PositionSliderThumb : SkinPicture::BandSliderThumb, density));
    // A slider that would take the focus leaves it with the window.
    slider->setFocusPolicy(Qt::NoFocus);
    return slider;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName("frmMain");
    setWindowTitle(QString::fromUtf8(kCaption));
    // The icon is requested at density 2.
    setWindowIcon(QIcon(Skin::picture(SkinPicture::ApplicationIcon, 2.0)));
    setFixedWidth(PaneHeights::kWidth);
    // What shows past the skin's rounded corners: the dark edge of the case.
    QPalette edge = palette();
    edge.setColor(QPalette::Window, QColor(0x10, 0x12, 0x16));
    setPalette(edge);
    // Without automatic fill, the palette's window colour would not be painted behind the panes.
    setAutoFillBackground(true);
    createPanes();
    createControls();
    connectControls();
    connectMenus();
    // Filtering the whole application sees key events bound for any focused child, including the
    // lists, before that child handles them.
    qApp->installEventFilter(this);
    // Passing true lays out all panes without storing, so no setting is written at start-up.
    SetWindowMode(kAllPanes, true);
}

// The window is hidden while it is still whole: hiding moves the focus, and what watches its
// controls (the lists' filter among them) may still call the window then.
MainWindow::~MainWindow() {
    // splash_ and credits_ are created without a parent in showAbout, so the window deletes them
    // itself.
    hide();
    delete credits_;
    delete splash_;
}

void MainWindow::createPanes() {
    const int heights[] = {PaneHeights::kTop, PaneHeights::kEqualizer, PaneHeights::kLists,
                           PaneHeights::kBottom};
    // Each pane starts at 0,0 with its own height; SetWindowMode later moves the lower three into
    // place.
    for (int i = 0; i < 4; ++i) {
        panes_[i] = new QWidget(this);
        panes_[i]->setObjectName(kPaneNames[i]);
        panes_[i]->resize(PaneHeights::kWidth, heights[i]);
        if (!kBackgroundNames[i]) continue;
        auto* background = new ImageArea(kBackgroundNames[i], panes_[i]->rect(), panes_[i]);
        background->setNamedPicture(kBackgrounds[i]);
        // The filter makes each background a drag handle through handleBackgroundMouse.
        background->installEventFilter(this);
    }
}

void MainWindow::createControls() {
    for (const ControlEntry& entry : windowControls()) {
        // The pane enum's value is the index into panes_.
        QWidget* pane = panes_[static_cast<int>(entry.pane)];
        QWidget* widget = createControl(entry, pane);
        widget->setObjectName(entry.name);
        if (!entry.tooltip.isEmpty()) widget->setToolTip(entry.tooltip);
        if (entry.hiddenAtStart) widget->hide();
    }
    // The pause button lies over the play button.
    control("imgPause")->raise();
    // Backgrounds of the bottom strip take part in dragging like the panes'.
    for (auto* border : panes_[3]->findChildren<ImageArea*>()) {
        if (border->objectName().startsWith("imgBottomBorder")) border->installEventFilter(this);
    }
}

QWidget* MainWindow::createControl(const ControlEntry& entry, QWidget* pane) {
    switch (entry.kind) {
    case ControlKind::PushButton:
        return new PushButton(entry.name, entry.place, entry.faces, pane);
    case ControlKind::Area:
    case ControlKind::Display: {
        auto* area = new ImageArea(entry.name, entry.place, pane);
        // Areas and displays start on their normal face number; 0 leaves them empty.
        area->setPicture(entry.faces.normal);
        return area;
    }
    case ControlKind::Picture: {
        auto* picture = new ImageArea(entry.name, entry.place, pane);
        picture->setNamedPicture(entry.picture);
        return picture;
    }
    case ControlKind::Label:
        return makeLabel(entry, pane);
    case ControlKind::HSlider:
    case ControlKind::VSlider: {
        // Slider pictures are fetched at the window's current device pixel ratio.
        HlvSlider* slider = makeSlider(entry.kind, pane, devicePixelRatioF());
        slider->setGeometry(entry.place);
        return slider;
    }
    case ControlKind::List: {
        QTreeWidget* list = makeList(pane);
        list->setGeometry(entry.place);
        return list;
    }
    }
    return nullptr;
}

void MainWindow::connectControls() {
    auto* menuIcon = control<ImageArea>("imgPopUpMenu");
    // The menu opens on press, not release, at the icon's bottom-left corner.
    connect(menuIcon, &ImageArea::pressed, this, [this, menuIcon](Qt::MouseButton) {
        openMainMenu(menuIcon->mapToGlobal(QPoint(0, menuIcon->height())));
    });
    connect(menuIcon, &ImageArea::doubleClicked, this, &MainWindow::exitRequested);
    // A minimise happens only when the release falls inside the icon.
    connect(control<ImageArea>("imgMinimize"), &ImageArea::released, this,
            [this](Qt::MouseButton, bool inside) {
                if (inside) showMinimized();
            });
    connect(control<PushButton>("imgClose"), &PushButton::activated, this,
            &MainWindow::exitRequested);
    connect(control<ImageArea>("imgShowHideEQ"), &ImageArea::released, this,
            [this](Qt::MouseButton, bool inside) {
                if (inside) ToggleEqualizerPane();
            });
    connect(control<ImageArea>("imgShowHideLists"), &ImageArea::released, this,
            [this](Qt::MouseButton, bool inside) {
                if (inside) ToggleListsPane();
            });
    connect(control<ImageArea>("imgEQ"), &ImageArea::doubleClicked, this,
            &MainWindow::ToggleEqualizerPane);
    connect(control<ImageArea>("imgLists"), &ImageArea::doubleClicked, this,
            &MainWindow::ToggleListsPane);
    // Any release on the spectrum, inside or out, steps the style; the scope likewise toggles on
    // any release.
    connect(control<ImageArea>("Spectrum"), &ImageArea::released, this,
            [this](Qt::MouseButton, bool) { setSpectrumStyle(clickSpectrum(spectrum_)); });
    connect(control<ImageArea>("Scope"), &ImageArea::released, this,
            [this](Qt::MouseButton, bool) { setScopeEnabled(!scopeEnabled_); });
}

void MainWindow::connectMenus() {
    connect(menus_.action("mnuEQ"), &QAction::triggered, this, &MainWindow::ToggleEqualizerPane);
    connect(menus_.action("mnuPlayList"), &QAction::triggered, this,
            &MainWindow::ToggleListsPane);
    connect(menus_.action("mnuAbout"), &QAction::triggered, this, &MainWindow::showAbout);
    connect(menus_.action("mnuExit"), &QAction::triggered, this, &MainWindow::exitRequested);
}

// A set screenHeight_ decides. Otherwise the window's screen is used, then the primary screen, and
// PaneHeights::kFull when there is no screen.
int MainWindow::screenHeight() const {
    if (screenHeight_) return screenHeight_();
    const QScreen* current = screen() ? screen() : QGuiApplication::primaryScreen();
    return current ? current->availableGeometry().height() : PaneHeights::kFull;
}

int MainWindow::SetWindowMode(int mode, bool doNotStore) {
    // A negative result from resolveWindowMode leaves the window and the setting unchanged and
    // returns -1.
    const int used = resolveWindowMode(mode, storedMode_, screenHeight());
    if (used < 0) return -1;
    const PaneLayout layout = paneLayout(used);
    setFixedHeight(layout.windowHeight);
    // The top pane is never moved; it stays at the window's top.
    panes_[1]->move(0, layout.equalizerTop);
    panes_[1]->setVisible(layout.equalizerShown);
    panes_[2]->move(0, layout.listsTop);
    panes_[2]->setVisible(layout.listsShown);
    panes_[3]->move(0, layout.bottomTop);
    menus_.action("mnuEQ")->setChecked(layout.equalizerShown);
    menus_.action("mnuPlayList")->setChecked(layout.listsShown);
    // Each pane's minimise icon shows only while its pane does.
    control("imgEQMinimize")->setVisible(layout.equalizerShown);
    control("imgListsMinimize")->setVisible(layout.listsShown);
    // With doNotStore the look changes but storedMode_ and the setting stay, so the toggles still
    // start from the stored mode.
    if (!doNotStore) {
        storedMode_ = used;
        settings::writeDword("WinMode", static_cast<uint32_t>(used));
    }
    return used;
}

void MainWindow::ToggleEqualizerPane() {
    // In CD mode pane toggles from keys, menus and double-clicks do nothing.
    if (!cdMode_) SetWindowMode(toggleEqualizer(storedMode_));
}

void MainWindow::ToggleListsPane() {
    if (!cdMode_) SetWindowMode(toggleLists(storedMode_));
}

void MainWindow::setCdMode(bool on) {
    cdMode_ = on;
    // Disabled widgets receive no mouse events, so the show/hide areas stop responding.
    control("imgShowHideEQ")->setEnabled(!on);
    control("imgShowHideLists")->setEnabled(!on);
    control("imgBottomBorder(1)")->setVisible(on);
}

void MainWindow::openMainMenu(QPoint globalTopLeft) { menus_.main()->popup(globalTopLeft); }

void MainWindow::showAbout() {
    // Splash and credits are made on first use without a parent and reused while they exist.
    if (!splash_) splash_ = new Splash;
    if (!credits_) credits_ = new Credits;
    splash_->show();
    credits_->placeBelow(splash_);
    credits_->show();
    // UniqueConnection keeps repeated showAbout calls from connecting closeAbout more than once.
    connect(splash_, &Splash::clicked, this, &MainWindow::closeAbout, Qt::UniqueConnection);
    connect(credits_, &Credits::clicked, this, &MainWindow::closeAbout, Qt::UniqueConnection);
}

void MainWindow::closeAbout() {
    // deleteLater defers deletion to the event loop, since closeAbout can run from the widget's
    // own clicked signal inside its mouse handler.
    if (splash_) splash_->deleteLater();
    if (credits_) credits_->deleteLater();
}

void MainWindow::setSpectrumStyle(SpectrumStyle style) {
    spectrum_ = style;
    emit spectrumStyleChanged(style);
}

void MainWindow::setScopeEnabled(bool enabled) {
    scopeEnabled_ = enabled;
    emit scopeEnabledChanged(enabled);
}

void MainWindow::changeEvent(QEvent* event) {
    // Activating the main window closes the about display.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) closeAbout();
    QWidget::changeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // Only keys bound for widgets of this window are handled; other windows' keys pass through
        // untouched.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this && handleKey(event)) return true;
        return false;
    }
    // Every other event goes on to the background-drag handling, which ignores what it does not
    // want.
    return handleBackgroundMouse(watched, event);
}

bool MainWindow::handleKey(QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Auto-repeated presses are swallowed so a held shortcut reaches neither KeyRules nor the
    // focused child; auto-repeated releases pass on.
    if (key->isAutoRepeat()) return event->type() == QEvent::KeyPress;
    const KeyAction action = event->type() == QEvent::KeyPress
                                 ? keys_.keyDown(key->key(), key->modifiers())
                                 : keys_.keyUp(key->key());
    perform(action);
    // The key is consumed whenever it maps to an action. Ctrl+E, for example, is eaten even in CD
    // mode, where the toggle does nothing.
    return action != KeyAction::None;
}

void MainWindow::perform(KeyAction action) {
    switch (action) {
    case KeyAction::ToggleEqualizer: ToggleEqualizerPane(); break;
    case KeyAction::ToggleLists: ToggleListsPane(); break;
    case KeyAction::Exit: emit exitRequested(); break;
    case KeyAction::OpenMenu:
        // A key opens the menu only while the window is active; the offscreen platform is exempted
        // from that check.
        if (isActiveWindow() || QGuiApplication::platformName() == "offscreen") {
            // Opened from a key, the menu sits at the icon's top-left corner rather than below it.
            openMainMenu(control("imgPopUpMenu")->mapToGlobal(QPoint(0, 0)));
        }
        break;
    case KeyAction::None: break;
    }
}

// A press with any button but the right one on a background moves the window: through the
// window system where it can, otherwise by following the mouse.
bool MainWindow::handleBackgroundMouse(QObject* watched, QEvent* event) {
    auto* area = qobject_cast<ImageArea*>(watched);
    // The application-wide filter sees every object, so only image areas of this window go
    // further.
    if (!area || area->window() != this) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
        // The right button never starts a drag.
        if (mouse->button() == Qt::RightButton) return false;
        // When the window system takes the move, dragOffset_ stays empty and the move events below
        // do nothing.
        if (windowHandle() && windowHandle()->startSystemMove()) return false;
        // The offset is from the window origin to the cursor, in global coordinates. A window at
        // (100,50) pressed at (130,60) gives (30,10), and a move to (200,90) puts the window at
        // (170,80).
        dragOffset_ = mouse->globalPosition().toPoint() - pos();
        // Every branch returns false so the area still gets the event, keeping signals such as
        // doubleClicked on the backgrounds working.
        return false;
    case QEvent::MouseMove:
        if (dragOffset_) move(mouse->globalPosition().toPoint() - *dragOffset_);
        return false;
    case QEvent::MouseButtonRelease:
        // The release ends any drag that followed the mouse.
        dragOffset_.reset();
        return false;
    default:
        return false;
    }
}

}  // namespace lumetra
