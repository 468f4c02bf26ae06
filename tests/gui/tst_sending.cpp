// What the window sends beyond one IPv4 address: the IPv6 address found at start in each style,
// several host names, a provider's form, [Service] values it cannot use, and the state it leaves
// for the updater.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "Unit1.h"
#include "support/ConfigText.h"
#include "support/FakeServer.h"
#include "support/Process.h"
#include "support/RefusingPort.h"
#include "support/Replies.h"
#include "widgets/AddressList.h"

using namespace std::chrono_literals;
using testsupport::FakeServer;
using testsupport::ok;

namespace {

// Exact status-panel texts after a send. Rows compare whole strings, so kFailed and kBadAuth also
// act as prefixes that a list of failed host names, or a reply's text, follows.
const QString kSuccess = QStringLiteral("更新IP成功!请等待服务器上线!");
const QString kFailed = QStringLiteral("更新IP失败!请检查输入信息是否正确!");
const QString kBadAuth = QStringLiteral("更新IP失败!用户名或密码不正确!");

template <typename T>
T* control(const char* name) {
    // Looks the control up by object name under Form1, the window start() creates. qFatal ends the
    // whole run rather than failing one row when no control has that name.
    T* found = Form1->findChild<T*>(QLatin1String(name));
    if (!found) qFatal("no control %s", name);
    return found;
}

// The status panel, where each row reads its outcome text.
QString statusText() { return control<QLabel>("Panel2")->text(); }

QStringList entries() { return control<widgets::AddressList>("ipadd")->items(); }

// Chooses the list's entry of that text, then clicks the update button.
void sendEntry(const QString& entry) {
    auto* list = control<widgets::AddressList>("ipadd");
    // indexOf needs the whole text to match, so the entry must be given exactly as shown, e.g. the
    // canonical "2001:db8::7" rather than the echo page's spelling.
    const int index = list->items().indexOf(entry);
    QVERIFY2(index >= 0, qPrintable(entry));
    list->setCurrentIndex(index);
    QTest::mouseClick(control<QPushButton>("Upipdata"), Qt::LeftButton);
}

// The query of a request header: what follows "GET " up to the protocol.
std::string target(const std::string& request) {
    // For "GET /a?b HTTP/1.1", start is 4 and the length is 8 - 4, giving "/a?b". With no space in
    // the request, find returns npos, and adding one wraps to zero.
    const std::size_t start = request.find(' ') + 1;
    return request.substr(start, request.find(" HTTP/1.1") - start);
}

}  // namespace

// Drives the real window through its controls against local fake servers. Each test writes its own
// Config.ini in a fresh directory, and cleanup deletes the window, so rows share no state.
class SendingTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void theEntryChosenGoesInTheServicesIpv6Style_data();
    void theEntryChosenGoesInTheServicesIpv6Style();
    void eachHostNameGetsItsOwnRequest_data();
    void eachHostNameGetsItsOwnRequest();
    void aProviderGivesItsFormAndItsReadingOfReplies_data();
    void aProviderGivesItsFormAndItsReadingOfReplies();
    void aProviderWithoutUpdateUrlGivesItsOwn();
    void aServiceValueThatCannotBeUsedIsShownInABox_data();
    void aServiceValueThatCannotBeUsedIsShownInABox();
    void theUpdaterKnowsWhatTheWindowSent();

private:
    // Writes Config.ini (the account, then the given text) and opens the window on it.
    void start(const std::string& hostField, const std::string& service);

    // Made fresh in init. It holds Config.ini and the state directory, and cleanup removes it once
    // the window is gone.
    std::unique_ptr<QTemporaryDir> dir_;
    // Each message box the window asks for, in order. Tests that expect a clean start check that
    // it stays empty.
    std::vector<widgets::MessageBoxRequest> asked_;
};

void SendingTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    asked_.clear();
    // The window records its sends where this test can look and no one else's state lies.
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir_->filePath(QStringLiteral("state"))));
}

