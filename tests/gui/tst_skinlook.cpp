// What the stored skin draws: control colours and fonts, the untouched password box, and a
// picture of a stand-in window for a person to look at.
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <functional>
#include <memory>

#include "skin/Install.h"
#include "skin/SkinData.h"
#include "skin/SkinnedFrame.h"

namespace {

// Creates a W under parent with the given object name and geometry; a null skinPart leaves the
// property unset, which is how the password box is kept out of the skin.
template <typename W>
W* part(QWidget* parent, const char* name, const char* skinPart, QRect geometry) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    if (skinPart) w->setProperty("skinPart", QString::fromLatin1(skinPart));
    w->setGeometry(geometry);
    return w;
}

// Every kind of control the program's window has, placed as the program places them.
struct StandIn {
    // Builds every part before install() runs and after the window is sized, so the frame is
    // applied to the finished window.
    StandIn() {
        window.setWindowTitle(QStringLiteral("Dalvane动态域名更新器V1.0"));
        client = new QWidget(&window);
        client->setObjectName(QStringLiteral("clientArea"));
        client->setGeometry(0, 0, 335, 239);
        wan = part<QLabel>(client, "WanLabel", "label", {24, 8, 265, 25});
        wan->setText(QStringLiteral("本机外网IP为:203.0.113.25"));
        // Four field captions share the object name stdlabel and are spaced 32 px apart from y =
        // 48: 48, 80, 112 and 144.
        const char* captions[] = {"域   名：", "用户名：", "密   码：", "IP地址："};
        for (int i = 0; i < 4; ++i)
            part<QLabel>(client, "stdlabel", "stdlabel", {24, 48 + 32 * i, 48, 13})
                ->setText(QString::fromUtf8(captions[i]));
        part<QLineEdit>(client, "usernamefull", "edit", {80, 42, 210, 20})
            ->setText(QStringLiteral("myhost.example.net"));
        part<QLineEdit>(client, "username", "edit", {80, 80, 210, 20})
            ->setText(QStringLiteral("username"));
        password = part<QLineEdit>(client, "password", nullptr, {80, 112, 209, 21});
        password->setEchoMode(QLineEdit::Password);
        password->setText(QStringLiteral("password"));
        ipadd = part<QComboBox>(client, "ipadd", "combobox", {80, 144, 209, 17});
        ipadd->addItem(QStringLiteral("0.0.0.0"));
        ipadd->addItem(QStringLiteral("203.0.113.25"));
        update = part<QPushButton>(client, "Upipdata", "button", {80, 176, 105, 25});
        update->setText(QStringLiteral("更新IP"));
        closeEnd = part<QPushButton>(client, "CloseEnd", "button", {192, 176, 97, 25});
        closeEnd->setText(QStringLiteral("退出程序"));
        // The status bar is a plain QWidget marked statusbar, holding two statuspanel labels side
        // by side (0..41 and 41..337).
        auto* sta = part<QWidget>(client, "Sta", "statusbar", {0, 218, 335, 21});
        part<QLabel>(sta, "Panel1", "statuspanel", {0, 0, 41, 21})
            ->setText(QStringLiteral("状态："));
        part<QLabel>(sta, "Panel2", "statuspanel", {41, 0, 296, 21})
            ->setText(QStringLiteral("就绪"));
        window.resize(335, 239);
        frame = skin::install(&window);
    }

    QWidget window;
    QWidget* client;
    QLabel* wan;
    QLineEdit* password;
    QComboBox* ipadd;
    QPushButton* update;
    QPushButton* closeEnd;
    skin::SkinnedFrame* frame;
};

