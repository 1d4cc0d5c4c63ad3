/*
 * Finds a name that no node in the tree has yet. The names are gathered once into a set, and
 * candidates are tested against that set. Comparison uses normalised text, while the returned name
 * keeps baseName's own form.
 */
#include "commands/NodeNaming.h"

#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"

namespace velvik {

QSet<QString> allNodeNames(const std::vector<LayerNode>& nodes) {
    QSet<QString> names;
    // An explicit stack: a file may nest folders deeper than the call stack would allow.
    std::vector<const std::vector<LayerNode>*> pending{&nodes};
    while (!pending.empty()) {
        const std::vector<LayerNode>* list = pending.back();
        pending.pop_back();
        for (const LayerNode& node : *list) {
            if (node.isLayer()) {
                names.insert(node.layer()->name().normalized(QString::NormalizationForm_C));
            } else {
                names.insert(node.folder()->name().normalized(QString::NormalizationForm_C));
                // Points at the folder's own list, not a copy, so the tree must not change during
                // the walk.
                pending.push_back(&node.folder()->children());
            }
        }
    }
    return names;
}

QString uniqueNodeName(const Document& document, const QString& baseName) {
    const QSet<QString> names = allNodeNames(document.rootNodes());
    const QString base = baseName.normalized(QString::NormalizationForm_C);
    if (!names.contains(base))
        return baseName;
    // With "Layer", "Layer 2" and "Layer 4" taken, 2 is refused and 3 is returned. The set is
    // finite, so a free number always turns up.
    for (qint64 n = 2;; ++n) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(n);
        if (!names.contains(candidate))
            return baseName + QLatin1Char(' ') + QString::number(n);
    }
}

}  // namespace velvik
