/*
 * A line edit that draws each character as a dot in a fixed-width cell. Painting and mouse mapping
 * share `cellWidth`, `textArea` and `scroll_`. `paintEvent` updates `scroll_`, so pointer
 * positions use the offset of the last paint.
 */
#include "widgets/PasswordEdit.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace widgets {

PasswordEdit::PasswordEdit(QWidget* parent) : TextField(parent) {
    // Keeps the text out of the clipboard and away from input-method prediction; the painting
    // below replaces the echo characters.
    setEchoMode(QLineEdit::Password);
}

QRect PasswordEdit::textArea() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // Insets the contents by 2 pixels left and right and 1 pixel top and bottom, inside the text
    // margins.
    return area.marginsRemoved(textMargins()).adjusted(2, 1, -2, -1);
}

// Two thirds of the font height, at least 6. A height of 15 gives 10.
int PasswordEdit::cellWidth() const { return qMax(6, fontMetrics().height() * 2 / 3); }

int PasswordEdit::positionAt(int x) const {
    const int cell = cellWidth();
    // Adding half a cell rounds to the nearest boundary. With a cell of 10, offsets 14 and 16 give
    // positions 1 and 2.
    const int offset = x - textArea().left() + scroll_ + cell / 2;
    return qBound(0, offset / cell, int(text().size()));
}

void PasswordEdit::mousePressEvent(QMouseEvent* event) {
    TextField::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        // The base class maps the pointer through the echo glyphs' widths, not our cells.
        selectionAnchor_ = positionAt(event->position().toPoint().x());
        // The anchor is kept for `mouseMoveEvent`, which extends the selection from it.
        setCursorPosition(selectionAnchor_);
    }
}

void PasswordEdit::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        TextField::mouseMoveEvent(event);
        return;
    }
    const int position = positionAt(event->position().toPoint().x());
    // A negative length selects backwards from the anchor.
    setSelection(selectionAnchor_, position - selectionAnchor_);
}

void PasswordEdit::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);

    const QRect area = textArea();
    const int cell = cellWidth();
    const int length = int(text().size());

    // Keep the caret inside the visible area, scrolling as little as possible.
    const int caretOffset = cursorPosition() * cell;
    // With a cell of 10 and a width of 100, a caret at position 15 sits at 150. That exceeds 99,
    // so `scroll_` becomes 51.
    if (caretOffset - scroll_ > area.width() - 1) {
        scroll_ = caretOffset - area.width() + 1;
    } else if (caretOffset < scroll_) {
        scroll_ = caretOffset;
    }
    // Stops scrolling past the last cell, and keeps text shorter than the area unscrolled.
    scroll_ = qMax(0, qMin(scroll_, length * cell - area.width() + 1));

    painter.setClipRect(area);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const int selStart = hasSelectedText() ? selectionStart() : -1;
    // The selection is the half-open range [`selStart`, `selEnd`). With no selection both are -1,
    // so no cell counts as selected.
    const int selEnd = selStart < 0 ? -1 : selStart + int(selectedText().size());
    // The dot is 3 pixels narrower than its cell, but never under 4.
    const int dot = qMax(4, cell - 3);
    const int top = area.top() + (area.height() - dot) / 2;

    for (int i = 0; i < length; ++i) {
        const int left = area.left() + i * cell - scroll_;
        // Skips cells lying wholly outside the area.
        if (left + cell < area.left() || left > area.right()) {
            continue;
        }
        const bool selected = i >= selStart && i < selEnd;
        if (selected) {
            painter.fillRect(QRect(left, area.top(), cell, area.height()),
                             pal.brush(QPalette::Highlight));
        }
        const QColor colour = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(left + (cell - dot) / 2.0, top, dot, dot), 1.0, 1.0);
    }

    // The caret is hidden while a selection is shown.
    if (hasFocus() && !hasSelectedText()) {
        const int x = area.left() + caretOffset - scroll_;
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(pal.color(QPalette::Text));
        painter.drawLine(x, area.top(), x, area.bottom());
    }
}

}  // namespace widgets
