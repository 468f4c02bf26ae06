/*
 * Replaces the platform frame of a top-level window with a skinned one. A child widget stretched
 * over the whole window paints the frame picture and the caption behind the client area, and
 * carries five caption buttons. An event filter on the window drives relayout, button faces and
 * repaints. Presses on the frame start the platform's move or resize and fall back to moving or
 * resizing the window by hand. Roll-up shrinks the window to its top and bottom frame edges and
 * keeps the geometry to return to. The system menu is built for each opening, and its presses are
 * filtered to catch a second press on the menu button.
 */
#include "skin/SkinnedFrame.h"

#include <qdrawutil.h>

#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QWindow>

#include "skin/CaptionButton.h"
#include "skin/SkinData.h"

namespace skin {

namespace {

const QString kFrame = QStringLiteral("Frame");
const QString kButtons = QStringLiteral("CaptionButtons");

// Corners are easier to hit when the sizing zone reaches a little along both edges.
constexpr int kCornerReach = 12;

// Two edges that meet are a corner and get a diagonal cursor, a single edge gets a straight one,
// and none gets the arrow.
Qt::CursorShape cursorFor(Qt::Edges edges) {
    const bool left = edges & Qt::LeftEdge, right = edges & Qt::RightEdge;
    const bool top = edges & Qt::TopEdge, bottom = edges & Qt::BottomEdge;
    if ((left && top) || (right && bottom)) return Qt::SizeFDiagCursor;
    if ((right && top) || (left && bottom)) return Qt::SizeBDiagCursor;
    if (left || right) return Qt::SizeHorCursor;
    if (top || bottom) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

}  // namespace

SkinnedFrame::SkinnedFrame(QWidget* window, QWidget* clientArea)
    : SkinnedFrame(window, clientArea, SkinData::stored()) {}

SkinnedFrame::SkinnedFrame(QWidget* window, QWidget* clientArea, const SkinData& skin)
    : QWidget(window), window_(window), client_(clientArea), skin_(skin) {
    setObjectName(QStringLiteral("spDynamicSkinForm1"));
    // The slices serve twice: as the fixed borders of the frame picture and as the frame's
    // thickness around the client area.
    framePicture_ = skin_.picture(kFrame, QStringLiteral("Picture"));
    margins_ = skin_.margins(kFrame, QStringLiteral("Slices"));
    // Width in pixels of the sizing zone along each edge, 5 when the skin names none.
    grip_ = skin_.intValue(kFrame, QStringLiteral("Grip"), 5);
    buttonSize_ = skin_.size(kButtons, QStringLiteral("Size"));
    buttonTop_ = skin_.intValue(kButtons, QStringLiteral("Top"), 4);
    sysMenuLeft_ = skin_.intValue(kButtons, QStringLiteral("SysMenuLeft"), 6);
    rightMargin_ = skin_.intValue(kButtons, QStringLiteral("RightMargin"), 6);
    buttonSpacing_ = skin_.intValue(kButtons, QStringLiteral("Spacing"), 1);
    // The title starts 30 pixels from the left by default and ends TitleRightGap pixels before the
    // roll-up button.
    titleMargins_ = QMargins(skin_.intValue(kFrame, QStringLiteral("TitleLeft"), 30), 0,
                             skin_.intValue(kFrame, QStringLiteral("TitleRightGap"), 6), 0);

    const auto button = [this](const char* name, const char* picture) {
        auto* b = new CaptionButton(QString::fromLatin1(name),
                                    skin_.picture(kButtons, QString::fromLatin1(picture)), this);
        // The size from the skin replaces the one that the button's constructor took from its
        // picture.
        b->resize(buttonSize_);
        return b;
    };
    sysMenuButton_ = button("sysMenuButton", "SysMenu");
    rollUpButton_ = button("rollUpButton", "RollUp");
    minimizeButton_ = button("minimizeButton", "Minimize");
    maximizeButton_ = button("maximizeButton", "Maximize");
    closeButton_ = button("closeButton", "Close");
    sysMenuButton_->setToolTip(QStringLiteral("系统菜单"));
    rollUpButton_->setToolTip(QStringLiteral("收起"));
    minimizeButton_->setToolTip(QStringLiteral("最小化"));
    maximizeButton_->setToolTip(QStringLiteral("最大化"));
    closeButton_->setToolTip(QStringLiteral("关闭"));

    // The menu opens on press rather than click, and a double click on the same button closes the
    // window.
    connect(sysMenuButton_, &QAbstractButton::pressed, this, &SkinnedFrame::showSystemMenu);
    connect(sysMenuButton_, &CaptionButton::doubleClicked, this, &SkinnedFrame::closeWindow);
    connect(rollUpButton_, &QAbstractButton::clicked, this, &SkinnedFrame::toggleRollUp);
    connect(minimizeButton_, &QAbstractButton::clicked, this, &SkinnedFrame::minimizeWindow);
    connect(maximizeButton_, &QAbstractButton::clicked, this, &SkinnedFrame::toggleMaximized);
    connect(closeButton_, &QAbstractButton::clicked, this, &SkinnedFrame::closeWindow);

    // Bound to the window, the shortcut fires wherever focus is inside it. Routed through
    // closeWindow, it closes an open menu first.
    auto* altF4 = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), window_);
    altF4->setObjectName(QStringLiteral("closeShortcut"));
    connect(altF4, &QShortcut::activated, this, &SkinnedFrame::closeWindow);

