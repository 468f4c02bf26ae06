/*
 * Lays children out relative to their design rectangles, recorded against the design size.
 * `addAnchored` and `addItem` record entries, and each `setGeometry` maps every entry through
 * `place`, which applies `placeSpan` once per axis. The layout owns the items it holds and deletes
 * them when destroyed. `takeAt` passes one back to the caller.
 */
#include "widgets/AnchorLayout.h"

#include <QWidget>
#include <QWidgetItem>

namespace widgets {

namespace {

struct Span {
    int start;
    int length;
};

// One direction of the anchor rules.
Span placeSpan(int start, int length, bool nearAnchored, bool farAnchored, bool fixedLength,
               int designParent, int parent) {
    // Design gap to the far edge. For example, with a design parent of 400, start 10 and length
    // 100, the gap is 290.
    const int farDistance = designParent - (start + length);
    if (nearAnchored && farAnchored && !fixedLength) {
        // Stretching keeps both gaps. With a parent of 600, the length becomes 600 - 10 - 290 =
        // 300.
        return {start, parent - start - farDistance};
    }
    if (nearAnchored) {
        return {start, length};
    }
    if (farAnchored) {
        // With only the far side anchored, the start becomes 600 - 290 - 100 = 210.
        return {parent - farDistance - length, length};
    }
    // Guards the division below.
    if (designParent <= 0) {
        return {start, length};
    }
    // A centre at 60 of 400 moves to 90 of 600, so the start is 90 - 50 = 40.
    const double centre = (start + length / 2.0) * parent / designParent;
    return {qRound(centre - length / 2.0), length};
}

}  // namespace

AnchorLayout::AnchorLayout(QWidget* parent, QSize designSize)
    : QLayout(parent), designSize_(designSize) {
    // With no margins, `rect` in `setGeometry` is exactly the area the design size maps onto.
    setContentsMargins(0, 0, 0, 0);
}

AnchorLayout::~AnchorLayout() {
    for (const Entry& entry : entries_) {
        delete entry.item;
    }
}

void AnchorLayout::addAnchored(QWidget* widget, Anchors anchors, int fixedHeight) {
    addChildWidget(widget);
    // The geometry is read now, so the widget must already sit at its design place.
    QRect design = widget->geometry();
    if (fixedHeight > 0) {
        design.setHeight(fixedHeight);
    }
    // The layout owns the new `QWidgetItem`, and the destructor deletes it.
    entries_.append({new QWidgetItem(widget), design, anchors, fixedHeight > 0});
    invalidate();
}

QRect AnchorLayout::place(const QRect& design, Anchors anchors, bool fixedHeight,
                          QSize designParent, QSize parent) {
    const Span x = placeSpan(design.x(), design.width(), anchors & Left, anchors & Right, false,
                             designParent.width(), parent.width());
    const Span y = placeSpan(design.y(), design.height(), anchors & Top, anchors & Bottom,
                             fixedHeight, designParent.height(), parent.height());
    // Lengths go negative when the parent shrinks below the gaps. They are clamped to 0.
    return QRect(x.start, y.start, qMax(0, x.length), qMax(0, y.length));
}

void AnchorLayout::addItem(QLayoutItem* item) {
    // Items without anchors sit at their geometry, as if anchored to the top left corner.
    const QRect design = item->widget() ? item->widget()->geometry() : item->geometry();
    entries_.append({item, design, Left | Top, false});
}

QLayoutItem* AnchorLayout::itemAt(int index) const {
    return index >= 0 && index < entries_.size() ? entries_[index].item : nullptr;
}

QLayoutItem* AnchorLayout::takeAt(int index) {
    if (index < 0 || index >= entries_.size()) {
        return nullptr;
    }
    // Ownership of the item passes to the caller.
    return entries_.takeAt(index).item;
}

int AnchorLayout::count() const { return int(entries_.size()); }

QSize AnchorLayout::sizeHint() const { return designSize_; }

QSize AnchorLayout::minimumSize() const { return QSize(0, 0); }

void AnchorLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    for (const Entry& entry : entries_) {
        const QRect placed =
            place(entry.design, entry.anchors, entry.fixedHeight, designSize_, rect.size());
        // Straight to the widget: QWidgetItem would cap the size by the size policy, and the
        // anchors, not the widget's preferences, decide here.
        if (QWidget* widget = entry.item->widget()) {
            widget->setGeometry(placed.translated(rect.topLeft()));
        } else {
            entry.item->setGeometry(placed.translated(rect.topLeft()));
        }
    }
}

}  // namespace widgets
