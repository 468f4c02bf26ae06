// The two programs as installed: where the settings go, and the updater's requests beside the
// window's. Runs after the build is installed into its configured prefix.
#include <sys/stat.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <string>

#include "Unit1.h"
#include "settings/Settings.h"
#include "support/ConfigText.h"
#include "support/FakeServer.h"
#include "support/Process.h"
#include "support/Replies.h"
#include "widgets/AddressList.h"

using namespace std::chrono_literals;

namespace {

using testsupport::ok;

const QString kInstalledBin = QStringLiteral(DALVANE_INSTALLED_BINDIR "/");

unsigned modeOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

class InstalledTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void theWindowKeepsItsSettingsInTheUsersFolder();
    void aConfigBesideTheInstalledProgramWins();
    void aFolderThatCannotBeMadeGivesTheFailedSaveBox();
    void theUpdaterSendsTheWindowsBytes();

private:
    // Starts the installed window, answering every box with the given button.
    void start(QMessageBox::StandardButton answer = QMessageBox::No);
    void stop();

    QTemporaryDir home_;
    QString xdg_;
    QString userConfig_;
    std::vector<widgets::MessageBoxRequest> asked_;
};

void InstalledTest::init() {
    QVERIFY2(QFile::exists(kInstalledBin + "dalvane-ddns-update"),
             "the build is not installed into its prefix");
    xdg_ = home_.filePath(QStringLiteral("config"));
    userConfig_ = xdg_ + "/dalvane-ddns/Config.ini";
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdg_));
    asked_.clear();
}

void InstalledTest::cleanup() {
    delete Form1;
    TForm1::setEnvironment({});
    QFile::remove(kInstalledBin + "Config.ini");
    std::filesystem::remove_all(QFile::encodeName(xdg_).toStdString());
}

void InstalledTest::start(QMessageBox::StandardButton answer) {
    TForm1::setEnvironment({kInstalledBin,
                            [this, answer](const widgets::MessageBoxRequest& request) {
                                asked_.push_back(request);
                                return answer;
                            },
                            300ms});
    new TForm1;
}

void InstalledTest::stop() { destroyMainWindow(); }

void InstalledTest::theWindowKeepsItsSettingsInTheUsersFolder() {
    start(QMessageBox::Yes);
    Form1->findChild<QLineEdit*>("usernamefull")->setText("home.dalvane.example");
    Form1->findChild<QLineEdit*>("username")->setText(QStringLiteral("张三"));
    Form1->findChild<QLineEdit*>("password")->setText("pw");
    stop();

    QCOMPARE(modeOf(xdg_ + "/dalvane-ddns"), 0700u);
    QCOMPARE(modeOf(userConfig_), 0600u);
    QVERIFY(!QFile::exists(kInstalledBin + "Config.ini"));

    start();
    QCOMPARE(Form1->findChild<QLineEdit*>("usernamefull")->text(), "home.dalvane.example");
    QCOMPARE(Form1->findChild<QLineEdit*>("username")->text(), QStringLiteral("张三"));
    QCOMPARE(Form1->findChild<QLineEdit*>("password")->text(), "pw");
}

void InstalledTest::aConfigBesideTheInstalledProgramWins() {
    writeAll(kInstalledBin + "Config.ini", "[DnsInfo]\r\nUsernameAll=beside.dalvane.example\r\n");
    start(QMessageBox::Yes);
    QCOMPARE(Form1->findChild<QLineEdit*>("usernamefull")->text(), "beside.dalvane.example");
    stop();
    QVERIFY(readAll(kInstalledBin + "Config.ini").contains("Username=Username"));
    QVERIFY(!QFile::exists(userConfig_));
}

void InstalledTest::aFolderThatCannotBeMadeGivesTheFailedSaveBox() {
    // A file where the settings folder should go stops its creation, for root as for anyone.
    writeAll(xdg_, "not a folder");
    start(QMessageBox::Yes);
    stop();
    QCOMPARE(asked_.size(), std::size_t(2));
    QCOMPARE(asked_[1].text, "Unable to write to " + userConfig_ + ".");
    QCOMPARE(readAll(xdg_), QByteArray("not a folder"));
}

void InstalledTest::theUpdaterSendsTheWindowsBytes() {
    testsupport::FakeServer echo;
    testsupport::FakeServer service;
    echo.reply(ok("203.0.113.7"));
    service.reply(ok("good 203.0.113.7"));
    QDir().mkpath(xdg_ + "/dalvane-ddns");
    writeAll(
        userConfig_,
        QByteArray::fromStdString(
            testsupport::accountSection("home.dalvane.example", "alice", "S3cret-pw") +
            testsupport::serviceSection(service.url("/dyndns/update"), echo.url("/dyndns/getip"))));
    ::chmod(QFile::encodeName(userConfig_).constData(), 0600);

    // The window: the start-up lookup, then an update of the address it found.
    start();
    auto* list = Form1->findChild<widgets::AddressList*>("ipadd");
    list->setCurrentIndex(list->count() - 1);
    QTest::mouseClick(Form1->findChild<QPushButton*>("Upipdata"), Qt::LeftButton);
    QCOMPARE(service.requests().size(), std::size_t(1));

    // The installed updater, finding the same file by itself.
    const testsupport::ProcessResult r = testsupport::runProcess(
        {DALVANE_INSTALLED_BINDIR "/dalvane-ddns-update"},
        {{"XDG_CONFIG_HOME", QFile::encodeName(xdg_).toStdString()},
         {"XDG_STATE_HOME", QFile::encodeName(home_.filePath("state")).toStdString()}});
    QCOMPARE(r.status, 0);

    QCOMPARE(echo.requests().size(), std::size_t(2));
    QCOMPARE(service.requests().size(), std::size_t(2));
    QCOMPARE(echo.requests()[1], echo.requests()[0]);
    QCOMPARE(service.requests()[1], service.requests()[0]);
    QVERIFY(service.requests()[0].starts_with(
        "GET /dyndns/update?system=dyndns&hostname=home.dalvane.example&myip=203.0.113.7&"));
}

QTEST_MAIN(InstalledTest)
#include "tst_installed.moc"
