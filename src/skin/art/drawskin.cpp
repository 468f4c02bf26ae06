// Draws every picture of the stored skin and the program's icon in the sizes that the installed
// desktop entry uses. The pictures are committed; rerun this after changing the drawing:
//   cmake --build <dir> --target dalvane_skin_art && <dir>/src/dalvane_skin_art src/skin packaging/icons
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// The skin's palette; skin.ini carries the same values for the code that draws controls.
const QColor kFace(213, 214, 215);
const QColor kField(244, 244, 244);
const QColor kHighlight(92, 178, 224);
const QColor kButtonHighlight(236, 240, 242);
const QColor kShadow(110, 111, 114);
const QColor kClientFill(218, 219, 221);

QString outDir;

void save(const QImage& image, const QString& dir, const QString& name) {
    const QString path = QDir(dir).filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

void save(const QImage& image, const char* name) {
    save(image, outDir, QString::fromLatin1(name));
}

QImage blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void hline(QPainter& p, int x0, int x1, int y, const QColor& c) {
    p.fillRect(x0, y, x1 - x0 + 1, 1, c);
}

void vline(QPainter& p, int x, int y0, int y1, const QColor& c) {
    p.fillRect(x, y0, 1, y1 - y0 + 1, c);
}

// 229 px wide: the narrowest the window may become. Margins 5, 27, 5, 6 are the fixed slices.
void drawFrame() {
    const int w = 229, h = 64, caption = 27, bottom = 6;
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), kClientFill);

    QLinearGradient cap(0, 0, 0, caption);
    cap.setColorAt(0.0, QColor(250, 251, 252));
    cap.setColorAt(0.55, QColor(232, 234, 237));
    cap.setColorAt(1.0, QColor(218, 220, 223));
    p.fillRect(0, 0, w, caption, cap);

    QLinearGradient side(0, 0, 5, 0);
    side.setColorAt(0.0, QColor(236, 238, 240));
    side.setColorAt(1.0, QColor(222, 224, 227));
    p.fillRect(0, caption, 5, h - caption, side);
    QLinearGradient rside(w - 5, 0, w, 0);
    rside.setColorAt(0.0, QColor(222, 224, 227));
    rside.setColorAt(1.0, QColor(236, 238, 240));
    p.fillRect(w - 5, caption, 5, h - caption, rside);
    QLinearGradient bot(0, h - bottom, 0, h);
    bot.setColorAt(0.0, QColor(222, 224, 227));
    bot.setColorAt(1.0, QColor(236, 238, 240));
    p.fillRect(5, h - bottom, w - 10, bottom, bot);

    // A thin accent line under the top edge gives the caption the skin's blue.
    hline(p, 1, w - 2, 1, kHighlight.lighter(115));
    hline(p, 1, w - 2, 2, QColor(250, 251, 252));

    // Outer edge, with a lighter bevel just inside it.
    const QColor edge(122, 124, 128);
    hline(p, 1, w - 2, 0, edge);
    hline(p, 1, w - 2, h - 1, edge);
    vline(p, 0, 1, h - 2, edge);
    vline(p, w - 1, 1, h - 2, edge);
    vline(p, 1, 3, h - 2, QColor(250, 251, 252));
    image.setPixelColor(0, 0, QColor(168, 170, 174));
    image.setPixelColor(w - 1, 0, QColor(168, 170, 174));
    image.setPixelColor(0, h - 1, QColor(168, 170, 174));
    image.setPixelColor(w - 1, h - 1, QColor(168, 170, 174));

    // Separator under the caption and the inset around the client area.
    hline(p, 1, w - 2, caption - 1, QColor(190, 192, 196));
    const QColor inset(196, 198, 202);
    vline(p, 4, caption, h - bottom, inset);
    vline(p, w - 5, caption, h - bottom, inset);
    hline(p, 4, w - 5, h - bottom, inset);
    p.end();
    save(image, "frame.png");
}

