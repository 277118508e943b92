/*
 * Builds the "Drag and Drop" child window, object name "Form6".
 */
#include "guides/Form6.h"

Form6::Form6(QWidget *parent) : ChildForm(QStringLiteral("Drag and Drop"), parent)
{
    setObjectName(QStringLiteral("Form6"));
}
