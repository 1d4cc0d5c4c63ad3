/*
 * Gives the size dialogs one shared wording, both for the warning about unusable dimensions and
 * for a size shown with its unit.
 */
#include "app/dialogs/CanvasDimensions.h"

#include "app/Prompter.h"
#include "app/dialogs/StrictInteger.h"

namespace velvik {

void showInvalidDimensionsAlert(Prompter& prompter) {
    prompter.showWarning(kInvalidDimensionsTitle, kInvalidDimensionsText);
}

QString canvasSizeText(std::int64_t width, std::int64_t height) {
    return integerText(width) + QStringLiteral(" \u00D7 ") + integerText(height) +
           QStringLiteral(" px");
}

}  // namespace velvik
