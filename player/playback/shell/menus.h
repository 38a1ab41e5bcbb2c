// frmMenus: the window that is never shown and owns the player's pop-up menus.
#pragma once

#include <QMenu>
#include <QObject>

#include <memory>

namespace lumetra {

class Menus : public QObject {
    Q_OBJECT
  public:
    explicit Menus(QObject* parent = nullptr);

    QMenu* main() const { return main_.get(); }
    QMenu* preset() const { return preset_.get(); }
    QMenu* listPopup() const { return listPopup_.get(); }
    // An entry of any of the menus by its object name ("mnuEQ", "Mode", ...).
    QAction* action(const QString& name) const;
    QMenu* submenu(const QString& name) const;

  private:
    // Menus are top-level widgets: they have no widget parent and belong to this object.
    std::unique_ptr<QMenu> main_;
    std::unique_ptr<QMenu> preset_;
    std::unique_ptr<QMenu> listPopup_;
};

}  // namespace lumetra
