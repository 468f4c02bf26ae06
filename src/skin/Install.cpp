#include "skin/Install.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QVariant>

#include "skin/SkinData.h"
#include "skin/SkinMainMenu.h"
#include "skin/SkinnedFrame.h"

namespace skin {

namespace {

const char kPartProperty[] = "skinPart";

}  // namespace

void styleControls(QWidget* root, const SkinData& skin) {
    // Selectors read the controls' skinPart property, so the rules reach exactly the controls
    // that name a part; everything else falls through to the plain style.
    root->setStyleSheet(root->styleSheet() + skin.styleSheet());
    const QPalette palette = skin.palette();
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QString part = w->property(kPartProperty).toString();
        if (part.isEmpty()) continue;
        w->setPalette(palette);
        w->setFont(part == QLatin1String("stdlabel") ? skin.stdLabelFont() : skin.controlFont());
        w->setAttribute(Qt::WA_StyledBackground);
        if (const int height = skin.partHeight(part)) w->setFixedHeight(height);
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            combo->view()->setFont(skin.controlFont());
            combo->setMaxVisibleItems(8);
        }
    }
}

SkinnedFrame* install(QWidget* window) {
    if (auto* existing = window->findChild<SkinnedFrame*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    auto* client = window->findChild<QWidget*>(QStringLiteral("clientArea"));
    if (!client) return nullptr;

    const SkinData& skin = SkinData::stored();
    // The frame before the style: it changes the window's flags, and a change of flags
    // re-polishes every control below the window, which with style sheets costs a good part of
    // the start-up.
    auto* frame = new SkinnedFrame(window, client, skin);
    styleControls(window, skin);

    // The icon is for the taskbar and the window switcher; the skinned caption shows none.
    const QIcon icon(skin.picturePath(QStringLiteral("Skin"), QStringLiteral("Icon")));
    window->setWindowIcon(icon);
    if (qApp) QApplication::setWindowIcon(icon);

    new SkinMainMenu(window);
    return frame;
}

}  // namespace skin
