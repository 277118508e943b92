#include "app/AppState.h"
#include "rename/RenameRules.h"

static RenameRules g_rules;

RenameRules &Rules() { return g_rules; }

void resetRenameRules() { g_rules = RenameRules(); }

void FrmtF(QString &, qint16)
{
    App().RemoveFailed = kOff;
}
