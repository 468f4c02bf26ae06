// The real window against a real nginx on loopback: the start-up lookup and the update, over
// http and over https with certificates from throwaway CAs. nginx checks the credentials itself,
// so these cases hold our client to a server we did not write.
#include <iconv.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "Unit1.h"
#include "client/Url.h"
#include "support/ConfigText.h"
#include "support/Nginx.h"
#include "support/Process.h"
#include "widgets/AddressList.h"

using namespace std::chrono_literals;

namespace {

// Code page 936 bytes made by the C library, not by Qt, so that a fault in the window's own
// conversion cannot cancel out against the htpasswd file.
std::string gbk(const QString& text) {
    // Converts text's UTF-8 bytes with iconv. GBK uses one or two bytes per character and UTF-8 at
    // least as many, so the doubled buffer cannot run short; the unused tail is cut below.
    QByteArray in = text.toUtf8();
    std::string out(in.size() * 2, '\0');
    iconv_t cd = ::iconv_open("GBK", "UTF-8");
    // iconv_open signals an unsupported conversion by returning (iconv_t)-1.
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv: no GBK");
    char* from = in.data();
    std::size_t fromLeft = in.size();
    char* to = out.data();
    std::size_t toLeft = out.size();
    // iconv returns (size_t)-1 when a character has no GBK form; the descriptor is closed before
    // that check, so the throw below leaks nothing.
    const std::size_t converted = ::iconv(cd, &from, &fromLeft, &to, &toLeft);
    ::iconv_close(cd);
    if (converted == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv: not GBK");
    // toLeft is the unused room. For kUser, 7 UTF-8 bytes give a 14-byte buffer, 7 bytes used, so
    // 7 are cut.
    out.resize(out.size() - toLeft);
    return out;
}

const QString kUser = QStringLiteral("dalvane");
const QString kPassword = QStringLiteral("s3cret:pass");
// Account with non-ASCII name and password; nginx gets both as GBK bytes, so the window must send
// the same encoding.
const QString kChineseUser = QStringLiteral("动态用户");
const QString kChinesePassword = QStringLiteral("密码测试123");

// The three captions the Panel2 label may show after an update: success, rejected credentials, and
// a failure that brought no status line.
const QString kSuccess = QStringLiteral("更新IP成功!请等待服务器上线!");
const QString kWrongCredentials = QStringLiteral("更新IP失败!用户名或密码不正确!");
const QString kFailure = QStringLiteral("更新IP失败!请检查输入信息是否正确!");

}  // namespace

class NginxTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void theStartShowsTheAddressNginxSees_data();
    void theStartShowsTheAddressNginxSees();
    void theUpdateShowsWhatNginxAnswers_data();
    void theUpdateShowsWhatNginxAnswers();
    void aCopiedUpdaterUpdatesOverHttps_data();
    void aCopiedUpdaterUpdatesOverHttps();

private:
    std::string serviceUrl(const QString& server, const std::string& path) const;
    void openWindow(const std::string& echoUrl, const std::string& updateUrl);
    template <typename T>
    T* control(const char* name) const {
        T* found = form_->findChild<T*>(QLatin1String(name));
        if (!found) qFatal("no control %s", name);
        return found;
    }

    // Lives across all test functions; the fields below are per row and are reset in cleanup.
    std::unique_ptr<testsupport::Nginx> nginx_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TForm1> form_;
    // Text of every message box the window asks for; the handler set in openWindow answers No to
    // each.
    QStringList boxes_;
};

