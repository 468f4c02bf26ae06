// The window's edge between the core's code page 936 bytes and Qt's strings.
#include <QtTest>
#include <string>

#include "widgets/Gbk.h"

class GbkTest : public QObject {
    Q_OBJECT

private slots:
    void fromGbk_data();
    void fromGbk();
    void toGbk_data();
    void toGbk();
    void chineseTextSurvivesTheRoundTrip();
};

void GbkTest::fromGbk_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString bad(QChar::ReplacementCharacter);
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ascii") << QByteArray("bench.dalvane.example")
                           << QStringLiteral("bench.dalvane.example");
    QTest::newRow("chinese") << QByteArray("\xD7\xB4\xCC\xAC: ok") << QStringLiteral("状态: ok");
    QTest::newRow("lead byte with a trail GBK does not pair it with")
        << QByteArray(
               "a\x81\x7F"
               "b")
        << QStringLiteral("a") + bad + QStringLiteral("b");
    QTest::newRow("lead byte before a control byte")
        << QByteArray("a\xB0\nb") << QStringLiteral("a") + bad + QStringLiteral("\nb");
    QTest::newRow("lead byte at the end") << QByteArray("ab\xB0") << QStringLiteral("ab") + bad;
    QTest::newRow("byte that starts nothing")
        << QByteArray("x\xFFy") << QStringLiteral("x") + bad + QStringLiteral("y");
    QTest::newRow("code page 936's euro sign") << QByteArray(
                                                      "\x80"
                                                      "5")
                                               << QStringLiteral("€5");
}

void GbkTest::fromGbk() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(widgets::fromGbk(std::string_view(bytes.constData(), std::size_t(bytes.size()))),
             text);
}

void GbkTest::toGbk_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ascii") << QStringLiteral("user:pass 1") << QByteArray("user:pass 1");
    QTest::newRow("chinese") << QStringLiteral("状态: ok") << QByteArray("\xD7\xB4\xCC\xAC: ok");
    QTest::newRow("euro sign") << QStringLiteral("€5")
                               << QByteArray(
                                      "\x80"
                                      "5");
    QTest::newRow("characters GBK cannot hold")
        << QStringLiteral("a\U0001F600b\u0E01c") << QByteArray("a?b?c");
}

void GbkTest::toGbk() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const std::string gbk = widgets::toGbk(text);
    QCOMPARE(QByteArray(gbk.data(), qsizetype(gbk.size())), bytes);
}

void GbkTest::chineseTextSurvivesTheRoundTrip() {
    // Longer than one conversion buffer, so the text is converted in several pieces.
    QString text;
    for (int i = 0; i < 400; ++i) text += QStringLiteral("获取本机外网地址失败！");
    QCOMPARE(widgets::fromGbk(widgets::toGbk(text)), text);
}

QTEST_APPLESS_MAIN(GbkTest)
#include "tst_gbk.moc"
