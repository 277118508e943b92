#pragma once
#include <QByteArray>
#include <QtGlobal>

#include <thread>
#include <utility>
#include <vector>

// Work over a list split into shares, one per core: what a run does to every entry before its
// first copy is the wait a person sees.

// How many shares: one for a list shorter than least, else one per core, at most most.
inline int sharesFor(int n, int least, int most)
{
    return n < least ? 1 : qBound(1, int(std::thread::hardware_concurrency()), most);
}

// Calls work(share, from, to) for each of the shares of [0, n), the first on this thread and
// the others on threads of their own; returns when every share is done.
template <typename Work> void inShares(int n, int shares, Work &&work)
{
    std::vector<std::thread> helpers;
    for (int k = 1; k < shares; ++k)
        helpers.emplace_back(work, k, int(qint64(n) * k / shares), int(qint64(n) * (k + 1) / shares));
    work(0, 0, int(qint64(n) / shares));
    for (std::thread &t : helpers)
        t.join();
}

// The shares' texts, one after another. Each share is let go once it is copied: at a million
// entries the plan is some 100 MB, and the shares and the whole need not stand side by side.
inline QByteArray joined(std::vector<QByteArray> &&texts)
{
    qsizetype size = 0;
    for (const QByteArray &t : texts)
        size += t.size();
    QByteArray text;
    text.reserve(size);
    for (QByteArray &t : texts) {
        text += t;
        t = QByteArray();
    }
    return text;
}
