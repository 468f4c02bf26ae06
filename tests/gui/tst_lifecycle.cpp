// The program's life through the real window: the start-up lookup, the update against a loopback
// service, the close path with its save question, and the error box.
#include <sys/stat.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Unit1.h"
#include "settings/Settings.h"
#include "support/ConfigText.h"
#include "support/FakeServer.h"
#include "support/RefusingPort.h"
#include "widgets/AddressList.h"
#include "widgets/Application.h"

using namespace std::chrono_literals;
using widgets::MessageBoxRequest;

namespace {

const QString kStartingMessage = QStringLiteral("开始更新IP地址到域名...");

// A temporary executable directory whose Config.ini points the program at loopback services,
// and a record of every message box, answered from a script.
class Sandbox {
public:
    Sandbox(const std::string& echoUrl, const std::string& updateUrl, QByteArray extra = {}) {
        writeConfig(QByteArray::fromStdString(testsupport::serviceSection(updateUrl, echoUrl)) +
                    extra);
        install();
    }

    QString executableDir() const { return dir_.path() + QLatin1Char('/'); }
    QString configPath() const { return dir_.filePath(QStringLiteral("Config.ini")); }

    void writeConfig(const QByteArray& bytes) {
        QFile file(configPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray config() const {
        QFile file(configPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Answers the next boxes in order; once used up, every box is answered No.
    void answer(std::vector<QMessageBox::StandardButton> answers) { answers_ = std::move(answers); }
    // Runs when a box is asked, before it is answered.
    std::function<void(const MessageBoxRequest&)> onAsk;
    std::vector<MessageBoxRequest> asked;

    void install(std::chrono::milliseconds waitLimit = 2000ms) {
        TForm1::setEnvironment({executableDir(),
                                [this](const MessageBoxRequest& request) {
                                    asked.push_back(request);
                                    if (onAsk) onAsk(request);
                                    const std::size_t n = asked.size() - 1;
                                    return n < answers_.size() ? answers_[n] : QMessageBox::No;
                                },
                                waitLimit});
    }

private:
    QTemporaryDir dir_;
    std::vector<QMessageBox::StandardButton> answers_;
};

std::string httpReply(const std::string& statusLine, const std::string& body,
                      const std::string& headers = {}) {
    return statusLine + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
           "\r\n" + body;
}

// The service holds its "good" reply until released is set, or gives up waiting after a while.
void replyGoodOnceReleased(testsupport::FakeServer& service, const std::atomic<bool>& released) {
    service.script([&released](testsupport::Connection& c) {
        c.readRequest();
        for (int i = 0; i < 500 && !released; ++i) c.sleepFor(10ms);
        c.send(httpReply("HTTP/1.1 200 OK", "good"));
        c.close();
    });
}

template <typename T>
T* control(const char* name) {
    T* found = Form1->findChild<T*>(QLatin1String(name));
    if (!found) qFatal("no control %s", name);
    return found;
}

QString gbk(const QByteArray& bytes) { return QStringDecoder("GBK").decode(bytes); }

// Runs the message loop as main() does, with a watchdog so a broken close path fails the test
// instead of hanging it.
bool runLoopUntilQuit(const std::function<void()>& whileRunning) {
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    watchdog.start(10s);
    QTimer::singleShot(0, whileRunning);
    QCoreApplication::exec();
    return !timedOut;
}

class Thrower : public QObject {
public:
    explicit Thrower(const char* message) : message_(message) {}
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw std::runtime_error(message_);
        return QObject::event(event);
    }

private:
    const char* message_;
};

}  // namespace

class LifecycleTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void theStartUpLookupFillsCaptionAndList_data();
    void theStartUpLookupFillsCaptionAndList();
    void getWanIpAsksTheConfiguredEchoPage();
    void aBadServiceAddressIsReportedAndNotUsed_data();
    void aBadServiceAddressIsReportedAndNotUsed();
    void withoutAnUpdateAddressTheStatusBarSaysNoServiceIsSetUp_data();
    void withoutAnUpdateAddressTheStatusBarSaysNoServiceIsSetUp();
    void theUpdateShowsItsOutcome_data();
    void theUpdateShowsItsOutcome();
    void duringASlowUpdateTheWindowRepaintsWithTheButtonDisabled();
    void duringASlowUpdateTheWindowTakesNoInput();
    void aCloseRequestDuringAnUpdateWaitsForTheOutcome();
    void everyWayOfClosingEndsTheLoopAndAsksToSave_data();
    void everyWayOfClosingEndsTheLoopAndAsksToSave();
    void yesSavesTheFieldsAndTheNextStartReadsThemBack();
    void noLeavesTheSettingsFileAsItWas_data();
    void noLeavesTheSettingsFileAsItWas();
    void aFailedSaveShowsTheErrorBox();
    void aPasswordTheFileCannotKeepIsReported();
    void anExceptionEscapingAHandlerIsShownAndTheProgramGoesOn_data();
    void anExceptionEscapingAHandlerIsShownAndTheProgramGoesOn();
};

void LifecycleTest::cleanup() {
    delete Form1;
    TForm1::setEnvironment({});
}

void LifecycleTest::theStartUpLookupFillsCaptionAndList_data() {
    QTest::addColumn<QByteArray>("reply");  // empty: nothing listens
    QTest::addColumn<bool>("silent");       // the service answers nothing
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("fetched");

    const QString failed = QStringLiteral("获取本机外网地址失败！");
    const QString prefix = QStringLiteral("本机外网IP为:");
    QTest::newRow("address") << QByteArray(httpReply("HTTP/1.1 200 OK", "203.0.113.7").c_str())
                             << false << prefix + "203.0.113.7"
                             << "203.0.113.7";
    QTest::newRow("address and CR LF")
        << QByteArray(httpReply("HTTP/1.1 200 OK", "203.0.113.7\r\n").c_str()) << false
        << prefix + "203.0.113.7"
        << "203.0.113.7";
    QTest::newRow("blanks and LF around the address")
        << QByteArray(httpReply("HTTP/1.1 200 OK", "  203.0.113.7 \n").c_str()) << false
        << prefix + "203.0.113.7"
        << "203.0.113.7";
    QTest::newRow("empty body") << QByteArray(httpReply("HTTP/1.1 200 OK", "").c_str()) << false
                                << failed << "";
    QTest::newRow("404") << QByteArray(httpReply("HTTP/1.1 404 Not Found", "nope").c_str()) << false
                         << failed << "";
    QTest::newRow("301") << QByteArray(httpReply("HTTP/1.1 301 Moved Permanently", "203.0.113.7",
                                                 "Location: http://127.0.0.1:1/elsewhere\r\n")
                                           .c_str())
                         << false << failed << "";
    QTest::newRow("refused") << QByteArray() << false << failed << "";
    QTest::newRow("read time limit") << QByteArray() << true << failed << "";
}

void LifecycleTest::theStartUpLookupFillsCaptionAndList() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, silent);
    QFETCH(QString, caption);
    QFETCH(QString, fetched);

