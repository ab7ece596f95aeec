#pragma once
// Stand-ins for the analysis library's landmark-set and simulation classes,
// enough for the document model's tests: the landmark set looks landmarks up in
// its real "Points", "CalculatedPoints" and "PhotoPoints" groups, reaches its
// "Variables" and counts Clean calls; every other operation is outside these
// tests and throws.

#include "Point.h"
#include "PointDataIntf.h"
#include "Simulations.h"
#include "Variable.h"
#include "XMLNode.h"

#include <cmath>
#include <stdexcept>

#pragma GCC diagnostic ignored "-Wunused-parameter"

class TFakePointData : public TXMLNode, public virtual IXMLArticulatorData {
public:
    int FCleaned = 0;
    void Clean() override { ++FCleaned; }
    IXMLPointsPtr Points() const override { return ChildAs<IXMLPoints>("Points"); }
    IXMLPointsPtr PhotoPoints() const override { return ChildAs<IXMLPoints>("PhotoPoints"); }
    IXMLPointsPtr CalculatedPoints() const override { return ChildAs<IXMLPoints>("CalculatedPoints"); }
    IXMLPointPtr GetPoint(const QString& Id) const override 
    {
        for (const IXMLPointsPtr& g : {Points(), CalculatedPoints()})
            if (IXMLPointPtr p = g ? g->GetPoint(Id) : nullptr)
                return p;
        const IXMLPointsPtr photo = PhotoPoints();
        return photo && Id.startsWith("photo.") ? photo->GetPoint(Id.mid(6)) : nullptr;
    }
    bool GetPointExists(const QString& Id) const override 
    {
        for (const IXMLPointsPtr& g : {Points(), CalculatedPoints()})
            if (g && g->GetPointExists(Id))
                return true;
        const IXMLPointsPtr photo = PhotoPoints();
        return photo && Id.startsWith("photo.") && photo->GetPointExists(Id.mid(6));
    }
    bool GetPointExists3D(const QString& Id) const override { Unused(); return {}; }
    bool GetHasPoint(const QString& Id) const override { Unused(); return {}; }
    bool IsMirrored() const override { Unused(); return {}; }
    IXMLPicturePtr Xray() const override { Unused(); return {}; }
    IXMLPicturePtr Photo() const override { Unused(); return {}; }
    IXMLPicturePtr Model() const override { Unused(); return {}; }
    IXMLPicturePtr GetPicture(const QString& PictureStyle) const override { Unused(); return {}; }
    IXMLPointPtr GetCalculatedPoint(const QString& Id) const override { Unused(); return {}; }
    void CalculateSurgeryPoints() override { Unused(); }
    double GetLength(const QString& P1, const QString& P2) const override { Unused(); return {}; }
    double GetChangeLength(const QString& P1, const QString& P2, const QString& RefP) const override { Unused(); return {}; }
    double GetAngleFromLineLToK(const QString& Pl1, const QString& Pl2, const QString& Pk1, const QString& Pk2) const override { Unused(); return {}; }
    double GetAngleFromHorizontal(const QString& Pl1, const QString& Pl2) const override { Unused(); return {}; }
    IXMLPointPtr GetCalculatedPointSafe(const QString& Id) override 
    {
        IXMLPointsPtr c = CalculatedPoints();
        if (!c)
            c = std::dynamic_pointer_cast<IXMLPoints>(AddChild("CalculatedPoints"));
        IXMLPointPtr p = c->GetPoint(Id);
        return p ? p : c->AddPoint(Id);
    }
    void ClearCalculationPoint(const QString& Id) override { Unused(); }
    void SetCalculatedXY(const QString& Id, double X, double Y) override
    {
        const IXMLPointPtr p = GetCalculatedPointSafe(Id);
        if (std::isfinite(X) && std::isfinite(Y))
            p->SetXY(X, Y);
        else
            p->Clear();
    }
    void SetCalculatedXYZ(const QString& Id, double X, double Y, double Z) override { Unused(); }
    void SetCalculatedZOnly(const QString& Id, double Z) override { Unused(); }
    bool GetPointCoordinates(const QString& Id, double& X, double& Y, double& Z) const override { Unused(); return {}; }
    void AssignPoint(const QString& Dest, const QString& Source) override { Unused(); }
    void Assign3DPoint(const QString& Dest, const QString& Source) override { Unused(); }
    void Assign3DInputPoint(const QString& Dest, const QString& Source) override { Unused(); }
    void AssignFArtPoint(const QString& Dest, const QString& Source) override { Unused(); }
    void CalculateTrans(const QString& PRes, const QString& P1, const QString& P2, double L1, double L2) override { Unused(); }
    void CalculateMean(const QString& PRes, const QString& P1, const QString& P2) override { Unused(); }
    void CalculatePropMean(const QString& PRes, const QString& P1, const QString& P2, double Prop) override { Unused(); }
    void CalculateIntersection(const QString& PRes, const QString& Pl1, const QString& Pl2, const QString& Pk1, const QString& Pk2) override { Unused(); }
    void CalculateToothIntersection(const QString& PRes, const QString& Pt1, const QString& Pt2, const QString& Pl1, const QString& Pl2, const QString& Style, const IXMLPredefinedStructuresPtr& PSS, const std::vector<int>& FrontPoints) override { Unused(); }
    void CalculateProjection(const QString& PRes, const QString& P, const QString& Pl1, const QString& Pl2) override { Unused(); }
    void CalculateVertProjection(const QString& PRes, const QString& P, const QString& Pl1, const QString& Pl2) override { Unused(); }
    void CalculateHoriProjection(const QString& PRes, const QString& P, const QString& Pl1, const QString& Pl2) override { Unused(); }
    void CalculateToothCoord(const QString& PRes, const QString& Coord, const QString& P1, const QString& P2, const QString& Style, const IXMLPredefinedStructuresPtr& PSS) override { Unused(); }
    void CalculateInverseProjection1(const QString& ResP, const QString& RefP1, const QString& RefP2, double Len) override { Unused(); }
    void CalculateInverseProjection2(const QString& ResP, const QString& RefP1, const QString& RefP2, double Len) override { Unused(); }
    void CalculateParProjection(const QString& PRes, const QString& P, const QString& Pl1, const QString& Pl2, const QString& Pk1, const QString& Pk2) override { Unused(); }
    void Grow(const QStringList& ResP, const QString& RefP, double Len) override { Unused(); }
    void Rotate(const QStringList& ResP, const QString& RefP, double Angle) override { Unused(); }
    void RotateHoriz(const QStringList& ResP, const QString& RefP, double Angle) override { Unused(); }
    void RotateVert(const QStringList& ResP, const QString& RefP, double Angle) override { Unused(); }
    void Rotate3D(const QStringList& ResP, const QString& RefP1, const QString& RefP2, double Angle) override { Unused(); }
    void Translate(const QStringList& ResP, double X, double Y) override { Unused(); }
    void Shift(const QStringList& P1, double Value) override { Unused(); }
    void ShiftVert(const QStringList& P1, double Value) override { Unused(); }
    void AssignRelok(const QStringList& ResP, const QStringList& P, const QString& Pk1, const QString& Pk2, const QString& Pl1, const QString& Pl2) override { Unused(); }
    void PlaceToothOnArchCross(double& X, double& Y, double S, double A, double B, double OffsetY, const QString& p1, const QString& p2, const QString& refp1, const QString& refp2) override { Unused(); }
    void PlaceShadowToothOnArch(double S, const IXMLPointDataPtr& Lateral, const QString& lp1, const QString& lp2, const QString& lrp1, const QString& lrp2, const QString& ap1, const QString& ap2, const QString& ap3, const QString& ap4, const QString& ap5, const QString& res1, const QString& res2) override { Unused(); }
    IXMLPointPtr AddPoint(const QString& Id) override { Unused(); return {}; }
    void DeletePoint(const QString& Id) override { Unused(); }
    IXMLVariablesPtr GetVariables() const override { return ChildAs<IXMLVariables>("Variables"); }
    void Update(const IXMLPredefinedStructuresPtr& PSS, const QString& StageType) override { Unused(); }
    IXMLDatePtr Date() const override { Unused(); return {}; }
    void Init(const IXMLPointDataPtr& Lateral) override { Unused(); }
    double GetPinHeight() const override { Unused(); return {}; }
    double GetMidlineShift() const override { Unused(); return {}; }
    double GetHorizRotIncCen() const override { Unused(); return {}; }
    double GetRightMaxVertAdjust() const override { Unused(); return {}; }
    double GetLeftMaxVertAdjust() const override { Unused(); return {}; }
    double GetVerticalShift() const override { Unused(); return {}; }
    double GetVertRotIncCen() const override { Unused(); return {}; }
    void SetPinHeight(double Value) override { Unused(); }
    void SetMidlineShift(double Value) override { Unused(); }
    void SetHorizRotIncCen(double Value) override { Unused(); }
    void SetRightMaxVertAdjust(double Value) override { Unused(); }
    void SetLeftMaxVertAdjust(double Value) override { Unused(); }
    void SetVerticalShift(double Value) override { Unused(); }
    void SetVertRotIncCen(double Value) override { Unused(); }
    QString GetArticulatorType() const override { Unused(); return {}; }
    void SetArticulatorType(const QString& Value) override { Unused(); }
    void CalculatePoints(const IXMLPredefinedStructuresPtr& PSS, const QString& StageType) override { Unused(); }

protected:
    void RegisterChildNodes() override
    {
        TXMLNode::RegisterChildNodes();
        for (const char* group : {"Points", "PhotoPoints", "CalculatedPoints"})
            RegisterChildNode(QString::fromUtf8(group), MakeNode<TXMLPoints>);
        RegisterChildNode("Variables", MakeNode<TXMLVariables>);
    }

private:
    [[noreturn]] static void Unused() { throw std::logic_error("not used by the document model's tests"); }
};

