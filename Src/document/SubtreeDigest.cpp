#include "SubtreeDigest.h"

#include "DataSet.h"

namespace {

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
    return name[0] == 'V' && std::strcmp(name, "Variables") == 0 && IsSetName(node.parent().name());
}

void AddNode(TDigest& digest, const pugi::xml_node& node, bool withoutSetVariables)
{
    const pugi::xml_node_type type = node.type();
    digest.Add(std::uint64_t(type));
    if (type == pugi::node_element) {
        digest.Add(node.name());
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            digest.Add(a.name());
            digest.Add(a.value());
        }
        if (!withoutSetVariables || !IsSetVariables(node))
            for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
                AddNode(digest, c, withoutSetVariables);
        digest.Add(kEnd);
    } else {
        digest.Add(node.name());
        digest.Add(node.value());
    }
}

} // namespace

void AddSubtree(TDigest& digest, const pugi::xml_node& node, bool withoutSetVariables)
{
    if (!node) {
        digest.Add(~kEnd);
        return;
    }
    AddNode(digest, node, withoutSetVariables);
}
