#pragma once
#include "window/main/ChildForm.h"

#include <QHash>
#include <functional>

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The rename setup window: the user sets the rename rules here while the main window is
// hidden, watching what they do to an example name, and returns with Continue or Cancel.
class Form2 : public ChildForm {
    Q_OBJECT
public:
    explicit Form2(QWidget *parent = nullptr);

    // Kept between uses; a close by the frame's control acts as Cancel.
    bool discardOnClose() const override { return false; }
    void Form_Unload() override;

    void Form2Init();
    void UDatDsp(const QString &exampleName);
    void FrmtF(QString &fileXNM, int cnx);
    // Takes the minimise and maximise controls off the frame around this window.
    void useFixedBorder();

    // --- option handlers (a person selecting the button runs them; code may call them)
    void OPSrYes_Click();
    void OPSrNo_Click();
    void OPNum_Click();
    void OPChr_Click();
    void OPBgCAP_Click();
    void OPSmCAP_Click();
    void OpSFR_Click();
    void OpSBK_Click();
    void OpSNrm_Click();
    void OPAdStYes_Click();
    void OPAdStNo_Click();
    void OPFrnt_Click();
    void OPBck_Click();
    void OPFExtYes_Click();
    void OPFExtNo_Click();
    void OPRmvYes_Click();
    void OPRmvNo_Click();
    void OPRFrnt_Click();
    void OPRBck_Click();
    void OPExCap_Click();
    void OPExSm_Click();
    void OPExNoCg_Click();

    void OPFRNo_Click();
    void OPFRYes_Click();
    void OPFRName_Click();
    void OPFRExt_Click();
    void OPDtNo_Click();
    void OPDtTaken_Click();
    void OPDtMod_Click();
    void OpDFR_Click();
    void OpDBK_Click();
    void OpDNrm_Click();

    // --- boxes and buttons
    void TextFind_Change();
    void TextReplace_Change();
    void TextDate_Change();
    void Text1_Change();
    void Text2_Change();
    void Text3_Change();
    void Text4_Change();
    void Text5_Change();
    void Combo1_Change();
    void Combo1_Click();
    void CmdCont_Click();
    void CmdCncl_Click();
    void mnuFrm2Contn_Click();
    void mnucncl_Click();

    // --- controls (their names are their objectNames)
    QGroupBox *Frame1; // Serialize
    QRadioButton *OPSrNo;
    QRadioButton *OPSrYes;
    QFrame *Frame6;
    QRadioButton *OPNum;
    QRadioButton *OPChr;
    QFrame *Frame8;
    QLineEdit *Text1;
    QLabel *Label7;
    QLabel *Label5;
    QFrame *Frame9;
    QLabel *Label9;
    QRadioButton *OPBgCAP;
    QRadioButton *OPSmCAP;
    QLineEdit *Text2;
    QLabel *Label12;
    QFrame *Frame14;
    QRadioButton *OpSFR;
    QRadioButton *OpSBK;
    QRadioButton *OpSNrm;

    QGroupBox *Frame2; // Add String
    QRadioButton *OPAdStNo;
    QRadioButton *OPAdStYes;
    QFrame *Frame7;
    QRadioButton *OPFrnt;
    QRadioButton *OPBck;
    QFrame *Frame10;
    QLineEdit *Text3;
    QFrame *Frame12;
    QLineEdit *Text4;

    QGroupBox *Frame3; // Change File Extension
    QRadioButton *OPFExtNo;
    QRadioButton *OPFExtYes;
    QLabel *Label22;
    QComboBox *Combo1;

    QGroupBox *Frame4; // Remove number of characters
    QRadioButton *OPRmvNo;
    QRadioButton *OPRmvYes;
    QFrame *Frame5;
    QRadioButton *OPRFrnt;
    QRadioButton *OPRBck;
    QLineEdit *Text5;

    QGroupBox *Frame11; // Change Letters
    QRadioButton *OPExCap;
    QRadioButton *OPExSm;
    QRadioButton *OPExNoCg;

    QGroupBox *FrameFR; // Find and Replace
    QRadioButton *OPFRNo;
    QRadioButton *OPFRYes;
    QFrame *FrameFRD;
    QLineEdit *TextFind;
    QLabel *LabelFindError;
    QLineEdit *TextReplace;
    QRadioButton *OPFRName;
    QRadioButton *OPFRExt;

    QGroupBox *FrameDT; // Date in Name
    QRadioButton *OPDtNo;
    QRadioButton *OPDtTaken;
    QRadioButton *OPDtMod;
    QFrame *FrameDTD;
    QLineEdit *TextDate;
    QLabel *LabelDateWarn;
    QRadioButton *OpDFR;
    QRadioButton *OpDBK;
    QRadioButton *OpDNrm;

    QLabel *Label18;
    QLabel *Label20;
    QLabel *Label21;
    QPushButton *CmdCont;
    QPushButton *CmdCncl;
    QAction *mnuFrm2Contn;
    QAction *mnucncl;

private:
    void buildLayout();
    void buildFindAndDate();
    void selectDatePlacement();
    // Continue only while the find expression can be used.
    void updateContinue();
    void buildMenus();
    void selectFromRules();
    QRadioButton *option(const char *name, const QString &caption, QWidget *parent,
                         std::function<void()> setField, void (Form2::*handler)());
    // Marks the button, unmarks the others of its group and sets its rule field.
    void select(QRadioButton *b);
    void reapplyPlacement();
    void ApplyGroupRule();
    void ShowRemoveGroup();
    void ShowLettersGroup();
    void HideRemoveAndLetters();

    QHash<QRadioButton *, std::function<void()>> m_setField;
};
