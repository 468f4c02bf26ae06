/*
 * Parses the skin's INI text into sections of string pairs and turns those strings into Qt values:
 * numbers, colours, margins, sizes, picture paths, fonts, a palette and one style sheet for all
 * parts. Every typed getter goes through value(), so a missing section or key gives the getter's
 * fallback or an empty Qt value instead of an error. stored() builds one instance from the
 * resources on first use and keeps it for the whole run, with picture names resolved under the
 * same resource directory.
 */
#include "skin/SkinData.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace skin {

namespace {

const QString kResourceDir = QStringLiteral(":/skin");

// Splits a comma list into integers: "10, 20 ,30" gives [10, 20, 30]. Empty items are dropped, so
// "1,,2" gives two numbers, and an item that is not a number counts as 0.
QList<int> numbers(const QString& text) {
    QList<int> result;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        result.append(part.trimmed().toInt());
    return result;
}

// "#rrggbb": one token for the style sheet parser, where rgb() takes nine.
QString cssColor(const QColor& c) { return c.name(); }

// Values for the four edges, top first and clockwise, in the shortest form that CSS spreads back
// to the four.
QString edges(int top, int right, int bottom, int left, QLatin1String unit = QLatin1String()) {
    QString text = QString::number(top) + unit;
    const auto add = [&](int v) { text += QLatin1Char(' ') + QString::number(v) + unit; };
    // Right is written unless all four match, bottom unless it equals top and left equals right,
    // and left only when it differs from right. So 2,5,2,5 gives "2 5", 2,2,3,2 gives "2 2 3" and
    // 1,1,1,1 gives "1".
    if (right != top || bottom != top || left != right) add(right);
    if (bottom != top || left != right) add(bottom);
    if (left != right) add(left);
    return text;
}

}  // namespace

