#pragma once

#include <QMenu>

namespace skin {

// The window menu of the skinned caption. It is built for one window state and offers only
// the entries that state allows; the frame rebuilds it each time it opens.
class SystemMenu : public QMenu {
    Q_OBJECT
public:
    struct State {
        bool minimized = false;
        bool maximized = false;
        bool rolledUp = false;
    };

    explicit SystemMenu(State state, QWidget* parent = nullptr);

    // Entry texts in menu order, with an empty text for the separator.
    QStringList entryTexts() const;

signals:
    void minimizeRequested();
    void maximizeRequested();
    void restoreRequested();
    void rollUpRequested();
    void closeRequested();
};

}  // namespace skin
