#include "French.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Texts of the Qt Quick dialogs (colour and file dialogs) that Qt 6.4's own
// French catalogues do not carry, by context and source text.
class QuickDialogsTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        static const QHash<QByteArray, QString> texts = {
            {"ColorDialog\nColor", QStringLiteral("Couleur")},
            {"ColorInputs\nHex", QStringLiteral("Hexa")},
            {"ColorInputs\nRGB", QStringLiteral("RVB")},
            {"ColorInputs\nHSV", QStringLiteral("TSV")},
            {"ColorInputs\nHSL", QStringLiteral("TSL")},
            {"FileDialog\nFile name", QStringLiteral("Nom du fichier")},
            {"FileDialog\nFilter", QStringLiteral("Filtre")},
        };
        if (!context || !sourceText)
            return QString();
        return texts.value(QByteArray(context) + '\n' + sourceText);
    }
};

} // namespace

void installFrench(QCoreApplication* app)
{
    const QLocale french(QLocale::French, QLocale::France);
    QLocale::setDefault(french);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qt" holds qtbase and qtmultimedia; the Quick controls and dialogs are
    // in "qtdeclarative". Translators installed later are asked first.
    for (const char* catalogue : {"qt", "qtdeclarative"}) {
        auto* translator = new QTranslator(app);
        if (translator->load(french, QLatin1String(catalogue), QStringLiteral("_"), folder))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
    QCoreApplication::installTranslator(new QuickDialogsTranslator(app));
}