    testsupport::FakeServer server;
    testsupport::RefusingPort refusing;
    const bool listening = silent || !reply.isEmpty();
    if (silent) {
        server.script([](testsupport::Connection& c) {
            c.readRequest();
            c.sleepFor(5s);
        });
    } else {
        server.reply(reply.toStdString());
    }
    const std::string echo = (listening ? server.url("") : refusing.url("")) + "/dyndns/getip";
    Sandbox sandbox(echo, refusing.url("/dyndns/update"));
    sandbox.install(300ms);

    new TForm1;
    auto* list = control<widgets::AddressList>("ipadd");
    QCOMPARE(control<QLabel>("WanLabel")->text(), caption);
    QCOMPARE(list->currentText(), QStringLiteral("0.0.0.0"));
    QCOMPARE(list->items(), (QStringList{QStringLiteral("0.0.0.0"), fetched}));
    if (listening) {
        QCOMPARE(server.requests().size(), std::size_t(1));
        QVERIFY(server.requests()[0].starts_with("GET /dyndns/getip HTTP/1.1\r\n"));
    }
    QVERIFY(sandbox.asked.empty());
}

void LifecycleTest::getWanIpAsksTheConfiguredEchoPage() {
    testsupport::FakeServer server;
    server.reply(httpReply("HTTP/1.1 200 OK", "198.51.100.9"));
    Sandbox sandbox(server.url("/dyndns/getip"), server.url("/dyndns/update"));
    new TForm1;
    QCOMPARE(GetWanIP(), std::string("198.51.100.9"));
    QCOMPARE(server.requests().size(), std::size_t(2));
}

