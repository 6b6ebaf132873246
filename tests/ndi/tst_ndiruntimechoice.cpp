// The program when the NDI runtime cannot be loaded: one French line saying
// where it looked and how to get it, and it runs on without sources.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

class tst_NdiRuntimeChoice : public QObject
{
    Q_OBJECT

private slots:
    void unloadableRuntimeIsSaidInOneLine_data();
    void unloadableRuntimeIsSaidInOneLine();
};

void tst_NdiRuntimeChoice::unloadableRuntimeIsSaidInOneLine_data()
{
    QTest::addColumn<bool>("loopbackOnly");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("runtime missing")
        << false << QStringList{QStringLiteral("NDI : runtime NDI introuvable (cherché : /nonexistent/libndi.so.5)"),
                                QStringLiteral("scripts/deps.sh"), QStringLiteral("NDI_RUNTIME_DIR_V5"),
                                QStringLiteral("sans sources NDI")};
    // Tests run with KORVANE_NDI_LOOPBACK_ONLY: on this machine's network the
    // runtime is refused before it is looked for.
    QTest::newRow("refused on the machine's network")
        << true << QStringList{QStringLiteral("NDI : runtime NDI refusé hors d'un réseau privé de bouclage")};
}

void tst_NdiRuntimeChoice::unloadableRuntimeIsSaidInOneLine()
{
    QFETCH(bool, loopbackOnly);
    QFETCH(QStringList, said);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KORVANE_NDI_RUNTIME"));
    env.insert(QStringLiteral("NDI_RUNTIME_DIR_V5"), QStringLiteral("/nonexistent"));
    if (!loopbackOnly)
        env.remove(QStringLiteral("KORVANE_NDI_LOOPBACK_ONLY"));
    else
        env.insert(QStringLiteral("KORVANE_NDI_LOOPBACK_ONLY"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setReadChannel(QProcess::StandardError);
    program.start(QStringLiteral(KORVANE_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QByteArray err;
    while (!err.contains("NDI :") && program.waitForReadyRead(10000))
        err += program.readAllStandardError();
    const QList<QByteArray> lines = err.split('\n');
    QByteArray line;
    for (const QByteArray& l : lines)
        if (l.startsWith("NDI :"))
            line = l;
    QVERIFY2(!line.isEmpty(), err.constData());
    for (const QString& words : said)
        QVERIFY2(QString::fromUtf8(line).contains(words), line.constData());
    // ... and the program runs on.
    QVERIFY(!program.waitForFinished(500));
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished();
}

QTEST_GUILESS_MAIN(tst_NdiRuntimeChoice)
#include "tst_ndiruntimechoice.moc"