using Glyph = std::function<void(QPainter&, const QColor&)>;

QPen glyphPen(const QColor& c, qreal width = 1.6) {
    return QPen(c, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
}

// Three states side by side: normal, hover, pressed. Each cell is 21 x 19.
void drawCaptionButton(const char* name, const Glyph& glyph, bool danger) {
    const int cw = 21, ch = 19;
    QImage image = blank(cw * 3, ch);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int state = 0; state < 3; ++state) {
        p.save();
        p.translate(cw * state, 0);
        QColor glyphColor(72, 74, 78);
        if (state > 0) {
            QLinearGradient g(0, 0, 0, ch);
            QColor border;
            if (danger) {
                g.setColorAt(0, state == 1 ? QColor(240, 110, 96) : QColor(196, 60, 48));
                g.setColorAt(1, state == 1 ? QColor(214, 64, 52) : QColor(220, 84, 70));
                border = QColor(150, 40, 32);
                glyphColor = Qt::white;
            } else if (state == 1) {
                g.setColorAt(0, QColor(252, 253, 254));
                g.setColorAt(1, QColor(206, 228, 242));
                border = kHighlight;
            } else {
                g.setColorAt(0, QColor(178, 206, 224));
                g.setColorAt(1, QColor(214, 232, 244));
                border = kHighlight.darker(130);
            }
            p.setPen(border);
            p.setBrush(g);
            p.drawRoundedRect(QRectF(0.5, 0.5, cw - 1, ch - 1), 3, 3);
        }
        if (state == 2) p.translate(0.5, 0.5);
        glyph(p, glyphColor);
        p.restore();
    }
    p.end();
    save(image, name);
}

void drawCaptionButtons() {
    drawCaptionButton(
        "cap_sysmenu.png",
        [](QPainter& p, const QColor& c) {
            p.setPen(glyphPen(c, 1.4));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(5.5, 4.5, 10, 10), 1.5, 1.5);
            p.fillRect(QRectF(5.5, 4.5, 10, 3), c);
            p.drawLine(QPointF(8, 10), QPointF(13, 10));
            p.drawLine(QPointF(8, 12.5), QPointF(11.5, 12.5));
        },
        false);
    drawCaptionButton(
        "cap_min.png", [](QPainter& p, const QColor& c) { p.fillRect(QRectF(6, 12, 9, 2), c); },
        false);
    drawCaptionButton(
        "cap_max.png",
        [](QPainter& p, const QColor& c) {
            p.setPen(glyphPen(c, 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(6, 5, 9, 8.5));
            p.fillRect(QRectF(6, 5, 9, 2.2), c);
        },
        false);
    drawCaptionButton(
        "cap_restore.png",
        [](QPainter& p, const QColor& c) {
            p.setPen(glyphPen(c, 1.1));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(
                QPolygonF({{8.5, 6.5}, {8.5, 4.5}, {15.5, 4.5}, {15.5, 10.5}, {13.5, 10.5}}));
            p.drawRect(QRectF(5.5, 7.5, 7, 6.5));
            p.fillRect(QRectF(5.5, 7.5, 7, 2), c);
        },
        false);
    const auto chevron = [](bool up) {
        return [up](QPainter& p, const QColor& c) {
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            const qreal y0 = up ? 12.5 : 6.5, y1 = up ? 6.5 : 12.5;
            p.drawPolygon(QPolygonF({{5.5, y0}, {15.5, y0}, {10.5, y1}}));
        };
    };
    drawCaptionButton("cap_rollup.png", chevron(true), false);
    drawCaptionButton("cap_rolldown.png", chevron(false), false);
    drawCaptionButton(
        "cap_close.png",
        [](QPainter& p, const QColor& c) {
            p.setPen(glyphPen(c, 1.8));
            p.drawLine(QPointF(6.5, 5.5), QPointF(14.5, 13.5));
            p.drawLine(QPointF(14.5, 5.5), QPointF(6.5, 13.5));
        },
        true);
}

