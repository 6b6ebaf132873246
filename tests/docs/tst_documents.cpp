// The documents that the Help menu and the About window open lie beside the
// built program, as the program opens them: the manual as a PDF with its
// pages, pictures and French text, the Qt notice with the whole licences it
// names, and the terms of use.
#include "AppController.h"
#include "UrlCatcher.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

namespace {

const QString kProgramDir = QStringLiteral(KORVANE_PROGRAM_DIR);

QString readText(const QString& name)
{
    QFile file(kProgramDir + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What a poppler tool prints about the manual; empty when it cannot run.
QString poppler(const QString& tool, const QStringList& before, const QStringList& after = {})
{
    QProcess process;
    process.start(tool, before + QStringList{kProgramDir + QStringLiteral("/Notice.pdf")} + after);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class tst_Documents : public QObject
{
    Q_OBJECT

private slots:
    void textsBesideTheProgram_data();
    void textsBesideTheProgram();
    void manualHasItsPagesPicturesAndFrenchText();
    void eachDocumentOpensFromTheProgramsFolder();
};

void tst_Documents::textsBesideTheProgram_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("holds");
    const auto licence = [](const char* name) {
        QFile file(QStringLiteral("/usr/share/common-licenses/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(missing)");
    };
    QTest::newRow("Qt licence") << QStringLiteral("licences_Qt.txt")
                                << QStringList{QStringLiteral("Korvane DUV Edevezezova et la bibliothèque Qt"),
                                               QStringLiteral("LGPL v3"), licence("LGPL-3"), licence("GPL-3")};
    QTest::newRow("terms of use") << QStringLiteral("Conditions_utilisation.txt")
                                  << QStringList{QStringLiteral("Conditions d'utilisation de Korvane DUV Edevezezova"),
                                                 QStringLiteral("responsabilité"),
                                                 QStringLiteral("n'authentifie pas")};
    QTest::newRow("NDI licence") << QStringLiteral("libndi_licenses.txt") << QStringList{QStringLiteral("NDI")};
}

void tst_Documents::textsBesideTheProgram()
{
    QFETCH(QString, name);
    QFETCH(QStringList, holds);
    const QString text = readText(name);
    QVERIFY2(!text.isEmpty(), qPrintable(name + QStringLiteral(" is not beside the program")));
    for (const QString& part : holds)
        QVERIFY2(text.contains(part), qPrintable(name + QStringLiteral(" lacks: ") + part.left(60)));
}

void tst_Documents::manualHasItsPagesPicturesAndFrenchText()
{
    QVERIFY2(QFile::exists(kProgramDir + QStringLiteral("/Notice.pdf")), "Notice.pdf is not beside the program");
    const QString info = poppler(QStringLiteral("pdfinfo"), {});
    QVERIFY2(!info.isEmpty(), "pdfinfo cannot read Notice.pdf (poppler-utils, installed by scripts/deps.sh)");
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    QVERIFY(pages.hasMatch());
    QVERIFY2(pages.captured(1).toInt() >= 10, qPrintable(pages.captured(1)));
    QVERIFY(info.contains(QStringLiteral("Notice de Korvane DUV Edevezezova")));

    const QString pictures = poppler(QStringLiteral("pdfimages"), {QStringLiteral("-list")});
    QVERIFY2(pictures.count(QStringLiteral(" image ")) >= 8, qPrintable(pictures));

    // Each subject the manual owes its reader, with its accents whole (the
    // font's ligatures, such as "ﬂ", read as their letters).
    const QString text = poppler(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8")},
                                 {QStringLiteral("-")})
                             .normalized(QString::NormalizationForm_KC);
    QVERIFY(!text.isEmpty());
    for (const char* words : {"Démarrer", "Le premier démarrage", "Le multiviewer", "Les fenêtres et leur menu",
                              "Les mires", "Mosaïque et flux indépendants", "La Grille NDI (le routeur)",
                              "Les scènes", "Le visualiseur", "Contrôle à distance", "/orn/route",
                              "GET /api/state", "Réglages et logos", "Sans écran", "httpOn=true",
                              "Que faire si aucune source n'apparaît", "ndi-config.v1.json"})
        QVERIFY2(text.contains(QString::fromUtf8(words)), words);
}

// The Help menu and the About window call these: each opens the document of
// its name in the program's own folder.
void tst_Documents::eachDocumentOpensFromTheProgramsFolder()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    {
        AppController app;
        app.openNotice();
        app.openNdiLicense();
        app.openQtLicense();
        app.openTerms();
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    const QStringList names{QStringLiteral("Notice.pdf"), QStringLiteral("libndi_licenses.txt"),
                            QStringLiteral("licences_Qt.txt"), QStringLiteral("Conditions_utilisation.txt")};
    QCOMPARE(catcher.opened.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QUrl& url = catcher.opened.at(i);
        QVERIFY(url.isLocalFile());
        // This test runs from its own folder; the program from the one
        // where the build put the documents.
        QCOMPARE(url.toLocalFile(), QDir(QCoreApplication::applicationDirPath()).filePath(names.at(i)));
        QVERIFY2(QFile::exists(QDir(kProgramDir).filePath(names.at(i))), qPrintable(names.at(i)));
    }
}

QTEST_MAIN(tst_Documents)
#include "tst_documents.moc"
