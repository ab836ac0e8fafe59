/*
 * Saves through SafeFileWriter on a real file system and then checks what is left: contents,
 * inodes, link counts, owners, modes and directory entries. Whatever changes the process itself
 * (user, mounts, limits, signals, standard streams) happens in a child started by test::runForked,
 * directly or through asUser and onTmpfs. A failed EXPECT in a child would not reach the parent's
 * result, so children return a string that the parent compares. Tests that need several users make
 * their files as root, act as the saver in a child, and are skipped when not run as root.
 */
#include "engine/storage/SafeFileWriter.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/ForkedFunction.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;

namespace {

void writeRaw(const QString& path, const QByteArray& data)
{
    // Opening truncates an existing file but keeps its inode, owner, mode and hard links, so a
    // second name sees the new data too. The temporary stream is flushed and closed at the end of
    // the statement. Errors are not reported here; they show up in later reads.
    std::ofstream(path.toStdString(), std::ios::binary).write(data.constData(), data.size());
}

QByteArray readRaw(const QString& path)
{
    QFile file(path);
    // The placeholder keeps a missing file apart from an empty one: comparing with "" fails if the
    // file does not exist.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void save(const QString& path, QByteArrayView data)
{
    // Nothing is returned, so a failure reaches errorOf only as an exception out of the
    // constructor, write() or commit(). Tests that need a save to stop before commit() use the
    // writer directly instead.
    SafeFileWriter writer(path);
    writer.write(data);
    writer.commit();
}

struct stat statOf(const QString& path)
{
    // lstat describes a symbolic link itself, not its target, which the S_ISLNK checks rely on.
    // EXPECT is used because ASSERT cannot leave a function that returns a value; after a failure
    // the zeroed struct is returned.
    struct stat st {};
    EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// The bytes live in a temporary when callers chain constData(): the pointer is good until the end
// of that statement. Keep the QByteArray in a variable to use it longer, as the execl test does.
QByteArray nativeName(const QString& path) { return QFile::encodeName(path); }

// Runs body in a child as the given user (uid and gid alike).
test::ForkedResult asUser(uid_t uid, const std::function<std::string()>& body)
{
    return test::runForked([&] {
        // The group goes first: once the user ID is no longer root's, the process may not change
        // its group any more. Real, effective and saved IDs are all set, so body cannot switch
        // back to root.
        if (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)
            return std::string("cannot become user ") + std::to_string(uid);
        return body();
    });
}

// Runs body in a child with a tmpfs of the given size mounted on folder,
// seen by that child alone; its top is the user's own (a tmpfs is open to
// all by default).
test::ForkedResult onTmpfs(const QString& folder, const char* size, const std::function<std::string()>& body)
{
    return test::runForked([&] {
        const std::string options = std::string("mode=0700,size=") + size;
        // The order matters. The child first gets a mount namespace of its own, then makes all
        // mounts in it private, since with shared propagation the tmpfs would appear in the
        // parent's namespace as well. The || stops at the first failure, so errno belongs to that
        // step.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.c_str()) != 0)
            return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return body();
    });
}

// GoogleTest builds a new fixture for each test, so each starts with an empty folder of its own,
// deleted with the fixture. Loops over several cases inside one test share it and have to clean up
// between cases.
class SafeFileWriterTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QStringList entries() const
    {
        // Hidden shows leftover temporary files whose names begin with a dot; System shows FIFOs
        // and dangling links. The list comes sorted by name, so expected lists must be in that
        // order.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(SafeFileWriterTest, OpenDescriptorsAreWrittenThroughNotReplaced)
{
    // "--output /dev/stdout >> log": the shell's file is appended to, never
    // renamed over.
    const QString log = path("log");
    writeRaw(log, "kept\n");
    // O_APPEND is what the shell's >> uses: each write lands at the end, whatever offset the
    // descriptor has.
    const int fd = open(QFile::encodeName(log).constData(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    // Renaming a new file over the log would give the name another inode, so an unchanged number
    // shows that the log itself was written.
    const ino_t inode = statOf(log).st_ino;
    // Three names of one descriptor, the last by the process's own pid. Each save adds one "line",
    // which gives the three lines after "kept" expected below.
    for (const QString& name : {QString("/dev/fd/%1").arg(fd), QString("/proc/self/fd/%1").arg(fd),
                                QString("/proc/%1/fd/%2").arg(getpid()).arg(fd)})
        save(name, "line\n");
    close(fd);
    EXPECT_EQ(readRaw(log), "kept\nline\nline\nline\n");
    EXPECT_EQ(statOf(log).st_ino, inode);
    EXPECT_EQ(entries(), QStringList{"log"});
    // Descriptor 987 is taken not to be open, so the reason must be the one for a bad descriptor,
    // not that a file is missing.
    EXPECT_EQ(errorOf([] { save("/dev/fd/987", "x"); }), "Cannot create file \"/dev/fd/987\". Bad file descriptor");
}

TEST_F(SafeFileWriterTest, StandardOutputByNameIsTheProcessOwn)
{
    const QString log = path("out");
    writeRaw(log, "before\n");
    // A child is needed because dup2 replaces descriptor 1: in the test process, GoogleTest's own
    // output would go to the log from then on.
    const test::ForkedResult child = test::runForked([&] {
        const int fd = open(QFile::encodeName(log).constData(), O_WRONLY | O_APPEND);
        dup2(fd, 1);
        save("/dev/stdout", "after\n");
        return std::string();
    });
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_EQ(readRaw(log), "before\nafter\n");
    EXPECT_EQ(entries(), QStringList{"out"});
}

TEST_F(SafeFileWriterTest, HardLinksStayJoined)
{
    const QString a = path("a.txt"), b = path("b.txt");
    // The old text is longer than the new one on purpose. Writing in place without cutting the
    // file would leave "newuch longer old text".
    writeRaw(a, "a much longer old text");
    ASSERT_EQ(link(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()), 0);
    save(a, "new");
    EXPECT_EQ(readRaw(b), "new");
    // A rename over a.txt would have left b.txt with the old text, another inode and a link count
    // of 1.
    EXPECT_EQ(statOf(a).st_ino, statOf(b).st_ino);
    EXPECT_EQ(statOf(a).st_nlink, 2u);
    EXPECT_EQ(entries(), (QStringList{"a.txt", "b.txt"}));
}

TEST_F(SafeFileWriterTest, DanglingLinkGetsItsTargetCreated)
{
    const QString link = path("link.txt");
    // A relative target is resolved from the link's own folder, not from the working directory.
    // symlink() does not look at the target, so "sub" may be made afterwards.
    ASSERT_EQ(symlink("sub/target.txt", QFile::encodeName(link).constData()), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    save(link, "through the link");
    EXPECT_TRUE(S_ISLNK(statOf(link).st_mode));
    EXPECT_EQ(readRaw(path("sub/target.txt")), "through the link");
    // The target's folder is checked for leftovers too, as a temporary file could just as well
    // have been made there.
    EXPECT_EQ(QDir(path("sub")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"target.txt"});
}

TEST_F(SafeFileWriterTest, LongestLegalNamesSave)
{
    // 255 bytes is the usual limit for one name on Linux file systems. A temporary name made by
    // adding eight characters to the target's would fit neither length: 248 + 8 is already 256.
    for (int length : {248, 255}) {
        const QString name = QString(length - 4, 'n') + ".txt";
        save(path(name), "x");
        EXPECT_EQ(readRaw(path(name)), "x");
    }
    EXPECT_EQ(entries().size(), 2);
}

TEST_F(SafeFileWriterTest, ReplacedFileKeepsItsOwnerAndGroupButOnlyTheSaversMode)
{
    // Root saving over another user's file must not take it over, nor give
    // the new passwords to the group and others that user let in.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
        bool hardLinked; // written in place
        mode_t expected;
    };
    // With a foreign owner only the owner's bits are expected to stay, that is mode & 0700: 0666
    // gives 0600, 0444 gives 0400, and 04755 gives 0700, without the set-user-ID bit. Root's own
    // file keeps 0644 in full.
    const Case cases[] = {
        {"root's own file keeps its mode", 0, 0644, false, 0644},
        {"another user's file becomes owner-only", 65534, 0666, false, 0600},
        {"another user's group file becomes owner-only", 65534, 0640, false, 0600},
        {"another user's read-only file stays read-only", 65534, 0444, false, 0400},
        {"another user's set-user-ID file loses it", 65534, 04755, false, 0700},
        {"another user's hard-linked file, written in place", 65534, 0666, true, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString theirs = path("theirs.txt");
        writeRaw(theirs, "old");
        if (c.hardLinked) {
            ASSERT_EQ(link(nativeName(theirs).constData(), nativeName(path("link.txt")).constData()), 0);
        }
        // chown comes before chmod because a change of owner can clear the set-user-ID bit, and
        // the 04755 case would then test nothing.
        ASSERT_EQ(chown(nativeName(theirs).constData(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(nativeName(theirs).constData(), c.mode), 0);
        save(theirs, "new");
        const struct stat st = statOf(theirs);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.owner);
        // The mask keeps the permission, set-ID and sticky bits and drops the file type, which
        // st_mode holds as well.
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        EXPECT_EQ(readRaw(theirs), "new");
        // Two links mean the shared node was written in place and link.txt still names it. Without
        // a hard link the count is 1.
        EXPECT_EQ(st.st_nlink, c.hardLinked ? 2u : 1u);
        // Both names must go before the next case: writeRaw would reuse a file left here, with its
        // owner and its mode. Removing link.txt where none was made fails without effect.
        QFile::remove(theirs);
        QFile::remove(path("link.txt"));
    }
}

TEST_F(SafeFileWriterTest, FilesAndFoldersPlantedInSharedFoldersAreRefused)
{
    // In a sticky world-writable folder (/tmp) another user may leave a file
    // to receive the passwords, or a folder (or a link to one) for them to
    // go into: nothing there is used that belongs to neither the saver nor
    // the folder's owner.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as several users";
    // The kernel compares bare numbers, so these users need no accounts on the machine.
    constexpr uid_t root = 0, mallory = 4001, alice = 4002;
    // QTemporaryDir makes its folder for the owner alone. Without 0755 the other users could not
    // even reach "shared", and saves would fail for the wrong reason.
    ASSERT_EQ(chmod(nativeName(dir.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("shared"));
    ASSERT_EQ(chmod(nativeName(path("shared")).constData(), 01777), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("private"));
    ASSERT_EQ(chmod(nativeName(path("private")).constData(), 0700), 0);
    // Mallory's preparations, made as Mallory with umask 0.
    const auto plant = [&](const std::function<int()>& make) {
        // Mallory's nodes are made by a process that runs as her, so they get her as owner without
        // a chown. The child reports success as text, and any other output, such as an errno
        // message, fails the ASSERT below.
        const test::ForkedResult planted = asUser(mallory, [&] {
            // With an inherited mask the modes 0666 and 0777 would lose bits. The change ends with
            // the child.
            umask(0);
            return make() == 0 ? std::string("planted") : std::string(std::strerror(errno));
        });
        ASSERT_EQ(planted.output, "planted");
    };
    const auto file = [](const QString& name) {
        // The name is captured by value because the returned function runs after file() has
        // returned, when a reference to its argument would be dead.
        return [name] {
            // O_EXCL makes this fail if an earlier case left the name behind, rather than reuse a
            // file with another owner.
            const int fd = open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            return fd < 0 ? -1 : int(::write(fd, "old", 3) == 3) - 1 + close(fd);
        };
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
        uid_t saver;
        const char* target;  // under dir
        const char* blocked; // the name refused, or nullptr: saved
    };
    // The refused name is the foreign node that sits directly in the shared folder, not always the
    // last part of the path. For shared/d/pw.txt that is "d", although pw.txt inside it is
    // Mallory's too.
    const Case cases[] = {
        {"Mallory's file, root saves", [&] { plant(file(path("shared/pw.txt"))); }, root, "shared/pw.txt", "pw.txt"},
        {"Mallory's file, Alice saves", [&] { plant(file(path("shared/pw.txt"))); }, alice, "shared/pw.txt", "pw.txt"},
        {"Mallory's link to a private folder, root saves",
         [&] {
             // Root could enter the private folder through this link in spite of its 0700, so the
             // folder's mode would not stop the save.
             plant([&] {
                 return symlink(nativeName(path("private")).constData(), nativeName(path("shared/d")).constData());
             });
         },
         root, "shared/d/pw.txt", "d"},
        {"Mallory's folder with her file in it, root saves",
         [&] {
             plant([&] { return mkdir(nativeName(path("shared/d")).constData(), 0777); });
             plant(file(path("shared/d/pw.txt")));
         },
         root, "shared/d/pw.txt", "d"},
        {"Mallory's folder reached through the saver's link",
         [&] {
             plant([&] { return mkdir(nativeName(path("shared/d")).constData(), 0777); });
             // This link is root's and lies outside the shared folder, so the link itself is no
             // reason to refuse. Its target leads through Mallory's "d", so names met while
             // following a link have to be checked as well.
             ASSERT_EQ(symlink("shared/d/pw.txt", nativeName(path("mine")).constData()), 0);
         },
         root, "mine", "d"},
        {"root's own file in the shared folder", [&] { writeRaw(path("shared/pw.txt"), "old"); }, root, "shared/pw.txt",
         nullptr},
        {"Alice's own folder, Alice saves",
         [&] {
             ASSERT_TRUE(QDir(dir.path()).mkdir("shared/d"));
             // Made by root and then handed over, so the folder belongs to the saver and the
             // sticky folder around it is no obstacle.
             ASSERT_EQ(chown(nativeName(path("shared/d")).constData(), alice, alice), 0);
         },
         alice, "shared/d/pw.txt", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const QString target = path(c.target);
        // errorOf runs inside the child, since an exception cannot cross to the parent. Its text,
        // or "no error", comes back as the child's output.
        const test::ForkedResult child = asUser(c.saver, [&] { return errorOf([&] { save(target, "passwords"); }); });
        if (!c.blocked) {
            EXPECT_EQ(child.output, "no error");
            EXPECT_EQ(readRaw(target), "passwords");
        } else {
            EXPECT_EQ(child.output, "Cannot create file \"" + target.toStdString() + "\". Permission denied: \"" +
                                        c.blocked + "\" belongs to another user, in a folder anyone may write to");
            // Read as root, so permissions do not hide the contents. A target that was not created
            // reads as "(unreadable)" and passes as well.
            EXPECT_NE(readRaw(target), "passwords");
            // This is where the text would have landed had Mallory's link to the private folder
            // been followed.
            EXPECT_FALSE(QFile::exists(path("private/pw.txt")));
        }
        // The order counts: the file inside "d" goes before "d", as rmdir takes only empty
        // folders. QFile::remove deletes a link itself and fails on a real folder, which is then
        // left to rmdir. Names the case did not make fail without effect.
        for (const char* name : {"shared/d/pw.txt", "shared/d", "shared/pw.txt", "mine", "private/pw.txt"})
            if (!QFile::remove(path(name)))
                QDir(dir.path()).rmdir(name);
        // Anything still here was left by the writer, for instance a temporary file from a refused
        // save.
        EXPECT_TRUE(
            QDir(path("shared")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }
}

TEST_F(SafeFileWriterTest, HardLinksInFoldersOpenToAllAreNeverWrittenThrough)
{
    // With fs.protected_hardlinks off, anyone may give any file a second name
    // in /tmp: writing that name in place would put the passwords into root's
    // own file. The links are made here by root, who may whatever the
    // setting: the node is the same as the one another user's link() makes.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as several users";
    constexpr uid_t root = 0, mallory = 4001, alice = 4002;
    ASSERT_EQ(chmod(nativeName(dir.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("private"));
    const QString victim = path("private/secret.conf"), planted = path("shared/hl");
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner, fileOwner, saver;
        bool symbolic; // the second name is of a symbolic link to the file
        bool refused;
    };
    // A case is refused exactly where fileOwner differs from saver. That the file belongs to the
    // folder's owner does not help the fifth one. Where the saver owns the file, the save succeeds
    // but must give the name a new file.
    const Case cases[] = {
        {"root's file linked into a sticky folder, root saves", 01777, root, root, root, false, false},
        {"root's file in a folder Mallory owns, root saves", 01777, mallory, root, root, false, false},
        {"Alice's file in a folder without the sticky bit", 0777, root, alice, alice, false, false},
        {"root's link to the file, linked into the folder", 01777, root, root, root, true, false},
        {"the folder owner's file, Alice saves", 01777, mallory, mallory, alice, false, true},
        {"another user's file, folder without the sticky bit", 0777, root, mallory, alice, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Owner and mode of the folder differ from case to case, so it is made anew each time and
        // removed at the end.
        ASSERT_TRUE(QDir(dir.path()).mkdir("shared"));
        ASSERT_EQ(chown(nativeName(path("shared")).constData(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(chmod(nativeName(path("shared")).constData(), c.folderMode), 0);
        writeRaw(victim, "precious");
        ASSERT_EQ(chown(nativeName(victim).constData(), c.fileOwner, c.fileOwner), 0);
        // With 0666 the file's own mode stops no saver, so a refusal cannot be put down to it.
        ASSERT_EQ(chmod(nativeName(victim).constData(), 0666), 0);
        // This is the node that gets the second name: the file, or a symbolic link to it. On Linux
        // link() does not follow a symbolic link, so in that case "hl" becomes another name of the
        // link itself.
        const QString linked = c.symbolic ? path("private/link") : victim;
        if (c.symbolic) {
            ASSERT_EQ(symlink(nativeName(victim).constData(), nativeName(linked).constData()), 0);
        }
        ASSERT_EQ(link(nativeName(linked).constData(), nativeName(planted).constData()), 0);

        const test::ForkedResult child = asUser(c.saver, [&] { return errorOf([&] { save(planted, "passwords"); }); });
        // Holds whether the save is refused or not: the text behind the other name must not
        // change.
        EXPECT_EQ(readRaw(victim), "precious");
        if (c.refused) {
            EXPECT_EQ(child.output, "Cannot create file \"" + planted.toStdString() +
                                        "\". Permission denied: \"hl\" belongs to another user, in a folder "
                                        "anyone may write to");
            // After a refusal the planted name still leads to the same node, so it was not
            // replaced either.
            EXPECT_EQ(statOf(planted).st_ino, statOf(linked).st_ino);
        } else {
            EXPECT_EQ(child.output, "no error");
            EXPECT_EQ(readRaw(planted), "passwords");
            // After a successful save "hl" is a regular file with an inode of its own, owned by
            // the saver, and the old node is back to one link: the name was replaced, not written
            // through.
            const struct stat saved = statOf(planted), kept = statOf(linked);
            EXPECT_TRUE(S_ISREG(saved.st_mode));
            EXPECT_NE(saved.st_ino, kept.st_ino);
            EXPECT_EQ(kept.st_nlink, 1u);
            EXPECT_EQ(saved.st_uid, c.saver);
            // The replaced file's 0666 carries over to the new one. Where the name was a symbolic
            // link the new file is expected to be open to its owner alone.
            EXPECT_EQ(saved.st_mode & 07777, c.symbolic ? 0600u : 0666u);
        }
        EXPECT_EQ(QDir(path("shared")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"hl"});
        for (const QString& name : {planted, victim, path("private/link")})
            QFile::remove(name);
        ASSERT_TRUE(QDir(dir.path()).rmdir("shared"));
    }
}

TEST_F(SafeFileWriterTest, FifoWithoutReaderFailsAtOnce)
{
    const QString fifo = path("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // An ordinary open for writing blocks until a reader comes, and the test would hang. "No such
    // device or address" is ENXIO, which a non-blocking open gives at once.
    EXPECT_EQ(errorOf([&] { save(fifo, "x"); }),
              "Cannot create file \"" + fifo.toStdString() + "\". No such device or address");
}

TEST_F(SafeFileWriterTest, InterruptedSaveLeavesNoTemporaryFile)
{
    // The temporary file holds plaintext: whatever ends the process, bar
    // SIGKILL, removes it first and then ends it as it would have ended.
    struct Case {
        const char* name;
        int signal; // 0: exit() while the writer is open
        std::function<void()> end;
    };
    // Captured by value, since the returned function runs long after raising() has returned.
    const auto raising = [](int signal) { return [signal] { std::raise(signal); }; };
    // Each signal listed ends a process by default, so "went on" must not be reached. SIGALRM
    // arrives from a timer while the child waits in pause(); the last two entries end the child
    // through library calls instead of raise().
    const Case cases[] = {
        {"SIGINT", SIGINT, raising(SIGINT)},
        {"SIGTERM", SIGTERM, raising(SIGTERM)},
        {"SIGHUP", SIGHUP, raising(SIGHUP)},
        {"SIGQUIT", SIGQUIT, raising(SIGQUIT)},
        {"SIGUSR1", SIGUSR1, raising(SIGUSR1)},
        {"SIGUSR2", SIGUSR2, raising(SIGUSR2)},
        {"SIGALRM", SIGALRM, [] { alarm(1), pause(); }},
        {"SIGPIPE", SIGPIPE, raising(SIGPIPE)},
        {"SIGXCPU", SIGXCPU, raising(SIGXCPU)},
        {"SIGVTALRM", SIGVTALRM, raising(SIGVTALRM)},
        {"SIGPROF", SIGPROF, raising(SIGPROF)},
        {"SIGRTMIN", SIGRTMIN, raising(SIGRTMIN)},
        {"abort", SIGABRT, [] { std::abort(); }},
        {"exit", 0, [] { std::exit(7); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path("list.txt");
        writeRaw(target, "old");
        const test::ForkedResult child = test::runForked([&] {
            // SIGQUIT, SIGABRT and SIGXCPU dump core by default. A core file would take time and
            // disk space and could hold the very text the test wants gone.
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            SafeFileWriter writer(target);
            writer.write("secret passwords");
            // Neither a fatal signal nor std::exit() unwinds the stack, so the writer's destructor
            // does not run here. The removal checked below has to happen without it.
            c.end();
            return std::string("went on");
        });
        EXPECT_EQ(child.signal, c.signal);
        // A child ended by a signal has exit code -1. For the exit case the signal is 0 and the 7
        // given to std::exit() must come through unchanged.
        EXPECT_EQ(child.exitCode, c.signal ? -1 : 7);
        EXPECT_EQ(entries(), QStringList{"list.txt"});
        EXPECT_EQ(readRaw(target), "old");
    }
}

TEST_F(SafeFileWriterTest, KillNineLeavesNoPlaintextBehind)
{
    // SIGKILL cannot be caught: the new text waits in a file without a name
    // until it is complete.
    struct Case {
        const char* name;
        const char* existing; // the old file, or nullptr
        bool hardLinked;
    };
    const Case cases[] = {
        {"a new file", nullptr, false},
        {"a replaced file", "old", false},
        {"a hard-linked file, written in place", "old", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path("list.txt");
        QStringList before;
        if (c.existing) {
            writeRaw(target, c.existing);
            before << "list.txt";
        }
        if (c.hardLinked) {
            ASSERT_EQ(link(nativeName(target).constData(), nativeName(path("b.txt")).constData()), 0);
            // Put in front because entries() is sorted: "b.txt" comes before "list.txt".
            before.prepend("b.txt");
        }
        const test::ForkedResult child = test::runForked([&] {
            SafeFileWriter writer(target);
            // 1 << 20 is 1 MiB. The kill follows before commit(), so the folder must look as it
            // did before the save: empty for a new file, otherwise just the old names with the old
            // text.
            writer.write(QByteArray(1 << 20, 'p'));
            std::raise(SIGKILL);
            return std::string("went on");
        });
        EXPECT_EQ(child.signal, SIGKILL);
        EXPECT_EQ(entries(), before);
        if (c.existing) {
            EXPECT_EQ(readRaw(target), c.existing);
        }
        for (const QString& name : entries())
            QFile::remove(path(name));
    }
}

TEST_F(SafeFileWriterTest, FileSizeLimitEndsTheSaveWithoutLeavingPlaintext)
{
    // ulimit -f: the write that crosses the limit raises SIGXFSZ.
    const QString target = path("list.txt");
    writeRaw(target, "old");
    const test::ForkedResult child = test::runForked([&] {
        // SIGXFSZ dumps core by default as well.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // The limit is 65536 bytes and the write below brings 131072, twice as much. It is set in
        // the child alone, so the parent can still write and read as it likes.
        const rlimit small{1 << 16, 1 << 16};
        setrlimit(RLIMIT_FSIZE, &small);
        SafeFileWriter writer(target);
        writer.write(QByteArray(1 << 17, 'p'));
        return std::string("went on");
    });
    EXPECT_EQ(child.signal, SIGXFSZ);
    EXPECT_EQ(entries(), QStringList{"list.txt"});
    EXPECT_EQ(readRaw(target), "old");
}

TEST_F(SafeFileWriterTest, IgnoredSignalsStayIgnored)
{
    // nohup, trap '' INT: the save goes on as if nothing had come. Ignored
    // before the process starts, so in a program of its own.
    const QString target = path("list.txt");
    const test::ForkedResult child = test::runForked([&] {
        // execl resets handlers to the default but keeps ignored signals ignored. Setting them
        // here and then starting a program gives it the state nohup would.
        std::signal(SIGHUP, SIG_IGN);
        std::signal(SIGINT, SIG_IGN);
        // The helper's standard output goes to a file, so the parent can check that it printed
        // nothing. This is also why "out" is among the expected entries.
        const int out = open(nativeName(path("out")).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        // These strings and the name are variables because execl takes bare pointers into them,
        // which must be good at the time of the call.
        const std::string hup = std::to_string(SIGHUP), interrupt = std::to_string(SIGINT);
        const QByteArray name = nativeName(target);
        // The helper gets the target's name and the two signal numbers as arguments. execl returns
        // only when it fails, so the line after it is reached only then.
        execl(QV_SAVE_HELPER, QV_SAVE_HELPER, name.constData(), hup.c_str(), interrupt.c_str(), nullptr);
        return std::string("cannot run the helper");
    });
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_EQ(readRaw(path("out")), "");
    EXPECT_EQ(readRaw(target), "new");
    EXPECT_EQ(entries(), (QStringList{"list.txt", "out"}));
}

TEST_F(SafeFileWriterTest, EarlierSignalHandlersStillRun)
{
    // A handler is a plain function and cannot capture, hence static; volatile sig_atomic_t is the
    // type a handler may write. The child changes its own copy, so the result has to come back as
    // text.
    static volatile sig_atomic_t handled = 0;
    const QString target = path("list.txt");
    const test::ForkedResult child = test::runForked([&] {
        // Installed before the writer is made, so the writer meets a handler that is already
        // there. It returns without ending the process, so the child must get past raise() to
        // report.
        std::signal(SIGTERM, [](int) { handled = 1; });
        SafeFileWriter writer(target);
        writer.write("secret");
        std::raise(SIGTERM);
        return std::string(handled ? "handled" : "not handled");
    });
    EXPECT_EQ(child.output, "handled");
    // Without a commit() list.txt must not appear, and no temporary file may be left.
    EXPECT_EQ(entries(), QStringList{});
}

TEST_F(SafeFileWriterTest, StandardStreamsByAnySpellingAreWrittenThrough)
{
    // The shell's ">> log" must keep appending however the stream is named,
    // the log's own name included.
    const QString log = path("log"), errors = path("errors");
    writeRaw(log, "kept\n");
    writeRaw(errors, "kept\n");
    ASSERT_EQ(symlink("/dev/stdout", nativeName(path("out-link")).constData()), 0);
    // Six ways to reach descriptor 1. The last is the log's plain name, which says nothing of a
    // stream: only the file behind it is the same as the one descriptor 1 has open.
    const QStringList toOut = {"//dev/stdout",   "/dev/./stdout",         "/dev/../dev/stdout",
                               path("out-link"), "/proc/self/fd/../fd/1", log};
    const QStringList toErrors = {"//dev/stderr", "/dev/fd/../fd/2", errors};
    const ino_t logInode = statOf(log).st_ino, errorsInode = statOf(errors).st_ino;
    const test::ForkedResult child = test::runForked([&] {
        dup2(open(nativeName(log).constData(), O_WRONLY | O_APPEND), 1);
        dup2(open(nativeName(errors).constData(), O_WRONLY | O_APPEND), 2);
        std::string failures;
        // Each save writes its own spelling as a line, so the logs show which names got through
        // and in what order. Errors are collected and returned, since standard output and standard
        // error now lead to the logs.
        for (const QString& name : toOut + toErrors)
            if (const std::string error = errorOf([&] { save(name, name.toUtf8() + '\n'); }); error != "no error")
                failures += error + '\n';
        return failures;
    });
    EXPECT_EQ(child.output, "");
    EXPECT_EQ(readRaw(log), "kept\n" + toOut.join('\n').toUtf8() + '\n');
    EXPECT_EQ(readRaw(errors), "kept\n" + toErrors.join('\n').toUtf8() + '\n');
    EXPECT_EQ(statOf(log).st_ino, logInode);
    EXPECT_EQ(statOf(errors).st_ino, errorsInode);
    EXPECT_EQ(entries(), (QStringList{"errors", "log", "out-link"}));
}

TEST_F(SafeFileWriterTest, LinksPlantedInSharedFoldersAreNotFollowed)
{
    // In a sticky world-writable folder (/tmp) a link is followed only when
    // it is the saver's own or the folder owner's, as the kernel would do.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as several users";
    constexpr uid_t root = 0, mallory = 4001, alice = 4002;
    ASSERT_EQ(chmod(nativeName(dir.path()).constData(), 0755), 0);
    // The mode is set by chmod because the one mkdir gives depends on the umask.
    const auto makeFolder = [&](const QString& name, mode_t mode, uid_t owner) {
        ASSERT_TRUE(QDir(dir.path()).mkdir(name));
        ASSERT_EQ(chmod(nativeName(path(name)).constData(), mode), 0);
        ASSERT_EQ(chown(nativeName(path(name)).constData(), owner, owner), 0);
    };
    makeFolder("shared", 01777, root);
    makeFolder("root", 0700, root);
    makeFolder("alice", 0700, alice);
    struct Case {
        const char* name;
        uid_t linkOwner;
        uid_t saver;
        const char* pointsTo; // in the folder of that name, under dir
        bool followed;
    };
    const Case cases[] = {
        {"mallory's link to root's file, root saves", mallory, root, "root/secret.conf", false},
        {"mallory's dangling link, root saves", mallory, root, "root/new.conf", false},
        {"mallory's link to alice's file, alice saves", mallory, alice, "alice/.bashrc", false},
        {"alice's own link, alice saves", alice, alice, "alice/.bashrc", true},
        {"the folder owner's link, alice saves", root, alice, "alice/.bashrc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString victim = path(c.pointsTo);
        // Only the target ending in "new.conf" is not created, which leaves the planted link
        // dangling. Following it would make a new file in root's folder.
        const bool existed = !QString(c.pointsTo).endsWith("new.conf");
        if (existed) {
            writeRaw(victim, "precious");
            // The target belongs to the saver, who could write it directly, so a refusal can only
            // be about the link.
            ASSERT_EQ(chown(nativeName(victim).constData(), c.saver, c.saver), 0);
        }
        const QString planted = path("shared/Passwords.txt");
        ASSERT_EQ(symlink(nativeName(victim).constData(), nativeName(planted).constData()), 0);
        // lchown changes the owner of the link itself. chown would follow it, give away the
        // target, and fail on the dangling one.
        ASSERT_EQ(lchown(nativeName(planted).constData(), c.linkOwner, c.linkOwner), 0);

        const test::ForkedResult child = asUser(c.saver, [&] { return errorOf([&] { save(planted, "passwords"); }); });
        if (c.followed) {
            EXPECT_EQ(child.output, "no error");
            EXPECT_EQ(readRaw(victim), "passwords");
        } else {
            EXPECT_EQ(child.output, "Cannot create file \"" + planted.toStdString() +
                                        "\". Permission denied: \"Passwords.txt\" belongs to another user, in a "
                                        "folder anyone may write to");
            // A refused save must neither create the missing target nor remove an existing one.
            EXPECT_EQ(QFile::exists(victim), existed);
            if (existed) {
                EXPECT_EQ(readRaw(victim), "precious");
            }
        }
        // The link stays in either outcome: when it is followed, the new text goes to the target
        // and does not take the link's place.
        EXPECT_TRUE(S_ISLNK(statOf(planted).st_mode));
        EXPECT_EQ(QDir(path("shared")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"Passwords.txt"});
        QFile::remove(planted);
        QFile::remove(victim);
    }
}

TEST_F(SafeFileWriterTest, WritableFileInAFolderThatIsNotIsSavedInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "root writes any folder; needs root to act as another user";
    constexpr uid_t user = 4003;
    ASSERT_EQ(chmod(nativeName(dir.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    const QString file = path("locked/list.txt");
    // Longer than the new list, so a save in place that did not cut the file would leave the old
    // tail after "new list".
    writeRaw(file, "an old list, longer than the new one");
    ASSERT_EQ(chown(nativeName(file).constData(), user, user), 0);
    ASSERT_EQ(chmod(nativeName(file).constData(), 0600), 0);
    // The file belongs to the user, the folder to root without write permission for anyone else.
    // The user can therefore neither make a temporary file there nor rename one over the list,
    // which leaves writing in place.
    ASSERT_EQ(chmod(nativeName(path("locked")).constData(), 0555), 0);
    const ino_t inode = statOf(file).st_ino;
    const test::ForkedResult child = asUser(user, [&] { return errorOf([&] { save(file, "new list"); }); });
    EXPECT_EQ(child.output, "no error");
    EXPECT_EQ(readRaw(file), "new list");
    EXPECT_EQ(statOf(file).st_ino, inode);
    EXPECT_EQ(QDir(path("locked")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"list.txt"});
    chmod(nativeName(path("locked")).constData(), 0755);
}

TEST_F(SafeFileWriterTest, NamesAreSavedUnderTheirOwnBytes)
{
    // Not UTF-8: no round trip through a QString may turn the name into U+FFFD.
    const std::string name = nativeName(dir.path()).toStdString() + "/list\xff\xfe.txt";
    // The braces are needed: with parentheses this line would declare a function. The
    // std::filesystem::path carries the bytes to the writer as they are.
    SafeFileWriter writer{std::filesystem::path(name)};
    writer.write("x");
    writer.commit();
    std::vector<std::string> names;
    // entries() returns QStrings, which could not show these bytes faithfully, so the folder is
    // read through std::filesystem.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path().toStdString()))
        names.push_back(entry.path().native());
    EXPECT_EQ(names, std::vector<std::string>{name});
}

TEST_F(SafeFileWriterTest, HardLinkedFileSurvivesAFullDisk)
{
    // A hard-linked list is written in place; running out of room must leave
    // it whole under both names, and nothing else behind.
    struct Case {
        const char* name;
        qsizetype oldSize, newSize;
        const char* error;
    };
    // In KiB, with 1024 available: 1200 alone is too much. In the second case old and new take 300
    // + 420 = 720, but growing the list by 120 with a copy of the old one (300) kept beside it
    // would need 1140.
    const Case cases[] = {
        // 1 MB of room: the new text itself does not fit.
        {"no room for the new text", 880 << 10, 1200 << 10, "No space left on device"},
        // It fits beside the old one, but the file cannot grow to its size.
        {"no room to grow", 300 << 10, 420 << 10, "No space left on device"},
    };
    const QString disk = path("disk");
    ASSERT_TRUE(QDir(dir.path()).mkdir("disk"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tmpfs exists only for the child, and the parent sees an empty folder in its place.
        // So the checks run in the child and add their findings to the error text, which must
        // equal the bare message at the end.
        const test::ForkedResult child = onTmpfs(disk, "1m", [&] {
            const QString a = disk + "/a.txt", b = disk + "/b.txt";
            const QByteArray old(c.oldSize, 'o');
            writeRaw(a, old);
            if (link(nativeName(a).constData(), nativeName(b).constData()) != 0)
                return std::string("cannot link");
            struct stat before {};
            // Taken after link(), because a new link changes the inode's ctime.
            stat(nativeName(a).constData(), &before);
            std::string out = errorOf([&] { save(a, QByteArray(c.newSize, 'n')); });
            if (readRaw(a) != old || readRaw(b) != old)
                out += "; the old list is lost";
            // Room is made before the first byte is overwritten: the file was
            // never touched, not merely put back.
            struct stat after {};
            stat(nativeName(a).constData(), &after);
            // Contents alone would not show a file that was overwritten and then restored. Its
            // ctime would, as no program can set that back to a chosen value.
            if (after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
                after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
                out += "; the linked file was written";
            const QStringList left = QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            if (left != QStringList{"a.txt", "b.txt"})
                out += "; left: " + left.join(' ').toStdString();
            return out;
        });
        EXPECT_EQ(child.output, "Cannot create file \"" + (disk + "/a.txt").toStdString() + "\". " + c.error);
    }
}

TEST_F(SafeFileWriterTest, HardLinkedFileSurvivesAFileSizeLimit)
{
    const QString a = path("a.txt"), b = path("b.txt");
    const QByteArray old(100 << 10, 'o');
    writeRaw(a, old);
    ASSERT_EQ(link(nativeName(a).constData(), nativeName(b).constData()), 0);
    const test::ForkedResult child = test::runForked([&] {
        // By default the signal would end the child. With it ignored, a write past the limit fails
        // with EFBIG, "File too large", which the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 300 KiB lies between the old list (100) and the new one (1200), so a copy of the old one
        // would fit under the limit but the new text does not.
        const rlimit limit{300 << 10, 300 << 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        return errorOf([&] { save(a, QByteArray(1200 << 10, 'n')); });
    });
    EXPECT_EQ(child.output, "Cannot create file \"" + a.toStdString() + "\". File too large");
    EXPECT_EQ(readRaw(a), old);
    EXPECT_EQ(readRaw(b), old);
    EXPECT_EQ(entries(), (QStringList{"a.txt", "b.txt"}));
}

TEST_F(SafeFileWriterTest, KillDuringAnInPlaceSaveLeavesTheOldListFindable)
{
    // kill -9 can land anywhere: afterwards the linked list is whole (old or
    // new), or a copy of the old one lies beside it. The kills are spread
    // over the time a save takes from two starting points, its writing and
    // its commit (on a tmpfs, where syncing costs nothing).
    const QString disk = path("disk");
    ASSERT_TRUE(QDir(dir.path()).mkdir("disk"));
    const test::ForkedResult child = onTmpfs(disk, "64m", [&] {
        const QString a = disk + "/a.txt", b = disk + "/b.txt";
        const QByteArray old(4 << 20, 'o'), fresh(4 << 20, 'n');
        const auto left = [&] { return QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };
        // Starts a save and returns when it reaches the starting point;
        // *killAfter < 0 lets it finish and measures how long that took.
        const auto run = [&](bool fromCommit, long long& microseconds) {
            // A killed run may leave a temporary file or a cut list. Each run starts from an empty
            // folder and a fresh linked pair, so a copy found later belongs to that run.
            for (const QString& name : left())
                QFile::remove(disk + '/' + name);
            writeRaw(a, old);
            if (link(nativeName(a).constData(), nativeName(b).constData()) != 0)
                return false;
            // The child sends one byte through this pipe when it reaches the starting point, so
            // the time needed for fork() and, for a commit, for write() is not part of the delay.
            int ready[2];
            if (pipe(ready) != 0)
                return false;
            const pid_t pid = fork();
            if (pid == 0) {
                SafeFileWriter writer(a);
                if (!fromCommit)
                    (void)!::write(ready[1], "s", 1);
                writer.write(fresh);
                if (fromCommit)
                    (void)!::write(ready[1], "s", 1);
                writer.commit();
                // _exit() skips the exit handlers and destructors this process inherited from the
                // test program by fork().
                _exit(0);
            }
            char c;
            (void)!read(ready[0], &c, 1);
            close(ready[0]);
            close(ready[1]);
            // Started after the child's byte has arrived, so the measured time and the kill delays
            // count from the same point.
            const auto start = std::chrono::steady_clock::now();
            if (microseconds >= 0) {
                usleep(useconds_t(microseconds));
                // The child may be done already. Until waitpid() collects it the pid stays taken,
                // so the signal cannot hit another process.
                kill(pid, SIGKILL);
            }
            waitpid(pid, nullptr, 0);
            if (microseconds < 0)
                microseconds =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                        .count();
            return true;
        };
        int cutWithCopy = 0;
        for (bool fromCommit : {false, true}) {
            // A negative value makes the first run a measurement: it finishes undisturbed and
            // stores its time here. It also shows that a save works at all before any kill is
            // tried.
            long long duration = -1;
            if (!run(fromCommit, duration) || readRaw(a) != fresh)
                return std::string("an uninterrupted save failed");
            constexpr int kKills = 16;
            for (int k = 0; k < kKills; ++k) {
                // Spreads the kills evenly: a save of 8000 µs is cut after 0, 500, 1000 and so on
                // up to 7500 µs. It is a variable because run() takes a reference; values from 0
                // up are left unchanged.
                long long delay = duration * k / kKills;
                if (!run(fromCommit, delay))
                    return std::string("cannot set up");
                const QByteArray now = readRaw(a);
                // Both names share one inode, so they must read alike even when the list is cut. A
                // difference would mean the save had split them.
                if (readRaw(b) != now)
                    return std::string("the two names differ");
                // A whole list, old or new, needs no copy. Only a mixture or a shortened list goes
                // on to the search.
                if (now == old || now == fresh)
                    continue;
                bool copyFound = false;
                // The copy must hold the complete old list: a half-written one does not count.
                for (const QString& name : left())
                    copyFound = copyFound || (name.startsWith(".qv") && readRaw(disk + '/' + name) == old);
                if (!copyFound)
                    return "killed " + std::to_string(delay) + " µs after " + (fromCommit ? "commit()" : "write()") +
                           ": the list is cut and no copy of the old one is left";
                ++cutWithCopy;
            }
        }
        return "saved; kills that cut the list, a copy beside it each time: " + std::to_string(cutWithCopy);
    });
    EXPECT_TRUE(child.output.starts_with("saved")) << child.output;
    // How many kills hit the list half-written depends on the machine's timing, so the number is
    // printed and not checked.
    std::printf("%s\n", child.output.c_str());
}