void LifecycleTest::aBadServiceAddressIsReportedAndNotUsed_data() {
    QTest::addColumn<QByteArray>("suffix");  // spoils the loopback service's address
    QTest::addColumn<QByteArray>("value");   // or replaces it; empty: keep the spoiled one
    QTest::newRow("query") << QByteArray("?system=custom") << QByteArray();
    QTest::newRow("fragment") << QByteArray("#top") << QByteArray();
    QTest::newRow("space") << QByteArray(" x") << QByteArray();
    QTest::newRow("other scheme") << QByteArray() << QByteArray("ftp://127.0.0.1/dyndns/update");
    QTest::newRow("user in the address")
        << QByteArray() << QByteArray("http://me:secret@127.0.0.1/dyndns/update");
    QTest::newRow("no host") << QByteArray() << QByteArray("http:///dyndns/update");
    QTest::newRow("markup, GBK") << QByteArray() << QByteArray("<b>\xb8\xfc\xd0\xc2</b>");
}

void LifecycleTest::aBadServiceAddressIsReportedAndNotUsed() {
    QFETCH(QByteArray, suffix);
    QFETCH(QByteArray, value);
    testsupport::FakeServer echo;
    echo.reply(httpReply("HTTP/1.1 200 OK", "203.0.113.7"));
    testsupport::FakeServer service;
    service.reply(httpReply("HTTP/1.1 200 OK", "good"));
    const QByteArray bad =
        value.isEmpty() ? QByteArray::fromStdString(service.url("/dyndns/update")) + suffix : value;
    Sandbox sandbox(echo.url("/dyndns/getip"), bad.toStdString());

    new TForm1;
    QCOMPARE(sandbox.asked.size(), std::size_t(1));
    const MessageBoxRequest& box = sandbox.asked[0];
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY2(box.text.contains(QStringLiteral("UpdateUrl")), qPrintable(box.text));
    QVERIFY2(box.text.contains(gbk(bad)), qPrintable(box.text));
    QVERIFY2(box.text.contains(QStringLiteral("默认")), qPrintable(box.text));
    // The start goes on with the good echo address.
    QCOMPARE(echo.requests().size(), std::size_t(1));
    QCOMPARE(control<QLabel>("WanLabel")->text(), QStringLiteral("本机外网IP为:203.0.113.7"));
    QVERIFY(service.requests().empty());
}

void LifecycleTest::withoutAnUpdateAddressTheStatusBarSaysNoServiceIsSetUp_data() {
    QTest::addColumn<QByteArray>("updateKey");  // the UpdateUrl line; "-" for a loopback service
    QTest::addColumn<QString>("status");
    const QString notice = QStringLiteral("尚未设置服务!见README“Choosing the service”");
    QTest::newRow("no UpdateUrl") << QByteArray() << notice;
    QTest::newRow("empty UpdateUrl") << QByteArray("UpdateUrl=\r\n") << notice;
    // The panel keeps the text the window is made with.
    QTest::newRow("UpdateUrl set") << QByteArray("-") << QStringLiteral("Dalvane DDNS 1.0");
}

void LifecycleTest::withoutAnUpdateAddressTheStatusBarSaysNoServiceIsSetUp() {
    QFETCH(QByteArray, updateKey);
    QFETCH(QString, status);
    testsupport::RefusingPort refusing;
    const std::string update = updateKey == "-" ? refusing.url("/dyndns/update") : std::string();
    Sandbox sandbox(refusing.url("/dyndns/getip"), update,
                    updateKey == "-" ? QByteArray() : "[Service]\r\n" + updateKey);
    new TForm1;
    QCOMPARE(control<QLabel>("Panel2")->text(), status);
    // The lookup's own outcome is shown as before.
    QCOMPARE(control<QLabel>("WanLabel")->text(), QStringLiteral("获取本机外网地址失败！"));
    QVERIFY(sandbox.asked.empty());
}

