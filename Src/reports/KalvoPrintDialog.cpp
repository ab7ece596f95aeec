/*
 * Builds the print dialog in code and checks its input before it closes as accepted. The check
 * boxes and the list entries made by AddSheet all report to CBClick, which keeps the Print button
 * enabled only while something is ticked. The printer list is read on construction and again at
 * each showing, keeping the choice by name. FSetUpPrinter holds the name of the printer whose page
 * set-up still counts: Button4Click sets it, and a change to another printer clears it.
 */
#include "KalvoPrintDialog.h"

#include "KalvoErrors.h"
#include "PrintQueue.h"
#include "Prompter.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

TKalvoPrintDialog::TKalvoPrintDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Print"));
    auto* pages = new QTabWidget(this);
    auto* general = new QWidget;
    pages->addTab(general, QStringLiteral("General"));

    auto* selectPrinter = new QGroupBox(QStringLiteral("Select Printer"), general);
    auto* printerRow = new QHBoxLayout(selectPrinter);
    printerRow->addWidget(new QLabel(QStringLiteral("Printer"), selectPrinter));
    CBPrinter = new QComboBox(selectPrinter);
    ReadPrinters();
    // Another printer starts from its own paper, not from the one set up before.
    connect(CBPrinter, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        if (name != FSetUpPrinter)
            FSetUpPrinter.clear();
    });
    printerRow->addWidget(CBPrinter, 1);

    auto* sheets = new QGroupBox(QStringLiteral("Sheets"), general);
    auto* grid = new QGridLayout(sheets);
    CBTracing = new QCheckBox(QStringLiteral("&Tracing"), sheets);
    CBTracing->setChecked(true);
    CBVariable = new QCheckBox(QStringLiteral("&Variables"), sheets);
    CBExplanation = new QCheckBox(QStringLiteral("&Explanation"), sheets);
    CBStructuredVariable = new QCheckBox(QStringLiteral("&Structured Variable"), sheets);
    CBCephalometricCoordinates = new QCheckBox(QStringLiteral("&Cephalometric Coordinates"), sheets);
    CBFullHeadTracing = new QCheckBox(QStringLiteral("&Full Head Tracing"), sheets);
    grid->addWidget(CBTracing, 0, 0);
    grid->addWidget(CBVariable, 1, 0);
    grid->addWidget(CBExplanation, 2, 0);
    grid->addWidget(CBStructuredVariable, 0, 1);
    grid->addWidget(CBCephalometricCoordinates, 1, 1);
    grid->addWidget(CBFullHeadTracing, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Enlargement"), sheets), 3, 0);
    EEnlargement = new TFloatEdit(sheets);
    grid->addWidget(EEnlargement, 3, 1);
    TreeView = new QTreeWidget(sheets);
    TreeView->setHeaderHidden(true);
    TreeView->setRootIsDecorated(false);
    TreeView->setIndentation(19);
    grid->addWidget(TreeView, 4, 0, 1, 2);
    for (QCheckBox* box : {CBTracing, CBVariable, CBExplanation, CBStructuredVariable, CBCephalometricCoordinates,
                           CBFullHeadTracing})
        connect(box, &QCheckBox::toggled, this, &TKalvoPrintDialog::CBClick);
    connect(TreeView, &QTreeWidget::itemChanged, this, &TKalvoPrintDialog::CBClick);

    auto* generalLayout = new QVBoxLayout(general);
    generalLayout->addWidget(selectPrinter);
    generalLayout->addWidget(sheets);

    Button4 = new QPushButton(QStringLiteral("PrinterSetup"), this);
    Button1 = new QPushButton(QStringLiteral("Print"), this);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button3 = new QPushButton(QStringLiteral("&Help"), this);
    // accept is virtual, so this connection runs the override below with its check of the
    // enlargement.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button4, &QPushButton::clicked, this, &TKalvoPrintDialog::Button4Click);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button4);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addLayout(buttons);
    resize(394, 423);
    // CBTracing was ticked before its signal was connected, and Button1 did not exist then, so the
    // button gets its first state here.
    CBClick();
}