    // The skin draws the whole frame, so the platform must draw none. Changing the flags hides
    // a shown window; show it again in that case.
    const bool wasVisible = window_->isVisible();
    window_->setWindowFlags(window_->windowFlags() | Qt::Window | Qt::FramelessWindowHint);
    if (wasVisible) window_->show();
    // 229 by 33 apply when the skin names no minimum, and the hand-made resize clamps to these
    // limits.
    window_->setMinimumSize(skin_.intValue(kFrame, QStringLiteral("MinWidth"), 229),
                            skin_.intValue(kFrame, QStringLiteral("MinHeight"), 33));

    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The frame picture fills the client area too; the controls sit on top of it.
    client_->setAutoFillBackground(false);
    // A window that lays out its client area itself keeps doing so, inside the frame's margins.
    if (QLayout* layout = window_->layout(); layout && layout->indexOf(client_) >= 0) {
        clientInLayout_ = true;
        layout->setContentsMargins(margins_);
    }
    window_->installEventFilter(this);
    // The window grows so the client keeps its size: a 400x300 client with slices left 4, top 30,
    // right 4, bottom 4 gives a 408x334 window.
    window_->resize(client_->size().grownBy(margins_));
    layoutFrame();
    updateButtonFaces();
    // The frame sits behind the client, so the controls paint over the frame picture and get the
    // mouse first.
    lower();
    client_->raise();
}

// A snapshot: the menu shows the state at the moment it opens.
SystemMenu::State SkinnedFrame::state() const {
    return SystemMenu::State{window_->isMinimized(), window_->isMaximized(), rolledUp_};
}

SystemMenu* SkinnedFrame::createSystemMenu(QWidget* parent) {
    auto* menu = new SystemMenu(state(), parent);
    connect(menu, &SystemMenu::minimizeRequested, this, &SkinnedFrame::minimizeWindow);
    // Guarded because toggling a maximized window would restore it.
    connect(menu, &SystemMenu::maximizeRequested, this, [this] {
        if (!window_->isMaximized()) toggleMaximized();
    });
    connect(menu, &SystemMenu::restoreRequested, this, &SkinnedFrame::restoreWindow);
    connect(menu, &SystemMenu::rollUpRequested, this, &SkinnedFrame::rollUp);
    connect(menu, &SystemMenu::closeRequested, this, &SkinnedFrame::closeWindow);
    return menu;
}

void SkinnedFrame::minimizeWindow() { window_->showMinimized(); }

void SkinnedFrame::toggleMaximized() {
    if (window_->isMaximized()) {
        window_->showNormal();
        return;
    }
    // Unrolling first lifts the height cap that rollUp set.
    if (rolledUp_) unroll();
    window_->showMaximized();
}