void LifecycleTest::theUpdateShowsItsOutcome_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("status");
    QTest::newRow("good") << QByteArray(httpReply("HTTP/1.1 200 OK", "good 203.0.113.7").c_str())
                          << QStringLiteral("更新IP成功!请等待服务器上线!");
    QTest::newRow("401") << QByteArray(httpReply("HTTP/1.1 401 Unauthorized", "").c_str())
                         << QStringLiteral("更新IP失败!用户名或密码不正确!");
    QTest::newRow("500")
        << QByteArray(httpReply("HTTP/1.1 500 Internal Server Error", "").c_str())
        << QStringLiteral("更新IP失败!请检查输入信息是否正确!HTTP/1.1 500 Internal Server Error");
}

void LifecycleTest::theUpdateShowsItsOutcome() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, status);
    testsupport::FakeServer echo;
    echo.reply(httpReply("HTTP/1.1 200 OK", "203.0.113.7\n"));
    testsupport::FakeServer service;
    service.reply(reply.toStdString());
    Sandbox sandbox(echo.url("/dyndns/getip"), service.url("/dyndns/update"));
    new TForm1;
    Form1->show();
    control<QLineEdit>("usernamefull")->setText(QStringLiteral("主机.dalvane.example"));
    control<QLineEdit>("username")->setText(QStringLiteral("me"));
    control<QLineEdit>("password")->setText(QStringLiteral("secret"));
    auto* list = control<widgets::AddressList>("ipadd");
    list->setCurrentIndex(list->count() - 1);
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    control<QPushButton>("Upipdata")->setFocus();

    QTest::mouseClick(control<QPushButton>("Upipdata"), Qt::LeftButton);

    QCOMPARE(control<QLabel>("Panel2")->text(), status);
    QVERIFY(control<QPushButton>("Upipdata")->isEnabled());
    QVERIFY(control<QPushButton>("Upipdata")->hasFocus());
    QCOMPARE(service.requests().size(), std::size_t(1));
    // The window's texts reach the wire as code page 936 bytes; the chosen entry is trimmed.
    const QByteArray request = QByteArray::fromStdString(service.requests()[0]);
    const QByteArray host = QStringEncoder("GBK").encode(QStringLiteral("主机"));
    QVERIFY2(request.contains("hostname=" + host.toPercentEncoding() + ".dalvane.example") ||
                 request.contains("hostname=" + host + ".dalvane.example"),
             request.constData());
    QVERIFY2(request.contains("&myip=203.0.113.7&"), request.constData());
    QVERIFY(request.contains("Authorization: Basic bWU6c2VjcmV0\r\n"));
}

void LifecycleTest::duringASlowUpdateTheWindowRepaintsWithTheButtonDisabled() {
    testsupport::FakeServer echo;
    std::atomic<bool> paintedDuringRequest{false};
    testsupport::FakeServer service;
    replyGoodOnceReleased(service, paintedDuringRequest);
    Sandbox sandbox(echo.url("/dyndns/getip"), service.url("/dyndns/update"));
    new TForm1;
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    auto* button = control<QPushButton>("Upipdata");
    auto* status = control<QLabel>("Panel2");

    bool probed = false;
    bool enabledDuring = true;
    QString statusDuring;
    Qt::CursorShape cursorDuring = Qt::ArrowCursor;
    struct PaintWatch : QObject {
        std::function<void()> painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && painted) painted();
            return false;
        }
    } watch;
    QTimer::singleShot(20ms, [&] {
        probed = true;
        enabledDuring = button->isEnabled();
        statusDuring = status->text();
        if (QGuiApplication::overrideCursor()) {
            cursorDuring = QGuiApplication::overrideCursor()->shape();
        }
        watch.painted = [&] { paintedDuringRequest = true; };
        status->installEventFilter(&watch);
        status->update();
    });

    QTest::mouseClick(button, Qt::LeftButton);

    QVERIFY(probed);
    QVERIFY(!enabledDuring);
    QCOMPARE(statusDuring, kStartingMessage);
    QCOMPARE(cursorDuring, Qt::WaitCursor);
    QVERIFY(paintedDuringRequest);
    QCOMPARE(status->text(), QStringLiteral("更新IP成功!请等待服务器上线!"));
    QVERIFY(button->isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor());
}

