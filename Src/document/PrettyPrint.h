#pragma once
// The one writer of the documents the program saves (patients, settings): no
// XML declaration, one line per tag, two blanks of indent per level, lines ended
// by CR LF, an empty element as an opening and a closing tag, an element whose
// only child is text on one line, text beside other children dropped, comments
// kept as comment lines. Everything is UTF-8; markup characters are escaped
// ("&", "<", ">" in text; "&", "<", '"' in attribute values).

#include "XMLNode.h"

#include <QByteArray>

class QIODevice;

// Appends the element node and its subtree to out, its first line indented by
// indent. Nothing for an empty node or one that is not an element.
void PrettyPrintNode(QByteArray& out, const pugi::xml_node& node, const QByteArray& indent = {});
// Writes the element and its subtree to the stream (already open) with one write.
// Nothing for a null or unbound node. Throws EFileError when the stream refuses the bytes.
void PrettyPrintNode(QIODevice& stream, const IXMLNodePtr& node, const QString& indent = {});
// The whole document: its top-level comments in place and its root element.
QByteArray PrettyPrintDocument(const pugi::xml_document& doc);
