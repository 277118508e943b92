/*
 * A ChildForm subclass that adds only a constructor with an optional parent.
 */
#pragma once
#include "app/ChildForm.h"

class Form8 : public ChildForm {
    Q_OBJECT
public:
    explicit Form8(QWidget *parent = nullptr);
};
