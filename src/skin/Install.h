#pragma once

class QWidget;

namespace skin {

class SkinData;
class SkinnedFrame;

// Gives every control below root that names its part in the "skinPart" property the skin's
// look: style sheet, palette, font and the part's height. Controls without that property keep
// the plain look.
void styleControls(QWidget* root, const SkinData& skin);

// Skins a top-level window whose controls sit in its child "clientArea": the controls, the
// frame with its caption and system menu, the empty main menu and the program's icon. Calling it
// again returns the frame already installed. Returns null when the window has no client area.
SkinnedFrame* install(QWidget* window);

}  // namespace skin
