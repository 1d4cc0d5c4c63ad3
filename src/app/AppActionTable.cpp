// The table of the application's commands: titles, shortcuts, enabling rules and what each does.

#include <QApplication>

#include "app/AboutWindow.h"
#include "app/AppActions.h"
#include "app/AppLifecycle.h"
#include "app/AppState.h"
#include "app/FileFlows.h"
#include "app/Prompter.h"
#include "app/WindowState.h"
#include "app/dialogs/CanvasSizeDialog.h"
#include "app/dialogs/ImageSizeDialog.h"
#include "app/dialogs/LevelsWindow.h"
#include "app/dialogs/NewDocumentDialog.h"
#include "commands/ClipboardCommands.h"
#include "commands/ColorModeConversion.h"
#include "commands/CropCommands.h"
#include "commands/LayerTreeCommands.h"
#include "commands/PixelCommands.h"
#include "commands/SelectionCommands.h"
#include "engine/ColorModeNames.h"
#include "engine/Layer.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"

namespace velvik {
namespace {

QKeySequence ctrl(int key) {
    return QKeySequence(Qt::CTRL | key);
}
QKeySequence ctrlShift(int key) {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | key);
}

// Announces a command without carrying it out: the zoom, tab and Free Transform entries do nothing
// beyond this post, so their effect depends on whoever observes the name. The object stays null
// for those; New is the one caller that passes a document, the one just created.
void postMenuNotification(const QString& name, Document* object = nullptr) {
    NotificationCenter::defaultCenter().post(name, object);
}

}  // namespace

