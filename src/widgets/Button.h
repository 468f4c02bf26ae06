#pragma once

#include <QPushButton>

namespace widgets {

// Push button that also fires on Enter while it has the focus, as window buttons do here even
// outside a dialog. Release of the mouse and Space come from QPushButton.
class Button : public QPushButton {
    Q_OBJECT
public:
    explicit Button(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace widgets
