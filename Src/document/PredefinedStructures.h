#pragma once
// Predefined structures: fixed outlines (tooth shapes and the like) in a local
// frame, one "Structure" per outline, addressed by the style Id that drawings
// and landmark recipes name. A structure's leading "ReferencePoint" children
// fit the outline to landmarks; its "Point" children are the outline.
// Loaded read-only at start.

#include "ChildIndex.h"
#include "Point.h"
#include "XMLNode.h"

#include <vector>

class IXMLPredefinedStructure : public virtual IXMLNode {
public:
    // The child at position index (0 is the first reference point); null when out of range.
    virtual IXMLPointPtr GetReferencePoint(int index) const = 0;
    // The index-th outline point (position index + ReferencePointCount); null when out of range.
    virtual IXMLPointPtr GetPoint(int index) const = 0;
    // The first outline point whose "Id" is id (reference points are not searched); null when none.
    virtual IXMLPointPtr GetPointWithId(const QString& id) const = 0;
    // The number of children before the first one not named "ReferencePoint".
    virtual int GetReferencePointCount() const = 0;
    // The number of children minus ReferencePointCount.
    virtual int GetPointCount() const = 0;
};
using IXMLPredefinedStructurePtr = std::shared_ptr<IXMLPredefinedStructure>;

class IXMLPredefinedStructures : public virtual IXMLNode {
public:
    // The last "Structure" whose "Id" is id; null when none.
    virtual IXMLPredefinedStructurePtr GetStructure(const QString& id) const = 0;
};
using IXMLPredefinedStructuresPtr = std::shared_ptr<IXMLPredefinedStructures>;

class TXMLPredefinedStructure : public TXMLNode, public virtual IXMLPredefinedStructure {
public:
    IXMLPointPtr GetReferencePoint(int index) const override;
    IXMLPointPtr GetPoint(int index) const override;
    IXMLPointPtr GetPointWithId(const QString& id) const override;
    int GetReferencePointCount() const override;
    int GetPointCount() const override;

protected:
    void RegisterChildNodes() override;
    void ChildListChanged() override;
    void Detached() override;

private:
    // The tooth recipes ask the same outline points hundreds of times a pass, so
    // the children's bindings (null for an element that is not a landmark), the
    // reference point count and the first outline point of each Id are gathered
    // on first use, and dropped whenever the child list changes through the layer
    // (a child added, moved or removed, or an attribute of one written).
    void EnsureIndex() const;
    mutable std::vector<TXMLPoint*> FChildren;
    mutable TChildIndex FById;
    mutable int RPCount = 0;
};

class TXMLPredefinedStructures : public TXMLNode, public virtual IXMLPredefinedStructures {
public:
    IXMLPredefinedStructurePtr GetStructure(const QString& id) const override;

    // Binds the root "PredefinedStructures" of a document to this class.
    static void RegisterRoot(TXMLDocument& doc);

protected:
    void RegisterChildNodes() override;
    void ChildListChanged() override;
    void Detached() override;

private:
    // The last child of each Id, gathered on first use and dropped as the
    // structure's own index is.
    mutable TChildIndex FById;
};