// The darkest channel value inside the part, away from its border, where only text is darker
// than the face.
int darkestInside(const QImage& image, int inset) {
    // Starts at 255, so an inset that leaves no pixels gives 255.
    int darkest = 255;
    for (int y = inset; y < image.height() - inset; ++y)
        for (int x = inset; x < image.width() - inset; ++x) {
            const QColor c = image.pixelColor(x, y);
            // The smallest of red, green and blue per pixel, so any coloured or grey text counts
            // by its darkest channel.
            darkest = qMin(darkest, qMin(c.red(), qMin(c.green(), c.blue())));
        }
    return darkest;
}

// Counts the pixels for which match returns true, scanning the whole image.
int countPixels(const QImage& image, const std::function<bool(const QColor&)>& match) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += match(image.pixelColor(x, y));
    return n;
}

}  // namespace

class SkinLookTest : public QObject {
    Q_OBJECT

private slots:
    void paletteIsTheStoredSkins() {
        const QPalette p = skin::SkinData::stored().palette();
        QCOMPARE(p.color(QPalette::Button), QColor(213, 214, 215));
        QCOMPARE(p.color(QPalette::Base), QColor(244, 244, 244));
        QCOMPARE(p.color(QPalette::Highlight), QColor(92, 178, 224));
        QCOMPARE(p.color(QPalette::Light), QColor(236, 240, 242));
        QCOMPARE(p.color(QPalette::Shadow), QColor(110, 111, 114));
        QCOMPARE(p.color(QPalette::ButtonText), QColor(Qt::black));
        // The disabled caption colour 192 is the bound the disabled-button test checks against.
        QCOMPARE(p.color(QPalette::Disabled, QPalette::ButtonText), QColor(192, 192, 192));
    }

    void disabledUpdateButtonCaptionIsSilver() {
        StandIn s;
        s.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        // Inside the 4-pixel border slices only the caption is darker than the button face.
        QVERIFY(darkestInside(s.update->grab().toImage(), 5) < 40);
        s.update->setEnabled(false);
        const int darkest = darkestInside(s.update->grab().toImage(), 5);
        // Antialiased edges blend the 192 caption into the 213 face, so the darkest pixel is
        // expected at 192 or a few steps below it.
        QVERIFY2(darkest >= 186 && darkest <= 192, qPrintable(QString::number(darkest)));
    }

    // Unfocused, the combo box shows no highlight pixels and dark text; focused, it must fill with
    // the highlight colour and draw near-white text.
    void focusedAddressListShowsWhiteText() {
        StandIn s;
        s.ipadd->setCurrentIndex(0);
        s.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        // Antialiased text reaches pure white only in places; near-white is what the eye sees.
        const auto white = [](const QColor& c) {
            // The 244, 244, 244 Base colour is excluded so that the edit field's own background
            // does not count as white text.
            return c.red() >= 235 && c.green() >= 235 && c.blue() >= 235 &&
                   c != QColor(244, 244, 244);
        };
        const auto highlight = [](const QColor& c) { return c == QColor(92, 178, 224); };
        QImage face = s.ipadd->grab().toImage();
        QCOMPARE(countPixels(face, highlight), 0);
        QVERIFY(darkestInside(face, 4) < 40);

        s.window.activateWindow();
        s.ipadd->setFocus();
        QTRY_VERIFY(s.ipadd->hasFocus());
        face = s.ipadd->grab().toImage();
        QVERIFY(countPixels(face, highlight) > 50);
        QVERIFY(countPixels(face, white) > 5);
        // The copy leaves out a 3 px margin and the rightmost 21 px; in what remains no pixel may
        // be dark, i.e. no black text is left.
        QVERIFY(darkestInside(face.copy(3, 3, face.width() - 24, face.height() - 6), 0) > 60);
    }

