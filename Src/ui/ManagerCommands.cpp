// The file manager, image folders, patient consolidation and the window dump.

#include "MainForm.h"

#include "Maindata.h"

namespace {

// The person number as a blank input mask leaves it: no number at all.
const QString kBlankPersonNumber = QStringLiteral("      -    ");

QString NodeText(const IXMLNodePtr& node)
{
    return node ? node->Text() : QString();
}

QString PersonNumber(const IXMLMaindataPtr& md)
{
    const QString number = NodeText(md->CPRNode());
    return number == kBlankPersonNumber ? QString() : number;
}

} // namespace

void TKalvoForm::ConnectManagerCommands()
{
}

QString TKalvoForm::GetPatientFolderName() const
{
    const IXMLPatientPtr patient = Patient();
    const IXMLMaindataPtr md = patient ? patient->Maindata() : nullptr;
    if (!md)
        return {};
    const QString identifier = NodeText(md->IdentifierNode());
    const QString number = PersonNumber(md);
    if (identifier.isEmpty())
        return number;
    return number.isEmpty() ? identifier : identifier + QLatin1Char(' ') + number;
}