// Minimized comes first, then rolled up, then maximized. Clearing only the minimized bit keeps a
// maximized window maximized.
void SkinnedFrame::restoreWindow() {
    if (window_->isMinimized()) {
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
        window_->show();
    } else if (rolledUp_) {
        unroll();
    } else if (window_->isMaximized()) {
        window_->showNormal();
    }
}

void SkinnedFrame::rollUp() {
    if (rolledUp_ || window_->isMinimized()) return;
    const QRect shown = window_->geometry();
    // For a maximized window the normal geometry is kept, and unroll maximizes again. The bar
    // keeps the position and width it had while maximized, because shown is read before
    // showNormal.
    unrollToMaximized_ = window_->isMaximized();
    unrolledGeometry_ = unrollToMaximized_ ? window_->normalGeometry() : shown;
    if (unrollToMaximized_) window_->showNormal();
    rolledUp_ = true;
    client_->hide();
    // The bar is only the top and bottom frame edges: 30 + 4 gives 34 pixels.
    const int height = margins_.top() + margins_.bottom();
    window_->setMaximumHeight(height);
    window_->setGeometry(shown.x(), shown.y(), shown.width(), height);
    layoutFrame();
    updateButtonFaces();
}

void SkinnedFrame::unroll() {
    if (!rolledUp_) return;
    rolledUp_ = false;
    // The cap goes first, or the restored height would be clipped to the bar's.
    window_->setMaximumHeight(QWIDGETSIZE_MAX);
    if (unrollToMaximized_) {
        // Setting the normal geometry before maximizing makes a later restore return there.
        window_->setGeometry(unrolledGeometry_);
        window_->showMaximized();
    } else {
        // Wherever the bar was moved or stretched to, the window unrolls there to its old height.
        const QRect bar = window_->geometry();
        window_->setGeometry(bar.x(), bar.y(), bar.width(), unrolledGeometry_.height());
    }
    client_->show();
    layoutFrame();
    updateButtonFaces();
}

void SkinnedFrame::toggleRollUp() {
    if (rolledUp_)
        unroll();
    else
        rollUp();
}

void SkinnedFrame::closeWindow() {
    // The menu is closed first so it does not outlive the window's close.
    if (openMenu_) openMenu_->close();
    window_->close();
}

void SkinnedFrame::showSystemMenu() {
    // A press that still finds a menu open closes it instead of opening a second one.
    if (openMenu_) {
        openMenu_->close();
        return;
    }
    SystemMenu* menu = createSystemMenu(this);
    // Deleted on close, the guarded openMenu_ turns null again. The filter sends its presses to
    // menuPressOnButton.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->installEventFilter(this);
    // The press that opened the menu never sees its release on the button, so the pressed face is
    // cleared here.
    connect(menu, &QMenu::aboutToHide, sysMenuButton_, [this] { sysMenuButton_->setDown(false); });
    openMenu_ = menu;
    menuOpened_.start();
    menu->popup(sysMenuButton_->mapToGlobal(QPoint(0, sysMenuButton_->height())));
}

// While the menu is open it receives every press. A second press on the menu button within the
// double-click time closes the window, as a double click on that button does; a later one only
// closes the menu instead of reopening it.
bool SkinnedFrame::menuPressOnButton(QEvent* event) {
    // Only called for press and double-click events, so the cast holds.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QRect button(sysMenuButton_->mapToGlobal(QPoint(0, 0)), sysMenuButton_->size());
    if (!button.contains(mouse->globalPosition().toPoint())) return false;
    const bool doubleClick = menuOpened_.elapsed() <= QApplication::doubleClickInterval();
    openMenu_->close();
    if (doubleClick) closeWindow();
    // True swallows the press so the menu acts on nothing else. A press outside the button returns
    // false and goes on to the menu.
    return true;
}

bool SkinnedFrame::eventFilter(QObject* watched, QEvent* event) {
    // The event type first: the menu also sends events while it is being destroyed, when it is
    // no longer a SystemMenu that the guarded pointer could be compared with.
    if ((event->type() == QEvent::MouseButtonPress ||
         event->type() == QEvent::MouseButtonDblClick) &&
        watched == openMenu_)
        return menuPressOnButton(event);
    // A resize relays out frame and client, a state change swaps the maximize and roll-up faces,
    // and activation or title changes repaint the caption.
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::Resize:
                layoutFrame();
                break;
            case QEvent::WindowStateChange:
                updateButtonFaces();
                break;
            case QEvent::ActivationChange:
            case QEvent::WindowTitleChange:
                update();
                break;
            default:
                break;
        }
    }
    // The base class returns false here, so the window still gets its own events.
    return QWidget::eventFilter(watched, event);
}

