#pragma once
// Small walks over element siblings and children that several document
// families share. Text and comment nodes are never returned.

#include "XMLNode.h"

// Whether the element holds nothing but its text (no attributes, no children), as
// the coordinates and variable parts the layer writes.
bool IsPlainText(const pugi::xml_node& n);

// The next element after node among its siblings; null after the last, or when node is null or unbound.
IXMLNodePtr NextSiblingElement(const IXMLNode* node);
// The element before node among its siblings; null before the first, or when node is null or unbound.
IXMLNodePtr PreviousSiblingElement(const IXMLNode* node);
// The first child element of parent; null when it has none.
IXMLNodePtr FirstChildElement(const IXMLNode& parent);
// The last child element of parent; null when it has none.
IXMLNodePtr LastChildElement(const IXMLNode& parent);

// The first child element whose attribute equals value; a child without the attribute never matches. Null when none.
IXMLNodePtr FirstChildWithAttribute(const IXMLNode& parent, const QString& attribute, const QString& value);
// The last child element whose attribute equals value; a child without the attribute never matches. Null when none.
IXMLNodePtr LastChildWithAttribute(const IXMLNode& parent, const QString& attribute, const QString& value);

// Replaces element by a new element named newName at the same place, moves all of
// element's child nodes into it in order and drops element with its attributes.
// The moved children keep the bindings they had (their classes were chosen under the old name).
// Returns the new element's binding; null (and nothing changes) when element is null or unbound.
IXMLNodePtr RenameElement(const IXMLNodePtr& element, const QString& newName);

// The same walks restricted to elements bound to the interface I: elements of
// other classes are passed over.
template <class I>
std::shared_ptr<I> NextSiblingOf(const IXMLNode* node)
{
    for (IXMLNodePtr n = NextSiblingElement(node); n; n = NextSiblingElement(n.get()))
        if (I* p = CastBinding<I>(n.get()))
            return std::shared_ptr<I>(std::move(n), p);
    return nullptr;
}

template <class I>
std::shared_ptr<I> PreviousSiblingOf(const IXMLNode* node)
{
    for (IXMLNodePtr n = PreviousSiblingElement(node); n; n = PreviousSiblingElement(n.get()))
        if (I* p = CastBinding<I>(n.get()))
            return std::shared_ptr<I>(std::move(n), p);
    return nullptr;
}

template <class I>
std::shared_ptr<I> FirstChildOf(const IXMLNode& parent)
{
    IXMLNodePtr n = FirstChildElement(parent);
    if (I* p = CastBinding<I>(n.get()))
        return std::shared_ptr<I>(std::move(n), p);
    return NextSiblingOf<I>(n.get());
}

template <class I>
std::shared_ptr<I> LastChildOf(const IXMLNode& parent)
{
    IXMLNodePtr n = LastChildElement(parent);
    if (I* p = CastBinding<I>(n.get()))
        return std::shared_ptr<I>(std::move(n), p);
    return PreviousSiblingOf<I>(n.get());
}
