#pragma once
// The user's settings document: root "Environment", sections below it and
// value elements below those. Every reader names a value by a dotted key whose
// first step is the section ("View.DefaultZoom", "Stage.Colors.MA").

#include "KalvoCommon.h"
#include "XMLNode.h"

// The user mode.
enum EMode { MStandard, MExpert };

class IXMLEnvironment : public virtual IXMLNode {
public:
    // The text of the element at the key path; empty when a step of the path is missing.
    virtual QString GetPropertyText(const QString& propertyString) const = 0;
    // Sets the text of the element at the key path (in memory only).
    // Throws EXMLError naming the key when a step of the path is missing; never creates elements.
    virtual void SetPropertyText(const QString& propertyString, const QString& value) = 0;
    // True when the text is exactly "True"; any other text, or a missing key, is false.
    virtual bool GetBoolean(const QString& propertyString) const = 0;
    // The text read as a number with "." as separator. Throws EConvertError on empty or malformed text.
    virtual double GetReal(const QString& propertyString) const = 0;
    // The text read as a whole number. Throws EConvertError ("'%s' is not a valid integer value").
    virtual int GetInteger(const QString& propertyString) const = 0;
    // The text read as a whole number taken as a window colour (red in the low byte,
    // a negative value names a system colour). Throws EConvertError like GetInteger.
    virtual TColor GetColor(const QString& propertyString) const = 0;
    // MExpert when "Main.Mode" is exactly "Expert", else MStandard; never throws.
    virtual EMode GetMode() const = 0;
    // Upgrades the document in place to version "2.7". Returns true when nothing
    // had to change; false when it changed the document (the caller rewrites the file).
    virtual bool UpdateEnvironment() = 0;
    // Whether these are the program's shipped default settings, in use because the
    // user's own could not be had: they are never written back, and a relative data
    // folder of theirs (which would lie in the program's folder) names no folder.
    // Kept in memory only; false until set.
    virtual bool IsProgramDefault() const = 0;
    virtual void SetProgramDefault(bool programDefault) = 0;

    // The single upgrade steps, in the order UpdateEnvironment runs them. Each
    // changes only what it names and leaves a document without that part as it is.
    virtual void UpdateSimulationParameters2_2() = 0;
    virtual void UpdateVariableParameters2_2() = 0;
    virtual void UpdateParameters2_3() = 0;
    virtual void UpdateSimulationParameters2_4() = 0;
    virtual void UpdateSimulationParameters2_5() = 0;
    virtual void UpdateViewParameters2_6() = 0;
    virtual void UpdateStageParameters2_7() = 0;
};
using IXMLEnvironmentPtr = std::shared_ptr<IXMLEnvironment>;

class TXMLEnvironment : public TXMLNode, public virtual IXMLEnvironment {
public:
    // The version the upgrade brings a document to.
    static constexpr const char* CurrentVersion = "2.7";

    QString GetPropertyText(const QString& propertyString) const override;
    void SetPropertyText(const QString& propertyString, const QString& value) override;
    bool GetBoolean(const QString& propertyString) const override;
    double GetReal(const QString& propertyString) const override;
    int GetInteger(const QString& propertyString) const override;
    TColor GetColor(const QString& propertyString) const override;
    EMode GetMode() const override;
    bool UpdateEnvironment() override;
    bool IsProgramDefault() const override { return FProgramDefault; }
    void SetProgramDefault(bool programDefault) override { FProgramDefault = programDefault; }

    void UpdateSimulationParameters2_2() override;
    void UpdateVariableParameters2_2() override;
    void UpdateParameters2_3() override;
    void UpdateSimulationParameters2_4() override;
    void UpdateSimulationParameters2_5() override;
    void UpdateViewParameters2_6() override;
    void UpdateStageParameters2_7() override;

    // Binds the root "Environment" of a document to this class.
    static void RegisterRoot(TXMLDocument& doc);

private:
    bool FProgramDefault = false;
    IXMLNodePtr FindPath(const QString& propertyString) const;
    IXMLNodePtr Section(const QString& name);
    IXMLNodeList Scenarios() const;
    void RenameInScenarios(const QString& oldName, const QString& newName);
};

// The folder that the setting key ("Data.XrayPath", ...) names, as a native path;
// a relative folder is taken relative to the folder of the settings file (the
// environment's document file). Empty when the setting is empty or missing, and
// for a relative folder of the program's default settings (IsProgramDefault).
QString DataFolder(const IXMLEnvironmentPtr& environment, const QString& key);
// The element at the key path (as GetPropertyText finds it); null when a step is missing.
IXMLNodePtr EnvironmentPropertyNode(const IXMLEnvironmentPtr& environment, const QString& key);