// The request is held until the window has painted during it; meanwhile keys and clicks that
// would change a field, choose an address or close the window do nothing, and afterwards they
// work again.
void LifecycleTest::duringASlowUpdateTheWindowTakesNoInput() {
    testsupport::FakeServer echo;
    echo.reply(httpReply("HTTP/1.1 200 OK", "203.0.113.7"));
    std::atomic<bool> painted{false};
    testsupport::FakeServer service;
    replyGoodOnceReleased(service, painted);
    Sandbox sandbox(echo.url("/dyndns/getip"), service.url("/dyndns/update"));
    new TForm1;
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    auto* user = control<QLineEdit>("username");
    auto* list = control<widgets::AddressList>("ipadd");
    user->setText(QStringLiteral("me"));
    control<QLineEdit>("usernamefull")->setText(QStringLiteral("host.dalvane.example"));
    control<QLineEdit>("password")->setText(QStringLiteral("secret"));

    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } count;
    bool probed = false;
    QString userDuring;
    QString listDuring;
    bool visibleDuring = false;
    QTimer::singleShot(20ms, [&] {
        probed = true;
        user->setFocus();
        QTest::keyClicks(user, QStringLiteral("typed"));
        QTest::keyClick(user, Qt::Key_Backspace);
        QTest::mouseClick(user, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::keyClick(list, Qt::Key_Down);
        QTest::mouseClick(control<QPushButton>("CloseEnd"), Qt::LeftButton);
        userDuring = user->text();
        listDuring = list->currentText();
        visibleDuring = Form1->isVisible();
        Form1->installEventFilter(&count);
        control<QWidget>("WanLabel")->installEventFilter(&count);
        control<QWidget>("WanLabel")->update();
    });
    // Polls for the paint from inside the wait, so the server is released only after it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { painted = count.paints > 0; });
    poll.start(5ms);

    QTest::mouseClick(control<QPushButton>("Upipdata"), Qt::LeftButton);

    QVERIFY(probed);
    QVERIFY(painted);
    QCOMPARE(userDuring, QStringLiteral("me"));
    QCOMPARE(listDuring, QStringLiteral("0.0.0.0"));
    QVERIFY(visibleDuring);
    QCOMPARE(control<QLabel>("Panel2")->text(), QStringLiteral("更新IP成功!请等待服务器上线!"));
    QCOMPARE(service.requests().size(), std::size_t(1));
    QVERIFY2(QByteArray::fromStdString(service.requests()[0])
                 .contains("Authorization: Basic bWU6c2VjcmV0\r\n"),
             service.requests()[0].c_str());

    QTest::mouseClick(user, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClicks(user, QStringLiteral("typed"));
    QCOMPARE(user->text(), QStringLiteral("typed"));
}

void LifecycleTest::aCloseRequestDuringAnUpdateWaitsForTheOutcome() {
    testsupport::FakeServer echo;
    testsupport::FakeServer service;
    service.script([](testsupport::Connection& c) {
        c.readRequest();
        c.sleepFor(200ms);
        c.send(httpReply("HTTP/1.1 200 OK", "good"));
        c.close();
    });
    Sandbox sandbox(echo.url("/dyndns/getip"), service.url("/dyndns/update"));
    new TForm1;
    Form1->show();
    bool visibleAfterClose = false;
    QTimer::singleShot(20ms, [&] {
        Form1->close();
        visibleAfterClose = Form1->isVisible();
    });

    QTest::mouseClick(control<QPushButton>("Upipdata"), Qt::LeftButton);

    QVERIFY(visibleAfterClose);
    QCOMPARE(control<QLabel>("Panel2")->text(), QStringLiteral("更新IP成功!请等待服务器上线!"));
    QVERIFY(!Form1->isVisible());
}

void LifecycleTest::everyWayOfClosingEndsTheLoopAndAsksToSave_data() {
    QTest::addColumn<bool>("quitButton");
    QTest::newRow("quit button") << true;
    QTest::newRow("window close request") << false;
}

void LifecycleTest::everyWayOfClosingEndsTheLoopAndAsksToSave() {
    QFETCH(bool, quitButton);
    testsupport::RefusingPort refusing;
    Sandbox sandbox(refusing.url("/dyndns/getip"), refusing.url("/dyndns/update"));
    new TForm1;
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    control<QLineEdit>("username")->setText(QStringLiteral("still here"));

    QVERIFY(runLoopUntilQuit([&] {
        if (quitButton) {
            QTest::mouseClick(control<QPushButton>("CloseEnd"), Qt::LeftButton);
        } else {
            Form1->windowHandle()->close();
        }
    }));
    QVERIFY(sandbox.asked.empty());

    bool hiddenWhenAsked = false;
    std::string userWhenAsked;
    sandbox.onAsk = [&](const MessageBoxRequest&) {
        hiddenWhenAsked = !Form1->isVisible();
        userWhenAsked = Form1->userName();
    };
    destroyMainWindow();

    QCOMPARE(Form1, nullptr);
    QCOMPARE(sandbox.asked.size(), std::size_t(1));
    const MessageBoxRequest& question = sandbox.asked[0];
    QCOMPARE(question.text, QStringLiteral("你是否要保存当前配置？"));
    QCOMPARE(question.title, QStringLiteral("保存配置信息"));
    QCOMPARE(question.icon, QMessageBox::Information);
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.defaultButton, QMessageBox::Yes);
    QVERIFY(hiddenWhenAsked);
    QCOMPARE(userWhenAsked, std::string("still here"));
}

