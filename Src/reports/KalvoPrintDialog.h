#pragma once
// The print dialog: the printer to print on (the system's printers and always
// "PDF file"), the six sheet boxes, the enlargement and the extra sheets as
// checkable tree items. One instance is kept for the program's run, so the
// boxes and the printer stay as the user left them.

#include "FloatEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTreeWidget>

class TKalvoPrintDialog : public QDialog {
    Q_OBJECT
public:
    explicit TKalvoPrintDialog(QWidget* parent = nullptr);

    // The entry that prints to PDF files.
    static QString PdfEntry() { return QStringLiteral("PDF file"); }
    // Removes every extra sheet.
    void ClearSheets();
    // Appends an extra sheet, unchecked.
    void AddSheet(const QString& name);
    // Whether an extra sheet of exactly that name is checked.
    bool IsSheetChecked(const QString& name) const;
    // The chosen printer's entry.
    QString PrinterName() const { return CBPrinter->currentText(); }
    // Whether the chosen printer's page was set up through "PrinterSetup" (else the
    // queue's own paper holds).
    bool PageSetUp() const { return !FSetUpPrinter.isEmpty() && FSetUpPrinter == PrinterName(); }
    // Fills the printer list with the print server's queues of this moment and "PDF
    // file", keeping the chosen entry when it is still there, else the server's default.
    void ReadPrinters();

    QComboBox* CBPrinter;
    QCheckBox* CBTracing;
    QCheckBox* CBVariable;
    QCheckBox* CBExplanation;
    QCheckBox* CBStructuredVariable;
    QCheckBox* CBCephalometricCoordinates;
    QCheckBox* CBFullHeadTracing;
    TFloatEdit* EEnlargement;
    QTreeWidget* TreeView;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    // The report printer whose page "PrinterSetup" sets up; none: a printer of its own.
    QPrinter* ReportPrinter = nullptr;

public slots:
    // Print is enabled while a box or an extra sheet is checked.
    void CBClick();
    // "PrinterSetup": the page set-up of the report printer on the chosen printer; the
    // list then selects the printer that is current.
    void Button4Click();

    // Print: an enlargement that is not a number gets a message and the dialog stays open.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString FSetUpPrinter;
};