// A rounded push-button face; slices of 4 px keep the corners when it stretches.
void drawButton(const char* name, const QColor& top, const QColor& bottom, const QColor& border,
                const QColor& ring) {
    const int w = 40, h = 27;
    QImage image = blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(border);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
    if (ring.isValid()) {
        p.setPen(QPen(ring, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), 2, 2);
    } else {
        p.setPen(QColor(255, 255, 255, 150));
        p.drawLine(QPointF(3, 1.5), QPointF(w - 3, 1.5));
    }
    p.end();
    save(image, name);
}

void drawButtons() {
    drawButton("button.png", kButtonHighlight, kFace, kShadow, QColor());
    drawButton("button_hover.png", QColor(248, 251, 253), QColor(214, 232, 244), kHighlight,
               QColor());
    drawButton("button_pressed.png", QColor(190, 204, 214), QColor(222, 230, 236),
               kShadow.darker(110), QColor());
    drawButton("button_focus.png", kButtonHighlight, kFace, kShadow, kHighlight);
    drawButton("button_disabled.png", QColor(230, 231, 232), QColor(222, 223, 224),
               QColor(168, 169, 172), QColor());
}

// A field with a one-pixel border; the interior is the field background or, for the focused
// address list, the highlight behind its text.
void drawField(const char* name, int w, int h, const QColor& border, const QColor& fill,
               const QColor& inner) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), fill);
    p.setPen(border);
    p.drawRect(0, 0, w - 1, h - 1);
    hline(p, 1, w - 2, 1, fill.darker(104));
    if (inner.isValid()) p.fillRect(3, 3, w - 6, h - 6, inner);
    p.end();
    save(image, name);
}

void drawFields() {
    const QColor border(150, 152, 156);
    drawField("edit.png", 30, 21, border, kField, QColor());
    drawField("edit_focus.png", 30, 21, kHighlight, kField, QColor());
    drawField("edit_disabled.png", 30, 21, QColor(180, 181, 184), QColor(232, 232, 233), QColor());
    drawField("combobox.png", 40, 21, border, kField, QColor());
    drawField("combobox_focus.png", 40, 21, kHighlight, kField, kHighlight);
    drawField("list.png", 30, 30, kShadow, kField, QColor());
}

// The address list's drop button: normal, hover and pressed faces, plus the arrow on top.
void drawComboButton() {
    const auto face = [](const char* name, const QColor& top, const QColor& bottom,
                         const QColor& border) {
        const int w = 17, h = 19;
        QImage image = blank(w, h);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, h);
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.setPen(border);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 2, 2);
        p.end();
        save(image, name);
    };
    face("combobutton.png", kButtonHighlight, kFace, QColor(150, 152, 156));
    face("combobutton_hover.png", QColor(248, 251, 253), QColor(214, 232, 244), kHighlight);
    face("combobutton_pressed.png", QColor(190, 204, 214), QColor(222, 230, 236), kShadow);

    QImage arrow = blank(9, 5);
    QPainter p(&arrow);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 62, 66));
    p.drawPolygon(QPolygonF({{0, 0}, {9, 0}, {4.5, 5}}));
    p.end();
    save(arrow, "combo_arrow.png");
}