void SkinnedFrame::layoutFrame() {
    const QRect all = window_->rect();
    setGeometry(all);
    // A rolled-up client is hidden and keeps its old size.
    if (!rolledUp_ && !clientInLayout_) client_->setGeometry(all.marginsRemoved(margins_));
    sysMenuButton_->move(sysMenuLeft_, buttonTop_);
    // Buttons run leftward from close. Width 500, right margin 6, buttons 20 wide and spacing 1
    // put close at 474, maximize at 453, minimize at 432 and roll-up at 411.
    int x = all.width() - rightMargin_ - buttonSize_.width();
    for (CaptionButton* b : {closeButton_, maximizeButton_, minimizeButton_, rollUpButton_}) {
        b->move(x, buttonTop_);
        x -= buttonSize_.width() + buttonSpacing_;
    }
    update();
}

// Both pictures and tooltips are reloaded from the skin on each call.
void SkinnedFrame::updateButtonFaces() {
    const bool maximized = window_->isMaximized();
    maximizeButton_->setFaces(skin_.picture(
        kButtons, maximized ? QStringLiteral("Restore") : QStringLiteral("Maximize")));
    maximizeButton_->setToolTip(maximized ? QStringLiteral("还原") : QStringLiteral("最大化"));
    rollUpButton_->setFaces(
        skin_.picture(kButtons, rolledUp_ ? QStringLiteral("RollDown") : QStringLiteral("RollUp")));
    rollUpButton_->setToolTip(rolledUp_ ? QStringLiteral("展开") : QStringLiteral("收起"));
}

QRect SkinnedFrame::titleRect() const {
    // The title ends before the roll-up button: roll-up at 411 and gap 6 give right 405, so a left
    // of 30 leaves 375 pixels. qMax keeps a narrow window from getting a negative width.
    const int right = rollUpButton_->x() - titleMargins_.right();
    return QRect(titleMargins_.left(), 1, qMax(0, right - titleMargins_.left()),
                 margins_.top() - 2);
}

void SkinnedFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Corners and edges keep their size, and the rest of the picture stretches over the window.
    qDrawBorderPixmap(&p, rect(), margins_, framePicture_);

    const QRect title = titleRect();
    p.setFont(skin_.captionFont());
    const QString text =
        p.fontMetrics().elidedText(window_->windowTitle(), Qt::ElideRight, title.width());
    // A faint light shadow keeps the caption readable on the grey gradient.
    p.setPen(QColor(255, 255, 255, 160));
    // The shadow lies one pixel right and down, under the caption drawn next.
    p.drawText(title.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, text);
    p.setPen(skin_.color(window_->isActiveWindow() ? QStringLiteral("CaptionActive")
                                                   : QStringLiteral("CaptionInactive")));
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, text);
}

Qt::Edges SkinnedFrame::edgesAt(QPoint pos) const {
    // A maximized window has no sizing zone.
    if (window_->isMaximized()) return {};
    const int w = width(), h = height();
    Qt::Edges edges;
    if (pos.x() < grip_) edges |= Qt::LeftEdge;
    if (pos.x() >= w - grip_) edges |= Qt::RightEdge;
    if (pos.y() < grip_) edges |= Qt::TopEdge;
    if (pos.y() >= h - grip_) edges |= Qt::BottomEdge;
    // Near a corner the zone widens along the other edge. With grip 5, the point (2, 8) is left of
    // the grip and above 12, so it resizes from the top-left corner.
    if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
        if (pos.y() < kCornerReach) edges |= Qt::TopEdge;
        if (pos.y() >= h - kCornerReach) edges |= Qt::BottomEdge;
    }
    if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
        if (pos.x() < kCornerReach) edges |= Qt::LeftEdge;
        if (pos.x() >= w - kCornerReach) edges |= Qt::RightEdge;
    }
    // A rolled-up window keeps its height; only its width can change.
    if (rolledUp_) edges &= ~(Qt::TopEdge | Qt::BottomEdge);
    return edges;
}

