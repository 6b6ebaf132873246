// Makes the operator's manual, written in Markdown beside its pictures, into
// an A4 PDF with Qt alone: QTextDocument lays it out, QPdfWriter prints it.
// Run by the build: notice-pdf <Notice.md> <Notice.pdf>.
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace {

// The width a picture may take on the page, in the document's pixels (96 to
// the inch): A4's 21 cm less the 2 cm margins that QTextDocument::print
// leaves on either side.
constexpr double kTextWidth = (21.0 - 4.0) / 2.54 * 96;

// Each chapter starts a new page, and pictures keep their proportions within
// the text's width. Pictures are named relative to `folder`.
void shape(QTextDocument& doc, const QString& folder)
{
    bool first = true;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 1) {
            if (!first) {
                QTextBlockFormat format = block.blockFormat();
                format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                QTextCursor(block).setBlockFormat(format);
            }
            first = false;
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            const QImage picture(folder + QLatin1Char('/') + image.name());
            if (picture.isNull()) {
                std::fprintf(stderr, "notice-pdf: no picture %s\n", qPrintable(image.name()));
                continue;
            }
            // By absolute address: QTextDocument::print lays out a copy,
            // which knows neither the base address nor loaded resources.
            image.setName(QUrl::fromLocalFile(folder + QLatin1Char('/') + image.name()).toString());
            const double width = std::min<double>(picture.width(), kTextWidth);
            image.setWidth(width);
            image.setHeight(width * picture.height() / picture.width());
            QTextCursor cursor(&doc);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: notice-pdf <Notice.md> <Notice.pdf>\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "notice-pdf: cannot read %s\n", argv[1]);
        return 1;
    }

    QTextDocument doc;
    const QString folder = QFileInfo(source).absolutePath();
    doc.setBaseUrl(QUrl::fromLocalFile(folder + QLatin1Char('/')));
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(10);
    doc.setDefaultFont(font);
    doc.setMarkdown(QString::fromUtf8(file.readAll()));
    shape(doc, folder);

    QPdfWriter pdf(target);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(300);
    pdf.setTitle(QStringLiteral("Notice de Korvane DUV Edevezezova"));
    pdf.setCreator(QStringLiteral("Korvane DUV Edevezezova"));
    doc.print(&pdf);
    if (QFileInfo(target).size() == 0) {
        std::fprintf(stderr, "notice-pdf: nothing written to %s\n", argv[2]);
        return 1;
    }
    return 0;
}
