#pragma once

#include <QUuid>

#include <optional>

#include "engine/LayerNode.h"

namespace velvik {

class Document;

// Puts a node that is not yet in the tree where a new node goes, relative to the selection:
// with nothing selected (or a selected id that is not in the tree) on top of the root list;
// with a folder selected on top inside that folder; with a layer selected directly above it,
// in the list that holds it. The list that changes is reported as one change.
void insertNode(Document& document, LayerNode node);

// The folder insertNode puts a new node in (its id); none for the root list.
std::optional<QUuid> insertionParent(const Document& document);

}  // namespace velvik