void SendingTest::cleanup() {
    // The window is deleted and the environment emptied before its directory is removed.
    delete Form1;
    TForm1::setEnvironment({});
    dir_.reset();
}

void SendingTest::start(const std::string& hostField, const std::string& service) {
    QFile config(dir_->filePath(QStringLiteral("Config.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The account section, built from the host field and fixed credentials, comes first. The
    // caller's text, a [Service] section with any extra keys, follows it.
    config.write((testsupport::accountSection(hostField, "me", "secret") + service).c_str());
    config.close();
    // Set before the window is built. It takes the directory with a trailing slash, a handler that
    // records each box and answers Ok, and a 2000 ms duration.
    TForm1::setEnvironment({dir_->path() + QLatin1Char('/'),
                            [this](const widgets::MessageBoxRequest& request) {
                                asked_.push_back(request);
                                return QMessageBox::Ok;
                            },
                            2000ms});
    // The pointer is not kept. control() and the tests reach the window through Form1, which
    // cleanup deletes.
    new TForm1;
}

void SendingTest::theEntryChosenGoesInTheServicesIpv6Style_data() {
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<bool>("ipv4Found");  // false: the IPv4 echo page refuses
    QTest::addColumn<QByteArray>("ipv6Reply");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QByteArray>("addresses");  // the query's address part; empty: nothing sent
    QTest::addColumn<QString>("status");

    // The echo reply has uppercase digits, a zero run and CRLF. The list and the query must carry
    // the compressed lowercase form.
    const QByteArray v6 = "2001:DB8:0:0::7\r\n";  // shown and sent in its canonical form
    QTest::newRow("separate, IPv6 chosen") << QByteArray("separate") << true << v6 << "2001:db8::7"
                                           << QByteArray("&myip=2001:db8::7&") << kSuccess;
    QTest::newRow("separate, IPv4 chosen") << QByteArray("separate") << true << v6 << "203.0.113.7"
                                           << QByteArray("&myip=203.0.113.7&") << kSuccess;
    // In the list style IPv4 and IPv6 go together, comma-joined in one myip. A chosen IPv6 entry
    // keeps the found IPv4 in front of it.
    QTest::newRow("list, IPv6 chosen") << QByteArray("list") << true << v6 << "2001:db8::7"
                                       << QByteArray("&myip=203.0.113.7,2001:db8::7&") << kSuccess;
    QTest::newRow("list, stock entry chosen")
        << QByteArray("list") << true << v6 << "0.0.0.0" << QByteArray("&myip=0.0.0.0,2001:db8::7&")
        << kSuccess;
    // The style is written in mixed case here and in lowercase in the private row, and both are
    // taken alike. IPv4 goes in myip and IPv6 in myipv6.
    QTest::newRow("myipv6, IPv6 chosen")
        << QByteArray("MyIPv6") << true << v6 << "2001:db8::7"
        << QByteArray("&myip=203.0.113.7&myipv6=2001:db8::7&") << kSuccess;
    // The separate style needs no IPv4, so the IPv6 entry is sent alone even when the IPv4 lookup
    // was refused.
    QTest::newRow("separate, no IPv4 found")
        << QByteArray("separate") << false << v6 << "2001:db8::7"
        << QByteArray("&myip=2001:db8::7&") << kSuccess;
    // The list style is not sent without both families. No request is made, and the status names
    // the missing IPv4.
    QTest::newRow("list, no IPv4 found")
        << QByteArray("list") << false << v6 << "2001:db8::7" << QByteArray()
        << QStringLiteral(
               "未发送!该服务须在同一请求中同时更新IPv4和IPv6地址,但启动时没有找到IPv4地址!");
    // A unique local address is not the host's public one: no entry, and nothing to pair with.
    QTest::newRow("myipv6, private IPv6")
        << QByteArray("myipv6") << true << QByteArray("fd00::7") << "203.0.113.7" << QByteArray()
        << QStringLiteral(
               "未发送!该服务须在同一请求中同时更新IPv4和IPv6地址,但启动时没有找到IPv6地址!");
    // With only a private IPv6, the separate style still sends the IPv4 entry as usual.
    QTest::newRow("separate, private IPv6")
        << QByteArray("separate") << true << QByteArray("fd00::7") << "203.0.113.7"
        << QByteArray("&myip=203.0.113.7&") << kSuccess;
}

void SendingTest::theEntryChosenGoesInTheServicesIpv6Style() {
    QFETCH(QByteArray, style);
    QFETCH(bool, ipv4Found);
    QFETCH(QByteArray, ipv6Reply);
    QFETCH(QString, chosen);
    QFETCH(QByteArray, addresses);
    QFETCH(QString, status);

    FakeServer echo4;
    testsupport::RefusingPort refusing;
    echo4.reply(ok("203.0.113.7"));
    FakeServer echo6(client::Family::V6);
    echo6.reply(ok(ipv6Reply.toStdString()));
    FakeServer service;
    service.reply(ok("good"));
    // Both echo4 and the refusing port exist in every row. ipv4Found decides which one the config
    // points at.
    const std::string echo4Url =
        ipv4Found ? echo4.url("/dyndns/getip") : refusing.url("/dyndns/getip");
    // After serviceSection's keys, EchoUrl6 names echo6's page, IPv6 is set to echo, and IPv6Style
    // takes the row's style.
    start("host.dalvane.example",
          testsupport::serviceSection(service.url("/dyndns/update"), echo4Url) + "EchoUrl6=" +
              echo6.url("/ip6") + "\r\nIPv6=echo\r\nIPv6Style=" + style.toStdString() + "\r\n");

    // No warning box appears, so every written key is accepted, the style's case included.
    QVERIFY(asked_.empty());
    // Each family's lookup went over that family alone.
    if (ipv4Found) {
        // Checked only when echo4 served the page; a refusing port has no server to record
        // requests.
        QCOMPARE(echo4.requestFamilies(), std::vector<client::Family>{client::Family::V4});
    }
    QCOMPARE(echo6.requestFamilies(), std::vector<client::Family>{client::Family::V6});
    // Only the private row's reply differs from v6, so this tells whether a public IPv6 should
    // have been found.
    const bool ipv6Found = ipv6Reply != "fd00::7";
    // The IPv6 entry follows the IPv4 start-up steps' one; they still choose the stock entry.
    QStringList expected{QStringLiteral("0.0.0.0"), ipv4Found ? "203.0.113.7" : ""};
    if (ipv6Found) expected << QStringLiteral("2001:db8::7");
    QCOMPARE(entries(), expected);
    QCOMPARE(control<widgets::AddressList>("ipadd")->currentText(), QStringLiteral("0.0.0.0"));
    // The start-up status reports the IPv6 lookup, whether it succeeded or failed.
    QCOMPARE(statusText(), ipv6Found ? QStringLiteral("IPv6:2001:db8::7")
                                     : QStringLiteral("获取本机IPv6地址失败！"));

    sendEntry(chosen);

    QCOMPARE(statusText(), status);
    // The button is usable again after the send, whether or not a request was made.
    QVERIFY(control<QPushButton>("Upipdata")->isEnabled());
    // An empty addresses column means the window refused before making any request.
    if (addresses.isEmpty()) {
        QVERIFY(service.requests().empty());
        return;
    }
    QCOMPARE(service.requests().size(), std::size_t(1));
    // Only the address part varies by row. It carries its own ampersands, so it fits between
    // hostname and wildcard in the window's fixed query.
    QCOMPARE(target(service.requests()[0]),
             "/dyndns/update?system=dyndns&hostname=host.dalvane.example" +
                 addresses.toStdString() + "wildcard=OFF&mx=&backmx=NO&offline=NO");
}

void SendingTest::eachHostNameGetsItsOwnRequest_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("bReply");  // the reply for b.dalvane.example
    QTest::addColumn<QByteArray>("cReply");  // for c.dalvane.example
    QTest::addColumn<QStringList>("sentTo");
    QTest::addColumn<QString>("status");

    const QByteArray good = "good 203.0.113.7";
    const QStringList all{"a.dalvane.example", "b.dalvane.example", "c.dalvane.example"};
    QTest::newRow("all good") << QByteArray("a.dalvane.example,b.dalvane.example,c.dalvane.example")
                              << good << good << all << kSuccess;
    // Spaces, a tab and empty items between commas are dropped, leaving the same three names in
    // order.
    QTest::newRow("blanks and empty items")
        << QByteArray(" a.dalvane.example ,, b.dalvane.example,\tc.dalvane.example, ") << good
        << good << all << kSuccess;
    // Two names give two requests. The failing one is listed after kFailed with its reply in
    // brackets.
    QTest::newRow("one refused") << QByteArray("a.dalvane.example, b.dalvane.example")
                                 << QByteArray("nohost") << good << QStringList(all.mid(0, 2))
                                 << kFailed +
                                        QStringLiteral("失败的域名:b.dalvane.example(nohost)");
    // A failure does not stop later names: c is still asked. A multi-line reply is cut to its
    // first line, "911", and an empty reply gets the fixed no-response text.
    QTest::newRow("two failed, replies shown by their first line")
        << QByteArray("a.dalvane.example, b.dalvane.example, c.dalvane.example")
        << QByteArray("911\nretry later") << QByteArray() << all
        << kFailed + QStringLiteral("失败的域名:b.dalvane.example(911) c.dalvane.example(无回应)");
    // A badauth among the failures switches the prefix to kBadAuth. A plain HTTP 401 is shown by
    // its status line.
    QTest::newRow("wrong credentials alone")
        << QByteArray("b.dalvane.example, c.dalvane.example") << QByteArray("badauth")
        << QByteArray("401") << QStringList(all.mid(1))
        << kBadAuth + QStringLiteral(
                          "失败的域名:b.dalvane.example(badauth) "
                          "c.dalvane.example(HTTP/1.1 401 "
                          "Unauthorized)");
}

void SendingTest::eachHostNameGetsItsOwnRequest() {
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, bReply);
    QFETCH(QByteArray, cReply);
    QFETCH(QStringList, sentTo);
    QFETCH(QString, status);

    // Turns a row's reply column into raw response text. "401" becomes a bare 401 response with an
    // empty body; other non-empty text becomes a 200 reply via ok().
    auto reply = [](const QByteArray& r) -> std::string {
        if (r == "401") return "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n";
        // No reply at all: the connection closes before a status line.
        if (r.isEmpty()) return "";
        return ok(r.toStdString());
    };
    FakeServer echo;
    echo.reply(ok("203.0.113.7"));
    FakeServer service;
    // The service answers each request by its hostname, so each name gets its own reply whatever
    // the arrival order. The order itself is checked below against sentTo.
    service.scriptFromNowOn(testsupport::replyPerHostName({{"a.dalvane.example", ok("good")},
                                                           {"b.dalvane.example", reply(bReply)},
                                                           {"c.dalvane.example", reply(cReply)}}));
    start(field.toStdString(),
          testsupport::serviceSection(service.url("/dyndns/update"), echo.url("/dyndns/getip")));
    sendEntry(QStringLiteral("203.0.113.7"));

    QCOMPARE(statusText(), status);
    QStringList hosts;
    // Requests are read in arrival order. Comparing with sentTo in order means names are sent in
    // the field's order and each is sent once.
    for (const std::string& request : service.requests()) {
        const std::string query = target(request);
        // Every host's request carries the chosen address.
        QVERIFY2(query.find("&myip=203.0.113.7&") != std::string::npos, query.c_str());
        // 9 is the length of "hostname=", so for "?hostname=a.x&myip=…" at is 10. substr stops at
        // the next '&'.
        const std::size_t at = query.find("hostname=") + 9;
        hosts << QString::fromStdString(query.substr(at, query.find('&', at) - at));
    }
    QCOMPARE(hosts, sentTo);
}

void SendingTest::aProviderGivesItsFormAndItsReadingOfReplies_data() {
    QTest::addColumn<QByteArray>("provider");  // empty: none
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QString>("status");
    // With no provider, the window builds its own long query on the UpdateUrl path. With a
    // provider, the query is the shorter hostname-and-myip form.
    const QByteArray windowForm =
        "/nic/update?system=dyndns&hostname=host.dalvane.example&myip=203.0.113.7&wildcard=OFF&mx="
        "&backmx=NO&offline=NO";
    const QByteArray dyndns2 = "/nic/update?hostname=host.dalvane.example&myip=203.0.113.7";
    QTest::newRow("provider, good")
        << QByteArray("HE") << QByteArray("good 203.0.113.7") << dyndns2 << kSuccess;
    // The provider's first word decides; the window's own form finds "good" anywhere.
    QTest::newRow("provider, good later in the line")
        << QByteArray("he") << QByteArray("badauth good") << dyndns2 << kBadAuth;
    QTest::newRow("no provider, good later in the line")
        << QByteArray() << QByteArray("badauth good") << windowForm << kSuccess;
    // "goodbye" is not the word "good", so it fails, and the reply follows kFailed as it stands.
    QTest::newRow("provider, a word that only starts with good")
        << QByteArray("dynu") << QByteArray("goodbye") << dyndns2 << kFailed + "goodbye";
}

void SendingTest::aProviderGivesItsFormAndItsReadingOfReplies() {
    QFETCH(QByteArray, provider);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, query);
    QFETCH(QString, status);
    FakeServer echo;
    echo.reply(ok("203.0.113.7"));
    FakeServer service;
    service.reply(ok(reply.toStdString()));
    // The file's addresses win over the preset's, so the requests stay on loopback.
    std::string text =
        testsupport::serviceSection(service.url("/nic/update"), echo.url("/dyndns/getip"));
    // Appended after serviceSection's keys, so it belongs to its [Service] section.
    if (!provider.isEmpty()) text += "Provider=" + provider.toStdString() + "\r\n";
    start("host.dalvane.example", text);
    // A known provider name draws no warning box.
    QVERIFY(asked_.empty());

    sendEntry(QStringLiteral("203.0.113.7"));

    QCOMPARE(statusText(), status);
    QCOMPARE(service.requests().size(), std::size_t(1));
    // The whole query is compared, so any extra or reordered parameter fails the row.
    QCOMPARE(QByteArray::fromStdString(target(service.requests()[0])), query);
}

