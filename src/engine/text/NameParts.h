#pragma once
#include <QString>

// A file name split at its last dot: Base followed by Extension gives the name back.
// The extension keeps its dot; it is empty when the name has no dot.
struct NameParts {
    QString Base;
    QString Extension;
};

NameParts SplitName(const QString &name);

// The base followed by newExt; a lone "." asks for a name without extension.
QString ChangeExt(const QString &name, const QString &newExt);

// text before or after the base; the extension stays last.
QString AddToName(const QString &name, const QString &text, bool atFront);

// Only the base changes case; the extension keeps its own.
QString ChangeCase(const QString &name, bool toCapital);

// Takes count characters off the front or end of the base. A count that would empty the
// base, or a negative one, leaves the name unchanged and sets *failed.
QString RemoveChars(const QString &name, int count, bool fromFront, bool *failed = nullptr);