void LifecycleTest::yesSavesTheFieldsAndTheNextStartReadsThemBack() {
    testsupport::RefusingPort refusing;
    Sandbox sandbox(refusing.url("/dyndns/getip"), refusing.url("/dyndns/update"),
                    "[Other]\r\nkept=1\r\n");
    new TForm1;
    control<QLineEdit>("usernamefull")->setText(QStringLiteral("我的主机.dalvane.example"));
    control<QLineEdit>("username")->setText(QStringLiteral("用户"));
    control<QLineEdit>("password")->setText(QStringLiteral("pa ss!"));
    sandbox.answer({QMessageBox::Yes});
    destroyMainWindow();

    const QByteArray saved = sandbox.config();
    QVERIFY2(saved.contains("[DnsInfo]"), saved.constData());
    QVERIFY(gbk(saved).contains(QStringLiteral("UsernameAll=我的主机.dalvane.example")));
    QVERIFY(!saved.contains("pa ss!"));
    QVERIFY(saved.contains("[Other]\r\nkept=1\r\n"));
    QCOMPARE(sandbox.asked.size(), std::size_t(1));

    new TForm1;
    QCOMPARE(control<QLineEdit>("usernamefull")->text(),
             QStringLiteral("我的主机.dalvane.example"));
    QCOMPARE(control<QLineEdit>("username")->text(), QStringLiteral("用户"));
    QCOMPARE(control<QLineEdit>("password")->text(), QStringLiteral("pa ss!"));
}

void LifecycleTest::noLeavesTheSettingsFileAsItWas_data() {
    QTest::addColumn<bool>("utf16");
    QTest::newRow("code page 936") << false;
    QTest::newRow("UTF-16, as Notepad saves Unicode") << true;
}

void LifecycleTest::noLeavesTheSettingsFileAsItWas() {
    QFETCH(bool, utf16);
    testsupport::RefusingPort refusing;
    Sandbox sandbox(
        refusing.url("/dyndns/getip"), refusing.url("/dyndns/update"),
        QStringEncoder("GBK").encode(QStringLiteral("; 手写\r\n[dnsinfo]\r\nUsername=老用户\r\n")));
    if (utf16) {
        // The whole file, its [Service] section included.
        QStringEncoder toUtf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        sandbox.writeConfig(toUtf16.encode(gbk(sandbox.config())));
    }
    const QByteArray before = sandbox.config();
    new TForm1;
    QCOMPARE(control<QLineEdit>("username")->text(), QStringLiteral("老用户"));
    control<QLineEdit>("username")->setText(QStringLiteral("new"));
    sandbox.answer({QMessageBox::No});
    destroyMainWindow();
    QCOMPARE(sandbox.config(), before);
}

