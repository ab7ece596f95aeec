#pragma once
// Where the program finds its fixed files and the user's settings, and the
// loading of both at start. Every failure names the file and the line, so that
// a damaged installation says where it is damaged.

#include "Environment.h"
#include "KalvoErrors.h"
#include "PredefinedStructures.h"
#include "Regimen.h"
#include "SimulationConstants.h"
#include "VariableDefinition.h"
#include "XMLKSchema.h"

#include <memory>

// The folder of the executable with a trailing "/"; the folder set by
// SetExeFolder when one was set (tests point it at fixture folders).
QString GetExeFolder();
// Replaces the folder GetExeFolder gives; an empty text restores the executable's.
void SetExeFolder(const QString& folder);

// Where the settings of one start come from.
struct TEnvironmentLocation {
    QString FileName;  // the file to load
    QString Folder;    // the user's own folder, with a trailing "/"; empty when the default is used
    QString Wanted;    // the user's settings file that was sought; empty when no folder for it is known
    bool Copied = false; // the default was copied there by this start
    QString Warning;   // why the default itself is used; empty when the user's file is
};

// The user's settings file: below the folder named by the first line of
// exeFolder + "Kalvo_cfg_path.cfg" ("\" read as "/"; an empty line counts as
// none), else below GenericDataLocation + "/Kalvo/Kalvo5/"; "Kalvo.cfg" there, or
// with a user "<user>/Kalvo_<user>.cfg". Only a missing file is copied from the
// default exeFolder + "System/Kalvo/Kalvo.cfg", with the folders it needs. The
// default is used, and Warning says why, when the path file is there but cannot be
// read (only a regular file is read, without waiting on a FIFO), when the user's
// file is a link or not a regular file (it is left as it is), or when the copy
// cannot be made. The user must be a plain path component (the caller checks).
// Never throws.
TEnvironmentLocation LocateEnvironment(const QString& exeFolder, const QString& user);
// The users' folder that exeFolder + "Kalvo_cfg_path.cfg" names (with a trailing "/"; a
// relative one below exeFolder); empty when the file is missing, cannot be read or its first line is empty.
QString PathFileUsersFolder(const QString& exeFolder);
// Makes sure HOME names the user's home folder, in which the settings are sought:
// when it is unset or empty, the home that the user database names is put in its
// place. Throws EKalvoError when there is none.
void EnsureHomeFolder();
// Creates the data folders ("Data.AnalyPath", "Data.XrayPath", "Data.PhotoPath",
// "Data.ModelPath") that the settings name, relative ones beside the settings file.
// Returns false when one cannot be made.
bool MakeDataFolders(const IXMLEnvironmentPtr& environment);

// The line of the element in the file its document was loaded from; 0 when unknown.
int NodeLine(const IXMLNodePtr& node);
// Loads the file into doc and checks that its root element is rootName. Throws
// EFileError when it cannot be read, EXMLParseError (file and line) when it is
// not well-formed or its root is another element.
void LoadRootedDocument(TXMLDocument& doc, const QString& fileName, const QString& rootName);
// The setting read as a number; throws EXMLParseError naming the settings file,
// the line and the key when it is missing or not a number.
double SettingReal(const IXMLEnvironmentPtr& environment, const QString& key);
// The error that a setting key cannot be used: the settings file, the line and the key.
EXMLParseError SettingError(const IXMLEnvironmentPtr& environment, const QString& key, const QString& why);

// The fixed definition files of "System/Kalvo/", loaded for the program's run.
struct TDefinitionFiles {
    TXMLKSchemaDoc PatientSchema, EnvironmentSchema;
    TXMLDocument XMLPredefinedStructuresDoc, XMLSimulationConstantsDoc;
    IXMLPredefinedStructuresPtr PredefinedStructures;
    IXMLSimulationConstantsPtr SimulationConstants;
    std::unique_ptr<TXMLRegimens> Regimens;
    std::unique_ptr<TXMLVariableDefsSets> VariableDefsSets;
};
// Loads, in this order, "Patient.xsd", "Environment.xsd", "PredefinedStructures.xml",
// "SimulationConstants.xml", the regimens (base regimen "Complete") and the variable
// definition sets of exeFolder + "System/Kalvo/". Throws what the loaders throw
// (file and line); a folder without regimens or without definition sets, or without
// the regimen "Complete", is refused the same way.
void LoadInitializationFiles(TDefinitionFiles& files, const QString& exeFolder);
