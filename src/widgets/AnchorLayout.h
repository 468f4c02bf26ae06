#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

namespace widgets {

// Places each child by its anchors: a side anchored to the parent keeps its distance to that
// side, both sides of a direction anchored stretch the child, neither keeps the child's centre at
// the same fraction of the parent's size. A fixed height (the skinned controls keep the height of
// their skin part) wins over vertical stretching: the top edge then stays where the anchors say.
class AnchorLayout : public QLayout {
public:
    enum Anchor { Left = 0x1, Top = 0x2, Right = 0x4, Bottom = 0x8 };
    Q_DECLARE_FLAGS(Anchors, Anchor)

    // designSize: the parent's size that the children's current geometries were laid out for.
    AnchorLayout(QWidget* parent, QSize designSize);
    ~AnchorLayout() override;

    // Takes the widget's current geometry as its design geometry. fixedHeight > 0 replaces the
    // design height.
    void addAnchored(QWidget* widget, Anchors anchors, int fixedHeight = 0);

    // The geometry of a child with this design geometry when the parent has the given size.
    static QRect place(const QRect& design, Anchors anchors, bool fixedHeight, QSize designParent,
                       QSize parent);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        QRect design;
        Anchors anchors;
        bool fixedHeight;
    };

    QSize designSize_;
    QList<Entry> entries_;
};

}  // namespace widgets

Q_DECLARE_OPERATORS_FOR_FLAGS(widgets::AnchorLayout::Anchors)
