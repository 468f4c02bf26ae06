#pragma once

#include <QElapsedTimer>
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "skin/SystemMenu.h"

namespace skin {

class CaptionButton;
class SkinData;

// The skinned frame of a top-level window: it makes the window frameless and draws the frame,
// caption and caption buttons from the skin around the window's client area. It sits behind
// the client area as a child of the window and follows the window's size.
class SkinnedFrame : public QWidget {
    Q_OBJECT
public:
    SkinnedFrame(QWidget* window, QWidget* clientArea, const SkinData& skin);
    SkinnedFrame(QWidget* window, QWidget* clientArea);

    QMargins frameMargins() const { return margins_; }
    bool isRolledUp() const { return rolledUp_; }
    SystemMenu::State state() const;
    // The system menu for the window's current state; the caller owns it.
    SystemMenu* createSystemMenu(QWidget* parent = nullptr);
    QPointer<SystemMenu> openSystemMenu() const { return openMenu_; }

public slots:
    void minimizeWindow();
    void toggleMaximized();
    void restoreWindow();
    void rollUp();
    void unroll();
    void toggleRollUp();
    void closeWindow();
    void showSystemMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    enum class Drag { None, MovePending, Moving, Resizing };

    void layoutFrame();
    void updateButtonFaces();
    Qt::Edges edgesAt(QPoint pos) const;
    bool inCaption(QPoint pos) const;
    QRect titleRect() const;
    void resizeManually(QPoint globalPos);
    bool menuPressOnButton(QEvent* event);

    QWidget* window_;
    QWidget* client_;
    const SkinData& skin_;
    QPixmap framePicture_;
    QMargins margins_;
    QMargins titleMargins_;
    int grip_ = 5;
    QSize buttonSize_;
    int buttonTop_ = 4;
    int sysMenuLeft_ = 6;
    int rightMargin_ = 6;
    int buttonSpacing_ = 1;

    CaptionButton* sysMenuButton_;
    CaptionButton* rollUpButton_;
    CaptionButton* minimizeButton_;
    CaptionButton* maximizeButton_;
    CaptionButton* closeButton_;

    bool clientInLayout_ = false;
    bool rolledUp_ = false;
    QRect unrolledGeometry_;
    bool unrollToMaximized_ = false;

    Drag drag_ = Drag::None;
    QPoint pressGlobal_;
    QRect pressGeometry_;
    Qt::Edges resizeEdges_;

    QPointer<SystemMenu> openMenu_;
    QElapsedTimer menuOpened_;
};

}  // namespace skin