void SendingTest::aProviderWithoutUpdateUrlGivesItsOwn() {
    testsupport::RefusingPort refusing;
    // No UpdateUrl is given, so updateUrl() falls back to the provider's address while echoUrl()
    // keeps the file's. The echo page refuses, so start-up makes no successful lookup.
    start("host.dalvane.example",
          "[Service]\r\nProvider=nsupdate\r\nEchoUrl=" + refusing.url("/ip") + "\r\n");
    QCOMPARE(Form1->updateUrl(), std::string("https://ipv4.nsupdate.info/nic/update"));
    QCOMPARE(Form1->echoUrl(), refusing.url("/ip"));
    // A service is set up, so the status panel does not say that none is.
    QCOMPARE(statusText(), QStringLiteral("Dalvane DDNS 1.0"));
    QVERIFY(asked_.empty());
}

void SendingTest::aServiceValueThatCannotBeUsedIsShownInABox_data() {
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // Each row adds unusable [Service] lines and names the key and value the box must show.
    QTest::newRow("unknown provider") << QByteArray("Provider=dalvane\r\n") << "Provider"
                                      << "dalvane";
    // IPv6Style=list comes along with the bad source, yet only one box appears, naming IPv6.
    QTest::newRow("IPv6 source") << QByteArray("IPv6=dhcp\r\nIPv6Style=list\r\n") << "IPv6"
                                 << "dhcp";
    QTest::newRow("IPv6 style") << QByteArray("IPv6Style=both\r\n") << "IPv6Style"
                                << "both";
    // The value is written as raw bytes, and the box must show it as the row's expected text.
    QTest::newRow("IPv6 echo page, GBK")
        << QByteArray("EchoUrl6=\xb8\xfc\xd0\xc2\r\n") << "EchoUrl6" << QStringLiteral("更新");
}

