/*
 * Edits file names by splitting them at their last dot, changing only the base and then
 * reattaching the extension.
 */
#include "engine/text/NameParts.h"

#include "engine/text/TextUtil.h"

NameParts SplitName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {name, QString()};
    // "a.tar.gz" gives "a.tar" and ".gz", while ".profile" gives an empty base.
    return {name.left(dot), name.mid(dot)};
}

QString ChangeExt(const QString &name, const QString &newExt)
{
    const NameParts p = SplitName(name);
    if (newExt == QLatin1String("."))
        return p.Base;
    return p.Base + newExt;
}

QString AddToName(const QString &name, const QString &text, bool atFront)
{
    const NameParts p = SplitName(name);
    return atFront ? text + p.Base + p.Extension : p.Base + text + p.Extension;
}

QString ChangeCase(const QString &name, bool toCapital)
{
    const NameParts p = SplitName(name);
    return (toCapital ? ToUpperAscii(p.Base) : ToLowerAscii(p.Base)) + p.Extension;
}

QString RemoveChars(const QString &name, int count, bool fromFront, bool *failed)
{
    const NameParts p = SplitName(name);
    const qsizetype length = p.Base.size();
    QString base = p.Base;
    bool bad = false;
    // A count equal to the base length also fails, since it would empty the base, while 0 leaves
    // the name as it is without failing. For example, "report.txt" with 2 taken from the front
    // gives "port.txt".
    if (count > 0 && count < length)
        base = fromFront ? p.Base.mid(count) : p.Base.left(length - count);
    else if (count != 0)
        bad = true;
    if (failed)
        *failed = bad;
    return base + p.Extension;
}
