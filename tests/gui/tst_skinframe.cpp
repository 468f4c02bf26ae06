// The skinned frame on a stand-in window: geometry, caption buttons, system menu, roll-up and the
// ways of closing; and the main menu of the program's own window.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <chrono>
#include <functional>
#include <memory>

#include "Unit1.h"
#include "skin/CaptionButton.h"
#include "skin/Install.h"
#include "skin/SkinMainMenu.h"
#include "skin/SkinnedFrame.h"
#include "support/ConfigText.h"
#include "support/RefusingPort.h"

namespace {

// A top-level window laid out like the program's: everything in a 335 x 239 "clientArea".
class StandIn : public QWidget {
public:
    StandIn() {
        setWindowTitle(QStringLiteral("Dalvane动态域名更新器V1.0"));
        client = new QWidget(this);
        client->setObjectName(QStringLiteral("clientArea"));
        client->setGeometry(0, 0, 335, 239);
        auto* update = new QPushButton(QStringLiteral("更新IP"), client);
        update->setProperty("skinPart", QStringLiteral("button"));
        update->setGeometry(80, 176, 105, 25);
        auto* password = new QLineEdit(client);
        password->setObjectName(QStringLiteral("password"));
        password->setGeometry(80, 112, 209, 21);
        resize(335, 239);
    }

    int closeEvents = 0;
    QWidget* client;

protected:
    void closeEvent(QCloseEvent* event) override {
        ++closeEvents;
        QWidget::closeEvent(event);
    }
};

}  // namespace

class SkinFrameTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<StandIn> window_;
    skin::SkinnedFrame* frame_ = nullptr;

    skin::CaptionButton* button(const char* name) {
        return frame_->findChild<skin::CaptionButton*>(QString::fromLatin1(name));
    }

