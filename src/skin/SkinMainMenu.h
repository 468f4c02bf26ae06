#pragma once

#include <QMenuBar>

namespace skin {

// The window's main menu. It has no entries, so the window shows no menu bar; it stays hidden
// even if something asks to show it while it is empty.
class SkinMainMenu : public QMenuBar {
    Q_OBJECT
public:
    explicit SkinMainMenu(QWidget* window);

    void setVisible(bool visible) override;
};

}  // namespace skin
