/*
 * Answers lookups of structures and their points from indexes built on the first query. A set
 * finds a structure by Id, and the structure hands out its children by position or outline points
 * by Id. In both classes a changed child list or a detach invalidates the index, and the next
 * lookup on a bound node walks the children again.
 */
#include "PredefinedStructures.h"

#include "NodeWalk.h"

#include <cstring>

void TXMLPredefinedStructure::RegisterChildNodes()
{
    TXMLNode::RegisterChildNodes();
    RegisterChildNode(QStringLiteral("Point"), MakeNode<TXMLPoint>);
    RegisterChildNode(QStringLiteral("ReferencePoint"), MakeNode<TXMLPoint>);
}

void TXMLPredefinedStructure::ChildListChanged()
{
    // FChildren and RPCount may stay stale here, because every getter that reads them runs
    // EnsureIndex first.
    FById.Invalidate();
    TXMLNode::ChildListChanged();
}

void TXMLPredefinedStructure::Detached()
{
    FById.Invalidate();
    // EnsureIndex returns early once the node is unbound, so the old bindings must go now; lookups
    // then find an empty list and yield null.
    FChildren.clear();
    RPCount = 0;
    TXMLNode::Detached();
}

void TXMLPredefinedStructure::EnsureIndex() const
{
    if (FById.Valid() || !IsBound())
        return;
    FChildren.clear();
    FById.Reset();
    RPCount = 0;
    std::vector<pugi::xml_node> elements;
    for (pugi::xml_node c = Node().first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        // The sizes match only while every element so far was a reference point: ReferencePoint,
        // ReferencePoint, Point, ReferencePoint gives 2, and the last one counts as outline.
        if (RPCount == int(elements.size()) && std::strcmp(c.name(), "ReferencePoint") == 0)
            ++RPCount;
        elements.push_back(c);
        FChildren.push_back(BindingAs<TXMLPoint>(OwnerDocument(), c));
    }
    // From the end, so the first outline element of an Id is the one left in the
    // index, even where it is no landmark and stands as null.
    for (size_t i = elements.size(); i-- > size_t(RPCount);)
        if (const pugi::xml_attribute a = elements[i].attribute("Id"))
            FById.Put(FromUtf8(a.value()), FChildren[i]);
}

IXMLPointPtr TXMLPredefinedStructure::GetReferencePoint(int index) const
{
    EnsureIndex();
    if (index < 0 || index >= int(FChildren.size()))
        return nullptr;
    return HandleOf<IXMLPoint>(FChildren[size_t(index)]);
}

IXMLPointPtr TXMLPredefinedStructure::GetPoint(int index) const
{
    // Checked before the offset is added: with two reference points, -1 would otherwise become
    // position 1 and return a reference point.
    if (index < 0)
        return nullptr;
    return GetReferencePoint(index + GetReferencePointCount());
}

IXMLPointPtr TXMLPredefinedStructure::GetPointWithId(const QString& id) const
{
    EnsureIndex();
    // The cast holds because EnsureIndex puts only TXMLPoint bindings or null into this index.
    return HandleOf<IXMLPoint>(static_cast<TXMLPoint*>(FById.Find(id)));
}

int TXMLPredefinedStructure::GetReferencePointCount() const
{
    EnsureIndex();
    return RPCount;
}

int TXMLPredefinedStructure::GetPointCount() const
{
    return ChildCount() - GetReferencePointCount();
}

void TXMLPredefinedStructures::RegisterChildNodes()
{
    TXMLNode::RegisterChildNodes();
    RegisterChildNode(QStringLiteral("Structure"), MakeNode<TXMLPredefinedStructure>);
}

void TXMLPredefinedStructures::ChildListChanged()
{
    FById.Invalidate();
    TXMLNode::ChildListChanged();
}

void TXMLPredefinedStructures::Detached()
{
    FById.Invalidate();
    TXMLNode::Detached();
}

void TXMLPredefinedStructures::RegisterRoot(TXMLDocument& doc)
{
    doc.RegisterRootClass(QStringLiteral("PredefinedStructures"), MakeNode<TXMLPredefinedStructures>);
}

IXMLPredefinedStructurePtr TXMLPredefinedStructures::GetStructure(const QString& id) const
{
    if (!IsBound())
        return nullptr;
    if (!FById.Valid()) {
        FById.Reset();
        // In document order, so the last child of an Id wins; a last one that is
        // not a structure stands as null, as the walk from the end would find it.
        for (pugi::xml_node c = Node().first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element)
                if (const pugi::xml_attribute a = c.attribute("Id"))
                    FById.Put(FromUtf8(a.value()), BindingAs<TXMLPredefinedStructure>(OwnerDocument(), c));
    }
    return HandleOf<IXMLPredefinedStructure>(static_cast<TXMLPredefinedStructure*>(FById.Find(id)));
}
