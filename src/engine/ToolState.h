#pragma once

#include <QObject>

#include <memory>
#include <vector>

#include "engine/Tool.h"
#include "engine/ToolSettings.h"
#include "engine/ToolSlot.h"
#include "engine/ToolVariants.h"

namespace velvik {

class Document;

// Which tool is current, the temporary tools pushed over it, the variant last chosen in each
// palette cell, and the settings of each tool family. The process has one, in EditorState;
// main thread only.
//
// Change reports: setToolStack and setSelectedVariants compare; setActiveDocument and the
// five settings setters always report, as do pushes, pops and setSelectedVariant.
// "toolChanged" is posted by selectTool (every time), pushTemporaryTool and a pop that removes
// an entry.
class ToolState : public QObject {
    Q_OBJECT

public:
    ToolState();
    ~ToolState() override;

    // The document whose selectedTool and selectedVariants follow this state (weak: null once
    // the document is released).
    std::shared_ptr<Document> activeDocument() const { return activeDocument_.lock(); }
    void setActiveDocument(const std::shared_ptr<Document>& document);

    // The selected tool followed by any temporary tools; starts as [hand].
    const std::vector<Tool>& toolStack() const { return toolStack_; }
    void setToolStack(std::vector<Tool> stack);
    // The last entry of the stack; hand when it is empty.
    Tool currentTool() const;

    const ToolVariants& selectedVariants() const { return selectedVariants_; }
    void setSelectedVariants(ToolVariants variants);
    // Sets one entry (by palette cell id); always reports.
    void setSelectedVariant(const QString& slotID, Tool tool);

    const BrushSettings& brushSettings() const { return brushSettings_; }
    void setBrushSettings(const BrushSettings& settings);
    const EraserSettings& eraserSettings() const { return eraserSettings_; }
    void setEraserSettings(const EraserSettings& settings);
    const SelectionSettings& selectionSettings() const { return selectionSettings_; }
    void setSelectionSettings(const SelectionSettings& settings);
    const MagicWandSettings& magicWandSettings() const { return magicWandSettings_; }
    void setMagicWandSettings(const MagicWandSettings& settings);
    const ZoomSettings& zoomSettings() const { return zoomSettings_; }
    void setZoomSettings(const ZoomSettings& settings);

    // Makes tool the only entry of the stack, records it and this state's variants in the
    // active document (when there is one) and posts "toolChanged".
    void selectTool(Tool tool);
    // Puts tool over the current one (not remembered by the document) and posts "toolChanged".
    void pushTemporaryTool(Tool tool);
    // Removes the last entry and posts "toolChanged" when the stack holds two or more;
    // otherwise does nothing.
    void popTemporaryTool();
    // What a press on the cell's key selects: the next variant of a group whose variant is
    // current (remembered for the cell), else the cell's remembered variant, its first tool,
    // or its single tool.
    void selectSlot(const ToolSlot& slot);
    // Makes document the active one and selects its remembered tool with its variants;
    // temporary tools are dropped. Called by the window's document list whenever it makes a
    // document active.
    void restoreDocumentTool(const std::shared_ptr<Document>& document);

Q_SIGNALS:
    void activeDocumentChanged();
    void toolStackChanged();
    void selectedVariantsChanged();
    void brushSettingsChanged();
    void eraserSettingsChanged();
    void selectionSettingsChanged();
    void magicWandSettingsChanged();
    void zoomSettingsChanged();

private:
    std::weak_ptr<Document> activeDocument_;
    std::vector<Tool> toolStack_{Tool::hand};
    ToolVariants selectedVariants_;
    BrushSettings brushSettings_;
    EraserSettings eraserSettings_;
    SelectionSettings selectionSettings_;
    MagicWandSettings magicWandSettings_;
    ZoomSettings zoomSettings_;
};

}  // namespace velvik