void drawPanels() {
    // Framed label: sunken, lighter than the client fill so the address stands out.
    {
        QImage image(30, 20, QImage::Format_RGB32);
        QPainter p(&image);
        p.fillRect(image.rect(), QColor(236, 237, 239));
        hline(p, 0, 29, 0, QColor(150, 152, 156));
        vline(p, 0, 0, 19, QColor(150, 152, 156));
        hline(p, 1, 29, 19, QColor(250, 251, 252));
        vline(p, 29, 1, 19, QColor(250, 251, 252));
        hline(p, 1, 28, 1, QColor(222, 223, 225));
        p.end();
        save(image, "label.png");
    }
    {
        QImage image(30, 21, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 0, 21);
        g.setColorAt(0, QColor(236, 238, 240));
        g.setColorAt(1, QColor(214, 216, 219));
        p.fillRect(image.rect(), g);
        hline(p, 0, 29, 0, QColor(176, 178, 182));
        hline(p, 0, 29, 1, QColor(250, 251, 252));
        p.end();
        save(image, "statusbar.png");
    }
    {
        // The panel's middle is clear so the bar's gradient shows through.
        QImage image = blank(30, 19);
        QPainter p(&image);
        hline(p, 0, 29, 0, QColor(160, 162, 166));
        vline(p, 0, 0, 18, QColor(160, 162, 166));
        hline(p, 1, 29, 18, QColor(250, 251, 252));
        vline(p, 29, 1, 18, QColor(250, 251, 252));
        p.end();
        save(image, "statuspanel.png");
    }
}

// The program's icon: a globe with an arrow pointing at it, designed on a 64 px grid. Each size is
// drawn rather than scaled: strokes are whole pixels wide and every line sits on the pixel grid, and
// the smaller sizes leave out the finer lines, so 16 and 24 px stay crisp instead of blurring.
QImage drawIcon(int s) {
    const qreal k = s / 64.0;
    const int w = std::max(1, qRound(2 * k));
    // Where a line of width w must sit so that it covers whole pixels.
    const auto snap = [w](qreal v) { return w % 2 ? std::floor(v) + 0.5 : qreal(qRound(v)); };
    const auto even = [](qreal v) { return qreal(2 * qRound(v / 2)); };

    QImage image = blank(s, s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const qreal d = even(52 * k);
    const qreal o = snap(6 * k);
    const QRectF globe(o, o, d, d);
    const qreal c = o + d / 2;
    QRadialGradient g(globe.center() - QPointF(10, 12) * k, 44 * k);
    g.setColorAt(0, QColor(160, 220, 250));
    g.setColorAt(0.6, kHighlight);
    g.setColorAt(1, QColor(30, 96, 150));
    p.setPen(QPen(QColor(24, 80, 128), w));
    p.setBrush(g);
    p.drawEllipse(globe);

    // The grid lines stop at the inside of the outline.
    const qreal top = o + w / 2.0, bottom = o + d - w / 2.0;
    p.setPen(QPen(QColor(255, 255, 255, s < 32 ? 200 : 170), w));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(c, top), QPointF(c, bottom));
    p.drawLine(QPointF(top, c), QPointF(bottom, c));
    if (s >= 24) {
        const qreal mw = even(20 * k);
        p.drawEllipse(QRectF(c - mw / 2, top, mw, bottom - top));
    }
    if (s >= 32) {
        const qreal aw = even(44 * k), ah = even(14 * k);
        p.drawArc(QRectF(c - aw / 2, snap(c - 18 * k), aw, ah), 0, 180 * 16);
        p.drawArc(QRectF(c - aw / 2, snap(c + 4 * k), aw, ah), 180 * 16, 180 * 16);
    }

    const qreal near = snap(36 * k), far = snap(62 * k);
    QPainterPath arrow;
    arrow.moveTo(near, far);
    arrow.lineTo(far, near);
    arrow.lineTo(far, far);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(20, 110, 40), w));
    p.setBrush(QColor(70, 190, 90));
    p.drawPath(arrow);
    p.end();
    return image;
}

// The window's taskbar icon in the skin, and the desktop's icon sizes for the installed program.
void drawAppIcons(const QString& iconDir) {
    save(drawIcon(64), "app.png");
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        save(drawIcon(size), iconDir, QStringLiteral("%1.png").arg(size));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <skin directory> <icon directory>\n", argv[0]);
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    drawFrame();
    drawCaptionButtons();
    drawButtons();
    drawFields();
    drawComboButton();
    drawPanels();
    drawAppIcons(QString::fromLocal8Bit(argv[2]));
    return 0;
}