// Refills the list and selects by name: the former choice, else the default queue, else the last
// entry, which is the PDF one. If the chosen queue is gone, the default queue takes its place;
// with no queues at all, the PDF entry at index 0 is selected.
void TKalvoPrintDialog::ReadPrinters()
{
    const QString chosen = CBPrinter->currentText();
    QStringList names = PrintQueue::Names();
    // Added unconditionally, so the list is not empty and count() - 1 below is a valid index.
    names.append(PdfEntry());
    // Clearing and refilling would report passing selections, and the handler would then forget
    // the page set-up although the same printer comes back. With the signals blocked, the
    // comparison at the end has to do the handler's work.
    const QSignalBlocker quiet(CBPrinter);
    CBPrinter->clear();
    CBPrinter->addItems(names);
    int current = chosen.isEmpty() ? -1 : CBPrinter->findText(chosen);
    if (current < 0)
        current = CBPrinter->findText(PrintQueue::DefaultName());
    CBPrinter->setCurrentIndex(current >= 0 ? current : CBPrinter->count() - 1);
    if (CBPrinter->currentText() != FSetUpPrinter)
        FSetUpPrinter.clear();
}

void TKalvoPrintDialog::ClearSheets()
{
    TreeView->clear();
    // Clearing the tree does not emit itemChanged, so the button is updated by hand.
    CBClick();
}

void TKalvoPrintDialog::AddSheet(const QString& name)
{
    auto* item = new QTreeWidgetItem(QStringList{name});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // An item shows a check box only once it has a check state. It is set before the item joins
    // the tree, which then owns it, so adding a sheet does not call CBClick.
    item->setCheckState(0, Qt::Unchecked);
    TreeView->addTopLevelItem(item);
}

// The name must match exactly, case included. An unknown name gives false, and of several entries
// with the same name one ticked is enough.
bool TKalvoPrintDialog::IsSheetChecked(const QString& name) const
{
    for (int i = 0; i < TreeView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = TreeView->topLevelItem(i);
        if (item->text(0) == name && item->checkState(0) == Qt::Checked)
            return true;
    }
    return false;
}

void TKalvoPrintDialog::CBClick()
{
    bool any = false;
    for (const QCheckBox* box : {CBTracing, CBExplanation, CBVariable, CBStructuredVariable,
                                 CBCephalometricCoordinates, CBFullHeadTracing})
        any = any || box->isChecked();
    // The list is searched only when no check box is ticked.
    for (int i = 0; i < TreeView->topLevelItemCount() && !any; ++i)
        any = TreeView->topLevelItem(i)->checkState(0) == Qt::Checked;
    Button1->setEnabled(any);
}

void TKalvoPrintDialog::Button4Click()
{
    // The set-up works on the report printer itself, so that the paper chosen here is
    // the one the sheets are printed on, until it is set up again.
    QPrinter own(QPrinter::HighResolution);
    // Without a report printer a local one stands in, so that the set-up dialog can still open.
    QPrinter& printer = ReportPrinter ? *ReportPrinter : own;
    if (CBPrinter->currentText() == PdfEntry()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
    } else {
        printer.setOutputFormat(QPrinter::NativeFormat);
        // The name is set after the format, because switching to native output lets Qt pick a
        // printer itself.
        printer.setPrinterName(CBPrinter->currentText());
    }
    QPageSetupDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The set-up dialog may have switched to another printer, and the combo box follows it if the
    // name is listed. PDF output has no queue to follow.
    if (printer.outputFormat() == QPrinter::NativeFormat) {
        const int index = CBPrinter->findText(printer.printerName());
        if (index >= 0)
            CBPrinter->setCurrentIndex(index);
    }
    // Has to come after the selection is moved, since that change runs the handler, which clears a
    // differing name.
    FSetUpPrinter = CBPrinter->currentText();
}

void TKalvoPrintDialog::showEvent(QShowEvent* event)
{
    // Queues come and go and the print server may have started since: the list is
    // the server's of this moment.
    ReadPrinters();
    QDialog::showEvent(event);
    CBClick();
}

void TKalvoPrintDialog::accept()
{
    // Checked once here, so that no sheet starts with an enlargement it cannot read.
    try {
        // Only the conversion matters here, and the result is dropped. An empty field passes as 0,
        // while "-" throws.
        EEnlargement->Value();
    } catch (const EKalvoError& e) {
        Prompter().ShowMessage(MKError, QStringLiteral("The enlargement is not a number: ") + e.Message());
        EEnlargement->setFocus();
        EEnlargement->selectAll();
        // Leaving without QDialog::accept keeps the dialog open, with the text selected for
        // retyping.
        return;
    }
    QDialog::accept();
}
