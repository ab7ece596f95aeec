#include "PrettyPrint.h"

#include "KalvoErrors.h"

#include <QIODevice>
#include <cstring>

namespace {

void AppendEscaped(QByteArray& out, const char* s, bool attribute)
{
    const char* run = s;
    for (; *s; ++s) {
        const char* entity = nullptr;
        switch (*s) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = attribute ? nullptr : "&gt;";
            break;
        case '"':
            entity = attribute ? "&quot;" : nullptr;
            break;
        default:
            break;
        }
        if (entity) {
            out.append(run, s - run);
            out.append(entity);
            run = s + 1;
        }
    }
    out.append(run, s - run);
}

void AppendClosingTag(QByteArray& out, const char* name)
{
    out.append("</");
    out.append(name);
    out.append(">\r\n");
}

bool IsText(const pugi::xml_node& n)
{
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

void AppendComment(QByteArray& out, const pugi::xml_node& n, const QByteArray& indent)
{
    out.append(indent);
    out.append("<!--");
    out.append(n.value());
    out.append("-->\r\n");
}

} // namespace

void PrettyPrintNode(QByteArray& out, const pugi::xml_node& node, const QByteArray& indent)
{
    if (node.type() != pugi::node_element)
        return;
    const char* name = node.name();
    out.append(indent);
    out.append('<');
    out.append(name);
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        out.append(' ');
        out.append(a.name());
        out.append("=\"");
        AppendEscaped(out, a.value(), true);
        out.append('"');
    }
    out.append('>');
    const pugi::xml_node first = node.first_child();
    if (!first) {
        AppendClosingTag(out, name);
        return;
    }
    if (!first.next_sibling() && IsText(first)) {
        AppendEscaped(out, first.value(), false);
        AppendClosingTag(out, name);
        return;
    }
    out.append("\r\n");
    const QByteArray inner = indent + "  ";
    for (pugi::xml_node c = first; c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element)
            PrettyPrintNode(out, c, inner);
        else if (c.type() == pugi::node_comment)
            AppendComment(out, c, inner);
        // Text beside other children is the whitespace of an indented file; processing
        // instructions have no place in these documents.
    }
    out.append(indent);
    AppendClosingTag(out, name);
}

void PrettyPrintNode(QIODevice& stream, const IXMLNodePtr& node, const QString& indent)
{
    if (!node || !node->IsBound())
        return;
    QByteArray out;
    PrettyPrintNode(out, node->Node(), indent.toUtf8());
    if (stream.write(out) != out.size())
        throw EFileError(QStringLiteral("Cannot write the document: %1").arg(stream.errorString()));
}

QByteArray PrettyPrintDocument(const pugi::xml_document& doc)
{
    QByteArray out;
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element)
            PrettyPrintNode(out, c);
        else if (c.type() == pugi::node_comment)
            AppendComment(out, c, {});
    }
    return out;
}
