/*
 * An in-window menu bar, never the platform's, created hidden and kept hidden while it has no
 * actions.
 */
#include "skin/SkinMainMenu.h"

namespace skin {

SkinMainMenu::SkinMainMenu(QWidget* window) : QMenuBar(window) {
    setObjectName(QStringLiteral("spSkinMainMenu1"));
    setNativeMenuBar(false);
    hide();
}

void SkinMainMenu::setVisible(bool visible) {
    QMenuBar::setVisible(visible && !actions().isEmpty());
}

}  // namespace skin
