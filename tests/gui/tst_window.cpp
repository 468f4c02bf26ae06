// The window's controls: focus, the text fields' click rule, the address list, the buttons and
// the anchor layout. The service is a refusing loopback port, so the start-up lookup fails fast.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "Unit1.h"
#include "support/ConfigText.h"
#include "support/RefusingPort.h"
#include "widgets/AddressList.h"
#include "widgets/TextField.h"

// Each test gets its own form: Qt Test calls init() before and cleanup() after every test
// function, and again for each data row of the data-driven ones. So no focus, text or list entry
// carries over from one test to the next.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void focusStartsOnTheQuitButtonAndTabCyclesTheControls();
    void rendersTheWholeWindowForAPersonToLookAt();
    void aLeftClickEmptiesAFieldButTabDoesNot_data();
    void aLeftClickEmptiesAFieldButTabDoesNot();
    void onlyACompleteLeftClickCountsAndADoubleClickCountsOnce();
    void theAddressListShowsNoValueUntilAnEntryIsChosen();
    void typingChoosesOnlyAnEntryThatStartsWithIt_data();
    void typingChoosesOnlyAnEntryThatStartsWithIt();
    void keysOnTheFocusedQuitButtonCloseTheWindow_data();
    void keysOnTheFocusedQuitButtonCloseTheWindow();
    void theUpdateButtonFiresOnReleaseNotOnPress();
    void controlsFollowTheirAnchors_data();
    void controlsFollowTheirAnchors();
    void theMainMenuExistsButNoMenuBarIsShown();

private:
    // Finds a child of the form by object name and type. When none matches, qFatal aborts the
    // whole run at once instead of letting a test dereference null, so a renamed or retyped
    // control fails loudly.
    template <typename T>
    T* control(const char* name) const {
        T* found = form_->findChild<T*>(QLatin1String(name));
        if (!found) qFatal("no control %s", name);
        return found;
    }
    void showWindow();

    // Holds the folder with Config.ini; destroying it removes the folder and the file.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<testsupport::RefusingPort> refusing_;
    std::unique_ptr<TForm1> form_;
};

// Writes Config.ini into a fresh folder and sets the static environment before the form is
// constructed. The file points both service URLs at the refusing port and gives a host name under
// [DNSinfo]. The environment is the folder path with a trailing slash, a message box handler that
// answers every request with No, and a 2000 ms duration.
void WindowTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    refusing_ = std::make_unique<testsupport::RefusingPort>();
    QFile config(dir_->filePath(QStringLiteral("Config.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // url("/") gives the port's base address, and the update and getip paths are appended to it.
    const std::string url = refusing_->url("/");
    config.write((testsupport::serviceSection(url + "dyndns/update", url + "dyndns/getip") +
                  "[DNSinfo]\r\nUsernameAll=host.dalvane.example\r\n")
                     .c_str());
    config.close();
    TForm1::setEnvironment({dir_->path() + QLatin1Char('/'),
                            [](const widgets::MessageBoxRequest&) { return QMessageBox::No; },
                            std::chrono::milliseconds(2000)});
    form_ = std::make_unique<TForm1>();
}

// Releases everything in reverse order of creation: the form goes first, while the port and the
// folder with Config.ini still exist.
void WindowTest::cleanup() {
    form_.reset();
    refusing_.reset();
    dir_.reset();
}

// Key clicks and focusWidget() act on the active window, so the tests that type or tab wait here
// until the form has become active.
void WindowTest::showWindow() {
    form_->show();
    QApplication::setActiveWindow(form_.get());
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

// Leaves main_window.png beside the test program, for a person to look at.
void WindowTest::rendersTheWholeWindowForAPersonToLookAt() {
    showWindow();
    // grab() paints the whole form into a pixmap. Its size includes the skinned frame, so it is
    // larger than the 335 x 239 client area checked in controlsFollowTheirAnchors.
    const QImage shot = form_->grab().toImage();
    QCOMPARE(shot.size(), QSize(345, 272));
    // The frame and the client area are drawn, not left blank.
    QVERIFY(shot.pixelColor(2, 2) != shot.pixelColor(100, 100));
    // One pixel is checked against an exact colour, so any change in how the client area is
    // painted shows up here.
    QCOMPARE(shot.pixelColor(5 + 10, 27 + 200), QColor(218, 219, 221));
    // Saving fails the test when the program's folder cannot be written.
    QVERIFY(shot.save(QCoreApplication::applicationDirPath() + QStringLiteral("/main_window.png")));
}

void WindowTest::focusStartsOnTheQuitButtonAndTabCyclesTheControls() {
    showWindow();
    // The list starts and ends with CloseEnd, so the six Tab presses prove the chain wraps back to
    // where focus began. The loop starts at 1 because cycle[0] is where focus sits before any key
    // is pressed.
    const char* cycle[] = {"CloseEnd", "Upipdata", "ipadd",   "usernamefull",
                           "username", "password", "CloseEnd"};
    QCOMPARE(QApplication::focusWidget(), control<QWidget>(cycle[0]));
    for (std::size_t i = 1; i < std::size(cycle); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QLatin1String(cycle[i]));
    }
}

// tabs is the number of Tab presses from CloseEnd to the field, taken from the focus cycle:
// Upipdata is 1, ipadd 2, usernamefull 3, username 4 and password 5.
void WindowTest::aLeftClickEmptiesAFieldButTabDoesNot_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("tabs");
    QTest::newRow("host name") << "usernamefull" << 3;
    QTest::newRow("user name") << "username" << 4;
    QTest::newRow("password") << "password" << 5;
}

void WindowTest::aLeftClickEmptiesAFieldButTabDoesNot() {
    QFETCH(QString, field);
    QFETCH(int, tabs);
    showWindow();
    auto* edit = control<QLineEdit>(field.toLatin1().constData());
    edit->setText(QStringLiteral("filled"));

    // Reaching the field by keyboard must leave its text alone; only the click below empties it.
    for (int i = 0; i < tabs; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), edit);
    QCOMPARE(edit->property("text").toString(), QStringLiteral("filled"));

    // A left click near the left edge empties the field, and text typed afterwards stays.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(edit->text(), QString());
    QTest::keyClicks(edit, QStringLiteral("typed"));
    QCOMPARE(edit->text(), QStringLiteral("typed"));
    // Every click empties it, also one that would only place the caret.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 5, 5));
    QCOMPARE(edit->text(), QString());
}