// Fills entries_ in three steps: the list assigned first, the four color modes made in a loop,
// then the rest appended. An entry holds, in order, its id, title, shortcuts, enabling rule,
// trigger and an optional check rule. The lambdas outlive this call, so they copy the small helper
// lambdas they use; capturing state by reference is sound because it refers to the AppState
// itself, not to a local.
void AppActions::buildSpecs() {
    AppState& state = state_;
    const auto active = [&state] { return state.windowState().activeDocument(); };
    // The rules' three conditions: an active document; a layer (not a folder) selected in it;
    // a selection that selects something.
    const auto document = [active] { return active() != nullptr; };
    // Gives null in three cases: no active document, nothing selected, or a folder selected. The
    // rules built on it need only test the pointer, and layer() is asked for only after isLayer()
    // has said yes.
    const auto selectedLayer = [active]() -> std::shared_ptr<Layer> {
        const DocumentPtr d = active();
        if (!d)
            return nullptr;
        const std::optional<LayerNode> node = d->selectedLayer();
        return node && node->isLayer() ? node->layer() : nullptr;
    };
    // Narrower than selectedLayer: a selected layer whose texture() is null fails it. So Cut, Copy
    // and Clear are off for such a layer while Levels and Invert, which ask only for a layer, stay
    // on.
    const auto layerWithTexture = [selectedLayer] {
        const std::shared_ptr<Layer> layer = selectedLayer();
        return layer && layer->texture() != nullptr;
    };
    // Having a Selection object is not enough; it must also report hasSelection(). The order of
    // the tests matters, since both the document and its selection may be null.
    const auto selection = [active] {
        const DocumentPtr d = active();
        return d && d->selection() && d->selection()->hasSelection();
    };
    // An action runs on the document active when it is chosen.
    const auto withDocument = [active](std::function<void(Document&)> action) {
        // The document is looked up when the action runs, not when the table is built, so one
        // entry serves whichever document is active by then. With none active the action does
        // nothing, which also covers a rule that has gone out of date since the last refresh.
        return [active, action] {
            if (const DocumentPtr d = active())
                action(*d);
        };
    };
    // The written return type matters: without it the lambda would return a copy of the context
    // instead of a reference. The context is also fetched at each call rather than while the table
    // is built.
    const auto context = [&state]() -> const gpu::GpuContext& { return state.gpuContext(); };
    // An empty message means there is nothing to tell the user, so no warning appears. Callers can
    // therefore pass on any false result without first checking whether it came with a reason.
    const auto reportFailure = [&state](const QString& title, const QString& message) {
        if (!message.isEmpty())
            state.prompter().showWarning(title, message);
    };
    // Entries without a condition still need a rule, because AppActions::refresh calls isEnabled
    // untested and an empty std::function would throw.
    const auto always = [] { return true; };
    QWidget* window = window_;
    entries_ = {
        {ActionID::about,
         QStringLiteral("About Velvik"),
         {},
         always,
         [window] { AboutWindow::present(window); },
         {}},
        {ActionID::newDocument,
         QStringLiteral("New..."),
         {ctrl(Qt::Key_N)},
         always,
         [&state, window] {
             // A null result, with no document created, posts nothing. Otherwise the pointer
             // declared in the condition lives through the post, so observers receive a document
             // that still exists.
             if (const DocumentPtr created =
                     NewDocumentDialog::run(state.gpuContext(), state.prompter(), window))
                 postMenuNotification(notifications::createdNewDocument, created.get());
         },
         {}},
        {ActionID::open,
         QStringLiteral("Open..."),
         {ctrl(Qt::Key_O)},
         always,
         [] { runOpenPanel(); },
         {}},
        {ActionID::save,
         QStringLiteral("Save"),
         {ctrl(Qt::Key_S)},
         document,
         [] { saveActiveDocument(); },
         {}},
        {ActionID::saveAs,
         QStringLiteral("Save As..."),
         {ctrlShift(Qt::Key_S)},
         document,
         [] { runSaveAsPanel(); },
         {}},
        {ActionID::exportImage,
         QStringLiteral("Export Image..."),
         {ctrlShift(Qt::Key_E)},
         document,
         [] { runExportPanel(); },
         {}},
        {ActionID::quit,
         QStringLiteral("Quit"),
         {ctrl(Qt::Key_Q)},
         always,
         [] { requestQuit(); },
         {}},

        {ActionID::undo,
         QStringLiteral("Undo"),
         {ctrl(Qt::Key_Z)},
         [&state, active] {
             // An edit still open (a transform under way) is ended first, then undone.
             const DocumentPtr d = active();
             // An index of 0 or more means the history holds a step to undo. The pending edit is a
             // separate reason: it may be the first change to the document, with the index still
             // below 0, and Undo must be available for it as well.
             return d && (d->undoStack().currentIndex() >= 0 || state.hasPendingEdit(*d));
         },
         withDocument([](Document& d) { d.undo(); }),
         {}},
        {ActionID::redo,
         QStringLiteral("Redo"),
         {ctrlShift(Qt::Key_Z)},
         [active] {
             // Redo needs an operation beyond the current index. With three operations, index 2
             // gives 2 < 2 and is off, while index 1 gives 1 < 2 and is on; an empty history at
             // index -1 gives -1 < -1 and is off. The cast to a signed type comes before the
             // subtraction because an unsigned size of 0 minus 1 would wrap to a huge number.
             const DocumentPtr d = active();
             return d && d->undoStack().currentIndex() <
                             static_cast<std::int64_t>(d->undoStack().operations().size()) - 1;
         },
         withDocument([](Document& d) { d.redo(); }),
         {}},
        {ActionID::cut,
         QStringLiteral("Cut"),
         {ctrl(Qt::Key_X)},
         [=] { return layerWithTexture() && selection(); },
         withDocument([context](Document& d) { cutSelection(d, context()); }),
         {}},
        {ActionID::copy,
         QStringLiteral("Copy"),
         {ctrl(Qt::Key_C)},
         [=] { return layerWithTexture() && selection(); },
         withDocument([context](Document& d) { copySelection(d, context()); }),
         {}},
        {ActionID::paste,
         QStringLiteral("Paste"),
         {ctrl(Qt::Key_V)},
         [&state, document] { return document() && state.pixelClipboard().has_value(); },
         withDocument([context](Document& d) { pasteAsNewLayer(d, context()); }),
         {}},
        {ActionID::clear,
         QStringLiteral("Clear"),
         {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Delete)},
         layerWithTexture,
         withDocument([context](Document& d) { clear(d, context()); }),
         {}},
        {ActionID::freeTransform,
         QStringLiteral("Free Transform"),
         {ctrl(Qt::Key_T)},
         [selectedLayer] {
             // This asks for activeTexture() where Cut, Copy and Clear ask for texture(), so the
             // items need not be enabled together. Unlike those, it needs no selection.
             const std::shared_ptr<Layer> layer = selectedLayer();
             return layer && layer->activeTexture() != nullptr;
         },
         [] { postMenuNotification(notifications::freeTransform); },
         {}},

        {ActionID::zoomIn,
         QStringLiteral("Zoom In"),
         {ctrl(Qt::Key_Plus)},
         [active] {
             // The comparison leaves room for one more step: at kMaxZoomIndex the item is off, one
             // below it the item is still on.
             const DocumentPtr d = active();
             return d && d->zoomLevelIndex() <= Document::kMaxZoomIndex - 1;
         },
         [] { postMenuNotification(notifications::zoomIn); },
         {}},
        {ActionID::zoomOut,
         QStringLiteral("Zoom Out"),
         {ctrl(Qt::Key_Minus)},
         [active] {
             // The mirror of the Zoom In rule: index 1 can still go down to 0, and at 0 the item
             // is off.
             const DocumentPtr d = active();
             return d && d->zoomLevelIndex() >= 1;
         },
         [] { postMenuNotification(notifications::zoomOut); },
         {}},
        {ActionID::zoomActualSize,
         QStringLiteral("100%"),
         {ctrl(Qt::Key_1)},
         document,
         [] { postMenuNotification(notifications::zoomActualSize); },
         {}},
        {ActionID::zoomFitOnScreen,
         QStringLiteral("Fit on Screen"),
         {ctrl(Qt::Key_0)},
         document,
         [] { postMenuNotification(notifications::zoomFitOnScreen); },
         {}},
    };

    for (const auto& [id, mode] : {std::pair{ActionID::modeGrayscale8, ColorMode::grayscale8},
                                   std::pair{ActionID::modeGrayscale16, ColorMode::grayscale16},
                                   std::pair{ActionID::modeRGB8, ColorMode::rgb8},
                                   std::pair{ActionID::modeRGB16, ColorMode::rgb16}}) {
        // A plain copy for the lambdas below, since a structured binding cannot be captured by a
        // lambda before C++20.
        const ColorMode itemMode = mode;
        // These are the entries with a check rule, which is what makes their actions checkable. Qt
        // flips the mark of a checkable action before the trigger runs, so choosing the current
        // mode clears it for a moment; the early return leaves the document alone, and the refresh
        // after the command sets the mark again.
        entries_.push_back({id,
                            colorModeDisplayName(mode),
                            {},
                            document,
                            withDocument([context, reportFailure, itemMode](Document& d) {
                                // Choosing the mode that is already checked asks to clear the mark:
                                // ignored.
                                if (d.colorMode() == itemMode)
                                    return;
                                QString failure;
                                if (!changeColorMode(d, itemMode, context(), &failure))
                                    reportFailure(QStringLiteral("Failed to Change Color Mode"),
                                                  failure);
                            }),
                            [active, itemMode] {
                                const DocumentPtr d = active();
                                return d && d->colorMode() == itemMode;
                            }});
    }

    // Levels does not go through withDocument: it hands the active document to the window itself.
    // It reaches that window through AppActions::levelsWindow(), which also connects the window's
    // hidden signal to refresh, so taking the window straight from commands_ would leave the rules
    // stale after Cancel.
    const std::vector<ActionEntry> rest = {
        {ActionID::levels,
         QStringLiteral("Levels..."),
         {ctrl(Qt::Key_L)},
         [selectedLayer] { return selectedLayer() != nullptr; },
         [this, active] { levelsWindow().present(active()); },
         {}},
        {ActionID::invert,
         QStringLiteral("Invert"),
         {ctrl(Qt::Key_I)},
         [selectedLayer] { return selectedLayer() != nullptr; },
         withDocument([context](Document& d) { invert(d, context()); }),
         {}},
        {ActionID::canvasSize,
         QStringLiteral("Canvas Size..."),
         {},
         document,
         withDocument([&state, window](Document& d) {
             CanvasSizeDialog::run(d, state.gpuContext(), state.prompter(), window);
         }),
         {}},
        {ActionID::imageSize,
         QStringLiteral("Image Size..."),
         {},
         document,
         withDocument([&state, window](Document& d) {
             ImageSizeDialog::run(d, state.gpuContext(), state.prompter(), window);
         }),
         {}},
        {ActionID::crop,
         QStringLiteral("Crop"),
         {},
         selection,
         withDocument([context, reportFailure](Document& d) {
             // A false result with no message is dropped by reportFailure, so the user sees a
             // warning only when there is a reason to show.
             QString failure;
             if (!cropToSelection(d, context(), &failure))
                 reportFailure(QStringLiteral("Failed to Crop"), failure);
         }),
         {}},
        {ActionID::trim,
         QStringLiteral("Trim"),
         {ctrl(Qt::Key_Period)},
         document,
         withDocument([context, reportFailure](Document& d) {
             // There are three outcomes: true ends here, false with an empty message means there
             // was nothing to trim and beeps, and false with a message warns. After the beep the
             // code runs on into reportFailure, which ignores the empty message.
             QString failure;
             if (trim(d, context(), &failure))
                 return;
             if (failure.isEmpty())
                 QApplication::beep();  // nothing to trim
             reportFailure(QStringLiteral("Failed to Trim"), failure);
         }),
         {}},
        {ActionID::duplicate,
         QStringLiteral("Duplicate"),
         {ctrl(Qt::Key_J)},
         [active] {
             // Any selected node will do, folders included, unlike the layer rules above that go
             // through selectedLayer.
             const DocumentPtr d = active();
             return d && d->selectedLayer().has_value();
         },
         withDocument([context, reportFailure](Document& d) {
             // The rule tests selectedLayer(), but the command works from selectedNodeID(), so
             // that optional is checked here before it is dereferenced below.
             if (!d.selectedNodeID())
                 return;
             QString failure;
             if (!duplicateSelectedNode(d, *d.selectedNodeID(), context(), &failure))
                 reportFailure(QStringLiteral("Failed to Duplicate"), failure);
         }),
         {}},
        {ActionID::selectAll,
         QStringLiteral("All"),
         {ctrl(Qt::Key_A)},
         document,
         withDocument([context](Document& d) { selectAll(d, context()); }),
         {}},
        {ActionID::deselect,
         QStringLiteral("Deselect"),
         {ctrl(Qt::Key_D)},
         selection,
         withDocument([context](Document& d) { deselect(d, context()); }),
         {}},
        {ActionID::selectInverse,
         QStringLiteral("Inverse"),
         {ctrlShift(Qt::Key_I)},
         selection,
         withDocument([context](Document& d) { invertSelection(d, context()); }),
         {}},
        {ActionID::nextTab,
         QStringLiteral("Next Tab"),
         {QKeySequence(Qt::Key_Tab)},
         always,
         [] { postMenuNotification(notifications::cycleNextTab); },
         {}},
        {ActionID::previousTab,
         QStringLiteral("Previous Tab"),
         {QKeySequence(Qt::SHIFT | Qt::Key_Tab)},
         always,
         [] { postMenuNotification(notifications::cyclePreviousTab); },
         {}},
    };
    // Appended after the color modes, which completes the table. The order here does not decide
    // where items appear in the menus; AppActions::buildMenuBar lists them by id.
    entries_.insert(entries_.end(), rest.begin(), rest.end());
}

}  // namespace velvik
