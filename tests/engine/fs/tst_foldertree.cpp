#include "EngineSupport.h"

#include "engine/fs/FolderTree.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// "folder\name" of every entry, in order.
QStringList paths(const FolderTree &t)
{
    QStringList out;
    for (qsizetype i = 0; i < t.names.size(); ++i)
        out << t.folders[i] + QLatin1Char('\\') + t.names[i];
    return out;
}

// A small tree whose sorted order differs from the order of making and from plain ordering
// of code points (case folded, "B" between "a" and "c").
void makeTree(TestDrives &d)
{
    for (const char *p : {"c:\\t\\zeta.JPG", "c:\\t\\B.cr3", "c:\\t\\a.jpg", "c:\\t\\notes.txt", "c:\\t\\sub2\\x.jpg",
                          "c:\\t\\Sub1\\deep\\y.Jpg", "c:\\t\\Sub1\\b.txt", "c:\\t\\Sub1\\A.CR3", "c:\\t\\.hidden\\h.jpg"})
        d.makeFile(QString::fromLatin1(p));
    d.makeDir(QStringLiteral("c:\\t\\empty"));
}

} // namespace

class TestFolderTree : public QObject {
    Q_OBJECT
private slots:
    // Folder by folder: a folder's files as the file box sorts them, then each subfolder in
    // the folder box's order, wholly, before the next.
    void orderAndFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"c:\\t\\a.jpg",          "c:\\t\\B.cr3",         "c:\\t\\notes.txt",
                              "c:\\t\\zeta.JPG",       "c:\\t\\.hidden\\h.jpg", "c:\\t\\Sub1\\A.CR3",
                              "c:\\t\\Sub1\\b.txt",    "c:\\t\\Sub1\\deep\\y.Jpg", "c:\\t\\sub2\\x.jpg"};
        QTest::newRow("empty: all files") << "" << all;
        QTest::newRow("star dot star") << "*.*" << all;
        QTest::newRow("blanks and empty parts") << " ; ;" << all;
        QTest::newRow("two endings, any case") << "*.jpg;*.cr3"
                                               << QStringList{"c:\\t\\a.jpg",          "c:\\t\\B.cr3",
                                                              "c:\\t\\zeta.JPG",       "c:\\t\\.hidden\\h.jpg",
                                                              "c:\\t\\Sub1\\A.CR3",    "c:\\t\\Sub1\\deep\\y.Jpg",
                                                              "c:\\t\\sub2\\x.jpg"};
        QTest::newRow("wildcards inside") << "?.J*" << QStringList{"c:\\t\\a.jpg", "c:\\t\\.hidden\\h.jpg",
                                                                  "c:\\t\\Sub1\\deep\\y.Jpg", "c:\\t\\sub2\\x.jpg"};
        QTest::newRow("no match") << "*.png" << QStringList();
    }
    void orderAndFilter()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        TestDrives d;
        makeTree(d);
        const FolderTree t = FolderTree::walk(QStringLiteral("c:\\t"), NameFilter(filter));
        QCOMPARE(paths(t), expected);
        QCOMPARE(t.foldersWalked, 6);
        QCOMPARE(t.foldersUnreadable, 0);
        QVERIFY(!t.stopped);
    }

    // The drive's root is stored as "c:", as "Add to File List" stores it; names the file box
    // leaves out (a backslash, bytes that are not UTF-8) are left out here too.
    void rootAndUnwritableNames()
    {
        TestDrives d;
        d.makeFile(QStringLiteral("c:\\top.txt"));
        d.makeRawFile(QStringLiteral("c:\\f"), QByteArray("back\\slash.txt"));
        d.makeRawFile(QStringLiteral("c:\\f"), QByteArray("bad\xff.txt"));
        d.makeRawDir(QStringLiteral("c:\\f"), QByteArray("dir\\name"));
        d.makeFile(QStringLiteral("c:\\f\\ok.txt"));
        const FolderTree t = FolderTree::walk(QStringLiteral("c:\\"), NameFilter());
        QCOMPARE(paths(t), (QStringList{"c:\\top.txt", "c:\\f\\ok.txt"}));
        QCOMPARE(t.folders.first(), QStringLiteral("c:"));
    }

    // A link back up the tree is walked once: no endless walk, no file twice.
    void linkLoopWalkedOnce()
    {
        TestDrives d;
        d.makeFile(QStringLiteral("c:\\t\\a.txt"));
        d.makeFile(QStringLiteral("c:\\t\\s\\b.txt"));
        QVERIFY(QFile::link(d.host(QStringLiteral("c:\\t")), d.host(QStringLiteral("c:\\t\\s\\up"))));
        const FolderTree t = FolderTree::walk(QStringLiteral("c:\\t"), NameFilter());
        QCOMPARE(paths(t), (QStringList{"c:\\t\\a.txt", "c:\\t\\s\\b.txt"}));
    }

    // Stop keeps what was found before it, and those are the first entries of the whole walk.
    void stopKeepsWhatWasFound()
    {
        TestDrives d;
        makeTree(d);
        const QStringList whole = paths(FolderTree::walk(QStringLiteral("c:\\t"), NameFilter()));
        std::atomic<bool> stop{false};
        int seenFiles = -1;
        QString seenAt;
        const FolderTree t = FolderTree::walk(QStringLiteral("c:\\t"), NameFilter(), &stop,
                                              [&](int folders, int files, const QString &current) {
                                                  if (folders == 2) {
                                                      seenFiles = files;
                                                      seenAt = current;
                                                      stop = true;
                                                  }
                                              });
        QCOMPARE(seenFiles, 5);
        QCOMPARE(seenAt, QStringLiteral("c:\\t\\.hidden"));
        QVERIFY(t.stopped);
        QCOMPARE(paths(t), whole.mid(0, 5));
    }

    // A folder a person may not read is counted, and the rest is walked (run as a normal user:
    // root reads every folder).
    void unreadableFolderCounted()
    {
        TestDrives d;
        makeTree(d);
        QVERIFY(QFile::setPermissions(d.root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                         | QFileDevice::ReadOther | QFileDevice::ExeOther));
        QVERIFY(::chmod(QFile::encodeName(d.host(QStringLiteral("c:\\t\\Sub1"))).constData(), 0) == 0);
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
                                      || ::setresuid(65534, 65534, 65534) != 0))
                ::_exit(2);
            const FolderTree t = FolderTree::walk(QStringLiteral("c:\\t"), NameFilter());
            const QByteArray out = QByteArray::number(t.foldersUnreadable) + ' ' + paths(t).join(QLatin1Char('|')).toUtf8();
            const bool written = ::write(fds[1], out.constData(), size_t(out.size())) == out.size();
            ::_exit(written ? 0 : 3);
        }
        ::close(fds[1]);
        QByteArray got;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            got.append(buf, n);
        ::close(fds[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        ::chmod(QFile::encodeName(d.host(QStringLiteral("c:\\t\\Sub1"))).constData(), 0755);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(QString::fromUtf8(got), QStringLiteral("1 c:\\t\\a.jpg|c:\\t\\B.cr3|c:\\t\\notes.txt|c:\\t\\zeta.JPG|"
                                                        "c:\\t\\.hidden\\h.jpg|c:\\t\\sub2\\x.jpg"));
    }
};

QTEST_GUILESS_MAIN(TestFolderTree)
#include "tst_foldertree.moc"
