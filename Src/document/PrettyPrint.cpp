#include "PrettyPrint.h"

#include "InputLimits.h"
#include "KalvoErrors.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>

namespace {

// The bytes of a character XML does not allow at s (a control character, U+FFFE,
// U+FFFF, a surrogate half); 0 for any other.
int NonXmlBytes(const char* s)
{
    const auto b = static_cast<unsigned char>(*s);
    if (b < 0x20)
        return b == '\t' || b == '\n' || b == '\r' ? 0 : 1;
    const auto b1 = static_cast<unsigned char>(s[1]);
    if (b == 0xEF && b1 == 0xBF && (static_cast<unsigned char>(s[2]) & 0xFE) == 0xBE)
        return 3;
    if (b == 0xED && b1 >= 0xA0 && b1 <= 0xBF && s[2])
        return 3;
    return 0;
}

// Text and values with the markup characters escaped. A character no XML reader
// takes is left out: it can only have come from outside text, and written it
// would make a file that no reader opens again.
void AppendEscaped(QByteArray& out, const char* s, bool attribute)
{
    const char* run = s;
    for (; *s; ++s) {
        if (const int skip = NonXmlBytes(s)) {
            out.append(run, s - run);
            s += skip - 1;
            run = s + 1;
            continue;
        }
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

const QByteArray kNoIndent;

// The indent of a line at depth levels below the first: two blanks a level,
// growing no further than the deepest document a reader takes.
struct TIndent {
    const QByteArray& first;
    int depth = 0;
};

QByteArray& operator<<(QByteArray& out, const TIndent& indent)
{
    out.append(indent.first);
    return out.append(qsizetype(2) * std::min(indent.depth, InputLimits::MaxXMLDepth), ' ');
}

void AppendComment(QByteArray& out, const pugi::xml_node& n, const TIndent& indent)
{
    out << indent;
    out.append("<!--");
    out.append(n.value());
    out.append("-->\r\n");
}

// An element's opening tag with its attributes; for an element without
// children or with one text child the whole line. True when its children
// follow on lines of their own.
bool AppendOpening(QByteArray& out, const pugi::xml_node& node, const TIndent& indent)
{
    const char* name = node.name();
    out << indent;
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
        return false;
    }
    if (!first.next_sibling() && IsText(first)) {
        AppendEscaped(out, first.value(), false);
        AppendClosingTag(out, name);
        return false;
    }
    out.append("\r\n");
    return true;
}

} // namespace

void PrettyPrintNode(QByteArray& out, const pugi::xml_node& node, const QByteArray& indent)
{
    if (node.type() != pugi::node_element)
        return;
    // A walk along the tree's own links, so that the cost is linear in the
    // document and the stack stays flat whatever its depth.
    int depth = 0;
    pugi::xml_node n = node;
    while (true) {
        bool descend = false;
        if (n.type() == pugi::node_element)
            descend = AppendOpening(out, n, TIndent{indent, depth});
        else if (n.type() == pugi::node_comment)
            AppendComment(out, n, TIndent{indent, depth});
        // Text beside other children is the whitespace of an indented file; processing
        // instructions have no place in these documents.
        if (descend) {
            ++depth;
            n = n.first_child();
            continue;
        }
        while (n != node && !n.next_sibling()) {
            n = n.parent();
            --depth;
            out << TIndent{indent, depth};
            AppendClosingTag(out, n.name());
        }
        if (n == node)
            return;
        n = n.next_sibling();
    }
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
            AppendComment(out, c, TIndent{kNoIndent});
    }
    return out;
}
