/*
 * Builds the child window titled "About This Program", object name "Form3".
 */
#include "guides/Form3.h"

Form3::Form3(QWidget *parent) : ChildForm(QStringLiteral("About This Program"), parent)
{
    setObjectName(QStringLiteral("Form3"));
}