void SendingTest::aServiceValueThatCannotBeUsedIsShownInABox() {
    QFETCH(QByteArray, lines);
    QFETCH(QString, key);
    QFETCH(QString, value);
    FakeServer echo;
    echo.reply(ok("203.0.113.7"));
    FakeServer service;
    service.reply(ok("good"));
    start("host.dalvane.example",
          testsupport::serviceSection(service.url("/dyndns/update"), echo.url("/dyndns/getip")) +
              lines.toStdString());

    // Exactly one box, a warning, for the unusable value.
    QCOMPARE(asked_.size(), std::size_t(1));
    QCOMPARE(asked_[0].icon, QMessageBox::Warning);
    // The key follows the section marker and a space; the value stands on a line of its own.
    QVERIFY2(asked_[0].text.contains("[Service] 的 " + key + " "), qPrintable(asked_[0].text));
    QVERIFY2(asked_[0].text.contains("\n" + value + "\n"), qPrintable(asked_[0].text));
    // The window goes on with the rest: IPv4 as always.
    QCOMPARE(entries(), (QStringList{"0.0.0.0", "203.0.113.7"}));
    sendEntry(QStringLiteral("203.0.113.7"));
    QCOMPARE(statusText(), kSuccess);
    // The IPv4 send is unaffected: one request, and success.
    QCOMPARE(service.requests().size(), std::size_t(1));
}

