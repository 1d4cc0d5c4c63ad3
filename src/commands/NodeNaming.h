#pragma once

#include <QSet>
#include <QString>

#include <vector>

#include "engine/LayerNode.h"

namespace velvik {

class Document;

// The names of every layer and folder in nodes and, at any depth, in their folders' children.
// Names are kept in Unicode normalisation form C, so that texts differing only in their
// normalisation count as one name.
QSet<QString> allNodeNames(const std::vector<LayerNode>& nodes);

// baseName when no node of the document's tree has that name, else baseName followed by a
// space and the first free number from 2 upwards ("Layer 2", "Layer 3", ...): a gap left by a
// deleted node is filled first.
QString uniqueNodeName(const Document& document, const QString& baseName);

}  // namespace velvik
