#pragma once

#include "widgets/TextField.h"

namespace widgets {

// Password box: each character is drawn as a small filled rounded rectangle in the text colour,
// never as itself. The text property holds the real text.
class PasswordEdit : public TextField {
    Q_OBJECT
public:
    explicit PasswordEdit(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRect textArea() const;
    int cellWidth() const;
    // The character boundary nearest to x (widget coordinates).
    int positionAt(int x) const;

    int scroll_ = 0;
    int selectionAnchor_ = 0;
};

}  // namespace widgets
