#pragma once
// Chooses files in Qt's own file dialog as a user types them. selectFile alone leaves
// the name box as it is while the box has the focus, which the window system gives it
// at a moment of its own, so a test that relied on it now and then accepted the folder
// instead; the box is filled in directly as well.

#include <QFileDialog>
#include <QLineEdit>
#include <QStringList>

inline void ChooseFiles(QFileDialog& dialog, const QStringList& files)
{
    QStringList quoted;
    for (const QString& f : files)
        quoted << QLatin1Char('"') + f + QLatin1Char('"');
    const QString text = files.size() == 1 ? files.front() : quoted.join(QLatin1Char(' '));
    dialog.selectFile(text);
    if (auto* box = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        box->setText(text);
}
