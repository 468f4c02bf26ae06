// The window program's command line, run as a user runs it: --help and --version must answer on a
// machine without a display, and Qt's own options must still reach Qt.
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

namespace {

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program with no display of any kind in its environment, unless platform names one.
Run runProgram(const QStringList& arguments, const QString& platform = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(QLatin1String(name));
    }
    if (!platform.isEmpty()) env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(DALVANE_WINDOW_PROGRAM), arguments);
    Run run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    if (process.exitStatus() == QProcess::NormalExit) run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void anArgumentNeitherTheWindowNorQtTakesIsAUsageError_data();
    void anArgumentNeitherTheWindowNorQtTakesIsAUsageError();
};

void CommandLineTest::helpAndVersionNeedNoDisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("start");
    const QByteArray help = "Usage: dalvane-ddns [OPTION]...\n";
    const QByteArray version = "dalvane-ddns " DALVANE_VERSION "\n";
    QTest::newRow("--help") << QStringList{"--help"} << help;
    QTest::newRow("-h") << QStringList{"-h"} << help;
    QTest::newRow("--version") << QStringList{"--version"} << version;
    QTest::newRow("after a Qt option") << QStringList{"-style", "Fusion", "--version"} << version;
    QTest::newRow("help wins") << QStringList{"--version", "--help"} << help;
}

void CommandLineTest::helpAndVersionNeedNoDisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, start);
    const Run run = runProgram(arguments);
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.startsWith(start), run.out.constData());
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    if (start.startsWith("Usage")) {
        // Where the settings live and where to read more.
        QVERIFY(run.out.contains("Config.ini"));
        QVERIFY(run.out.contains("~/.config/dalvane-ddns/Config.ini"));
        QVERIFY(run.out.contains("dalvane-ddns(1)"));
    } else {
        QCOMPARE(run.out, start);
    }
}

void CommandLineTest::anArgumentNeitherTheWindowNorQtTakesIsAUsageError_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << QByteArray("dalvane-ddns: unknown option '--bogus'\n");
    // Qt takes -platform and its value, and -reverse, before the window looks.
    QTest::newRow("after Qt's options") << QStringList{"-platform", "offscreen", "-reverse", "-x"}
                                        << QByteArray("dalvane-ddns: unknown option '-x'\n");
    QTest::newRow("operand") << QStringList{"extra"}
                             << QByteArray("dalvane-ddns: unexpected argument 'extra'\n");
}

void CommandLineTest::anArgumentNeitherTheWindowNorQtTakesIsAUsageError() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    const Run run = runProgram(arguments, QStringLiteral("offscreen"));
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(message), run.err.constData());
    QVERIFY2(run.err.contains("Try 'dalvane-ddns --help' for more information.\n"),
             run.err.constData());
    QVERIFY2(run.out.isEmpty(), run.out.constData());
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