    // Each row names one part and the height and pixel size the skin gives it; several heights
    // differ from what StandIn set (button 25 to 27, combobox 17 to 21, label 25 to 20, status
    // panel 21 to 19).
    void partsTakeTheSkinAndPasswordStaysPlain_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("button") << "Upipdata" << 27 << 12;
        QTest::newRow("edit") << "usernamefull" << 21 << 12;
        QTest::newRow("combobox") << "ipadd" << 21 << 12;
        QTest::newRow("label") << "WanLabel" << 20 << 12;
        QTest::newRow("statusbar") << "Sta" << 21 << 12;
        QTest::newRow("statuspanel") << "Panel2" << 19 << 12;
        QTest::newRow("stdlabel") << "stdlabel" << 13 << 11;
    }

    void partsTakeTheSkinAndPasswordStaysPlain() {
        QFETCH(QString, name);
        QFETCH(int, height);
        QFETCH(int, pixelSize);
        StandIn s;
        auto* w = s.client->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->height(), height);
        QCOMPARE(w->font().pixelSize(), pixelSize);
        // Whatever face comes first, the Chinese texts must come from an installed CJK font.
        QVERIFY(QFontMetrics(w->font()).inFontUcs4(U'域'));
        // Every skinned part carries the stored Button colour.
        QCOMPARE(w->palette().color(QPalette::Button), QColor(213, 214, 215));

        // The unmarked password box keeps its 21 px height and the application's default palette
        // and font.
        QCOMPARE(s.password->height(), 21);
        QCOMPARE(s.password->palette(), QApplication::palette(s.password));
        QCOMPARE(s.password->font(), QApplication::font(s.password));
    }

    void captionFontIsTheControlFaceInBold() {
        const skin::SkinData& skin = skin::SkinData::stored();
        QVERIFY(skin.captionFont().bold());
        QCOMPARE(skin.captionFont().families(), skin.controlFont().families());
        QCOMPARE(skin.captionFont().pixelSize(), 12);
    }

    void captionTextFollowsActivation() {
        StandIn s;
        s.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        // Grabs the 345 x 27 caption strip and counts pixels of exactly one colour.
        const auto captionPixels = [&s](const QColor& color) {
            const QImage caption = s.window.grab(QRect(0, 0, 345, 27)).toImage();
            return countPixels(caption, [&color](const QColor& c) { return c == color; });
        };
        const QColor active(25, 185, 255), inactive(128, 128, 128);
        s.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        QTRY_VERIFY(captionPixels(active) > 20);
        QCOMPARE(captionPixels(inactive), 0);

        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_VERIFY(captionPixels(inactive) > 20);
        QCOMPARE(captionPixels(active), 0);
    }

    void clientAreaShowsTheEvenSkinFill() {
        StandIn s;
        s.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        const QImage shot = s.window.grab().toImage();
        const QColor fill(218, 219, 221);
        // Blank spots of the client area: left of the field captions and above the buttons.
        for (QPoint p :
             {QPoint(5 + 10, 27 + 60), QPoint(5 + 300, 27 + 120), QPoint(5 + 60, 27 + 208)})
            QCOMPARE(shot.pixelColor(p), fill);
        // (0, 100) lies in the left border and (100, 5) in the caption, so neither may show the
        // client fill.
        QVERIFY(shot.pixelColor(0, 100) != fill);
        QVERIFY(shot.pixelColor(100, 5) != fill);
    }

    void rendersTheStandInForAPerson() {
        StandIn s;
        s.ipadd->setCurrentIndex(0);
        s.window.move(40, 40);
        s.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        s.closeEnd->setFocus();
        const QString path =
            QCoreApplication::applicationDirPath() + QStringLiteral("/skin_standin.png");
        const QImage shot = s.window.grab().toImage();
        QCOMPARE(shot.size(), QSize(345, 272));
        QVERIFY(shot.save(path));
        qInfo("window picture: %s", qPrintable(path));

        s.frame->rollUp();
        QTRY_COMPARE(s.window.height(), 33);
        QVERIFY(s.window.grab().save(QCoreApplication::applicationDirPath() +
                                     QStringLiteral("/skin_standin_rolled.png")));
    }
};

QTEST_MAIN(SkinLookTest)
#include "tst_skinlook.moc"
