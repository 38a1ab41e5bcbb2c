/*
 * Builds the three pop-up menus that Menus owns from tables of object name, caption and starting
 * check state: the main menu with its choice submenus, the one-entry preset menu and the list
 * pop-up. Each entry gets its object name so action() can find it again. Entries of a choice
 * submenu share an exclusive action group, so checking one unchecks the rest. Everything is built
 * once, in the constructor.
 */
#include "player/playback/shell/menus.h"

#include <QActionGroup>

namespace lumetra {
namespace {

struct Entry {
    const char* name;
    const char* caption;
    bool checked;
};

// Entries in a group are always made checkable, even when they start unchecked, so that the group
// can move the check between them. A lone entry is checkable only if it starts checked, as mnuEQ
// and mnuPlayList do. The action is returned so that a caller can make it the menu's default.
QAction* addEntry(QMenu* menu, const Entry& entry, QActionGroup* group = nullptr) {
    QAction* action = menu->addAction(QString::fromUtf8(entry.caption));
    action->setObjectName(entry.name);
    if (group || entry.checked) {
        action->setCheckable(true);
        action->setChecked(entry.checked);
    }
    if (group) group->addAction(action);
    return action;
}

// The submenu and its menuAction get the same object name. The group is parented to the submenu,
// so it is deleted along with it.
QMenu* addChoiceMenu(QMenu* parent, const char* name, const char* caption,
                     std::initializer_list<Entry> entries) {
    QMenu* menu = parent->addMenu(QString::fromUtf8(caption));
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    auto* group = new QActionGroup(menu);
    for (const Entry& entry : entries) addEntry(menu, entry, group);
    return menu;
}

void buildMainMenu(QMenu* menu) {
    addChoiceMenu(menu, "Mode", "W&rite Mode",
                  {{"mnuModeTest", "&Test", false},
                   {"mnuModeRecord", "&Record", false},
                   {"mnuModeTestRecord", "Test t&hen Record", true}});
    addChoiceMenu(menu, "Speed", "Write &Speed",
                  {{"mnuSpeedMax", "&Max", true},
                   {"mnuSpeed8", "&8x", false},
                   {"mnuSpeed6", "&6x", false},
                   {"mnuSpeed4", "&4x", false},
                   {"mnuSpeed2", "&2x", false},
                   {"mnuSpeed1", "&1x", false}});
    menu->addSeparator();
    addEntry(menu, {"mnuPreferences", "&Preferences...", false});
    menu->addSeparator();
    addChoiceMenu(menu, "mnuPlayMode", "Play &Mode",
                  {{"mnuCDPlayer", "&CD Player", false}, {"mnuMP3Player", "MP&3 Player", true}});
    menu->addSeparator();
    // The shortcuts are the window's own key rules; the menu only names them.
    addEntry(menu, {"mnuEQ", "&Equalizer\tCtrl+E", true});
    addEntry(menu, {"mnuPlayList", "Play&List\tCtrl+L", true});
    menu->addSeparator();
    QMenu* links = menu->addMenu(QStringLiteral("&Web Links"));
    links->setObjectName("mnuWebLinks");
    menu->addSeparator();
    addEntry(menu, {"mnuAbout", "&About...", false});
    menu->addSeparator();
    // Exit becomes the main menu's default action.
    menu->setDefaultAction(addEntry(menu, {"mnuExit", "E&xit\tCtrl+X", false}));
}

void buildListPopup(QMenu* menu) {
    menu->setDefaultAction(addEntry(menu, {"mnuListPlay", "Play", false}));
    // Separators are named so that action() can find them by name through the menu's action list.
    menu->addSeparator()->setObjectName("mnuListSeparator1");
    addEntry(menu, {"mnuListAdd", "Add File(s)...", false});
    menu->addSeparator()->setObjectName("mnuListSeparator2");
    addEntry(menu, {"mnuListRemove", "Remove", false});
    addEntry(menu, {"mnuListRemoveAll", "Remove All", false});
}

}  // namespace

Menus::Menus(QObject* parent)
    : QObject(parent), main_(new QMenu), preset_(new QMenu), listPopup_(new QMenu) {
    setObjectName("frmMenus");
    main_->setObjectName("mnuMain");
    preset_->setObjectName("Preset");
    listPopup_->setObjectName("List Popup");
    buildMainMenu(main_.get());
    addEntry(preset_.get(), {"mnuSavePreset", "Save Preset", false});
    buildListPopup(listPopup_.get());
}

// Searches main, then preset, then the list pop-up, and returns the first match, or nullptr if no
// menu has the name. findChild searches recursively, so it reaches entries of submenus. The loop
// over actions() also catches actions that are listed in a menu but are not among its children.
QAction* Menus::action(const QString& name) const {
    for (QMenu* menu : {main_.get(), preset_.get(), listPopup_.get()}) {
        if (auto* found = menu->findChild<QAction*>(name)) return found;
        for (QAction* entry : menu->actions()) {
            if (entry->objectName() == name) return entry;
        }
    }
    return nullptr;
}

// Only the main menu's tree is searched.
QMenu* Menus::submenu(const QString& name) const { return main_->findChild<QMenu*>(name); }

}  // namespace lumetra