// Binds the five landmark-set slots to the stand-in class.
inline void RegisterFakeAnalysisClasses()
{
    for (const char* slot : {"Lateral", "Frontal", "UpperArch", "LowerArch", "Articulator"})
        TXMLClassRegistry::Register(QString::fromUtf8(slot), MakeNode<TFakePointData>);
}

// A stand-in for the analysis library's simulation class: the readers the
// document model uses, over the frames of the element.
class TFakeSimulation : public TXMLDataSet, public virtual IXMLSimulation {
public:
    QString Identifier() const override { return QStringLiteral("Simulation") + No(); }
    void Clean() override {}
    QString GetSimulationType() const override { return ChildText("Type"); }
    QString GetTreatmentScenario() const override { return ChildText("TreatmentScenario"); }
    QString GetReference1() const override { return ChildText("Reference1"); }
    QString GetReference2() const override { return ChildText("Reference2"); }
    IXMLGeneralDataFramePtr GetGeneralData() const override { return ChildAs<IXMLGeneralDataFrame>("GeneralData"); }
    IXMLOrthopaedicsFramePtr GetOrthopaedics() const override { return ChildAs<IXMLOrthopaedicsFrame>("Orthopaedics"); }
    IXMLSurgeryFramePtr GetSurgery() const override { return ChildAs<IXMLSurgeryFrame>("Surgery"); }
    IXMLArchChangeFramePtr GetArchChange() const override { return ChildAs<IXMLArchChangeFrame>("ArchChange"); }
    IXMLToothAdjustmentFramePtr GetToothAdjustment() const override
    {
        return ChildAs<IXMLToothAdjustmentFrame>("ToothAdjustment");
    }
    IXMLLipAdjustmentFramePtr GetLipAdjustment() const override { return ChildAs<IXMLLipAdjustmentFrame>("LipAdjustment"); }
    IXMLNodePtr GetDescription() const override { return ChildNode("Description"); }
    IXMLNodePtr GetTreatmentScenarioNode() const override { return ChildNode("TreatmentScenario"); }
    IXMLNodePtr GetReference1Node() const override { return ChildNode("Reference1"); }
    IXMLNodePtr GetReference2Node() const override { return ChildNode("Reference2"); }
    void SetSimulationType(const QString& value) override { SetChildText("Type", value); }
    void Simulate(const IXMLStagePtr&, const IXMLStagePtr&, const QString&, const QString&,
                  const IXMLSimulationConstantsPtr&, const IXMLPredefinedStructuresPtr&) override
    {
    }
    QStringList Warnings() const override { return {}; }
    void Update(const IXMLPredefinedStructuresPtr&) override {}

protected:
    void RegisterChildNodes() override
    {
        TXMLDataSet::RegisterChildNodes();
        RegisterChildNode("GeneralData", MakeNode<TXMLGeneralDataFrame>);
        RegisterChildNode("Orthopaedics", MakeNode<TXMLOrthopaedicsFrame>);
        RegisterChildNode("Surgery", MakeNode<TXMLSurgeryFrame>);
        RegisterChildNode("ArchChange", MakeNode<TXMLArchChangeFrame>);
        RegisterChildNode("ToothAdjustment", MakeNode<TXMLToothAdjustmentFrame>);
        RegisterChildNode("LipAdjustment", MakeNode<TXMLLipAdjustmentFrame>);
    }
};

// Binds every slot the patient document uses to the stand-ins.
inline void RegisterFakeClasses()
{
    RegisterFakeAnalysisClasses();
    TXMLClassRegistry::Register("Simulation", MakeNode<TFakeSimulation>);
}
