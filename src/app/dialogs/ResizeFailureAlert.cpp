/*
 * Words the warning for a failed resize and hands it to the prompter.
 */
#include "app/dialogs/ResizeFailureAlert.h"

#include "app/Prompter.h"

namespace velvik {

void showResizeFailureAlert(Prompter& prompter, const QString& actionTitle,
                            const QString& failureMessage) {
    QString text = QStringLiteral("The document was left unchanged.");
    // An empty message would otherwise leave a stray full stop at the front.
    if (!failureMessage.isEmpty())
        text = failureMessage + QStringLiteral(". ") + text;
    prompter.showWarning(actionTitle + QStringLiteral(" Failed"), text);
}

}  // namespace velvik
