#pragma once
#include "window/reports/ReportModel.h"
#include "engine/run/RunEngine.h"
#include "engine/text/TextUtil.h"

// An entry's row of the result table, and of the preview's: position, source, destination, message.
inline ReportModel::Row resultRow(const EntryOutcome &o)
{
    ReportModel::Row row(ReportModel::kCells);
    row[0] = NumberText(o.index + 1);
    row[1] = o.folder;
    row[2] = o.name;
    row[3] = o.destFolder;
    row[4] = o.destName;
    row[5] = o.message;
    return row;
}
