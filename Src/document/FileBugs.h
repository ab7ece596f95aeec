#pragma once
// Bringing patient documents written by older program versions up to the
// current document version, right after loading and before recomputation.

#include "Patient.h"

class IXMLSimulationConstants;
using IXMLSimulationConstantsPtr = std::shared_ptr<IXMLSimulationConstants>;
class TXMLRegimens;
class IXMLEnvironment;
using IXMLEnvironmentPtr = std::shared_ptr<IXMLEnvironment>;

// The document version this program writes.
inline constexpr const char* kPatientDocumentVersion = "3.6";

// Upgrades the document whose root is patient in memory to version "3.6" and
// stamps it; a document already at "3.6" gets only the stamp. Regimens may be
// null (the photo landmarks then keep their order); SimulationConstants and PSS
// serve the simulations that the upgrade recomputes. Nothing when patient is
// null or unbound. Throws EConvertError for a stored number that cannot be read
// (a "Resolution", a "HwRef" pair, a translation); the document's content is
// then restored exactly as it was before the call, which detaches every
// binding into it: take the root afresh from the document after an error.
// The pictures whose frame is measured are found as picture loading finds them
// (beside the document, then in Environment's image folders; a null Environment
// searches beside the document only). Returns a note for each picture that could
// not be measured: its frame stays as the document gives it.
QStringList UpgradePatientDocument(const IXMLPatientPtr& patient, const IXMLSimulationConstantsPtr& SimulationConstants,
                                   const IXMLPredefinedStructuresPtr& PSS, const TXMLRegimens* Regimens,
                                   const IXMLEnvironmentPtr& Environment = nullptr);

// Whether the version text a is earlier than b: compared character by
// character by code, so "2.10" is earlier than "2.5" and "10.0" earlier than "2.5".
bool PatientVersionBefore(const QString& a, const QString& b);
