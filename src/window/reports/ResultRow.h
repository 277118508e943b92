#pragma once
#include "window/reports/ReportModel.h"
#include "engine/run/RunEngine.h"

// An entry's row of the result table, and of the preview's: position, source, destination, message.
inline ReportModel::Result resultRow(const EntryOutcome &o)
{
    return {o.index + 1, o.folder, o.name, o.destFolder, o.destName, o.message};
}