void WindowTest::onlyACompleteLeftClickCountsAndADoubleClickCountsOnce() {
    showWindow();
    auto* edit = control<widgets::TextField>("username");
    QSignalSpy clicks(edit, &widgets::TextField::clicked);
    edit->setText(QStringLiteral("kept"));

    // None of these is a complete left click: a right click, a middle click, and a left press
    // whose release lands 20 pixels past the right edge. So no clicked signal fires and the text
    // stays.
    QTest::mouseClick(edit, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseClick(edit, Qt::MiddleButton, {}, QPoint(5, 5));
    QTest::mousePress(edit, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(edit, Qt::LeftButton, {}, QPoint(edit->width() + 20, 5));
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(edit->text(), QStringLiteral("kept"));

    // A double click as the window system delivers it: press, release, press, double click,
    // release.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mousePress(edit, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseDClick(edit, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(edit, Qt::LeftButton, {}, QPoint(5, 5));
    // The count of 1 covers the click above plus the four events that follow it, so the second
    // press, the double-click event and the last release add no signal.
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(edit->text(), QString());
}

void WindowTest::theAddressListShowsNoValueUntilAnEntryIsChosen() {
    // This test never shows the window; the list is checked on the hidden form.
    auto* list = control<widgets::AddressList>("ipadd");
    list->setCurrentIndex(-1);
    QCOMPARE(list->property("currentText").toString(), QString());
    QCOMPARE(list->value(), QStringLiteral("127.0.0.1"));
    QCOMPARE(form_->addressValue(), std::string("127.0.0.1"));
    QVERIFY(!list->items().contains(QStringLiteral("127.0.0.1")));
    QVERIFY(!list->isEditable());
    QCOMPARE(list->maxVisibleItems(), 8);

    // Appending does not choose the new entry; it takes effect only once it is chosen by index.
    list->append(QStringLiteral("198.51.100.4"));
    QCOMPARE(list->currentIndex(), -1);
    list->setCurrentIndex(list->count() - 1);
    QCOMPARE(list->value(), QStringLiteral("198.51.100.4"));
}

void WindowTest::typingChoosesOnlyAnEntryThatStartsWithIt_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("start of the fetched entry") << "1"
                                                << "198.51.100.4";
    QTest::newRow("start of the stock entry") << "0."
                                              << "0.0.0.0";
    QTest::newRow("no entry starts with it") << "9"
                                             << "";
    QTest::newRow("letters") << "abc"
                             << "";
}

void WindowTest::typingChoosesOnlyAnEntryThatStartsWithIt() {
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    showWindow();
    auto* list = control<widgets::AddressList>("ipadd");
    list->append(QStringLiteral("198.51.100.4"));
    // Clearing the choice first means only the typed keys can choose an entry.
    list->setCurrentIndex(-1);
    list->setFocus();

    QTest::keyClicks(list, typed);
    QCOMPARE(list->currentText(), chosen);
    QCOMPARE(list->value(), chosen.isEmpty() ? QStringLiteral("127.0.0.1") : chosen);
}

void WindowTest::keysOnTheFocusedQuitButtonCloseTheWindow_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

// After showWindow() focus sits on CloseEnd, so the key goes to the quit button, and each of the
// three keys must hide the form.
void WindowTest::keysOnTheFocusedQuitButtonCloseTheWindow() {
    QFETCH(int, key);
    showWindow();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QVERIFY(!form_->isVisible());
}

void WindowTest::theUpdateButtonFiresOnReleaseNotOnPress() {
    showWindow();
    // With the host name field cleared, the button sets a known message in Panel2. The press alone
    // must leave the text unchanged, the release must set the message, and the button must still
    // be enabled afterwards.
    control<QLineEdit>("usernamefull")->clear();
    auto* button = control<QPushButton>("Upipdata");
    auto* status = control<QLabel>("Panel2");
    const QString before = status->text();

    QTest::mousePress(button, Qt::LeftButton);
    QCOMPARE(status->text(), before);
    QTest::mouseRelease(button, Qt::LeftButton);
    QCOMPARE(status->text(), QStringLiteral("对不起!好像您没有填写域名噢!请您填上吧!"));
    QVERIFY(button->isEnabled());
}

void WindowTest::controlsFollowTheirAnchors_data() {
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");

    struct Row {
        const char* name;
        QRect atDesign;
        QRect wider;  // client area 535 x 339
    };
    // Each row gives a control's rectangle at the design client size 335 x 239, and again after
    // adding 200 pixels of width and 100 of height. Controls anchored on both sides grow 200 wider
    // (WanLabel goes from 265 to 465), the labels also grow 100 taller, Sta moves down 100 and
    // grows 200 wider, and the panels stay the same. For Upipdata, the centre 80 + 52.5 = 132.5 is
    // 0.3955 of 335; at 535 that is 211.6, and minus 52.5 gives x = 159. For CloseEnd, 240.5 / 335
    // x 535 = 384.1, and minus 48.5 gives 336.
    const Row rows[] = {
        {"WanLabel", {24, 8, 265, 20}, {24, 8, 465, 20}},
        {"spSkinStdLabel1", {24, 48, 45, 13}, {24, 48, 245, 113}},
        {"usernamefull", {80, 42, 210, 21}, {80, 42, 410, 21}},
        {"spSkinStdLabel2", {24, 80, 48, 13}, {24, 80, 248, 113}},
        {"username", {80, 80, 210, 21}, {80, 80, 410, 21}},
        {"spSkinStdLabel3", {24, 112, 45, 13}, {24, 112, 245, 113}},
        {"password", {80, 112, 209, 21}, {80, 112, 409, 21}},
        {"spSkinStdLabel4", {24, 144, 46, 13}, {24, 144, 246, 113}},
        {"ipadd", {80, 144, 209, 21}, {80, 144, 409, 21}},
        // Anchored to neither side: the centre keeps its fraction of the width.
        {"Upipdata", {80, 176, 105, 27}, {159, 176, 105, 27}},
        {"CloseEnd", {192, 176, 97, 27}, {336, 176, 97, 27}},
        {"Sta", {0, 218, 335, 21}, {0, 318, 535, 21}},
        {"Panel1", {0, 0, 41, 19}, {0, 0, 41, 19}},
        {"Panel2", {41, 0, 296, 19}, {41, 0, 296, 19}},
    };
    for (const Row& row : rows) {
        // Each control yields two data rows, one per client size, named after the control and the
        // size.
        QTest::addRow("%s at 335x239", row.name) << QSize(335, 239) << row.name << row.atDesign;
        QTest::addRow("%s at 535x339", row.name) << QSize(535, 339) << row.name << row.wider;
    }
}

void WindowTest::controlsFollowTheirAnchors() {
    QFETCH(QSize, client);
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    showWindow();
    // Every row first confirms the design size, so all expected rectangles start from the same
    // client area.
    QCOMPARE(form_->clientArea()->size(), QSize(335, 239));
    // The skinned frame around the client area keeps its size.
    form_->resize(client + (form_->size() - form_->clientArea()->size()));
    // The resize may take effect only after events are processed, so QTRY_COMPARE polls until the
    // client area reaches the wanted size.
    QTRY_COMPARE(form_->clientArea()->size(), client);
    QWidget* widget = control<QWidget>(name.toLatin1().constData());
    // The panels sit inside the status bar's skinned border.
    const QPoint origin = widget->parentWidget() == form_->clientArea()
                              ? QPoint()
                              : widget->parentWidget()->contentsRect().topLeft();
    // Children of the client area are compared as they are. For the panels, whose parent is the
    // status bar, the expected rectangle is shifted by the top-left corner of that bar's contents
    // rectangle.
    QCOMPARE(widget->geometry(), geometry.translated(origin));
}

void WindowTest::theMainMenuExistsButNoMenuBarIsShown() {
    showWindow();
    // The menu bar exists under its object name, yet it holds no actions and stays hidden after
    // the form is shown.
    auto* menu = control<QMenuBar>("spSkinMainMenu1");
    QVERIFY(menu->actions().isEmpty());
    QVERIFY(!menu->isVisible());
}

// QTEST_MAIN builds the QApplication and runs every private slot, with init() and cleanup() around
// each one.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
