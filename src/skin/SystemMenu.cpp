/*
 * Builds the caption's window menu for one window state. Each entry is a named action wired to one
 * of the menu's request signals and is added only when that state allows it. A separator and Close
 * are always added last. entryTexts reads the actions back in menu order.
 */
#include "skin/SystemMenu.h"

#include "skin/SkinData.h"

namespace skin {

SystemMenu::SystemMenu(State state, QWidget* parent) : QMenu(parent) {
    setObjectName(QStringLiteral("systemMenu"));
    setProperty("skinPart", QStringLiteral("menu"));
    setFont(SkinData::stored().controlFont());
    setPalette(SkinData::stored().palette());
    // Adds the action, names it for lookup, and forwards its triggered signal to the given request
    // signal. It returns the action so that Close can take further settings.
    const auto entry = [this](const QString& name, const QString& text, auto signal) {
        QAction* action = addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, signal);
        return action;
    };
    if (!state.minimized)
        entry(QStringLiteral("minimizeAction"), QStringLiteral("最小化(&N)"),
              &SystemMenu::minimizeRequested);
    if (!state.maximized)
        entry(QStringLiteral("maximizeAction"), QStringLiteral("最大化(&X)"),
              &SystemMenu::maximizeRequested);
    // Restore appears for any state other than normal. For example, a rolled-up window that is not
    // maximized gets Minimize, Maximize and Restore, but not Roll up.
    if (state.maximized || state.minimized || state.rolledUp)
        entry(QStringLiteral("restoreAction"), QStringLiteral("还原(&R)"),
              &SystemMenu::restoreRequested);
    if (!state.rolledUp && !state.minimized)
        entry(QStringLiteral("rollUpAction"), QStringLiteral("收起(&L)"),
              &SystemMenu::rollUpRequested);
    addSeparator();
    QAction* close = entry(QStringLiteral("closeAction"), QStringLiteral("关闭(&C)"),
                           &SystemMenu::closeRequested);
    // Only the text is shown here; the frame owns the window-wide Alt+F4 shortcut.
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    // WidgetShortcut keeps the key from firing through the menu unless the menu itself has focus.
    close->setShortcutContext(Qt::WidgetShortcut);
}

QStringList SystemMenu::entryTexts() const {
    QStringList texts;
    for (const QAction* action : actions())
        texts.append(action->isSeparator() ? QString() : action->text());
    return texts;
}

}  // namespace skin
