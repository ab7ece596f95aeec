/*
 * Steps between pugixml elements and hands them back as bound IXMLNode wrappers, passing over
 * text, comments and other nodes. The walks move on raw pugi nodes and bind only the one they
 * settle on, through the owner document of the starting node. A null result can mean an unbound
 * start, no owner document or nothing found. Renaming puts a new element in place of the old one
 * and so changes the tree.
 */
#include "NodeWalk.h"

namespace {

bool IsElement(const pugi::xml_node& n) { return n.type() == pugi::node_element; }

IXMLNodePtr BindIn(const IXMLNode& owner, pugi::xml_node n)
{
    TXMLDocument* doc = owner.OwnerDocument();
    return doc && n ? doc->Bind(n) : nullptr;
}

bool AttributeMatches(const pugi::xml_node& n, const QByteArray& attribute, const QByteArray& value)
{
    pugi::xml_attribute a = n.attribute(attribute.constData());
    // A missing attribute reads as an empty string in pugixml, so without the first test a search
    // for "" would match elements that lack the attribute.
    return a && value == a.value();
}

} // namespace

bool IsPlainText(const pugi::xml_node& n)
{
    if (n.first_attribute())
        return false;
    const pugi::xml_node t = n.first_child();
    // An empty element counts as plain text; a CDATA section, a comment or a second child of
    // whatever kind does not.
    return !t || (t.type() == pugi::node_pcdata && !t.next_sibling());
}

IXMLNodePtr NextSiblingElement(const IXMLNode* node)
{
    if (!node || !node->IsBound())
        return nullptr;
    pugi::xml_node n = node->Node().next_sibling();
    while (n && !IsElement(n))
        n = n.next_sibling();
    return BindIn(*node, n);
}

IXMLNodePtr PreviousSiblingElement(const IXMLNode* node)
{
    if (!node || !node->IsBound())
        return nullptr;
    pugi::xml_node n = node->Node().previous_sibling();
    while (n && !IsElement(n))
        n = n.previous_sibling();
    return BindIn(*node, n);
}

IXMLNodePtr FirstChildElement(const IXMLNode& parent)
{
    if (!parent.IsBound())
        return nullptr;
    pugi::xml_node n = parent.Node().first_child();
    while (n && !IsElement(n))
        n = n.next_sibling();
    return BindIn(parent, n);
}

IXMLNodePtr LastChildElement(const IXMLNode& parent)
{
    if (!parent.IsBound())
        return nullptr;
    pugi::xml_node n = parent.Node().last_child();
    while (n && !IsElement(n))
        n = n.previous_sibling();
    return BindIn(parent, n);
}

IXMLNodePtr FirstChildWithAttribute(const IXMLNode& parent, const QString& attribute, const QString& value)
{
    if (!parent.IsBound())
        return nullptr;
    const QByteArray a = ToUtf8(attribute), v = ToUtf8(value);
    for (pugi::xml_node c = parent.Node().first_child(); c; c = c.next_sibling())
        if (IsElement(c) && AttributeMatches(c, a, v))
            return BindIn(parent, c);
    return nullptr;
}

IXMLNodePtr LastChildWithAttribute(const IXMLNode& parent, const QString& attribute, const QString& value)
{
    if (!parent.IsBound())
        return nullptr;
    const QByteArray a = ToUtf8(attribute), v = ToUtf8(value);
    // Walks backward from the last child, so the first match met is the last in document order.
    for (pugi::xml_node c = parent.Node().last_child(); c; c = c.previous_sibling())
        if (IsElement(c) && AttributeMatches(c, a, v))
            return BindIn(parent, c);
    return nullptr;
}

IXMLNodePtr RenameElement(const IXMLNodePtr& element, const QString& newName)
{
    if (!element || !element->IsBound())
        return nullptr;
    IXMLNodePtr parent = element->ParentNode();
    if (!parent)
        return nullptr;
    IXMLNodePtr renamed = parent->InsertChild(newName, parent->IndexOf(element));
    // Moving (not copying) keeps the children's bindings valid.
    pugi::xml_node target = renamed->Node();
    pugi::xml_node source = element->Node();
    // Each move takes the first child away from source, so the loop ends when source is empty and
    // the order is kept.
    while (pugi::xml_node c = source.first_child())
        target.append_move(c);
    // Has to follow the moves, or the children would be removed along with the old element.
    // Callers must go on with the returned node.
    parent->RemoveChild(element);
    return renamed;
}
