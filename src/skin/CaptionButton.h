#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace skin {

// A button of the skinned caption. Its picture holds three faces side by side: normal, hover
// and pressed.
class CaptionButton : public QAbstractButton {
    Q_OBJECT
public:
    CaptionButton(const QString& objectName, const QPixmap& faces, QWidget* parent);

    void setFaces(const QPixmap& faces);
    QSize sizeHint() const override;

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPixmap faces_;
    bool hovered_ = false;
};

}  // namespace skin
