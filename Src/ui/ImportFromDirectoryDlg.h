#pragma once
// The dialog of the folder import: a folder, the list of the files handled and
// a progress bar. Import starts a run over the folder tree on a pacing worker
// thread and becomes Stop while it runs; the dialog does not close until the
// run has ended and its log is written.

#include "BatchDialog.h"
#include "ImportFolder.h"

#include <memory>

class QLabel;
class QLineEdit;

class TImportFromDirectoryDlg : public TBatchDialog {
    Q_OBJECT
public:
    explicit TImportFromDirectoryDlg(QWidget* parent = nullptr);
    ~TImportFromDirectoryDlg() override;

    // Keeps the definition files and the settings of the program's run; the
    // folder starts at "Data.AnalyPath".
    void Init(const IXMLVariableDefsSetPtr& AVariableDefinitions,
              const IXMLSimulationConstantsPtr& ASimulationConstants, const TXMLKSchemaDoc* APatientSchema,
              const IXMLEnvironmentPtr& AEnvironment, const TXMLRegimens* ARegimens,
              const IXMLPredefinedStructuresPtr& APredefinedStructures);

    // Starts a run over the folder, or asks the running one to stop after the file in hand.
    void ButtonImportClick();
    // The end of a run: the log in the folder (a failure shown), the progress
    // bar at its end, the buttons back.
    void ImportThreadTerminate();

    QLabel* LabelDirectory = nullptr;
    QLineEdit* EditDirectory = nullptr;
    QPushButton*& ButtonImport = ButtonStart;

    std::unique_ptr<TImportThread> ImportThread;

private:
    TBatchDefinitions FDefinitions;
    // The folder of the run under way, where its log goes.
    QString FFolder;
};
