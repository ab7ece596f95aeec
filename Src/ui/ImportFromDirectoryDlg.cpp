#include "ImportFromDirectoryDlg.h"

#include "Environment.h"
#include "KalvoErrors.h"
#include "Prompter.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TImportFromDirectoryDlg::TImportFromDirectoryDlg(QWidget* parent) : TBatchDialog(QStringLiteral("Import"), parent)
{
    setObjectName(QStringLiteral("ImportFromDirectoryDlg"));
    setWindowTitle(QStringLiteral("Import From Directory"));
    ButtonImport->setObjectName(QStringLiteral("ButtonImport"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    LabelDirectory = new QLabel(QStringLiteral("Directory"), this);
    EditDirectory = new QLineEdit(this);
    EditDirectory->setObjectName(QStringLiteral("EditDirectory"));
    LabelDirectory->setBuddy(EditDirectory);
    row->addWidget(LabelDirectory);
    row->addWidget(EditDirectory, 1);
    layout->addLayout(row);
    AddRunControls(layout);
    connect(ButtonImport, &QPushButton::clicked, this, [this] { ButtonImportClick(); });
    resize(634, 336);
}

TImportFromDirectoryDlg::~TImportFromDirectoryDlg()
{
    // A run still under way ends here, while the list it fills still exists.
    if (ImportThread)
        ImportThread->StopAndWait();
}

void TImportFromDirectoryDlg::Init(const IXMLVariableDefsSetPtr& AVariableDefinitions,
                                   const IXMLSimulationConstantsPtr& ASimulationConstants,
                                   const TXMLKSchemaDoc* APatientSchema, const IXMLEnvironmentPtr& AEnvironment,
                                   const TXMLRegimens* ARegimens,
                                   const IXMLPredefinedStructuresPtr& APredefinedStructures)
{
    FDefinitions.VariableDefinitions = AVariableDefinitions;
    FDefinitions.SimulationConstants = ASimulationConstants;
    FDefinitions.PatientSchema = APatientSchema;
    FDefinitions.Environment = AEnvironment;
    FDefinitions.Regimens = ARegimens;
    FDefinitions.PredefinedStructures = APredefinedStructures;
    EditDirectory->setText(DataFolder(AEnvironment, QStringLiteral("Data.AnalyPath")));
}

void TImportFromDirectoryDlg::ButtonImportClick()
{
    if (StopRun(ImportThread.get()))
        return;
    // An empty field would scan nothing and put the log into the working folder.
    if (EditDirectory->text().trimmed().isEmpty()) {
        ShowError(QStringLiteral("Enter the folder to import from: the field \"Directory\" is empty."));
        return;
    }
    BeginRun();
    ImportThread = std::make_unique<TImportThread>(FDefinitions);
    FFolder = EditDirectory->text();
    const int files = ImportThread->ScanImportFolder(FFolder);
    StartRun(ImportThread.get(), files, [this] { ImportThreadTerminate(); });
}

void TImportFromDirectoryDlg::ImportThreadTerminate()
{
    try {
        if (ImportThread)
            ImportThread->WriteLog(FFolder, QDateTime::currentDateTime());
    } catch (const EKalvoError& e) {
        ShowError(QStringLiteral("The import log cannot be written:\n") + e.Message());
    }
    EndRun();
}
