/*
 * Walks a pugixml subtree depth first and feeds its nodes to a TDigest as 64-bit words.
 * SubtreeDigest starts a fresh digest, while AddSubtree appends to the caller's, so several
 * subtrees can share one. The result depends on the order of the calls.
 */
#include "SubtreeDigest.h"

#include "DataSet.h"

#include <cstring>

namespace {

// Closes an element, so that nesting counts: b inside a gives a, b, end, end, but b after a gives
// a, end, b, end.
constexpr std::uint64_t kEnd = 0x9AE16A3B2F90404Full;

bool IsSetName(const char* name)
{
    for (const QString& view : AnalysisNames())
        if (view == QLatin1String(name))
            return true;
    return false;
}

bool IsSetVariables(const pugi::xml_node& node)
{
    const char* name = node.name();
    // The parent's name is searched for in AnalysisNames only once the node's own name has
    // matched.
    return name[0] == 'V' && std::strcmp(name, "Variables") == 0 && IsSetName(node.parent().name());
}

void AddNode(TDigest& digest, const pugi::xml_node& node, bool withoutSetVariables)
{
    const pugi::xml_node_type type = node.type();
    if (type == pugi::node_element) {
        digest.Add(node.name(), TDigest::ElementName);
        AddAttributes(digest, node);
        if (!withoutSetVariables || !IsSetVariables(node))
            for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
                AddNode(digest, c, withoutSetVariables);
        digest.Add(kEnd);
    } else {
        // The texts of elements, by far the most nodes, need no kind of their own.
        if (type != pugi::node_pcdata) {
            digest.Add(std::uint64_t(type));
            digest.Add(node.name(), TDigest::ElementName);
        }
        digest.Add(node.value(), TDigest::Text);
    }
}

} // namespace

void AddAttributes(TDigest& digest, const pugi::xml_node& node)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        digest.Add(a.name(), TDigest::AttributeName);
        digest.Add(a.value(), TDigest::AttributeValue);
    }
}

void AddSubtree(TDigest& digest, const pugi::xml_node& node, bool withoutSetVariables)
{
    if (!node) {
        // Without a word here, a digest joined from several subtrees would not show that one was
        // absent.
        digest.Add(~kEnd);
        return;
    }
    AddNode(digest, node, withoutSetVariables);
}

std::uint64_t SubtreeDigest(const pugi::xml_node& node, bool withoutSetVariables)
{
    TDigest d;
    AddSubtree(d, node, withoutSetVariables);
    return d.Value();
}
