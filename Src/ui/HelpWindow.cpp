#include "HelpWindow.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

THelpWindow::THelpWindow(QWidget* parent)
    : QDialog(parent)
    , FBrowser(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Kalvo5 Help"));
    // A help page stays open beside the work it explains.
    setModal(false);
    FBrowser->setObjectName(QStringLiteral("HelpBrowser"));
    // Links between the pages open here; a link to anything else is not followed.
    FBrowser->setOpenLinks(true);
    FBrowser->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FBrowser);
    resize(720, 640);
    connect(FBrowser, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(FBrowser->documentTitle().isEmpty() ? QStringLiteral("Kalvo5 Help")
                                                                          : FBrowser->documentTitle()); });
}

bool THelpWindow::ShowPage(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.isFile() || !info.isReadable())
        return false;
    FBrowser->setSearchPaths({info.absolutePath()});
    FBrowser->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    return true;
}

QString THelpWindow::Page() const
{
    return FBrowser->source().toLocalFile();
}