void NginxTest::initTestCase() {
    // Without a usable nginx the whole case is skipped rather than failed.
    if (const auto reason = testsupport::Nginx::unavailableReason()) {
        QSKIP(reason->c_str());
    }
    try {
        nginx_ = std::make_unique<testsupport::Nginx>(
            DALVANE_E2E_WORK_DIR,
            std::vector<testsupport::Nginx::Account>{{gbk(kUser), gbk(kPassword)},
                                                     {gbk(kChineseUser), gbk(kChinesePassword)}});
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    // Trust only the throwaway CA, and set it before the first TLS context exists.
    qputenv("SSL_CERT_FILE", QFile::encodeName(nginx_->trustedCaFile().c_str()));
    // With SSL_CERT_FILE naming the throwaway CA and the directory pointing at an empty folder, no
    // other store can vouch for the untrusted server's certificate.
    qputenv("SSL_CERT_DIR", QFile::encodeName(nginx_->emptyCaDir().c_str()));
}

// Stops nginx once, after the last row of the last test function.
void NginxTest::cleanupTestCase() { nginx_.reset(); }

// Runs after every row; the window goes before the temporary folder that holds its Config.ini.
void NginxTest::cleanup() {
    form_.reset();
    dir_.reset();
    boxes_.clear();
}

std::string NginxTest::serviceUrl(const QString& server, const std::string& path) const {
    if (server == QLatin1String("http")) return nginx_->httpUrl(path);
    if (server == QLatin1String("https")) return nginx_->httpsUrl(path);
    // Any name other than http or https, such as the "untrusted" rows, falls through to the
    // untrusted HTTPS URL.
    return nginx_->untrustedHttpsUrl(path);
}

void NginxTest::openWindow(const std::string& echoUrl, const std::string& updateUrl) {
    // A URL the window rejected would send it to the default host, off loopback.
    QVERIFY(client::parseUrl(echoUrl));
    QVERIFY(client::parseUrl(updateUrl));
    // A fresh folder per row, so no Config.ini from an earlier row can be read.
    dir_ = std::make_unique<QTemporaryDir>();
    QFile config(dir_->filePath(QStringLiteral("Config.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(testsupport::serviceSection(updateUrl, echoUrl).c_str());
    config.close();
    // Must come before TForm1 is made: the checks just after show that the constructor has already
    // read both URLs from this folder.
    TForm1::setEnvironment({dir_->path() + QLatin1Char('/'),
                            [this](const widgets::MessageBoxRequest& request) {
                                boxes_ << request.text;
                                return QMessageBox::No;
                            },
                            5s});
    form_ = std::make_unique<TForm1>();
    QCOMPARE(form_->echoUrl(), echoUrl);
    QCOMPARE(form_->updateUrl(), updateUrl);
    // Start-up must not have raised any message box.
    QCOMPARE(boxes_, QStringList());
}

void NginxTest::theStartShowsTheAddressNginxSees_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("fetched");
    const QString found = QStringLiteral("本机外网IP为:127.0.0.1");
    QTest::newRow("http") << "http" << found << "127.0.0.1";
    QTest::newRow("https") << "https" << found << "127.0.0.1";
    QTest::newRow("https, untrusted certificate")
        << "untrusted" << QStringLiteral("获取本机外网地址失败！") << QString();
}

void NginxTest::theStartShowsTheAddressNginxSees() {
    QFETCH(QString, server);
    QFETCH(QString, caption);
    QFETCH(QString, fetched);
    openWindow(serviceUrl(server, "/dyndns/getip"), nginx_->httpUrl("/dyndns/update"));
    // A failed QVERIFY inside openWindow only returns from openWindow; this check stops the test
    // function too.
    if (QTest::currentTestFailed()) return;

    QCOMPARE(control<QLabel>("WanLabel")->text(), caption);
    auto* list = control<widgets::AddressList>("ipadd");
    QCOMPARE(list->items(), (QStringList{QStringLiteral("0.0.0.0"), fetched}));
    QCOMPARE(list->currentText(), QStringLiteral("0.0.0.0"));
}

void NginxTest::theUpdateShowsWhatNginxAnswers_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("status");
    QTest::newRow("http, right password") << "http" << kUser << kPassword << kSuccess;
    QTest::newRow("http, wrong password") << "http" << kUser << "s3cret" << kWrongCredentials;
    QTest::newRow("http, unknown user") << "http"
                                        << "nobody" << kPassword << kWrongCredentials;
    // nginx compares bytes: this passes only when the window sends the same GBK bytes that the
    // htpasswd line was made from.
    QTest::newRow("http, Chinese user name and password")
        << "http" << kChineseUser << kChinesePassword << kSuccess;
    QTest::newRow("https, right password") << "https" << kUser << kPassword << kSuccess;
    QTest::newRow("https, wrong password") << "https" << kUser << "s3cret" << kWrongCredentials;
    // No status line arrives, so nothing follows the message.
    QTest::newRow("https, untrusted certificate") << "untrusted" << kUser << kPassword << kFailure;
}

void NginxTest::theUpdateShowsWhatNginxAnswers() {
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, status);
    // Here the lookup always uses plain http, so only the update's server varies per row.
    openWindow(nginx_->httpUrl("/dyndns/getip"), serviceUrl(server, "/dyndns/update"));
    if (QTest::currentTestFailed()) return;
    form_->show();
    // Waits until the window is exposed, so the click below reaches a visible button.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    control<QLineEdit>("usernamefull")->setText(QStringLiteral("主机.dalvane.example"));
    control<QLineEdit>("username")->setText(user);
    control<QLineEdit>("password")->setText(password);
    auto* list = control<widgets::AddressList>("ipadd");
    // Selects the last item, the looked-up address, confirmed next as 127.0.0.1.
    list->setCurrentIndex(list->count() - 1);
    QCOMPARE(list->value(), QStringLiteral("127.0.0.1"));

    QTest::mouseClick(control<QPushButton>("Upipdata"), Qt::LeftButton);

    // Read straight after the click, so the update must be finished by the time mouseClick
    // returns.
    QCOMPARE(control<QLabel>("Panel2")->text(), status);
    // The button must be usable again after each outcome, failures included.
    QVERIFY(control<QPushButton>("Upipdata")->isEnabled());
}

void NginxTest::aCopiedUpdaterUpdatesOverHttps_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("trust");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::newRow("CA in SSL_CERT_FILE") << "https"
                                         << "file" << 0 << QString();
    QTest::newRow("CA in the folder SSL_CERT_DIR") << "https"
                                                   << "folder" << 0 << QString();
    // Both trust rows must exit 0; the untrusted row must exit 2 and print the reason on stdout.
    QTest::newRow("untrusted certificate")
        << "untrusted"
        << "file" << 2 << QStringLiteral("The certificate is NOT trusted.");
}

