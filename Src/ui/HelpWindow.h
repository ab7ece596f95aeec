#pragma once
// A window of the program that shows the help pages under System/Help/ where no
// web browser opens them: the pages are our own short HTML files, whose links lead
// to each other within the folder.

#include <QDialog>

class QTextBrowser;

class THelpWindow : public QDialog {
public:
    explicit THelpWindow(QWidget* parent);
    // Shows the page (a file path); its links open in the same window. Returns false,
    // showing nothing new, when the file cannot be read as a page.
    bool ShowPage(const QString& fileName);
    // The page shown, as a file path; empty before the first page.
    QString Page() const;
    QTextBrowser* Browser() const { return FBrowser; }

private:
    QTextBrowser* FBrowser;
};
