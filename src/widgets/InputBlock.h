#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace widgets {

// While it exists, no keyboard, mouse, wheel, touch or tablet input reaches a window or anything
// inside it (its pop-ups included): such input is dropped, not kept for later, so a click or a
// key made while the window waits does nothing. Everything else (paint, timers, close requests)
// goes on. The widgets keep their look.
class InputBlock : public QObject {
    Q_OBJECT
public:
    explicit InputBlock(QWidget* window);
    ~InputBlock() override;
    InputBlock(const InputBlock&) = delete;
    InputBlock& operator=(const InputBlock&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isInside(QObject* object) const;

    QPointer<QWidget> window_;
};

}  // namespace widgets