// The whole top band counts. The buttons are children and take their own presses.
bool SkinnedFrame::inCaption(QPoint pos) const { return pos.y() < margins_.top(); }

void SkinnedFrame::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    drag_ = Drag::None;
    pressGlobal_ = event->globalPosition().toPoint();
    // Press point and geometry are the fixed reference for the whole drag, so moves add up without
    // drift.
    pressGeometry_ = window_->geometry();
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    if (edges) {
        QWindow* handle = window_->windowHandle();
        // Without a native window, or when the platform refuses, the frame resizes by hand on each
        // move.
        if (!handle || !handle->startSystemResize(edges)) {
            drag_ = Drag::Resizing;
            resizeEdges_ = edges;
        }
    } else if (inCaption(event->position().toPoint()) && !window_->isMaximized()) {
        drag_ = Drag::MovePending;
    }
    event->accept();
}

void SkinnedFrame::mouseMoveEvent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    switch (drag_) {
        case Drag::None:
            // With no drag and no button held, the cursor follows the edge under the mouse.
            if (!(event->buttons() & Qt::LeftButton))
                setCursor(cursorFor(edgesAt(event->position().toPoint())));
            break;
        case Drag::MovePending: {
            // The system move starts on the first move after the press, as the window systems
            // expect; where the platform refuses, the frame moves the window itself.
            QWindow* handle = window_->windowHandle();
            if (handle && handle->startSystemMove()) {
                drag_ = Drag::None;
                break;
            }
            drag_ = Drag::Moving;
            // Press at (300, 60) on a window at (100, 50), now at (320, 70): the window moves to
            // (120, 60).
            window_->move(pressGeometry_.topLeft() + (global - pressGlobal_));
            break;
        }
        case Drag::Moving:
            window_->move(pressGeometry_.topLeft() + (global - pressGlobal_));
            break;
        case Drag::Resizing:
            resizeManually(global);
            break;
    }
    event->accept();
}

void SkinnedFrame::mouseReleaseEvent(QMouseEvent* event) {
    // Ends any manual move or resize, and drops a move still pending.
    drag_ = Drag::None;
    event->accept();
}

void SkinnedFrame::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only a left double click in the caption and off the sizing zone acts. A rolled-up window
    // unrolls instead of maximizing.
    if (event->button() == Qt::LeftButton && inCaption(event->position().toPoint()) &&
        !edgesAt(event->position().toPoint())) {
        drag_ = Drag::None;
        if (rolledUp_)
            unroll();
        else
            toggleMaximized();
    }
    event->accept();
}

// Each dragged edge is clamped so the size stays within the window's minimum and maximum. Left
// 100, right 599, minimum width 229 and a drag of +400 on the left edge give left 371, which is
// exactly 229 wide.
void SkinnedFrame::resizeManually(QPoint globalPos) {
    const QPoint d = globalPos - pressGlobal_;
    const QSize minimum = window_->minimumSize();
    const QSize maximum = window_->maximumSize();
    QRect r = pressGeometry_;
    if (resizeEdges_ & Qt::LeftEdge)
        r.setLeft(qBound(r.right() - maximum.width() + 1, r.left() + d.x(),
                         r.right() - minimum.width() + 1));
    if (resizeEdges_ & Qt::RightEdge)
        r.setRight(qBound(r.left() + minimum.width() - 1, r.right() + d.x(),
                          r.left() + maximum.width() - 1));
    if (resizeEdges_ & Qt::TopEdge)
        r.setTop(qBound(r.bottom() - maximum.height() + 1, r.top() + d.y(),
                        r.bottom() - minimum.height() + 1));
    if (resizeEdges_ & Qt::BottomEdge)
        r.setBottom(qBound(r.top() + minimum.height() - 1, r.bottom() + d.y(),
                           r.top() + maximum.height() - 1));
    window_->setGeometry(r);
}

}  // namespace skin