void LifecycleTest::aFailedSaveShowsTheErrorBox() {
    testsupport::RefusingPort refusing;
    Sandbox sandbox(refusing.url("/dyndns/getip"), refusing.url("/dyndns/update"));
    const QByteArray before = sandbox.config();
    QVERIFY(::chmod(QFile::encodeName(sandbox.configPath()).constData(), 0444) == 0);
    new TForm1;
    sandbox.answer({QMessageBox::Yes});
    destroyMainWindow();

    QCOMPARE(sandbox.asked.size(), std::size_t(2));
    const MessageBoxRequest& error = sandbox.asked[1];
    QCOMPARE(error.text, "Unable to write to " + sandbox.configPath() + ".");
    QCOMPARE(error.icon, QMessageBox::Critical);
    QCOMPARE(error.buttons, QMessageBox::Ok);
    QCOMPARE(error.title, QCoreApplication::applicationName());
    QCOMPARE(sandbox.config(), before);
    QCOMPARE(Form1, nullptr);
}

void LifecycleTest::aPasswordTheFileCannotKeepIsReported() {
    testsupport::RefusingPort refusing;
    Sandbox sandbox(refusing.url("/dyndns/getip"), refusing.url("/dyndns/update"));
    new TForm1;
    // A character whose code page 936 bytes turn into a line break when masked.
    QString unstorable;
    for (int trail = 0x40; trail <= 0xFE && unstorable.isEmpty(); ++trail) {
        const std::string bytes{char(0x81), char(trail)};
        if (settings::MaskText(bytes).find('\n') != std::string::npos) {
            unstorable = gbk(QByteArray::fromStdString(bytes));
        }
    }
    QVERIFY(!unstorable.isEmpty());
    control<QLineEdit>("password")->setText(QStringLiteral("ok") + unstorable);
    sandbox.answer({QMessageBox::Yes, QMessageBox::Ok});
    destroyMainWindow();

    QCOMPARE(sandbox.asked.size(), std::size_t(2));
    QCOMPARE(sandbox.asked[1].icon, QMessageBox::Information);
    QVERIFY2(sandbox.asked[1].text.contains(QStringLiteral("密码没有保存")),
             qPrintable(sandbox.asked[1].text));
}

void LifecycleTest::anExceptionEscapingAHandlerIsShownAndTheProgramGoesOn_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("full stop added")
        << QByteArray("Unable to write to /x/Config.ini") << "Unable to write to /x/Config.ini.";
    QTest::newRow("full stop kept") << QByteArray("Stopped.") << "Stopped.";
    QTest::newRow("UTF-8 path") << QByteArray("Unable to write to /程序/Config.ini")
                                << QStringLiteral("Unable to write to /程序/Config.ini.");
}

void LifecycleTest::anExceptionEscapingAHandlerIsShownAndTheProgramGoesOn() {
    QFETCH(QByteArray, message);
    QFETCH(QString, shown);
    Sandbox sandbox("http://127.0.0.1:1/", "http://127.0.0.1:1/");
    Thrower thrower(message.constData());

    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    bool after = false;
    QTimer::singleShot(0, [&] { after = true; });
    QTRY_VERIFY(after);

    QCOMPARE(sandbox.asked.size(), std::size_t(1));
    QCOMPARE(sandbox.asked[0].text, shown);
    QCOMPARE(sandbox.asked[0].icon, QMessageBox::Critical);
    QCOMPARE(sandbox.asked[0].buttons, QMessageBox::Ok);
    QCOMPARE(sandbox.asked[0].title, QCoreApplication::applicationName());
}

// The program's own application object, so errors escaping handlers reach its error box.
int main(int argc, char* argv[]) {
    widgets::Application application(argc, argv);
    LifecycleTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lifecycle.moc"
