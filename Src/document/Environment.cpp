#include "Environment.h"

#include "KalvoErrors.h"
#include "MathLib.h"
#include "NodeWalk.h"
#include "StringLib.h"

#include <QDir>
#include <QFileInfo>

namespace {

qint32 ReadWholeNumber(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

IXMLNodePtr Step(const IXMLNodePtr& from, const QString& step)
{
    if (IXMLNodePtr byName = from->ChildNode(step))
        return byName;
    return FirstChildWithAttribute(*from, QStringLiteral("Id"), step);
}

IXMLNodePtr AppendValue(const IXMLNodePtr& section, const QString& name, const QString& value)
{
    IXMLNodePtr e = section->AddChild(name);
    e->SetText(value);
    return e;
}

} // namespace

void TXMLEnvironment::RegisterRoot(TXMLDocument& doc)
{
    doc.RegisterRootClass(QStringLiteral("Environment"), MakeNode<TXMLEnvironment>);
}

IXMLNodePtr TXMLEnvironment::FindPath(const QString& propertyString) const
{
    if (!IsBound())
        return nullptr;
    IXMLNodePtr node = std::const_pointer_cast<TXMLNode>(shared_from_this());
    for (const QString& step : propertyString.split(QLatin1Char('.'))) {
        node = Step(node, step);
        if (!node)
            return nullptr;
    }
    return node;
}

QString TXMLEnvironment::GetPropertyText(const QString& propertyString) const
{
    IXMLNodePtr n = FindPath(propertyString);
    return n ? n->Text() : QString();
}

void TXMLEnvironment::SetPropertyText(const QString& propertyString, const QString& value)
{
    IXMLNodePtr n = FindPath(propertyString);
    if (!n)
        throw EXMLError(QStringLiteral("The setting \"%1\" does not exist.").arg(propertyString));
    n->SetText(value);
}

bool TXMLEnvironment::GetBoolean(const QString& propertyString) const
{
    return GetPropertyText(propertyString) == QLatin1String("True");
}

double TXMLEnvironment::GetReal(const QString& propertyString) const
{
    return StrToFloatDot(GetPropertyText(propertyString));
}

int TXMLEnvironment::GetInteger(const QString& propertyString) const
{
    return ReadWholeNumber(GetPropertyText(propertyString));
}

TColor TXMLEnvironment::GetColor(const QString& propertyString) const
{
    return ReadWholeNumber(GetPropertyText(propertyString));
}

EMode TXMLEnvironment::GetMode() const
{
    return GetPropertyText(QStringLiteral("Main.Mode")) == QLatin1String("Expert") ? MExpert : MStandard;
}

bool TXMLEnvironment::UpdateEnvironment()
{
    // Versions compare as text, code unit by code unit, as older programs wrote them.
    const QString version = GetAttribute(QStringLiteral("Version"));
    if (version >= QLatin1String(CurrentVersion))
        return true;
    if (version < QLatin1String("2.1"))
        UpdateSimulationParameters2_2();
    if (version < QLatin1String("2.2"))
        UpdateVariableParameters2_2();
    if (version < QLatin1String("2.3"))
        UpdateParameters2_3();
    if (version < QLatin1String("2.4"))
        UpdateSimulationParameters2_4();
    if (version < QLatin1String("2.5"))
        UpdateSimulationParameters2_5();
    if (version < QLatin1String("2.6"))
        UpdateViewParameters2_6();
    UpdateStageParameters2_7();
    SetAttribute(QStringLiteral("Version"), QLatin1String(CurrentVersion));
    return false;
}

IXMLNodePtr TXMLEnvironment::Section(const QString& name)
{
    // A document that lacks a section gets it, so the appended keys exist afterwards.
    if (IXMLNodePtr s = ChildNode(name))
        return s;
    return AddChild(name);
}

IXMLNodeList TXMLEnvironment::Scenarios() const
{
    IXMLNodePtr simulation = ChildNode(QStringLiteral("Simulation"));
    IXMLNodePtr scenarios = simulation ? simulation->ChildNode(QStringLiteral("TreatmentScenarios")) : nullptr;
    return scenarios ? scenarios->ChildNodes() : IXMLNodeList();
}

void TXMLEnvironment::RenameInScenarios(const QString& oldName, const QString& newName)
{
    for (const IXMLNodePtr& scenario : Scenarios())
        RenameElement(scenario->ChildNode(oldName), newName);
}

void TXMLEnvironment::UpdateSimulationParameters2_2()
{
    RenameInScenarios(QStringLiteral("Frame1"), QStringLiteral("GeneralData"));
    RenameInScenarios(QStringLiteral("Frame2"), QStringLiteral("Orthopaedics"));
    RenameInScenarios(QStringLiteral("Frame2c"), QStringLiteral("Surgery"));
    RenameInScenarios(QStringLiteral("Frame3"), QStringLiteral("ArchChange"));
    RenameInScenarios(QStringLiteral("Frame4"), QStringLiteral("TeethAdjustment"));
    for (const IXMLNodePtr& scenario : Scenarios()) {
        IXMLNodePtr arch = scenario->ChildNode(QStringLiteral("ArchChange"));
        if (!arch)
            continue;
        RenameElement(arch->ChildNode(QStringLiteral("LoIncSagAdjust")), QStringLiteral("ArchesSagAdjust"));
        RenameElement(arch->ChildNode(QStringLiteral("LoArchExpan")), QStringLiteral("ArchesExpansion"));
    }
}

void TXMLEnvironment::UpdateVariableParameters2_2()
{
    IXMLNodePtr designation = FindPath(QStringLiteral("Variable.Designation"));
    if (designation && designation->Text() == QLatin1String("Description"))
        designation->SetText(QStringLiteral("Definition"));
}

void TXMLEnvironment::UpdateParameters2_3()
{
    AppendValue(Section(QStringLiteral("Main")), QStringLiteral("Mode"), QStringLiteral("Standard"));
    for (const IXMLNodePtr& old : ChildNodesNamed(QStringLiteral("Digitizer")))
        RemoveChild(old);
    IXMLNodePtr digitize = AddChild(QStringLiteral("Digitize"));
    AppendValue(digitize, QStringLiteral("StandardToothLength"), QStringLiteral("True"));
    AppendValue(digitize, QStringLiteral("AutoFocusLandmark"), QStringLiteral("True"));
    IXMLNodePtr view = Section(QStringLiteral("View"));
    AppendValue(view, QStringLiteral("FaceOrientation"), QStringLiteral("Left"));
    AppendValue(view, QStringLiteral("ShowXRayTeethMirrors"), QStringLiteral("False"));
    AppendValue(view, QStringLiteral("ShowToothFill"), QStringLiteral("True"));
    AppendValue(view, QStringLiteral("ShowArchPerimeter"), QStringLiteral("True"));
    AppendValue(view, QStringLiteral("ShowCurves"), QStringLiteral("True"));
    AppendValue(view, QStringLiteral("ShowLandmarkHatches"), QStringLiteral("True"));
    AppendValue(view, QStringLiteral("ShowLandmarkDefinitionPicture"), QStringLiteral("True"));
}

void TXMLEnvironment::UpdateSimulationParameters2_4()
{
    RenameInScenarios(QStringLiteral("TeethAdjustment"), QStringLiteral("ToothAdjustment"));
}

void TXMLEnvironment::UpdateSimulationParameters2_5()
{
    RenameInScenarios(QStringLiteral("TeethAdjustment"), QStringLiteral("ToothAdjustment"));
}

void TXMLEnvironment::UpdateViewParameters2_6()
{
    IXMLNodePtr view = Section(QStringLiteral("View"));
    AppendValue(view, QStringLiteral("NSLHorizontalCorrection"), QStringLiteral("True"));
    AppendValue(view, QStringLiteral("OffsetCranialReference"), QStringLiteral("False"));
}

void TXMLEnvironment::UpdateStageParameters2_7()
{
    IXMLNodePtr stage = Section(QStringLiteral("Stage"));
    AppendValue(stage, QStringLiteral("ResolutionX"), QStringLiteral("0"));
    AppendValue(stage, QStringLiteral("ResolutionY"), QStringLiteral("0"));
}

QString DataFolder(const IXMLEnvironmentPtr& environment, const QString& key)
{
    if (!environment)
        return {};
    const QString folder = NativePath(environment->GetPropertyText(key));
    if (folder.isEmpty() || QDir::isAbsolutePath(folder))
        return folder;
    // Nothing of a user's is ever put into the program's own folder.
    if (environment->IsProgramDefault())
        return {};
    const TXMLDocument* doc = environment->OwnerDocument();
    if (!doc || doc->FileName().isEmpty())
        return folder;
    return QDir::cleanPath(QFileInfo(doc->FileName()).absoluteDir().filePath(folder));
}

IXMLNodePtr EnvironmentPropertyNode(const IXMLEnvironmentPtr& environment, const QString& key)
{
    if (!environment || !environment->IsBound())
        return nullptr;
    IXMLNodePtr node = std::dynamic_pointer_cast<IXMLNode>(environment);
    for (const QString& step : key.split(QLatin1Char('.'))) {
        node = Step(node, step);
        if (!node)
            return nullptr;
    }
    return node;
}