// The window publishes the stock entry behind the updater's back; the updater's next
// --if-changed run must not take the service to still hold the address it sent itself.
void SendingTest::theUpdaterKnowsWhatTheWindowSent() {
    FakeServer echo;
    // Both servers use replyFromNowOn, as this test makes several lookups and sends.
    echo.replyFromNowOn(ok("203.0.113.7"));
    FakeServer service;
    service.replyFromNowOn(ok("good"));
    start("host.dalvane.example",
          testsupport::serviceSection(service.url("/dyndns/update"), echo.url("/dyndns/getip")));
    // The updater reads the same Config.ini the window opened.
    const std::string config = QFile::encodeName(dir_->filePath("Config.ini")).toStdString();
    // Runs the updater to its end with a UTF-8 C locale and yields its exit status. Every run here
    // must exit 0.
    auto updater = [&] {
        return testsupport::runProcess({DALVANE_UPDATER, "--config", config, "--if-changed"},
                                       {{"LC_ALL", "C.UTF-8"}})
            .status;
    };

    // The first run sends the echoed address. The second finds it unchanged and sends nothing, so
    // one request in all.
    QCOMPARE(updater(), 0);
    QCOMPARE(updater(), 0);
    QCOMPARE(service.requests().size(), std::size_t(1));

    sendEntry(QStringLiteral("0.0.0.0"));
    QCOMPARE(statusText(), kSuccess);
    QCOMPARE(service.requests().size(), std::size_t(2));
    QVERIFY(service.requests()[1].find("&myip=0.0.0.0&") != std::string::npos);

    QCOMPARE(updater(), 0);
    QCOMPARE(service.requests().size(), std::size_t(3));
    QVERIFY(service.requests()[2].find("&myip=203.0.113.7&") != std::string::npos);

    // Once the window has published the address the updater finds, it has nothing to send.
    sendEntry(QStringLiteral("203.0.113.7"));
    // The window has just sent the address the updater finds, so this run adds no request and the
    // count stays at four.
    QCOMPARE(updater(), 0);
    QCOMPARE(service.requests().size(), std::size_t(4));
}

QTEST_MAIN(SendingTest)
#include "tst_sending.moc"