SkinData::SkinData(const QString& iniText, const QString& baseDir) : baseDir_(baseDir) {
    QString section;
    // Blank lines and lines starting with ';' are skipped, and a bracketed line opens a section
    // that exists even if it stays empty. Any other line needs a key before '=', so "=x" and lines
    // without '=' are ignored. A repeated key keeps its last value.
    for (const QString& raw : iniText.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            sections_[section];
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        // Cutting at the first '=' lets a value itself contain '='.
        sections_[section][line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
    }
}

const SkinData& SkinData::stored() {
    // A function-local static, built once on the first call and shared by every later caller. A
    // missing resource ends the program instead of leaving an empty skin.
    static const SkinData data = [] {
        QFile file(kResourceDir + QStringLiteral("/skin.ini"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("the stored skin is missing from the resources");
        return SkinData(QString::fromUtf8(file.readAll()), kResourceDir);
    }();
    return data;
}

QString SkinData::value(const QString& section, const QString& key, const QString& fallback) const {
    const auto s = sections_.constFind(section);
    if (s == sections_.cend()) return fallback;
    // The same fallback applies inside the section, so a section without the key behaves like a
    // missing section.
    return s->value(key, fallback);
}

int SkinData::intValue(const QString& section, const QString& key, int fallback) const {
    bool ok = false;
    // A missing key reads as an empty string, which fails to convert and gives the fallback. An
    // explicit 0 is returned as 0.
    const int v = value(section, key).toInt(&ok);
    return ok ? v : fallback;
}

QColor SkinData::color(const QString& key) const {
    // Colours sit in the Colors section as "R,G,B". "0,128,255" is a colour, while "0,128" gives
    // an invalid QColor.
    const QList<int> c = numbers(value(QStringLiteral("Colors"), key));
    if (c.size() != 3) return QColor();
    return QColor(c[0], c[1], c[2]);
}

QMargins SkinData::margins(const QString& section, const QString& key) const {
    const QList<int> m = numbers(value(section, key));
    // QMargins takes left, top, right, bottom, so the four numbers are read in that order.
    if (m.size() != 4) return QMargins();
    return QMargins(m[0], m[1], m[2], m[3]);
}

QSize SkinData::size(const QString& section, const QString& key) const {
    const QList<int> s = numbers(value(section, key));
    if (s.size() != 2) return QSize();
    return QSize(s[0], s[1]);
}

QString SkinData::picturePath(const QString& section, const QString& key) const {
    const QString name = value(section, key);
    // An absent key gives an empty path, so picture() returns a null pixmap without trying a load.
    return name.isEmpty() ? QString() : baseDir_ + QLatin1Char('/') + name;
}

QPixmap SkinData::picture(const QString& section, const QString& key) const {
    const QString path = picturePath(section, key);
    return path.isEmpty() ? QPixmap() : QPixmap(path);
}

QFont SkinData::fontFrom(const QString& familiesKey, const QString& sizeKey) const {
    const QString fonts = QStringLiteral("Fonts");
    QStringList families;
    for (const QString& f : value(fonts, familiesKey).split(QLatin1Char(','), Qt::SkipEmptyParts))
        families.append(f.trimmed());
    // Only the installed faces are named: each missing one would cost a fallback search in
    // fontconfig, a good share of the start-up. With none installed the chain stays as written
    // and Qt falls back on its own.
    // The list of installed faces is taken once: asking for one face at a time resolves
    // fontconfig's aliases on every call and costs more than it saves.
    static const QStringList available = QFontDatabase::families();
    // With "A, B, C" where only B is installed, the chain becomes just B.
    QStringList installed;
    for (const QString& f : families)
        if (available.contains(f, Qt::CaseInsensitive)) installed.append(f);
    if (!installed.isEmpty()) families = installed;
    QFont font;
    // setFamilies makes Qt try each face in turn for every character, so the Chinese glyphs
    // come from the first installed CJK face even when the first choice is missing.
    if (!families.isEmpty()) {
        font.setFamily(families.first());
        font.setFamilies(families);
    }
    // The size is in pixels, 12 when the key is absent or not a number.
    font.setPixelSize(intValue(fonts, sizeKey, 12));
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont SkinData::controlFont() const {
    return fontFrom(QStringLiteral("Control"), QStringLiteral("ControlPixelSize"));
}

QFont SkinData::captionFont() const {
    QFont font = controlFont();
    // Bold unless CaptionBold is 0. A non-numeric value falls back to 1, which means bold.
    font.setBold(intValue(QStringLiteral("Fonts"), QStringLiteral("CaptionBold"), 1) != 0);
    return font;
}

QFont SkinData::stdLabelFont() const {
    return fontFrom(QStringLiteral("StdLabel"), QStringLiteral("StdLabelPixelSize"));
}

QPalette SkinData::palette() const {
    const QColor face = color(QStringLiteral("ButtonFace"));
    const QColor field = color(QStringLiteral("Window"));
    const QColor text = color(QStringLiteral("Text"));
    // The palette built from one colour derives all roles from it, and most are then replaced.
    // Midlight and Mid stay derived: a face of grey 200 gives about 210 and 154.
    QPalette p(face);
    p.setColor(QPalette::Button, face);
    p.setColor(QPalette::Window, color(QStringLiteral("ClientFill")));
    p.setColor(QPalette::Base, field);
    p.setColor(QPalette::AlternateBase, field);
    p.setColor(QPalette::Light, color(QStringLiteral("ButtonHighlight")));
    p.setColor(QPalette::Midlight, face.lighter(105));
    p.setColor(QPalette::Mid, face.darker(130));
    p.setColor(QPalette::Dark, color(QStringLiteral("ButtonShadow")));
    p.setColor(QPalette::Shadow, color(QStringLiteral("ButtonShadow")));
    p.setColor(QPalette::Highlight, color(QStringLiteral("Highlight")));
    p.setColor(QPalette::HighlightedText, color(QStringLiteral("HighlightText")));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, text);
    const QColor disabled = color(QStringLiteral("DisabledButtonText"));
    // Only the three text roles get a disabled colour. The other disabled roles keep what the
    // constructor derived.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

int SkinData::partHeight(const QString& part) const {
    // Each part has its own section, so the button's height is Height under [button].
    return intValue(part, QStringLiteral("Height"), 0);
}

QString SkinData::styleSheet() const {
    const QString text = cssColor(color(QStringLiteral("Text")));
    const QString field = cssColor(color(QStringLiteral("Window")));
    const QString highlight = cssColor(color(QStringLiteral("Highlight")));
    const QString highlightText = cssColor(color(QStringLiteral("HighlightText")));
    const QString disabledText = cssColor(color(QStringLiteral("DisabledButtonText")));

    // Slices "3,4,5,6" read as left 3, top 4, right 5, bottom 6 and give "border-image:url(path) 4
    // 5 6 3;border-width:4px 5px 6px 3px;". A part without that picture gets no border at all.
    const auto border = [this](const QString& part, const QString& key,
                               const QString& slicesKey = QStringLiteral("Slices")) {
        const QString path = picturePath(part, key);
        if (path.isEmpty()) return QString();
        const QMargins s = margins(part, slicesKey);
        // Both slices stretch, as they do unless told otherwise.
        return QStringLiteral("border-image:url(%1) %2;border-width:%3;")
            .arg(path, edges(s.top(), s.right(), s.bottom(), s.left()),
                 edges(s.top(), s.right(), s.bottom(), s.left(), QLatin1String("px")));
    };
    const auto padding = [this](const QString& part) {
        // Unlike the slices, Padding is read in CSS order: top, right, bottom, left.
        const QList<int> p = numbers(value(part, QStringLiteral("Padding")));
        if (p.size() != 4) return QString();
        return QStringLiteral("padding:%1;")
            .arg(edges(p[0], p[1], p[2], p[3], QLatin1String("px")));
    };
    // One rule per part and state; later rules win, so :disabled comes last.
    const auto rules = [&](const QString& selector, const QString& part, const QString& extra) {
        QString css =
            QStringLiteral("%1{%2%3color:%4;%5}")
                .arg(selector, border(part, QStringLiteral("Normal")), padding(part), text, extra);
        // A state whose picture is absent emits no rule, so the base rule shows through.
        const QList<std::pair<QString, QString>> states = {
            {QStringLiteral(":focus"), QStringLiteral("Focus")},
            {QStringLiteral(":hover"), QStringLiteral("Hover")},
            {QStringLiteral(":pressed"), QStringLiteral("Pressed")},
            {QStringLiteral(":disabled"), QStringLiteral("Disabled")},
        };
        for (const auto& [pseudo, key] : states) {
            const QString image = border(part, key);
            if (!image.isEmpty()) css += QStringLiteral("%1%2{%3}").arg(selector, pseudo, image);
        }
        return css;
    };
    // The selector matches any class whose skinPart equals the name.
    const auto part = [](const QString& name) {
        return QStringLiteral("*[skinPart=\"%1\"]").arg(name);
    };

    // Written without optional blanks: Qt's parser keeps a list of every token of the last sheet
    // it read, blanks included, for as long as the program runs.
    QString css;
    const QString button = part(QStringLiteral("button"));
    css += rules(button, QStringLiteral("button"), QString());
    // Coming after the button's own rules, this colour overrides the base rule's text colour for
    // disabled buttons.
    css += QStringLiteral("%1:disabled{color:%2;}").arg(button, disabledText);

    const QString edit = part(QStringLiteral("edit"));
    css += rules(edit, QStringLiteral("edit"),
                 QStringLiteral("selection-background-color:%1;selection-color:%2;")
                     .arg(highlight, highlightText));

    // These rules only reach a QComboBox, even if another control names the combobox part.
    const QString combo = QStringLiteral("QComboBox[skinPart=\"combobox\"]");
    const QString comboPart = QStringLiteral("combobox");
    css += rules(combo, comboPart, QString());
    // The focused list shows its entry in the highlight, so the text turns white there.
    css += QStringLiteral("%1:focus{color:%2;}").arg(combo, highlightText);
    const QString buttonSlices = QStringLiteral("ButtonSlices");
    // Each .arg fills the lowest remaining marker in turn. The button is 17 pixels wide when
    // ButtonWidth is absent and uses ButtonSlices, not Slices.
    css += QStringLiteral(
               "%1::drop-down{subcontrol-origin:border;subcontrol-position:"
               "center right;width:%2px;margin-right:1px;%3}")
               .arg(combo)
               .arg(intValue(comboPart, QStringLiteral("ButtonWidth"), 17))
               .arg(border(comboPart, QStringLiteral("Button"), buttonSlices));
    css += QStringLiteral("%1::drop-down:hover{%2}")
               .arg(combo, border(comboPart, QStringLiteral("ButtonHover"), buttonSlices));
    // :on holds while the list is open.
    css += QStringLiteral("%1::drop-down:on{%2}")
               .arg(combo, border(comboPart, QStringLiteral("ButtonPressed"), buttonSlices));
    css += QStringLiteral("%1::down-arrow{image:url(%2);}")
               .arg(combo, picturePath(comboPart, QStringLiteral("Arrow")));
    // Styles the popup list under the combo. outline:0 drops the focus rectangle around the
    // current entry.
    css += QStringLiteral(
               "%1 QAbstractItemView{%2background:%3;color:%4;"
               "selection-background-color:%5;selection-color:%6;outline:0;}")
               .arg(combo, border(QStringLiteral("list"), QStringLiteral("Normal")), field, text,
                    highlight, highlightText);

    const QString menu = QStringLiteral("QMenu[skinPart=\"menu\"]");
    css += QStringLiteral("%1{%2background:%3;color:%4;padding:2px;}")
               .arg(menu, border(QStringLiteral("menu"), QStringLiteral("Normal")), field, text);
    css += QStringLiteral("%1::item{padding:3px 24px 3px 18px;background:transparent;}").arg(menu);
    css += QStringLiteral("%1::item:selected{background:%2;color:%3;}")
               .arg(menu, highlight, highlightText);
    css += QStringLiteral("%1::separator{height:1px;background:%2;margin:3px 4px;}")
               .arg(menu, cssColor(color(QStringLiteral("ButtonFace")).darker(115)));

    css += rules(part(QStringLiteral("label")), QStringLiteral("label"), QString());
    // Only the colour: the stdlabel part gets no border or padding.
    css += QStringLiteral("%1{color:%2;}").arg(part(QStringLiteral("stdlabel")), text);
    css += rules(part(QStringLiteral("statusbar")), QStringLiteral("statusbar"), QString());
    css += rules(part(QStringLiteral("statuspanel")), QStringLiteral("statuspanel"), QString());
    return css;
}

}  // namespace skin
