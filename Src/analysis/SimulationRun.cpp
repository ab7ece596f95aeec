#include "SimulationRun.h"

#include "ArchChange.h"
#include "ArchModels.h"
#include "ArticulatorFollowUp.h"
#include "GrowthIncrements.h"
#include "GrowthSimulation.h"
#include "KalvoErrors.h"
#include "OcclusionFollowing.h"
#include "Simulation.h"
#include "SimulationContext.h"
#include "SoftTissue.h"
#include "Stage.h"
#include "SurgeryPreparation.h"
#include "SurgerySimulation.h"

namespace {

bool Is(const QString& text, const char* value) { return text == QLatin1String(value); }

// An arch model set whose first molars are both set; the arch steps need nothing less.
bool HasBothMolars(const IXMLPointDataPtr& arch)
{
    return arch && arch->GetPointExists(QStringLiteral("l6d")) && arch->GetPointExists(QStringLiteral("r6d"));
}

// Runs one step (its condition included); an error is raised again, of the same kind,
// with the simulation and the step named in front of its text. The names are made
// only for an error: no step renumbers the simulation.
template <class F>
void Step(TSimulationContext& C, const char* name, F&& step)
{
    try {
        step();
    } catch (const EKalvoError& e) {
        RaiseInStep(e, C.Simulation->Identifier(), QLatin1String(name));
    }
}

} // namespace

void RunSimulationSteps(TSimulationContext& C)
{
    TXMLSimulation& sim = *C.Simulation;
    // Each condition reads its values afresh, as the steps before may have changed them.
    const auto type = [&] { return sim.GetSimulationType(); };
    const auto articulator = [&] { return sim.Articulator() != nullptr; };

    Step(C, "PrepareGrowth", [&] { PrepareGrowth(C); });
    Step(C, "PrepareReferencePoints", [&] { PrepareReferencePoints(C); });
    // With an articulator the jaws' positions come from the articulator plan, not from growth.
    Step(C, "SimulateGrowth", [&] {
        if (!articulator() && (!Is(type(), "Surgical") || C.Period() != 0))
            SimulateGrowth(C);
    });
    // The jaws are planned on the casts only in a purely surgical scenario with an articulator.
    const auto planned = [&] { return articulator() && Is(sim.GetTreatmentScenario(), "Surgical"); };
    Step(C, "PrepareSurgery", [&] {
        if (!Is(type(), "Surgical"))
            return;
        PrepareSurgery(sim, C.Reference1, C.PSS);
        if (planned()) {
            if (ReadAutoArticCorr(sim))
                sim.AutoArticulatorCorrection();
            else
                sim.ManualArticulatorCorrection();
        }
    });
    Step(C, "TransferToArticulator", [&] {
        if (Is(type(), "Surgical") && planned())
            TransferToArticulator(sim, C.Reference1, *C.Surgery(), ReadAutoArticCorr(sim));
    });
    Step(C, "SimulateSurgery", [&] {
        if (Is(type(), "Surgical"))
            SimulateSurgery(sim, *C.Surgery());
    });
    Step(C, "UpdateOcclusion", [&] { UpdateOcclusion(C); });
    Step(C, "FollowIncisorChange", [&] {
        if (Is(type(), "Growth"))
            FollowIncisorChange(C);
    });
    Step(C, "SimulateArchChange", [&] {
        if (!Is(type(), "Growth") && C.Period() != 0)
            SimulateArchChange(C);
    });
    Step(C, "FollowSpinaChange", [&] {
        if (Is(type(), "Surgical"))
            FollowSpinaChange(C);
    });
    Step(C, "SimulateIncisors", [&] {
        if (!Is(sim.GetTreatmentScenario(), "Surgical") && !Is(type(), "Growth"))
            SimulateIncisors(C);
    });
    Step(C, "SimulateSoftTissue", [&] { SimulateSoftTissue(C); });
    Step(C, "FollowChinChange", [&] {
        if (Is(type(), "Surgical"))
            FollowChinChange(C);
    });
    Step(C, "StorePresurgicalPoints", [&] {
        if (Is(type(), "Surgical"))
            StorePresurgicalPoints(C);
    });

    // Follow-up of the simulated sets.
    Step(C, "UpdateLateral", [&] {
        if (const IXMLPointDataPtr lateral = C.SimLateral())
            lateral->Update(C.PSS, C.Reference1 ? C.Reference1->StageType() : QString());
    });
    Step(C, "UpdateFrontalAnalysis", [&] {
        if (sim.Frontal())
            UpdateFrontalAnalysis(C);
    });
    Step(C, "UpdateUpperArchModel", [&] {
        if (HasBothMolars(sim.UpperArch()))
            UpdateUpperArchModel(C);
    });
    Step(C, "UpdateLowerArchModel", [&] {
        if (HasBothMolars(sim.LowerArch()))
            UpdateLowerArchModel(C);
    });
    Step(C, "PlaceUpperShadowMolars", [&] {
        if (HasBothMolars(sim.UpperArch()))
            PlaceUpperShadowMolars(C);
    });
    Step(C, "PlaceLowerShadowMolars", [&] {
        if (HasBothMolars(sim.LowerArch()))
            PlaceLowerShadowMolars(C);
    });
    Step(C, "UpdateArticulatorFromLateral", [&] {
        if (articulator())
            UpdateArticulatorFromLateral(C);
    });
}