// The program alone in a folder of its own, far from the build tree and from any install: it
// finds its TLS engine all the same.
void NginxTest::aCopiedUpdaterUpdatesOverHttps() {
    QFETCH(QString, server);
    QFETCH(QString, trust);
    QFETCH(int, status);
    QFETCH(QString, reason);
    // The program and its Config.ini sit in bin under a temporary home that is removed after the
    // row.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString program = home.filePath(QStringLiteral("bin/dalvane-ddns-update"));
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QFile::copy(QStringLiteral(DALVANE_UPDATER), program));
    QFile config(home.filePath(QStringLiteral("bin/Config.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(
        (testsupport::accountSection("myhost.dalvane.example", gbk(kUser), gbk(kPassword)) +
         testsupport::serviceSection(serviceUrl(server, "/dyndns/update"),
                                     nginx_->httpUrl("/dyndns/getip")))
            .c_str());
    config.close();
    // Config.ini holds the account's password, so it is left readable and writable by its owner
    // alone.
    QVERIFY(config.setPermissions(QFile::ReadOwner | QFile::WriteOwner));

    const std::string caFile = nginx_->trustedCaFile().string();
    // The certs folder holds a copy of the CA as ca.pem; only the "folder" row points SSL_CERT_DIR
    // at it.
    const std::string folder = home.filePath(QStringLiteral("certs")).toStdString();
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("certs")));
    QVERIFY(
        QFile::copy(QString::fromStdString(caFile), QString::fromStdString(folder + "/ca.pem")));
    // File row: SSL_CERT_FILE is the CA and the directory is empty. Folder row: SSL_CERT_FILE
    // names a bundle that does not exist, so only the certs folder can vouch.
    const bool inFile = trust == QLatin1String("file");
    const std::string root = home.path().toStdString();
    // HOME and the XDG state and config folders all point inside the temporary home.
    const testsupport::ProcessResult result = testsupport::runProcess(
        {program.toStdString(), "--address", "127.0.0.1"},
        {{"LC_ALL", "C.UTF-8"},
         {"HOME", root},
         {"XDG_STATE_HOME", root + "/state"},
         {"XDG_CONFIG_HOME", root + "/config"},
         {"SSL_CERT_FILE", inFile ? caFile : root + "/no-such-bundle.pem"},
         {"SSL_CERT_DIR", inFile ? nginx_->emptyCaDir().string() : folder}});
    // On a wrong exit status, both stdout and stderr are printed to show why.
    QVERIFY2(result.status == status, (result.out + result.err).c_str());
    if (!reason.isEmpty())
        QVERIFY2(result.out.find(reason.toStdString()) != std::string::npos, result.out.c_str());
}

QTEST_MAIN(NginxTest)
#include "tst_nginx.moc"