private slots:
    void init() {
        window_ = std::make_unique<StandIn>();
        frame_ = skin::install(window_.get());
        QVERIFY(frame_);
        window_->move(200, 150);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    void cleanup() { window_.reset(); }

    // install() strips the native frame and grows the window around the client: 335 x 239 becomes
    // 345 x 272, i.e. 5 px left and right, a 27 px caption on top and 6 px at the bottom, with the
    // client moved to (5, 27).
    void frameSurroundsTheClientArea() {
        QVERIFY(window_->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(window_->size(), QSize(345, 272));
        QCOMPARE(window_->client->geometry(), QRect(5, 27, 335, 239));
        QCOMPARE(window_->minimumSize(), QSize(229, 33));

        // The client follows the window minus those margins: 500 x 400 gives 500 - 10 = 490 wide
        // and 400 - 27 - 6 = 367 high.
        window_->resize(500, 400);
        QTRY_COMPARE(window_->client->geometry(), QRect(5, 27, 490, 367));
        // A request below the minimum is clamped to 229 x 33; 33 is just the caption plus the
        // bottom border.
        window_->resize(100, 10);
        QTRY_COMPARE(window_->size(), QSize(229, 33));
        // Installing twice must not stack a second frame.
        QCOMPARE(skin::install(window_.get()), frame_);
    }

    // Same margins when the client sits in a layout: the frame must still place it at (5, 27), and
    // roll-up and unroll must give back both the window size and the client geometry.
    void frameKeepsALaidOutClientAreaInsideItsMargins() {
        QWidget window;
        auto* client = new QWidget(&window);
        client->setObjectName(QStringLiteral("clientArea"));
        client->setMinimumSize(100, 50);
        client->resize(335, 239);
        (new QVBoxLayout(&window))->addWidget(client);
        skin::SkinnedFrame* frame = skin::install(&window);
        QVERIFY(frame);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window grows around the client's own 335 x 239 rather than squeezing it.
        QTRY_COMPARE(client->geometry(), QRect(5, 27, 335, 239));
        window.resize(400, 300);
        // 400 x 300 leaves 400 - 10 by 300 - 33 for the client.
        QTRY_COMPARE(client->geometry(), QRect(5, 27, 390, 267));

        frame->rollUp();
        QTRY_COMPARE(window.height(), 33);
        frame->unroll();
        QTRY_COMPARE(window.size(), QSize(400, 300));
        QTRY_COMPARE(client->geometry(), QRect(5, 27, 390, 267));
    }

    // Every caption button must exist under its object name, be shown and lie wholly in the 27 px
    // caption strip.
    void captionShowsButtonsButNoIcon() {
        for (const char* name :
             {"sysMenuButton", "rollUpButton", "minimizeButton", "maximizeButton", "closeButton"}) {
            skin::CaptionButton* b = button(name);
            QVERIFY2(b, name);
            QVERIFY(b->isVisible());
            QVERIFY2(b->geometry().bottom() < 27, name);
        }
        // Right-hand buttons stay inside the frame and keep their order when the window narrows.
        window_->resize(229, 272);
        QTRY_COMPARE(window_->width(), 229);
        // The close button must end left of the 5 px right border.
        QVERIFY(button("closeButton")->geometry().right() < 229 - 5);
        // The system-menu button must stay left of the roll-up button even when the caption is
        // short.
        QVERIFY(button("sysMenuButton")->geometry().right() < button("rollUpButton")->x());
        // The window keeps a non-null icon of its own even though the caption draws none.
        QVERIFY(!window_->windowIcon().isNull());
    }

    // One row per caption button: each click must change exactly one of the four observed states,
    // and only the close row may see a close event and a hidden window.
    void captionButtonChangesWindowState_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<bool>("rolledUp");
        QTest::addColumn<bool>("closed");
        QTest::newRow("minimise") << "minimizeButton" << true << false << false << false;
        QTest::newRow("maximise") << "maximizeButton" << false << true << false << false;
        QTest::newRow("roll up") << "rollUpButton" << false << false << true << false;
        QTest::newRow("close") << "closeButton" << false << false << false << true;
    }

    void captionButtonChangesWindowState() {
        QFETCH(QString, name);
        QTest::mouseClick(button(name.toLatin1().constData()), Qt::LeftButton);
        QFETCH(bool, minimized);
        QFETCH(bool, maximized);
        QFETCH(bool, rolledUp);
        QFETCH(bool, closed);
        QCOMPARE(window_->isMinimized(), minimized);
        QCOMPARE(window_->isMaximized(), maximized);
        QCOMPARE(frame_->isRolledUp(), rolledUp);
        QCOMPARE(window_->closeEvents, closed ? 1 : 0);
        QCOMPARE(window_->isVisible(), !closed);
    }

    // A second click on the maximise button restores the normal geometry, and neither click may
    // close the window.
    void maximiseButtonTogglesBack() {
        const QRect normal = window_->geometry();
        QTest::mouseClick(button("maximizeButton"), Qt::LeftButton);
        QVERIFY(window_->isMaximized());
        QTest::mouseClick(button("maximizeButton"), Qt::LeftButton);
        QVERIFY(!window_->isMaximized());
        QTRY_COMPARE(window_->geometry(), normal);
        QCOMPARE(window_->closeEvents, 0);
    }

    // Each row brings the frame into a state, then lists the system menu's entry texts in order;
    // an empty string stands where entryTexts() reports a separator.
    void systemMenuOffersWhatTheStateAllows_data() {
        QTest::addColumn<std::function<void(skin::SkinnedFrame*, QWidget*)>>("enter");
        QTest::addColumn<QStringList>("entries");
        const QString min = QStringLiteral("最小化(&N)"), max = QStringLiteral("最大化(&X)");
        const QString restore = QStringLiteral("还原(&R)"), roll = QStringLiteral("收起(&L)");
        const QString close = QStringLiteral("关闭(&C)");
        using Enter = std::function<void(skin::SkinnedFrame*, QWidget*)>;
        QTest::newRow("normal") << Enter([](skin::SkinnedFrame*, QWidget*) {})
                                << QStringList{min, max, roll, QString(), close};
        // Maximised, the maximise entry gives way to restore.
        QTest::newRow("maximised")
            << Enter([](skin::SkinnedFrame*, QWidget* w) { w->showMaximized(); })
            << QStringList{min, restore, roll, QString(), close};
        // Minimised drops both minimise and roll-up.
        QTest::newRow("minimised")
            << Enter([](skin::SkinnedFrame*, QWidget* w) { w->showMinimized(); })
            << QStringList{max, restore, QString(), close};
        // Rolled up drops the roll-up entry and adds restore while keeping maximise.
        QTest::newRow("rolled up") << Enter([](skin::SkinnedFrame* f, QWidget*) { f->rollUp(); })
                                   << QStringList{min, max, restore, QString(), close};
        QTest::newRow("rolled up, then minimised") << Enter([](skin::SkinnedFrame* f, QWidget* w) {
            f->rollUp();
            w->showMinimized();
        }) << QStringList{max, restore, QString(), close};
    }

    // A fresh menu is built after the state is entered, so its entries reflect that state; the
    // last action, close, must carry Alt+F4.
    void systemMenuOffersWhatTheStateAllows() {
        QFETCH(std::function<void(skin::SkinnedFrame*, QWidget*)>, enter);
        QFETCH(QStringList, entries);
        enter(frame_, window_.get());
        std::unique_ptr<skin::SystemMenu> menu(frame_->createSystemMenu());
        QCOMPARE(menu->entryTexts(), entries);
        QCOMPARE(menu->actions().constLast()->shortcut().toString(), QStringLiteral("Alt+F4"));
    }

    // The lambda builds a new menu for every trigger, because the entries a menu holds depend on
    // the state at the moment it is created; the menu is freed once the action has run.
    void systemMenuEntriesAct() {
        const QRect normal = window_->geometry();
        const auto trigger = [this](const char* action) {
            std::unique_ptr<skin::SystemMenu> menu(frame_->createSystemMenu());
            auto* a = menu->findChild<QAction*>(QString::fromLatin1(action));
            QVERIFY2(a, action);
            a->trigger();
        };
        trigger("maximizeAction");
        QVERIFY(window_->isMaximized());
        trigger("restoreAction");
        QVERIFY(!window_->isMaximized());
        trigger("rollUpAction");
        QVERIFY(frame_->isRolledUp());
        // Restore after a roll-up must unroll and bring back the exact pre-roll geometry.
        trigger("restoreAction");
        QVERIFY(!frame_->isRolledUp());
        QTRY_COMPARE(window_->geometry(), normal);
        trigger("minimizeAction");
        QVERIFY(window_->isMinimized());
        trigger("restoreAction");
        QVERIFY(!window_->isMinimized());
        // None of the earlier entries may close the window; only closeAction does, exactly once.
        QCOMPARE(window_->closeEvents, 0);
        trigger("closeAction");
        QCOMPARE(window_->closeEvents, 1);
    }

    // A single click opens the menu, which openSystemMenu() reports until it is closed and then
    // returns null; a double click on the same button closes the window instead.
    void systemMenuButtonOpensTheMenuAndClosesOnDoubleClick() {
        skin::CaptionButton* sysMenu = button("sysMenuButton");
        QTest::mouseClick(sysMenu, Qt::LeftButton);
        QTRY_VERIFY(frame_->openSystemMenu() && frame_->openSystemMenu()->isVisible());
        QCOMPARE(window_->closeEvents, 0);
        frame_->openSystemMenu()->close();
        QTRY_VERIFY(!frame_->openSystemMenu());

        QTest::mouseDClick(sysMenu, Qt::LeftButton);
        QCOMPARE(window_->closeEvents, 1);
        QVERIFY(!window_->isVisible());
    }

    // The close shortcut is a child QShortcut named closeShortcut bound to Alt+F4.
    void altF4ClosesThroughTheCloseEvent() {
        auto* shortcut = window_->findChild<QShortcut*>(QStringLiteral("closeShortcut"));
        QVERIFY(shortcut);
        QCOMPARE(shortcut->key(), QKeySequence(Qt::ALT | Qt::Key_F4));
        // Window shortcuts fire only in the active window.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        // The key goes to the line edit, a child of the window, so the shortcut must fire from
        // inside the client area and reach closeEvent.
        QTest::keyClick(window_->findChild<QLineEdit*>(), Qt::Key_F4, Qt::AltModifier);
        QCOMPARE(window_->closeEvents, 1);
    }

    // Three ways back from a roll-up: the roll-up button again, restore in the system menu, or
    // maximise and then un-maximise.
    void rollUpAndBackKeepsGeometry_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("roll-up button twice") << "button";
        QTest::newRow("restore from the menu") << "menu";
        QTest::newRow("maximise button unrolls") << "maximize";
    }

    // Rolling up keeps the top-left corner and width and cuts the height to 33 while hiding the
    // client; whichever way it is undone, the frame must return to the same geometry and client
    // rectangle (400 x 300 gives 390 x 267) without closing.
    void rollUpAndBackKeepsGeometry() {
        QFETCH(QString, how);
        window_->setGeometry(260, 180, 400, 300);
        QTRY_COMPARE(window_->geometry(), QRect(260, 180, 400, 300));
        const QRect before = window_->geometry();
        QTest::mouseClick(button("rollUpButton"), Qt::LeftButton);
        QVERIFY(frame_->isRolledUp());
        QTRY_COMPARE(window_->geometry(), QRect(before.topLeft(), QSize(before.width(), 33)));
        QVERIFY(!window_->client->isVisible());

        if (how == QLatin1String("button")) {
            QTest::mouseClick(button("rollUpButton"), Qt::LeftButton);
        } else if (how == QLatin1String("menu")) {
            std::unique_ptr<skin::SystemMenu> menu(frame_->createSystemMenu());
            menu->findChild<QAction*>(QStringLiteral("restoreAction"))->trigger();
        } else {
            QTest::mouseClick(button("maximizeButton"), Qt::LeftButton);
            QVERIFY(window_->isMaximized());
            QTest::mouseClick(button("maximizeButton"), Qt::LeftButton);
        }
        QVERIFY(!frame_->isRolledUp());
        QTRY_COMPARE(window_->geometry(), before);
        QVERIFY(window_->client->isVisible());
        QCOMPARE(window_->client->geometry(), QRect(5, 27, 390, 267));
        QCOMPARE(window_->closeEvents, 0);
    }

    // While rolled up, a taller resize request is pulled back to 33.
    void rolledUpWindowCannotGrowTaller() {
        frame_->rollUp();
        window_->resize(window_->width(), 300);
        QTRY_COMPARE(window_->height(), 33);
    }

    void movesOnlyByItsCaption() {
        // The pointer's screen positions; the window moves under it, so map each one anew.
        const QPoint start = window_->pos();
        // (120, 12) in frame coordinates lies inside the 27 px caption, away from the buttons on
        // either side.
        const QPoint grab = frame_->mapToGlobal(QPoint(120, 12));
        QTest::mousePress(frame_, Qt::LeftButton, {}, frame_->mapFromGlobal(grab));
        for (QPoint step : {QPoint(30, 28), QPoint(50, 40)})
            QTest::mouseMove(frame_, frame_->mapFromGlobal(grab + step));
        QTest::mouseRelease(frame_, Qt::LeftButton, {},
                            frame_->mapFromGlobal(grab + QPoint(50, 40)));
        // After the drag, the window has moved by exactly the last step, (50, 40).
        QTRY_COMPARE(window_->pos(), start + QPoint(50, 40));

        // A drag that starts in the client area leaves the window where it is.
        const QPoint moved = window_->pos();
        // The client area does not start a frame drag, so the window stays put.
        QTest::mousePress(window_->client, Qt::LeftButton, {}, QPoint(20, 60));
        QTest::mouseMove(window_->client, QPoint(60, 90));
        QTest::mouseRelease(window_->client, Qt::LeftButton, {}, QPoint(60, 90));
        QCOMPARE(window_->pos(), moved);
    }

    void bordersResizeDownToTheMinimum() {
        const QRect start = window_->geometry();
        // Two pixels in from the bottom-right corner lies in the 5 px right border and the 6 px
        // bottom border at once, so dragging there grows both width and height.
        const QPoint corner(start.width() - 2, start.height() - 2);
        QTest::mousePress(frame_, Qt::LeftButton, {}, corner);
        QTest::mouseMove(frame_, corner + QPoint(40, 30));
        QTest::mouseRelease(frame_, Qt::LeftButton, {}, corner + QPoint(40, 30));
        QTRY_COMPARE(window_->geometry(), QRect(start.topLeft(), start.size() + QSize(40, 30)));

        const QRect grown = window_->geometry();
        // x = 1 is inside the left border; dragging it 399 px to the right would shrink the window
        // far below the 229 px minimum.
        QTest::mousePress(frame_, Qt::LeftButton, {}, QPoint(1, 100));
        QTest::mouseMove(frame_, QPoint(400, 100));
        QTest::mouseRelease(frame_, Qt::LeftButton, {}, QPoint(400, 100));
        // Dragging the left border past the minimum keeps the right border in place.
        QTRY_COMPARE(window_->width(), 229);
        QCOMPARE(window_->geometry().right(), grown.right());
    }

    // Builds the program's own TForm1 against a temporary Config.ini whose service URL points at a
    // refusing port, with 300 ms passed as the last environment field.
    void theProgramsMainMenuIsTheSkinsAndShowsNoBar() {
        // The real window, with its start-up lookup sent to a port where nothing listens.
        testsupport::RefusingPort refusing;
        QTemporaryDir dir;
        QFile config(dir.filePath(QStringLiteral("Config.ini")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(testsupport::serviceSection({}, refusing.url("/dyndns/getip")).c_str());
        config.close();
        // The directory is given with a trailing slash; the environment is reset at the end of the
        // test.
        TForm1::setEnvironment({dir.path() + QLatin1Char('/'), {}, std::chrono::milliseconds(300)});
        std::unique_ptr<TForm1> form(new TForm1);
        form->show();

        // The skin menu must be the form's spSkinMainMenu1 member and the only QMenuBar in the
        // form.
        auto* menu = form->findChild<skin::SkinMainMenu*>(QStringLiteral("spSkinMainMenu1"));
        QVERIFY(menu);
        QCOMPARE(static_cast<QObject*>(form->spSkinMainMenu1), static_cast<QObject*>(menu));
        QCOMPARE(form->findChildren<QMenuBar*>().size(), 1);
        // It has no actions, is not native, and stays hidden even after show().
        QVERIFY(menu->actions().isEmpty());
        QVERIFY(!menu->isNativeMenuBar());
        menu->show();
        QVERIFY(!menu->isVisible());
        TForm1::setEnvironment({});
    }
};

QTEST_MAIN(SkinFrameTest)
#include "tst_skinframe.moc"
