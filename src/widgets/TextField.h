#pragma once

#include <QLineEdit>

namespace widgets {

// Single-line edit box that reports a left click: press and release inside the box. Reaching it
// with Tab is no click, and a double click counts once (on its first release).
class TextField : public QLineEdit {
    Q_OBJECT
public:
    explicit TextField(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool leftPressed_ = false;
};

}  // namespace widgets
