#include "Variable.h"

#include "KalvoErrors.h"
#include "MathLib.h"

namespace {

const QString kId = QStringLiteral("Id");
const QString kValue = QStringLiteral("Value");
const QString kMean = QStringLiteral("Mean");
const QString kDeviation = QStringLiteral("Deviation");
const QString kInterpretation = QStringLiteral("Interpretation");
const QString kVisible = QStringLiteral("Visible");

} // namespace

// ---------------------------------------------------------------------------
// TXMLVariable

QString TXMLVariable::GetVarValue() const { return ChildText(kValue); }
QString TXMLVariable::GetMean() const { return ChildText(kMean); }
QString TXMLVariable::GetDeviation() const { return ChildText(kDeviation); }
QString TXMLVariable::GetInterpretation() const { return ChildText(kInterpretation); }
double TXMLVariable::GetRealValue() const { return StrToFloatDot(GetVarValue()); }
double TXMLVariable::GetRealMean() const { return StrToFloatDot(GetMean()); }
double TXMLVariable::GetRealDeviation() const { return StrToFloatDot(GetDeviation()); }

void TXMLVariable::SetVarValue(const QString& value) { SetChildText(kValue, value); }
void TXMLVariable::SetMean(const QString& value) { SetChildText(kMean, value); }
void TXMLVariable::SetDeviation(const QString& value) { SetChildText(kDeviation, value); }
void TXMLVariable::SetInterpretation(const QString& value) { SetChildText(kInterpretation, value); }
void TXMLVariable::SetRealValue(double value) { SetVarValue(FloatToStrDot(value)); }
void TXMLVariable::SetRealMean(double value) { SetMean(FloatToStrDot(value)); }
void TXMLVariable::SetRealDeviation(double value) { SetDeviation(FloatToStrDot(value)); }

void TXMLVariable::SetVisible(bool value)
{
    SetAttribute(kVisible, value ? QStringLiteral("True") : QStringLiteral("False"));
}

bool TXMLVariable::GetVisible() const
{
    return GetAttribute(kVisible) != QLatin1String("False");
}

QString TXMLVariable::GetId() const { return GetAttribute(kId); }

// ---------------------------------------------------------------------------
// TXMLVariables

void TXMLVariables::RegisterChildNodes()
{
    TXMLNode::RegisterChildNodes();
    RegisterChildNode(QStringLiteral("Variable"), MakeNode<TXMLVariable>);
}

void TXMLVariables::ChildListChanged()
{
    if (!FEditing)
        HashedVariables.Invalidate();
}

void TXMLVariables::ChildAttributeChanged(const QString& name)
{
    if (name == kId)
        ChildListChanged();
}

void TXMLVariables::Detached()
{
    HashedVariables.Invalidate();
}

void TXMLVariables::EnsureIndex() const
{
    if (HashedVariables.Valid() || !IsBound())
        return;
    // Built afresh in document order: a removed Id is gone and the later of two equal Ids wins.
    HashedVariables.Reset();
    for (pugi::xml_node c = Node().first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && c.attribute("Id"))
            // Another kind of element under an Id still hides an earlier variable.
            HashedVariables.Put(FromUtf8(c.attribute("Id").value()), BindingAs<TXMLVariable>(OwnerDocument(), c));
}

IXMLVariablePtr TXMLVariables::GetVariable(const QString& id) const
{
    if (!IsBound())
        return nullptr;
    EnsureIndex();
    return HandleOf<IXMLVariable>(static_cast<TXMLVariable*>(HashedVariables.Find(id)));
}

IXMLVariablePtr TXMLVariables::AddVariable(const QString& id)
{
    RequireBound();
    EnsureIndex();
    // An appended child leaves every other entry right; the index takes it directly.
    TIndexEditGuard guard(FEditing, HashedVariables);
    TXMLVariable* v = AppendChildAs<TXMLVariable>("Variable");
    if (!v)
        throw EXMLError(QStringLiteral("The variable \"%1\" cannot be created.").arg(id));
    v->SetAttribute(kId, id);
    v->AppendEmptyChildren({"Value", "Mean", "Deviation", "Interpretation"});
    HashedVariables.Put(id, v);
    return HandleOf<IXMLVariable>(v);
}

void TXMLVariables::ClearVariable(const QString& id)
{
    if (auto v = GetVariable(id)) {
        v->SetVarValue(QString());
        v->SetMean(QString());
        v->SetDeviation(QString());
    }
}

void TXMLVariables::DeleteVariable(const QString& id)
{
    if (auto v = GetVariable(id))
        RemoveChild(v);
}

void TXMLVariables::DeleteAllVariables()
{
    RemoveAllChildren();
    HashedVariables.Reset();
}

IXMLVariablePtr TXMLVariables::GetFirst() const
{
    return IsBound() ? FirstSiblingAs<IXMLVariable>(OwnerDocument(), Node().first_child()) : nullptr;
}

IXMLVariablePtr TXMLVariables::GetNext(const IXMLNodePtr& current) const
{
    return NextSiblingAs<IXMLVariable>(OwnerDocument(), Node(), current);
}
