/*
 * A ChildForm subclass that adds only a constructor with an optional parent.
 */
#pragma once
#include "app/ChildForm.h"

class Form3 : public ChildForm {
    Q_OBJECT
public:
    explicit Form3(QWidget *parent = nullptr);
};
