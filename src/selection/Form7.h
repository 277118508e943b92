/*
 * Declares the path details child window, built only by its constructor.
 */
#pragma once
#include "app/ChildForm.h"

class Form7 : public ChildForm {
    Q_OBJECT
public:
    explicit Form7(QWidget *parent = nullptr);
};
