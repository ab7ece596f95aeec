// The settings dialog, the structures dialog and the login, as the window calls
// them.

#include "MainForm.h"

#include "DigitizerStructureDlg.h"
#include "EnvironmentDlg.h"
#include "KalvoErrors.h"
#include "KalvoPrinter.h"
#include "KoglJawView.h"
#include "KoglMainView.h"
#include "Prompter.h"
#include "Stage.h"
#include "ValueListEditorExt.h"
#include "VariableView.h"

#include <QFileInfo>

namespace {

// Read-only as a clinician sets it: no write permission for anyone, or none for us.
// The bits are asked for themselves, since a user with every right (root) may write
// a file whatever they say.
bool IsReadOnlyFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return false;
    const QFileDevice::Permissions write = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return !(info.permissions() & write) || !info.isWritable();
}

} // namespace

void TKalvoForm::ConnectToolDialogs()
{
    SetActionHandler(QStringLiteral("EnvironmentAction"), [this](QAction*) { EnvironmentActionExecute(); });
    SetActionHandler(QStringLiteral("DigitizerStructuresAction"),
                     [this](QAction*) { DigitizerStructuresActionExecute(); });
}

void TKalvoForm::EnvironmentActionExecute()
{
    bool accepted = false;
    {
        TEnvironmentDlg dlg(this);
        dlg.SetEnvironment(Environment);
        dlg.SetSchema(&Definitions.EnvironmentSchema);
        dlg.OnGetPickList = [this](QObject* sender, const QString& key, QStringList& values) {
            EnvironmentGetPickList(sender, key, values);
        };
        accepted = dlg.exec() == QDialog::Accepted;
    }
    if (accepted) {
        SaveEnvironment();
        ApplyEnvironment();
    } else {
        ReloadEnvironment();
    }
    const double zoom = GetDefaultZoomRatio();
    for (TKOGLComponent* view : {static_cast<TKOGLComponent*>(MainView), static_cast<TKOGLComponent*>(JawView)})
        if (view)
            view->DefaultZoom = zoom;
    RepaintMainView();
    RepaintJawView();
}

void TKalvoForm::EnvironmentGetPickList(QObject*, const QString& KeyName, QStringList& Values)
{
    if (KeyName == QLatin1String("DefaultRegimen") && Definitions.Regimens)
        Values = Definitions.Regimens->RegimenNames;
    else if (KeyName == QLatin1String("CephalometricAnalysis") && Definitions.VariableDefsSets)
        Values = Definitions.VariableDefsSets->VariableDefsSetNames;
}

void TKalvoForm::SaveEnvironment()
{
    // The shipped defaults are every new user's start: one user's changes never go there.
    if (Environment->IsProgramDefault()) {
        SetStatusWarning(QStringLiteral("The program's default settings are in use and are never written: the changes "
                                        "last until the program ends"));
        return;
    }
    if (IsReadOnlyFile(EnvironmentFilename)) {
        SetStatusWarning(QStringLiteral("The settings file \"%1\" is read-only: the changes last until the program ends")
                             .arg(EnvironmentFilename));
        return;
    }
    try {
        XMLEnvironmentDoc->SaveToFile(EnvironmentFilename);
    } catch (const EFileError& e) {
        // The running program keeps the changes; the file keeps what it held.
        ShowError(QStringLiteral("The settings cannot be saved; the changes last until the program ends:\n") +
                  e.Message());
    }
}

void TKalvoForm::ApplyEnvironment()
{
    const IXMLPatientPtr patient = Patient();
    const IXMLMaindataPtr md = patient ? patient->Maindata() : nullptr;
    if (md && md->EmptyIdentifier() && Maindata) {
        IdentifierMask = QStringLiteral(">") + Environment->GetPropertyText(QStringLiteral("Main.IdMask"));
        Maindata->SetIdMask(IdentifierMask);
        Maindata->ForcedUpdate();
    }
    const bool nsl = Environment->GetPropertyText(QStringLiteral("View.NSLHorizontalCorrection")) == QLatin1String("True");
    CheckAction(QStringLiteral("NSLHorizontalCorrectionAction"), nsl);
    PS->NSLHorizontalCorrection = nsl;
    // The background and the facial contours follow the settings just written.
    SetImageView(PS->ImageView);
    const QString designation = Environment->GetPropertyText(QStringLiteral("Variable.Designation"));
    if (VariableView)
        VariableView->SetDesignation(designation);
    CheckDesignationAction(designation);
    SelectVariableDefsSet(Environment->GetPropertyText(QStringLiteral("Variable.CephalometricAnalysis")));
    LoadViewSwitches();
}

void TKalvoForm::ReloadEnvironment()
{
    // The edited document is kept until the file has been read, so that a file that
    // no longer reads leaves the program with settings rather than none.
    std::unique_ptr<TXMLDocument> edited = std::move(XMLEnvironmentDoc);
    const IXMLEnvironmentPtr editedEnvironment = Environment;
    try {
        LoadEnvironment();
    } catch (const EKalvoError& e) {
        XMLEnvironmentDoc = std::move(edited);
        Environment = editedEnvironment;
        ShowError(QStringLiteral("The settings cannot be read again; the changes made last until the program ends:\n") +
                  e.Message());
        return;
    }
    for (TKOGLComponent* view : {static_cast<TKOGLComponent*>(MainView), static_cast<TKOGLComponent*>(JawView)})
        if (view)
            view->Environment = Environment;
    if (KalvoPrinter && KalvoPrinter->Environment)
        KalvoPrinter->Environment = Environment;
}

void TKalvoForm::DigitizerStructuresActionExecute()
{
    const IXMLStagePtr stage = PS ? PS->CurrentStage() : nullptr;
    if (!stage)
        return;
    TDigitizerStructureDlg dlg(this);
    dlg.Regimen = Definitions.Regimens->GetRegimen(stage->RegimenName());
    dlg.Analysis = stage->GetAnalysis(GetAnalysisViewName());
    dlg.SImage = ImageViewToStr(PS->ImageView);
    if (dlg.exec() != QDialog::Accepted)
        return;
    RepaintMainView();
    SetStatusMessage(QStringLiteral("Updating patient..."));
    UpdatePatient();
    // Added groups come at the end of the list; the regimen's order puts them in place.
    SortCurrentAnalysisPoints();
    RefreshVariableView(false);
    RepaintMainView();
    RepaintJawView();
    SetStatusMessage(QString());
    SetModified();
    if (!RecomputeMessages.isEmpty())
        SetStatusWarning(RecomputeMessages.join(QStringLiteral("; ")));
    // What the user has to put right by hand is said in a box, read whole.
    if (!dlg.Warnings.isEmpty())
        ShowWarning(dlg.Warnings.join(QStringLiteral("\n\n")));
}
